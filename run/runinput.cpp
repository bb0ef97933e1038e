/*
 * Defaults for a run's input: each result goes to outputPathFor(), and no file times are given to
 * results.
 */
#include "run/runinput.h"

#include "run/outputpath.h"

QString RunInput::outputFor(int, const QString& source, const FileOptions& options) const
{
    return outputPathFor(source, options);
}

std::optional<std::array<timespec, 2>> RunInput::resultTimes(int) const
{
    return std::nullopt;
}
