#pragma once

#include <QByteArray>
#include <QString>

// What happens to an existing file at the path that the caller may not write.
enum class ReadOnlyFile {
    Keep, // left alone: the write fails
    Replace, // replaced all the same (the folder allows it), and the new file keeps its bits
};

// Writes bytes to a temporary file beside path, flushes it to disk and renames it over path, so
// path holds either its old content or all of the new one. A link is followed: its target is
// replaced. A replaced file keeps its permissions. False when anything failed; nothing is left
// behind then.
//
// A process killed between creating the temporary file and the rename cannot remove it, and it
// lies in the user's folder, not in the run's private one. So when a journal is given, the
// temporary file's path is appended to it before the file is created, and
// removeJournalledTemporaries (called for the private folder of a dead run) removes whatever the
// journal names that is still there.
bool writeFileAtomically(const QString& path, const QByteArray& bytes,
    const QString& journal = QString(), ReadOnlyFile readOnly = ReadOnlyFile::Keep);

// True for a name the writer gives its temporary files: the final name (shortened when needed)
// followed by ".velmora-" and six letters or digits.
bool isAtomicWriteTemporaryName(const QString& fileName);

// Removes every file that the journal names and that still exists, when it is a regular file of
// this user with the writer's temporary name; anything else named there is left alone.
void removeJournalledTemporaries(const QString& journal);
