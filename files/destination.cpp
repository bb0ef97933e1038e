/*
 * Turns a path into an open handle on its folder plus one entry name, and snapshots that folder
 * and entry through the handle. With AsIs and a base, the folder is reached step by step by
 * openFolderBelow; otherwise its path is resolved by realpath and opened once. A refused name
 * leaves the handle closed with errno EINVAL.
 */
#include "files/destination.h"

#include "files/folderbelow.h"
#include "platform/pathbytes.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace {
// Empty when realpath fails; the buffer realpath allocates is freed by the unique_ptr.
QByteArray realPathOf(const QByteArray& path)
{
    const std::unique_ptr<char, decltype(&std::free)> resolved(
        ::realpath(path.constData(), nullptr), &std::free);
    return resolved ? QByteArray(resolved.get()) : QByteArray();
}
}

Destination::Destination(const QString& path, LastName lastName, const QString& base)
{
    if (lastName == LastName::AsIs && !base.isEmpty()) {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        m_name = pathToBytes(path.mid(slash + 1));
        // No slash means no folder part, so a bare name is refused here.
        if (slash < 0 || m_name.isEmpty() || m_name == "." || m_name == "..") {
            errno = EINVAL;
            return;
        }
        m_folder = openFolderBelow(base, path.left(slash + 1), false, &m_folderPath);
        return;
    }
    QByteArray native = pathToBytes(path);
    if (lastName == LastName::Followed)
        native = realPathOf(native);
    const qsizetype slash = native.lastIndexOf('/');
    m_name = native.mid(slash + 1);
    if (native.isEmpty() || m_name.isEmpty() || m_name == "." || m_name == "..") {
        errno = EINVAL;
        return;
    }
    // A name without a slash lies in the current folder, and one right under the root, such as
    // "/x", in "/".
    m_folderPath = realPathOf(slash < 0 ? QByteArray(".") : slash == 0 ? "/" : native.left(slash));
    // O_PATH: a folder this user may write but not list is still a destination.
    if (!m_folderPath.isEmpty())
        m_folder = FileDescriptor(
            ::open(m_folderPath.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

EntrySnapshot Destination::snapshot() const
{
    EntrySnapshot snapshot;
    struct stat info { };
    // A closed folder or a failed fstat gives the default snapshot, whose entry kind is Unknown.
    if (!isOpen() || ::fstat(folder(), &info) != 0)
        return snapshot;
    snapshot.folder.device = info.st_dev;
    snapshot.folder.inode = info.st_ino;
    snapshot.entry = entryStateAt(folder(), m_name.constData());
    return snapshot;
}

EntrySnapshot snapshotOf(const QString& path, Destination::LastName lastName, const QString& base)
{
    return Destination(path, lastName, base).snapshot();
}
