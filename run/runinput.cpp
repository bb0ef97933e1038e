#include "run/runinput.h"

#include "run/outputpath.h"

QString RunInput::outputFor(int, const QString& source, const FileOptions& options) const
{
    return outputPathFor(source, options);
}
