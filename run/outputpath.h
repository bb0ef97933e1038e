#pragma once

#include "run/runinput.h"

#include <QString>

// Where the result of one source goes: the folder, one separator, the source's name without its
// extension and "_Reduced.jpg"; or the source itself when results replace originals.
QString outputPathFor(const QString& source, const FileOptions& options);
