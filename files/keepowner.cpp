#include "files/keepowner.h"

#include <QByteArray>
#include <QList>
#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {
// A list or value read with the two-call protocol, again while it grows under the read.
template <typename Read> bool readGrowing(QByteArray& into, Read read)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0)
            return false;
        into.resize(size);
        const ssize_t got = read(into.data(), size_t(into.size()));
        if (got >= 0) {
            into.truncate(got);
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    return false;
}

QList<QByteArray> attributeNames(int fd, bool& read)
{
    QByteArray names;
    read = readGrowing(
        names, [&](char* buffer, size_t size) { return ::flistxattr(fd, buffer, size); });
    // A file system without extended attributes has none to keep.
    if (!read && errno == ENOTSUP)
        read = true;
    QList<QByteArray> list = names.split('\0');
    list.removeAll(QByteArray());
    return list;
}

// The replacement gets the original's attributes and no others: an ACL it inherited from the
// folder's default ACL goes, as the original had none. Security labels the system gave it stay.
bool copyAttributes(int original, int replacement)
{
    bool read = false;
    const QList<QByteArray> names = attributeNames(original, read);
    if (!read)
        return false;
    for (const QByteArray& name : attributeNames(replacement, read)) {
        if (!names.contains(name) && !name.startsWith("security.")
            && ::fremovexattr(replacement, name.constData()) != 0)
            return false;
    }
    for (const QByteArray& name : names) {
        QByteArray value;
        if (!readGrowing(value, [&](char* buffer, size_t size) {
                return ::fgetxattr(original, name.constData(), buffer, size);
            }))
            return false;
        if (::fsetxattr(replacement, name.constData(), value.constData(), size_t(value.size()), 0)
            != 0)
            return false;
    }
    return true;
}
}

Kept keepOwnerAndAttributes(int original, const struct stat& originalInfo, int replacement)
{
    struct stat now { };
    if (::fstat(replacement, &now) != 0)
        return Kept::NotAll;
    if ((now.st_uid != originalInfo.st_uid || now.st_gid != originalInfo.st_gid)
        && ::fchown(replacement, originalInfo.st_uid, originalInfo.st_gid) != 0)
        return errno == EPERM ? Kept::NotOwner : Kept::NotAll;
    // The mode after the owner (a change of owner clears the set-id bits); the ACL, which sets
    // the group bits again, after the mode.
    if (::fchmod(replacement, originalInfo.st_mode & 07777) != 0)
        return Kept::NotAll;
    return copyAttributes(original, replacement) ? Kept::All : Kept::NotAll;
}
