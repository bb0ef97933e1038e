#include "files/folderbelow.h"

#include "platform/pathbytes.h"

#include <QDir>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace {
// O_PATH: a folder this user may write but not list is still a destination.
constexpr int folderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// The step of the folder open as parent, never followed; made first when asked and missing.
FileDescriptor openStep(int parent, const QByteArray& step, bool make)
{
    FileDescriptor opened(::openat(parent, step.constData(), folderFlags | O_NOFOLLOW));
    if (!opened.isOpen() && errno == ENOENT && make) {
        if (::mkdirat(parent, step.constData(), 0777) != 0 && errno != EEXIST)
            return opened;
        opened = FileDescriptor(::openat(parent, step.constData(), folderFlags | O_NOFOLLOW));
    }
    if (!opened.isOpen() && errno == ENOTDIR) {
        // O_PATH opens a link as itself, which O_DIRECTORY then refuses as not a folder: say
        // what it is.
        struct stat info { };
        if (::fstatat(parent, step.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISLNK(info.st_mode))
            errno = ELOOP;
        else
            errno = ENOTDIR;
    }
    return opened;
}
}

FileDescriptor openFolderBelow(
    const QString& base, const QString& folder, bool make, QByteArray* absolutePath)
{
    // Both as absolute paths, so that one given relative and the other absolute still compare.
    const QString top = QDir::cleanPath(QDir().absoluteFilePath(base));
    const QString below = QDir::cleanPath(QDir().absoluteFilePath(folder));
    QString rest;
    if (below != top) {
        const QString prefix = top.endsWith(QLatin1Char('/')) ? top : top + QLatin1Char('/');
        if (!below.startsWith(prefix)) {
            errno = EINVAL;
            return FileDescriptor();
        }
        rest = below.mid(prefix.size());
    }
    const QByteArray topPath = pathToBytes(top);
    FileDescriptor opened(::open(topPath.constData(), folderFlags));
    if (!opened.isOpen())
        return opened;
    QByteArray path;
    if (absolutePath) {
        const std::unique_ptr<char, decltype(&std::free)> resolved(
            ::realpath(topPath.constData(), nullptr), &std::free);
        if (!resolved)
            return FileDescriptor();
        path = resolved.get();
    }
    for (const QString& step : rest.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (step == QLatin1String("..")) {
            errno = EINVAL;
            return FileDescriptor();
        }
        const QByteArray name = pathToBytes(step);
        opened = openStep(opened.get(), name, make);
        if (!opened.isOpen())
            return opened;
        path += (path.endsWith('/') ? "" : "/") + name;
    }
    if (absolutePath)
        *absolutePath = path;
    return opened;
}
