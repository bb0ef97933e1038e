#include "reduce/pathhelpers.h"

#include "app/failure.h"
#include "app/pathexists.h"
#include "filelist/collapsebackslashes.h"
#include "platform/events.h"

#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool statOf(const QString& path, struct stat& info)
{
    if (path.isEmpty())
        return false;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

Failure failureFromErrno(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return Failure(70, QStringLiteral("Permission denied"));
    case ENOENT:
    case ENOTDIR:
        return Failure(76, QStringLiteral("Path not found"));
    case ENOSPC:
    case EDQUOT:
        return Failure(61, QStringLiteral("Disk full"));
    case EEXIST:
        return Failure(58, QStringLiteral("File already exists"));
    default:
        return Failure(75, QStringLiteral("Path/File access error"));
    }
}

// Only spaces (or nothing): the copy helper's test of an argument.
bool isEmptyOrSpaces(const QString& text)
{
    for (QChar c : text) {
        if (c != QLatin1Char(' '))
            return false;
    }
    return true;
}
}

QString FolderOf(const QString& path, PathStyle style)
{
    const qsizetype last = path.lastIndexOf(separatorOf(style));
    return last < 0 ? QString() : path.left(last + 1);
}

QString FileNameOf(const QString& path, PathStyle style)
{
    return path.mid(path.lastIndexOf(separatorOf(style)) + 1);
}

QString StripExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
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

void DeleteFileForced(const QString& path)
{
    letEventsRun();
    // The file's own write bit does not protect it from removal here; only the folder's does,
    // and that is no failure the caller hears of.
    if (!path.isEmpty())
        ::unlink(QFile::encodeName(path).constData());
}

void WriteBytesIfMissing(const QByteArray& bytes, const QString& path)
{
    letEventsRun();
    if (PathExists(path))
        return;
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL: never write through a link planted under that name.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        throw failureFromErrno(errno);
    qsizetype written = 0;
    int error = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        written += n;
    }
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        // A partial file would count as present next time and never be written again.
        ::unlink(name.constData());
        throw failureFromErrno(error);
    }
}

void CopyFileChecked(const QString& source, const QString& destination)
{
    if (isEmptyOrSpaces(source) || isEmptyOrSpaces(destination))
        return;
    const QString from = CollapseBackslashes(source);
    const QString to = CollapseBackslashes(destination);
    if (!IsExistingFile(from) || !IsFolder(FolderOf(to)))
        return;

    QFile input(from);
    if (!input.open(QIODevice::ReadOnly))
        return;
    // Refuses a destination that is not writable, keeps its permissions, and removes its
    // temporary file unless commit() renamed it into place.
    QSaveFile output(to);
    if (!output.open(QIODevice::WriteOnly))
        return;
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = input.read(buffer, sizeof buffer);
        if (n < 0) {
            output.cancelWriting();
            break;
        }
        if (n == 0)
            break;
        if (output.write(buffer, n) != n) {
            output.cancelWriting();
            break;
        }
    }
    output.commit();
}

QString ShortPathOf(const QString& path)
{
    return path;
}
