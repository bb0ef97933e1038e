#include "platform/filesystem.h"

#include <QFile>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace filesystem {
namespace {
    QString withoutTrailingSeparators(const QString& path)
    {
        qsizetype end = path.size();
        while (end > 1 && path.at(end - 1) == QLatin1Char('/'))
            --end;
        return path.left(end);
    }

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

    struct DirCloser {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
}

std::optional<int> attributeWord(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    const QString bare = withoutTrailingSeparators(path);
    const QByteArray name = QFile::encodeName(bare);
    struct stat own { };
    if (::lstat(name.constData(), &own) != 0)
        return std::nullopt;
    int word = 0;
    struct stat target = own;
    if (S_ISLNK(own.st_mode)) {
        word |= ReparsePoint;
        if (::stat(name.constData(), &target) != 0)
            target = own;
    }
    const bool hidden = bare.mid(bare.lastIndexOf(QLatin1Char('/')) + 1).startsWith(u'.');
    if (hidden)
        word |= Hidden;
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
    return !path.isEmpty() && withoutTrailingSeparators(path) == QLatin1String("/");
}

Listing listFolder(const QString& folder)
{
    Listing listing;
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(QFile::encodeName(folder).constData()));
    if (!dir) {
        listing.error = errorOf(errno);
        return listing;
    }
    const int fd = ::dirfd(dir.get());
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0)
                listing.error = errorOf(errno);
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        Entry::Kind kind = Entry::Other;
        if (entry->d_type == DT_DIR) {
            kind = Entry::Folder;
        } else if (entry->d_type == DT_REG) {
            kind = Entry::File;
        } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat info { };
            if (::fstatat(fd, name, &info, 0) == 0)
                kind = S_ISDIR(info.st_mode) ? Entry::Folder
                    : S_ISREG(info.st_mode)  ? Entry::File
                                             : Entry::Other;
        }
        listing.entries.push_back({ QFile::decodeName(name), kind });
    }
    return listing;
}

std::optional<Identity> identityOf(const QString& path)
{
    struct stat info { };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return Identity { static_cast<unsigned long long>(info.st_dev),
        static_cast<unsigned long long>(info.st_ino) };
}

} // namespace filesystem
