#pragma once

#include "reduce/runhost.h"

#include <QString>

// Where the result of one source goes: the folder text, one separator, the source's name
// without its extension and "_Reduced.jpg"; or the source itself when results replace originals.
QString outputPathFor(const QString& source, const RunOptions& options);
