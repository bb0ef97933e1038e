#pragma once

#include <cstdint>
#include <vector>

namespace jpeg {

// A whole decoded picture in memory, as the decoder gives it.
struct DecodedPicture {
    enum class ColorSpace { Gray, Rgb, Cmyk };
    int width = 0;
    int height = 0;
    ColorSpace colorSpace = ColorSpace::Rgb;
    // Rows top to bottom, no padding: width * components bytes each. CMYK as stored by Adobe
    // (inverted), as libjpeg hands it out.
    std::vector<std::uint8_t> pixels;

    int components() const
    {
        return colorSpace == ColorSpace::Gray ? 1 : colorSpace == ColorSpace::Rgb ? 3 : 4;
    }
    bool isEmpty() const { return width == 0 || height == 0 || pixels.empty(); }
};

} // namespace jpeg
