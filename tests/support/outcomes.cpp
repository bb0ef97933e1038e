/*
 * Helpers that tests call after a run to see what it left behind, plus a watchdog. markOf records
 * a file's stat identity and first bytes, so two Marks are equal only when none of these changed;
 * the listers return names or paths of leftovers; isReductionOf checks a result's size, components
 * and segments against the source's; Deadline aborts the process from a watcher thread unless
 * destroyed first.
 */
#include "support/outcomes.h"

#include "files/atomicwrite.h"
#include "platform/filesystem.h"
#include "platform/pathbytes.h"
#include "support/hostile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>

namespace outcomes {
Mark markOf(const QString& path)
{
    Mark mark;
    struct stat info { };
    // stat follows links; a path that cannot be stat'ed gives a Mark with exists false and every
    // other field at its default.
    if (::stat(pathToBytes(path).constData(), &info) != 0)
        return mark;
    mark.exists = true;
    mark.size = info.st_size;
    mark.inode = qint64(info.st_ino);
    // Seconds and nanoseconds combined, so a rewrite within the same second still changes
    // modified.
    mark.modified = qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    mark.mode = info.st_mode & 07777;
    // Only a regular file is opened: a FIFO would block the open.
    QFile file;
    const int fd
        = S_ISREG(info.st_mode) ? ::open(pathToBytes(path).constData(), O_RDONLY | O_CLOEXEC) : -1;
    // QFile takes over the descriptor and closes it; at most 64 KiB is read, so a huge file costs
    // no more than a small one.
    if (fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        mark.head = file.read(64 * 1024);
    return mark;
}

QStringList temporariesIn(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // Paths rather than names are returned, since matches may sit in subfolders.
        if (isAtomicWriteTemporaryName(it.fileName()))
            found << it.filePath();
    }
    return found;
}

QStringList runFilesIn(const QString& tempFolder)
{
    return QDir(tempFolder)
        .entryList(
            { QStringLiteral("*velmora*"), QStringLiteral("temp.nef"), QStringLiteral("temp.jpg") },
            QDir::AllEntries | QDir::Hidden | QDir::System);
}

QStringList journalsIn(const QString& stateHome)
{
    return QDir(stateHome + QStringLiteral("/velmora"))
        .entryList({ QStringLiteral("journal-*") }, QDir::AllEntries | QDir::Hidden | QDir::System);
}

QStringList entriesOf(const QString& folder)
{
    // Read as the scan reads a folder, so that a name that is not UTF-8 keeps its bytes.
    QStringList names;
    for (const filesystem::Entry& entry : filesystem::listFolder(folder).entries)
        names.append(entry.name);
    names.sort();
    return names;
}

QString reducedName(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // dot >= 1 keeps a leading-dot name whole: "a.b.jpg" gives "a.b_Reduced.jpg", ".jpg" gives
    // ".jpg_Reduced.jpg".
    return (dot >= 1 ? fileName.left(dot) : fileName) + QStringLiteral("_Reduced.jpg");
}

QStringList childMessages(const QByteArray& output)
{
    QStringList messages;
    // Messages are separated by 0x1E; empty pieces from leading, trailing or doubled separators
    // are dropped.
    for (const QByteArray& text : output.split('\x1e')) {
        if (!text.isEmpty())
            messages << QString::fromUtf8(text);
    }
    return messages;
}

bool sameSegments(const QList<fixtures::JpegMarker>& a, const QList<fixtures::JpegMarker>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        // Order counts: the same segments in another order differ.
        if (a[i].code != b[i].code || a[i].data != b[i].data)
            return false;
    }
    return true;
}

bool isReductionOf(const QByteArray& result, const QByteArray& source)
{
    const hostile::JpegCheck check = hostile::checkJpeg(result);
    const hostile::Expected expected = hostile::expectedFor(source);
    return check.clean() && check.width == expected.width && check.height == expected.height
        && check.components == expected.components && sameSegments(check.kept, expected.kept);
}

Deadline::Deadline(int seconds, const QString& what)
{
    const QByteArray name = what.toUtf8();
    // The thread starts in the constructor's body, after the mutex, condition and flag exist; name
    // is a copy, so it outlives what.
    m_watch = std::thread([this, seconds, name] {
        std::unique_lock lock(m_mutex);
        // The predicate is checked under the lock, so a destructor that finishes before the wait
        // starts is still seen, and spurious wakeups do not end the wait early.
        if (!m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_finished; })) {
            std::fprintf(
                stderr, "HANG: %s did not finish within %d seconds\n", name.constData(), seconds);
            std::abort();
        }
    });
}

Deadline::~Deadline()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock so the watcher cannot miss it between checking the predicate and
        // sleeping; join then waits for the watcher to leave.
        m_finished = true;
    }
    m_done.notify_one();
    m_watch.join();
}
}
