#include "reduce/bestjpeg.h"

#include "reduce/jpegpixels.h"

#include <algorithm>

namespace {
J_COLOR_SPACE streamColorSpace(const DecodedPicture& picture, const JpegSourceInfo* source)
{
    switch (picture.colorSpace) {
    case DecodedPicture::ColorSpace::Gray:
        return JCS_GRAYSCALE;
    case DecodedPicture::ColorSpace::Cmyk:
        return source && source->colorSpace == JCS_YCCK ? JCS_YCCK : JCS_CMYK;
    case DecodedPicture::ColorSpace::Rgb:
        break;
    }
    return JCS_YCbCr;
}
}

QByteArray encodeBestJpeg(const DecodedPicture& picture, int quality, const JpegSourceInfo* source)
{
    if (!isWellFormed(picture))
        return {};
    JpegCompressor jpeg;
    if (!jpeg.valid())
        return {};
    jpeg.useMemoryDestination();
    quality = std::clamp(quality, 1, 100);
    const J_COLOR_SPACE colorSpace = streamColorSpace(picture, source);
    const bool done = jpeg.run([&](jpeg_compress_struct& c) {
        describeInput(c, picture);
        jpeg_set_defaults(&c);
        jpeg_set_colorspace(&c, colorSpace);
        jpeg_set_quality(&c, quality, TRUE);
        if (source)
            applyJpegHeader(c, *source);
        c.optimize_coding = TRUE;
        c.dct_method = JDCT_ISLOW;
        jpeg_simple_progression(&c);
        jpeg_start_compress(&c, TRUE);
        if (source)
            writeJpegSegments(c, *source);
        writeScanlines(c, picture);
        jpeg_finish_compress(&c);
    });
    return done ? jpeg.output() : QByteArray();
}
