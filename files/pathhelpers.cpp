/*
 * Splits paths at their last separator of the given style, and tests paths with stat, following
 * links, answering false for an empty path or any stat failure.
 */
#include "files/pathhelpers.h"

#include "platform/pathbytes.h"

#include <sys/stat.h>

namespace {
bool statOf(const QString& path, struct stat& info)
{
    if (path.isEmpty())
        return false;
    return ::stat(pathToBytes(path).constData(), &info) == 0;
}
}

QString FolderOf(const QString& path, PathStyle style)
{
    const qsizetype last = path.lastIndexOf(separatorOf(style));
    return last < 0 ? QString() : path.left(last + 1);
}

QString FileNameOf(const QString& path, PathStyle style)
{
    // With no separator lastIndexOf gives -1, so mid(0) returns the whole path.
    return path.mid(path.lastIndexOf(separatorOf(style)) + 1);
}

QString StripExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Requiring dot >= 1 keeps a leading dot: ".bashrc" stays whole, while "a.tar.gz" gives
    // "a.tar".
    return dot >= 1 ? name.left(dot) : name;
}

bool IsFolder(const QString& path)
{
    struct stat info { };
    return statOf(path, info) && S_ISDIR(info.st_mode);
}

bool IsExistingFile(const QString& path)
{
    struct stat info { };
    return statOf(path, info) && S_ISREG(info.st_mode);
}
