/*
 * Connects a DecodedPicture to a libjpeg compressor. isWellFormed checks that the buffer holds
 * exactly width × height × components bytes and that neither side passes JPEG_MAX_DIMENSION.
 * describeInput copies the size, component count and colour space into cinfo. writeScanlines then
 * passes the rows in batches of up to 16.
 */
#include "jpeg/scanlines.h"

#include <algorithm>
#include <array>

namespace jpeg {

static J_COLOR_SPACE inputColorSpace(const DecodedPicture& picture)
{
    switch (picture.colorSpace) {
    case DecodedPicture::ColorSpace::Gray:
        return JCS_GRAYSCALE;
    case DecodedPicture::ColorSpace::Cmyk:
        return JCS_CMYK;
    case DecodedPicture::ColorSpace::Rgb:
        break;
    }
    // Rgb breaks out of the switch to reach here, as does any value the switch does not name, so
    // both are given as RGB.
    return JCS_RGB;
}

bool isWellFormed(const DecodedPicture& picture)
{
    return !picture.isEmpty() && picture.width <= JPEG_MAX_DIMENSION
        && picture.height <= JPEG_MAX_DIMENSION
        && picture.pixels.size()
        == static_cast<size_t>(picture.width) * picture.height * picture.components();
}
void writeScanlines(jpeg_compress_struct& cinfo, const DecodedPicture& picture)
{
    // libjpeg's JSAMPROW points to non-const samples, so the const buffer has to be cast.
    auto* const pixels = const_cast<unsigned char*>(picture.pixels.data());
    const size_t stride = static_cast<size_t>(picture.width) * picture.components();
    std::array<JSAMPROW, 16> rows;
    while (cinfo.next_scanline < cinfo.image_height) {
        const JDIMENSION first = cinfo.next_scanline;
        // next_scanline moves on by however many rows libjpeg accepted, so any rows it did not
        // take are offered again. A height of 40 is sent as 16, 16 and 8 rows.
        const JDIMENSION count = std::min<JDIMENSION>(16, cinfo.image_height - first);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = pixels + (first + i) * stride;
        jpeg_write_scanlines(&cinfo, rows.data(), count);
    }
}

void describeInput(jpeg_compress_struct& cinfo, const DecodedPicture& picture)
{
    cinfo.image_width = static_cast<JDIMENSION>(picture.width);
    cinfo.image_height = static_cast<JDIMENSION>(picture.height);
    cinfo.input_components = picture.components();
    cinfo.in_color_space = inputColorSpace(picture);
}

} // namespace jpeg
