/*
 * Maps the scan's queries onto POSIX calls: lstat and stat for attribute words and identities,
 * opendir and readdir for listings, and fstatat, relative to an open folder, for one entry's kind.
 * Paths pass through pathToBytes and names come back through pathFromBytes. A symbolic link is
 * examined twice, once as itself and once through to its target. entryKindAt, which listFolder and
 * entryKind share, decides whether the target may stand for the link.
 */
#include "platform/filesystem.h"

#include "platform/pathbytes.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace filesystem {
namespace {
    // Strips trailing '/' but keeps at least one character. So "/" and "///" become "/", and
    // "a/b//" becomes "a/b".
    QString withoutTrailingSeparators(const QString& path)
    {
        qsizetype end = path.size();
        while (end > 1 && path.at(end - 1) == QLatin1Char('/'))
            --end;
        return path.left(end);
    }

    // Folds errno values into the scan's failure kinds; any value not listed is Other.
    ListError errorOf(int error)
    {
        switch (error) {
        case EACCES:
        case EPERM:
            return ListError::AccessDenied;
        case ENOENT:
        case ENOTDIR:
            return ListError::NotFound;
        default:
            return ListError::Other;
        }
    }

    // Only folders and regular files are told apart; devices, pipes, sockets and links are all
    // Other.
    Entry::Kind kindOf(const struct stat& info)
    {
        return S_ISDIR(info.st_mode) ? Entry::Folder
            : S_ISREG(info.st_mode)  ? Entry::File
                                     : Entry::Other;
    }

    // What the entry name of the folder open as fd is, its link followed when that is safe.
    Entry::Kind entryKindAt(int fd, const char* name)
    {
        struct stat own { };
        if (::fstatat(fd, name, &own, AT_SYMLINK_NOFOLLOW) != 0)
            return Entry::Other;
        if (!S_ISLNK(own.st_mode))
            return kindOf(own);
        // Follows the link. A dangling link fails here, and so does a loop, and both count as
        // Other.
        struct stat target { };
        if (::fstatat(fd, name, &target, 0) != 0)
            return Entry::Other;
        const Entry::Kind kind = kindOf(target);
        // The target stands for the link when this process's effective user owns the link, or when
        // the link's owner also owns the target. A target that is neither a file nor a folder is
        // Other either way.
        if (own.st_uid == ::geteuid() || own.st_uid == target.st_uid || kind == Entry::Other)
            return kind;
        return kind == Entry::Folder ? Entry::FolderLinkNotFollowed : Entry::FileLinkNotFollowed;
    }

    // Lets unique_ptr close the directory stream on every return.
    struct DirCloser {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
}

std::optional<int> attributeWord(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    const QString bare = withoutTrailingSeparators(path);
    const QByteArray name = pathToBytes(bare);
    struct stat own { };
    // lstat sees the link itself, which sets ReparsePoint. Directory or Archive then comes from
    // the target's type.
    if (::lstat(name.constData(), &own) != 0)
        return std::nullopt;
    int word = 0;
    struct stat target = own;
    if (S_ISLNK(own.st_mode)) {
        word |= ReparsePoint;
        // A dangling link keeps its own lstat result, whose type is a link, so it gets neither
        // Directory nor Archive.
        if (::stat(name.constData(), &target) != 0)
            target = own;
    }
    // "." and ".." name no entry of their own but the folder they lead to ("velmora-batch .").
    const QString last = bare.mid(bare.lastIndexOf(QLatin1Char('/')) + 1);
    // For example, "/home/u/.cache" is hidden, while "/home/u/." and "/" are not, because their
    // last parts are "." and "".
    const bool hidden
        = last.startsWith(u'.') && last != QLatin1String(".") && last != QLatin1String("..");
    if (hidden)
        word |= Hidden;
    // System is set only on hidden folders.
    if (S_ISDIR(target.st_mode)) {
        word |= Directory;
        if (hidden)
            word |= System;
    } else if (S_ISREG(target.st_mode)) {
        word |= Archive;
    }
    return word;
}

bool isRootFolder(const QString& path)
{
    // For example, "//" reduces to "/" and counts as the root; the empty path does not.
    return !path.isEmpty() && withoutTrailingSeparators(path) == QLatin1String("/");
}

Listing listFolder(const QString& folder)
{
    Listing listing;
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(pathToBytes(folder).constData()));
    if (!dir) {
        listing.error = errorOf(errno);
        return listing;
    }
    // The folder's descriptor lets fstatat resolve each name relative to it, without joining
    // paths.
    const int fd = ::dirfd(dir.get());
    for (;;) {
        // readdir returns null both at the end and on failure; errno, cleared before each call,
        // tells the two apart.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0)
                listing.error = errorOf(errno);
            break;
        }
        const char* name = entry->d_name;
        // Skips exactly "." and ".."; other names that start with dots are kept.
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        Entry::Kind kind = Entry::Other;
        // d_type saves a stat for plain folders and files. Links, and file systems that report
        // DT_UNKNOWN, fall back to fstatat. Other types stay Other.
        if (entry->d_type == DT_DIR)
            kind = Entry::Folder;
        else if (entry->d_type == DT_REG)
            kind = Entry::File;
        else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
            kind = entryKindAt(fd, name);
        listing.entries.push_back({ pathFromBytes(name), kind });
    }
    return listing;
}

Entry::Kind entryKind(const QString& folder, const QString& name)
{
    // O_DIRECTORY makes the open fail for anything but a folder, which gives Other.
    const int fd = ::open(pathToBytes(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Entry::Other;
    const Entry::Kind kind = entryKindAt(fd, pathToBytes(name).constData());
    ::close(fd);
    return kind;
}

std::optional<Identity> inodeOf(const QString& path)
{
    struct stat info { };
    // stat follows links, so two paths to one folder give the same device and inode pair.
    if (path.isEmpty() || ::stat(pathToBytes(path).constData(), &info) != 0)
        return std::nullopt;
    return Identity { static_cast<unsigned long long>(info.st_dev),
        static_cast<unsigned long long>(info.st_ino) };
}

} // namespace filesystem
