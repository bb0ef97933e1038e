#pragma once

#include <QString>

// True when the path names an existing file or folder (its modification time can be read).
// Never fails.
bool PathExists(const QString& path);
