#include "files/writejournal.h"

#include "files/atomicwrite.h"
#include "files/writeall.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString journalPrefix = QStringLiteral("journal-");

bool processIsAlive(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// An absolute path without "." or ".." steps or empty ones, whose last name is exactly a
// temporary name of the writer: what note() records, and all a later start acts on.
bool isJournalEntry(const QByteArray& entry)
{
    if (!entry.startsWith('/') || entry.contains('\0'))
        return false;
    const QList<QByteArray> steps = entry.mid(1).split('/');
    for (const QByteArray& step : steps) {
        if (step.isEmpty() || step == "." || step == "..")
            return false;
    }
    return isAtomicWriteTemporaryName(QFile::decodeName(steps.last()));
}
}

WriteJournal::WriteJournal()
    : m_path(folder() + QLatin1Char('/') + journalPrefix
        + QString::number(QCoreApplication::applicationPid()))
{
}

QString WriteJournal::folder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // XDG base directories: a relative value counts as unset.
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(state + QStringLiteral("/velmora"));
}

bool WriteJournal::note(const QByteArray& temporary) const
{
    if (!isJournalEntry(temporary) || !QDir().mkpath(QFileInfo(m_path).path()))
        return false;
    const int fd = ::open(QFile::encodeName(m_path).constData(),
        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, temporary + '\0');
    return ::close(fd) == 0 && written;
}

void WriteJournal::close() const
{
    QFile::remove(m_path);
}

void WriteJournal::removeLeftovers(const QString& journal)
{
    QFile file(journal);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> entries = file.readAll().split('\0');
    for (const QByteArray& entry : entries) {
        if (!isJournalEntry(entry))
            continue;
        struct stat info { };
        // lstat: a link planted under the name is not followed.
        if (::lstat(entry.constData(), &info) == 0 && S_ISREG(info.st_mode)
            && info.st_uid == ::geteuid())
            ::unlink(entry.constData());
    }
}

void WriteJournal::removeStale()
{
    const QDir dir(folder());
    const auto journals = dir.entryInfoList(
        { journalPrefix + QLatin1Char('*') }, QDir::Files | QDir::NoSymLinks | QDir::Hidden);
    for (const QFileInfo& journal : journals) {
        bool ok = false;
        const qint64 pid = journal.fileName().mid(journalPrefix.size()).toLongLong(&ok);
        if (!ok || journal.ownerId() != ::geteuid() || processIsAlive(pid))
            continue;
        removeLeftovers(journal.absoluteFilePath());
        QFile::remove(journal.absoluteFilePath());
    }
}
