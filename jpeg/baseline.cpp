#include "jpeg/baseline.h"

#include "jpeg/libjpeghandles.h"
#include "jpeg/scanlines.h"

#include <algorithm>
#include <array>

namespace jpeg {

QByteArray encodeBaseline(const DecodedPicture& picture, int quality)
{
    if (!isWellFormed(picture))
        return {};
    JpegCompressor jpeg;
    if (!jpeg.valid())
        return {};
    jpeg.useMemoryDestination();
    const bool done = jpeg.run([&picture, quality](jpeg_compress_struct& c) {
        describeInput(c, picture);
        // Defaults: YCbCr 4:2:0 for colour, one component for gray, CMYK kept as CMYK with
        // Adobe's marker (its pixels are passed through as they were decoded).
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, quality, TRUE);
        c.optimize_coding = FALSE;
        c.dct_method = JDCT_ISLOW;
        jpeg_start_compress(&c, TRUE);
        writeScanlines(c, picture);
        jpeg_finish_compress(&c);
    });
    return done ? jpeg.output() : QByteArray();
}

} // namespace jpeg
