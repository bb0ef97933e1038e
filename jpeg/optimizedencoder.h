#pragma once

#include "jpeg/coefficients.h"
#include "jpeg/metadata.h"
#include "jpeg/picture.h"
#include "jpeg/tuning.h"

#include <QByteArray>

namespace jpeg {

// The optimising encoder: the smallest JPEG this program writes for the picture at quality
// 1..100. With a source, its segments and colour space (gray, CMYK or YCCK) are kept; without,
// colour pictures become YCbCr. Empty on failure.
QByteArray encodeOptimized(const DecodedPicture& picture, int quality,
    const JpegSourceInfo* source = nullptr, const Tuning& tuning = {});
// The same from a JPEG's own coefficients, on its own block grid: what the optimising encoder does
// with a JPEG source whose layout it keeps.
QByteArray encodeOptimized(const JpegCoefficients& picture, int quality,
    const JpegSourceInfo* source = nullptr, const Tuning& tuning = {});
// The same, using up the coefficients: where their arrays have the layout's shape the result is
// written into them, which saves a second set of arrays as large as the first. The coefficients
// are left as they came out, fit for nothing but giving their decoder back.
QByteArray encodeOptimized(JpegCoefficients&& picture, int quality,
    const JpegSourceInfo* source = nullptr, const Tuning& tuning = {});

} // namespace jpeg
