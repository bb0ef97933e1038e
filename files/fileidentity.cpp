/*
 * Turns stat results into FileIdentity and EntryState values, and reads the state of one entry of
 * an open folder without following a link.
 */
#include "files/fileidentity.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

FileIdentity identityOf(const struct stat& info)
{
    FileIdentity identity;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = info.st_size;
    identity.modifiedSeconds = info.st_mtim.tv_sec;
    identity.modifiedNanoseconds = info.st_mtim.tv_nsec;
    identity.changedSeconds = info.st_ctim.tv_sec;
    identity.changedNanoseconds = info.st_ctim.tv_nsec;
    return identity;
}

EntryState entryStateOf(const struct stat& info)
{
    // Of st_mode only the permission bits are kept; anything not a regular file, a link included,
    // is Other.
    return { S_ISREG(info.st_mode) ? EntryState::Kind::RegularFile : EntryState::Kind::Other,
        identityOf(info), unsigned(info.st_mode & 07777) };
}

EntryState entryStateAt(int folderFd, const char* name)
{
    EntryState state;
    struct stat info { };
    if (::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        // Only ENOENT means the entry is absent; any other failure leaves the kind Unknown with a
        // default identity.
        state.kind = errno == ENOENT ? EntryState::Kind::Absent : EntryState::Kind::Unknown;
        return state;
    }
    return entryStateOf(info);
}
