#pragma once

#include <QByteArray>
#include <QString>

class WriteJournal;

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
// A process killed between creating the temporary file and the rename cannot remove it. So when
// a journal is given, the temporary file's path is noted in it before the file is created, and a
// later start removes what the journal of a dead process names (WriteJournal::removeStale).
bool writeFileAtomically(const QString& path, const QByteArray& bytes,
    const WriteJournal* journal = nullptr, ReadOnlyFile readOnly = ReadOnlyFile::Keep);

// True for a name the writer gives its temporary files, and only for such a whole name: the
// final name (shortened when needed) followed by ".velmora-" and six letters or digits.
bool isAtomicWriteTemporaryName(const QString& fileName);
