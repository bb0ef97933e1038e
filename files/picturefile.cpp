#include "files/picturefile.h"

#include "files/filedescriptor.h"
#include "platform/pathbytes.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<QByteArray> readPictureFile(
    const QString& path, qint64 maxBytes, EntrySnapshot* readFrom, QString* why)
{
    auto refused = [why](const QString& reason) -> std::optional<QByteArray> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait forever.
    const FileDescriptor file(
        ::open(pathToBytes(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0)
        return refused(qt_error_string(errno));
    struct stat info { };
    if (::fstat(file.get(), &info) != 0)
        return refused(qt_error_string(errno));
    if (!S_ISREG(info.st_mode))
        return refused(QStringLiteral("not a regular file"));
    if (info.st_size > maxBytes)
        return refused(QStringLiteral("larger than %1 bytes").arg(maxBytes));
    if (readFrom) {
        // The file that was opened, and the folder the path leads to now. Should the path have
        // been re-pointed in between, the two do not belong together, and a write that checks
        // both finds the file changed.
        *readFrom = snapshotOf(path, Destination::LastName::Followed);
        readFrom->entry = entryStateOf(info);
    }

    QByteArray bytes;
    bytes.resize(static_cast<qsizetype>(info.st_size));
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return refused(qt_error_string(errno));
        if (got == 0)
            break; // the file shrank while being read: the decoder judges what is there
        filled += got;
    }
    bytes.truncate(filled);
    return bytes;
}
