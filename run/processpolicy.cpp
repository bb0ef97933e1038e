#include "run/processpolicy.h"

#include "jpeg/codec.h"
#include "run/heapreuse.h"

#include <QImageReader>

void applyProcessPolicies()
{
    keepFreedMemoryForReuse();
    // Qt's own bound on a single image buffer, in megabytes: four bytes a pixel at most.
    const long long bytesNeeded = jpeg::DecodeLimits {}.maxPixels * 4;
    QImageReader::setAllocationLimit(static_cast<int>(bytesNeeded / (1024 * 1024) + 1));
}
