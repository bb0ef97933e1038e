#pragma once

#include <QString>
#include <optional>
#include <vector>

// The folder service of the folder scan: directory listings, attribute words and folder
// identities, mapped onto this system.
namespace filesystem {

// Attribute bits as the scan knows them. On POSIX: hidden is a name starting with "."; system
// is a hidden folder (files never carry it); archive is every regular file; reparse point is a
// symbolic link.
enum Attribute : int {
    Hidden = 2,
    System = 4,
    Directory = 16,
    Archive = 32,
    ReparsePoint = 1024,
};

// The attribute word of a path (a trailing separator is ignored), nothing when it cannot be
// read. A path ending in "." or ".." is not hidden: it is the folder it leads to.
std::optional<int> attributeWord(const QString& path);

// True for the top folder of the file system (a path of separators only).
bool isRootFolder(const QString& path);

// What one folder holds, in the order the file system delivers it. "." and ".." are left out;
// a link counts as what it points at, and a dangling link as Other. A link is followed only when
// this process's user owns it, or when its owner also owns what it leads to (the kernel's rule
// for links in shared folders): otherwise another user could lead a scan of a folder they may
// write to any file or folder the person scanning may read. Such a link is one of the two
// NotFollowed kinds, after what it leads to.
struct Entry {
    enum Kind { Folder, File, Other, FolderLinkNotFollowed, FileLinkNotFollowed };
    QString name;
    Kind kind;
};

enum class ListError { None, AccessDenied, NotFound, Other };

struct Listing {
    std::vector<Entry> entries;
    ListError error = ListError::None; // entries read before a failure are kept
};

Listing listFolder(const QString& folder);

// What the entry name of the folder is, by the rule of listFolder (Other when it is not there).
Entry::Kind entryKind(const QString& folder, const QString& name);

// Identifies the real folder a path leads to, links followed; nothing when it cannot be read.
struct Identity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    auto operator<=>(const Identity&) const = default;
};
std::optional<Identity> inodeOf(const QString& path);

} // namespace filesystem
