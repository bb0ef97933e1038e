#pragma once

#include <QtGlobal>

struct stat;

// What tells one file from any other and from an edited copy of itself: the device and inode it
// lives on, its size, and its modification and change times to the nanosecond. Two equal
// identities are the same file with the same content, as far as the file system can tell. The
// change time is there because anyone who may write a file may also set its modification time
// back after an edit; only the system sets the change time.
struct FileIdentity {
    quint64 device = 0, inode = 0;
    qint64 size = -1;
    qint64 modifiedSeconds = 0, modifiedNanoseconds = 0;
    qint64 changedSeconds = 0, changedNanoseconds = 0;

    bool isSameFileAs(const FileIdentity& other) const
    {
        return device == other.device && inode == other.inode;
    }
    bool operator==(const FileIdentity&) const = default;
};
FileIdentity identityOf(const struct stat& info);

// What the name of an entry of a folder is at one moment.
struct EntryState {
    enum class Kind {
        Absent, // no entry of that name
        RegularFile, // a regular file: identity says which
        Other, // a link, a folder, a FIFO, a device or a socket
        Unknown, // the folder could not be opened or searched
    };
    Kind kind = Kind::Unknown;
    FileIdentity identity;
    unsigned permissions = 0; // its permission bits (07777)
    bool operator==(const EntryState&) const = default;
};
// What info describes.
EntryState entryStateOf(const struct stat& info);
// The entry name of the folder open as folderFd, its links never followed.
EntryState entryStateAt(int folderFd, const char* name);
