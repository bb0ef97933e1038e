#pragma once

#include "platform/pathstyle.h"

#include <QString>

// The path normaliser of the add paths and the copy helper. Each pair of separators becomes one
// in a single left-to-right pass, so a run of n separators becomes ceil(n/2). A leading run is
// the network prefix on Windows (kept as exactly two separators) and the root on POSIX (one
// separator). Only the style's separator is touched. Never fails.
QString CollapseBackslashes(const QString& path, PathStyle style = nativePathStyle);
