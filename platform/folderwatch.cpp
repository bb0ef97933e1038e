/*
 * Watches folders through one inotify descriptor and turns its raw events into this object's
 * signals. A QSocketNotifier on the descriptor calls readEvents, which drains the queue and passes
 * each buffer to handle. Two maps kept in step, m_byDescriptor and m_byPath, tie each watch
 * descriptor to the path it was added under; drop and forgetTree remove entries from both. A
 * failure to open the descriptor is kept in m_openError, and every later watch call returns it.
 */
#include "platform/folderwatch.h"

#include "platform/pathbytes.h"

#include <QFile>
#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// IN_ONLYDIR makes adding a watch fail for anything but a folder. The two self events report the
// watched folder itself going away.
constexpr uint32_t folderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MODIFY | IN_CREATE | IN_DELETE
    | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Avoids a doubled separator when the folder already ends in '/', as "/" does.
QString joined(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}
}

FolderWatch::FolderWatch(QObject* parent)
    : QObject(parent)
{
    // The descriptor is non-blocking, so readEvents can read until the queue is empty without
    // stalling the event loop.
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        m_openError = errno;
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &FolderWatch::readEvents);
}

FolderWatch::~FolderWatch()
{
    // The notifier is destroyed before the descriptor it listens on is closed.
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

int FolderWatch::watch(const QString& folder, bool followLink)
{
    // Returns an errno value, or 0 on success.
    if (m_fd < 0)
        return m_openError;
    if (m_byPath.contains(folder))
        return 0;
    const int descriptor = ::inotify_add_watch(
        m_fd, pathToBytes(folder).constData(), folderEvents | (followLink ? 0 : IN_DONT_FOLLOW));
    if (descriptor < 0)
        return errno;
    // The same folder under a second path: it stays under its first.
    if (!m_byDescriptor.contains(descriptor)) {
        m_byDescriptor.insert(descriptor, folder);
        m_byPath.insert(folder, descriptor);
    }
    return 0;
}

void FolderWatch::forgetTree(const QString& folder)
{
    // below is the folder with a trailing '/', so "/a" matches "/a/b" but not "/ab".
    const QString below = joined(folder, QString());
    QList<int> gone;
    if (const auto it = m_byPath.constFind(folder); it != m_byPath.cend())
        gone.append(*it);
    // m_byPath is kept in key order, so every path under below lies in one run starting at
    // lowerBound(below). The loop stops at the first key outside that run.
    for (auto it = m_byPath.lowerBound(below); it != m_byPath.cend() && it.key().startsWith(below);
         ++it)
        gone.append(it.value());
    // Descriptors are gathered first because drop erases from m_byPath, the map the loop above
    // walks.
    for (const int descriptor : std::as_const(gone)) {
        ::inotify_rm_watch(m_fd, descriptor);
        drop(descriptor);
    }
}

void FolderWatch::drop(int descriptor)
{
    // An unknown descriptor returns without change, so dropping twice does nothing more.
    const auto it = m_byDescriptor.find(descriptor);
    if (it == m_byDescriptor.end())
        return;
    m_byPath.remove(*it);
    m_byDescriptor.erase(it);
}

int FolderWatch::watchLimit()
{
    // This file holds the system's per-user watch ceiling. The result is 0 when the file cannot be
    // read or its text is not a number.
    QFile file(QStringLiteral("/proc/sys/fs/inotify/max_user_watches"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().trimmed().toInt();
}

bool FolderWatch::isOpenForWriting(const QString& path)
{
    const int fd = ::open(pathToBytes(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A read lease is refused with EAGAIN while the file is open for writing; any other failure
    // counts as not writing. A lease that is granted is released at once.
    const bool writing = ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0 && errno == EAGAIN;
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    ::close(fd);
    return writing;
}

void FolderWatch::readEvents()
{
    // Aligned so each record can be read in place as an inotify_event.
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        // The non-blocking read returns -1 with EAGAIN once the queue is empty, which ends the
        // loop.
        if (length <= 0)
            return;
        handle(buffer, length);
    }
}

void FolderWatch::handle(const char* buffer, ssize_t length)
{
    {
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Each record is the fixed header followed by len bytes of padded name, and the next
            // record starts right after.
            at += ssize_t(sizeof(inotify_event) + event->len);
            // An overflow means events were lost. It names no folder, so it is reported on its
            // own.
            if (event->mask & IN_Q_OVERFLOW) {
                emit overflowed();
                continue;
            }
            const auto folder = m_byDescriptor.constFind(event->wd);
            if (folder == m_byDescriptor.cend())
                continue; // a watch already dropped
            const QString where = *folder;
            // IN_IGNORED follows a watch's removal. One already removed through forgetTree has
            // left the map, so it was skipped above.
            if (event->mask & IN_IGNORED) {
                drop(event->wd);
                emit folderLost(where);
                continue;
            }
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                // Moved away, its path no longer names it: no longer watched, nor what is below.
                forgetTree(where);
                emit folderLost(where);
                continue;
            }
            // An event with no name concerns the watched folder itself and has nothing further to
            // report.
            if (event->len == 0)
                continue;
            const QString path = joined(where, pathFromBytes(QByteArray(event->name)));
            const bool folderEvent = event->mask & IN_ISDIR;
            // A new folder is announced for the caller to watch. A removed folder forgets its
            // watch and every watch below it.
            if (folderEvent) {
                if (event->mask & (IN_CREATE | IN_MOVED_TO))
                    emit folderAdded(path);
                else if (event->mask & (IN_DELETE | IN_MOVED_FROM))
                    forgetTree(path);
            } else if (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) {
                // A finished write, or a file moved in, counts as closed. A plain modify is
                // reported separately as written.
                emit fileClosed(path);
            } else if (event->mask & IN_CREATE) {
                // A link is made whole at once: it is never closed after writing.
                struct stat own { };
                if (::lstat(pathToBytes(path).constData(), &own) == 0 && S_ISLNK(own.st_mode))
                    emit fileClosed(path);
            } else if (event->mask & IN_MODIFY) {
                emit fileWritten(path);
            } else if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
                emit fileRemoved(path);
            }
        }
    }
}
