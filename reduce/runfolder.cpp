/*
 * Creates the run's private temporary folder, named after this process's id plus a random suffix,
 * and finds folders from earlier runs of this user whose process has gone. removeStale reads the
 * id back from the name, so the constructor's naming and that parsing must agree. Stale folders
 * are cleared after the temporaries their journal names elsewhere.
 */
#include "reduce/runfolder.h"

#include "reduce/atomicwrite.h"

#include <QCoreApplication>
#include <QDir>
#include <csignal>
#include <unistd.h>

namespace {
const QString prefix = QStringLiteral("velmora-run-");
const QString journalName = QStringLiteral("/journal");

bool processIsAlive(qint64 pid)
{
    // Signal 0 only probes whether the process exists; EPERM means it exists under another user,
    // so it counts as alive.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}
}

RunFolder::RunFolder()
    : m_dir(QDir::tempPath() + QLatin1Char('/') + prefix
        + QString::number(QCoreApplication::applicationPid()) + QStringLiteral("-XXXXXX"))
{
}

QString RunFolder::jobFolder(int job) const
{
    const QString folder = path() + QLatin1Char('/') + QString::number(job);
    QDir().mkpath(folder);
    return folder;
}

QString RunFolder::journalPath() const
{
    return path() + journalName;
}

void RunFolder::removeStale()
{
    const QDir temp(QDir::tempPath());
    const auto folders = temp.entryInfoList(
        { prefix + QLatin1Char('*') }, QDir::Dirs | QDir::NoSymLinks | QDir::Hidden);
    for (const QFileInfo& folder : folders) {
        if (folder.ownerId() != ::getuid())
            continue;
        const QString rest = folder.fileName().mid(prefix.size());
        bool ok = false;
        // For "velmora-run-4711-aB3xQz", rest is "4711-aB3xQz" and the id read is 4711; a name
        // without a number is skipped.
        const qint64 pid = rest.section(QLatin1Char('-'), 0, 0).toLongLong(&ok);
        if (!ok || processIsAlive(pid))
            continue;
        removeJournalledTemporaries(folder.absoluteFilePath() + journalName);
        QDir(folder.absoluteFilePath()).removeRecursively();
    }
}
