#pragma once

#include <QtGlobal>

namespace jpeg {

// Bounds a picture's header must respect before anything large is allocated or decoded. A file
// past one of them is not a picture the codec takes.
struct DecodeLimits {
    long long maxPixels = 300'000'000; // more than a 250-megapixel photo
    int maxScans = 1000; // progressive scans; a real file has about ten
    qint64 maxFileBytes = qint64(1) << 30; // larger files are not read at all
};

} // namespace jpeg
