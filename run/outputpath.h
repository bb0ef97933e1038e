#pragma once

#include "run/runinput.h"

#include <QString>

// The path of a source's result in a folder, built here alone: the folder without its trailing
// slashes, one slash, the subfolder below it ("" or ending with "/"), the source's name without
// its extension, the suffix and ".jpg".
QString resultPath(const QString& folder, const QString& below, const QString& source,
    const QString& suffix = QStringLiteral("_Reduced"));

// Where the result of one source goes: resultPath() in the options' folder, or the source itself
// when results replace originals.
QString outputPathFor(const QString& source, const FileOptions& options);

// The name a second (third...) result with the same path gets within one run: " (2)" before the
// file name's extension, so "a_Reduced.jpg" becomes "a_Reduced (2).jpg". Number 1 is the path.
QString numberedPath(const QString& path, int number);
