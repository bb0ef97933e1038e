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
    return identity;
}

EntryState entryStateAt(int folderFd, const char* name)
{
    EntryState state;
    struct stat info { };
    if (::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        state.kind = errno == ENOENT ? EntryState::Kind::Absent : EntryState::Kind::Unknown;
        return state;
    }
    state.kind = S_ISREG(info.st_mode) ? EntryState::Kind::RegularFile : EntryState::Kind::Other;
    state.identity = identityOf(info);
    return state;
}
