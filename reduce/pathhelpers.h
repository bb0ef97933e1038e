#pragma once

#include "platform/pathstyle.h"

#include <QByteArray>
#include <QString>

// Small path and file helpers of the reduction run, the folder scan and drag and drop. The
// string helpers search for the style's separator from the end; the file helpers answer
// through their result and let no failure escape, except WriteBytesIfMissing.

// The folder part including its final separator; empty when the path holds no separator.
QString FolderOf(const QString& path, PathStyle style = nativePathStyle);
// The text after the last separator; the whole path when it holds none.
QString FileNameOf(const QString& path, PathStyle style = nativePathStyle);
// The name without its last extension; a name whose only dot is its first character, or that
// has no dot, comes back unchanged.
QString StripExtension(const QString& name);

// True for an existing folder (or a link to one); a trailing separator is accepted.
bool IsFolder(const QString& path);
// True for an existing regular file (or a link to one). Folders, dangling links, pipes and
// devices answer false; nothing is opened, so a pipe can never block the caller.
bool IsExistingFile(const QString& path);
// Removes the file, read-only or not; a missing file or any failure is swallowed.
void DeleteFileForced(const QString& path);
// Writes the bytes to a new file unless something of that name exists already. A failure
// throws a Failure and leaves no partly written file behind.
void WriteBytesIfMissing(const QByteArray& bytes, const QString& path);
// Copies source over destination when the source is an existing file and the destination's
// folder exists. The destination is replaced in one step (written beside it, then renamed), so
// it is never left half-written; a read-only destination is left alone. Failures are swallowed.
void CopyFileChecked(const QString& source, const QString& destination);
// The form of the path that the picture loader opens: on this system, the path itself.
QString ShortPathOf(const QString& path);
