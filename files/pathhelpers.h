#pragma once

#include "platform/pathstyle.h"

#include <QString>

// Small path and file helpers of the reduction run, the folder scan and drag and drop. The
// string helpers search for the style's separator from the end; the file tests answer through
// their result and let no failure escape.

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
