#pragma once

#include "files/destination.h"
#include "files/fileidentity.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <ctime>
#include <optional>

class WriteJournal;

// Where a result goes and what must still be there when it is put in place.
struct WriteTarget {
    QString path;
    // true: an original replaced in place. The path may lead through links to the file that was
    // read; that file is replaced (the links stay as they are), also when it is read-only, and
    // the new file keeps its owner, group, mode, extended attributes and ACL. A file with other
    // hard links, or whose owner this user cannot give away, is not replaced.
    // false: an output. The path's last name is an entry of its folder and is never followed; an
    // existing regular file there is replaced and keeps its permissions, unless this user may not
    // write it.
    bool original = false;
    // The folder and entry as they were when the content was prepared (the original when it was
    // read, the output name when it was chosen): replaced only while they are still so, and an
    // absent entry only while it is absent.
    EntrySnapshot expected;
    // An output's folder as the user chose it: path lies below it, and the folders between are
    // entered without following links (openFolderBelow). Empty: path's folder as it resolves.
    QString outputFolder;
    // An output's source's permission bits: a result is never more readable than its source. A
    // new output gets them, and this user's write bit so that a later run may replace it, masked
    // by the umask (as a copy gets them); an existing output keeps only those of its own bits
    // that the source also has. None: a new output gets what every new file gets.
    std::optional<unsigned> sourcePermissions;
    // The access and modification times the result gets (UTIME_OMIT leaves one as written), set
    // on the open file before it takes its name. None: the time of its writing.
    std::optional<std::array<timespec, 2>> times;
};

enum class WriteStatus {
    Written,
    Failed, // could not be written, or the entry is not a regular file, or a read-only output
    Changed, // the destination is no longer what the target expected
    HardLinks, // an original with other hard links, which would keep the old content
    OwnerNotKept, // an original of another user, and this user cannot keep its owner
};

struct WriteResult {
    WriteStatus status = WriteStatus::Failed;
    FileIdentity written; // the file now at the destination, when Written
    int error = 0; // when Failed: the errno that says why, 0 when none does
};

// Writes bytes to a temporary file beside the destination, flushes it to disk and renames it
// over the destination's entry, so the entry holds either its old content or all of the new one.
// All of it goes through the folder's handle: the temporary file is created there exclusively,
// never through a link; it is 0600 until, before its first byte, it gets the mode of the file it
// replaces (a new output is created with its final mode). A new output's name is taken only
// while nothing holds it: where the file system has no rename that refuses to replace (FUSE,
// s3fs, some SMB shares), by a hard link, or where it has none of those either, by creating the
// name exclusively and renaming over that claim. Nothing is left behind unless the process is
// killed.
//
// A process killed between creating the temporary file and the rename cannot remove it. So when
// a journal is given, the temporary file's absolute path is noted in it before the file is
// created, and a later start removes what the journal of a dead process names
// (WriteJournal::removeStale).
WriteResult writeFileAtomically(
    const WriteTarget& target, const QByteArray& bytes, const WriteJournal* journal = nullptr);

// True for a name the writer gives its temporary files, and only for such a whole name: the
// final name (shortened when needed) followed by ".velmora-" and six letters or digits.
bool isAtomicWriteTemporaryName(const QString& fileName);
