#pragma once

struct stat;

// What a file that replaces an original takes over from it besides the content.
enum class Kept {
    All,
    NotOwner, // the owner or group could not be given to the new file (not root, another's file)
    NotAll, // the mode or an extended attribute could not be set
};

// Gives the file open as replacement the owner, group and mode (set-id and sticky bits included)
// of the original described by originalInfo, then every extended attribute of the original open
// as original: the ACL (system.posix_acl_access) is one of them. Its modification time is not
// kept: the content is new.
Kept keepOwnerAndAttributes(int original, const struct stat& originalInfo, int replacement);
