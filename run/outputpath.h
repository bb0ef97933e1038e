#pragma once

#include "run/runinput.h"

#include <QString>

// Where the result of one source goes: the folder, one separator, the source's name without its
// extension and "_Reduced.jpg"; or the source itself when results replace originals.
QString outputPathFor(const QString& source, const FileOptions& options);

// The name a second (third...) result with the same path gets within one run: " (2)" before the
// file name's extension, so "a_Reduced.jpg" becomes "a_Reduced (2).jpg". Number 1 is the path.
QString numberedPath(const QString& path, int number);
