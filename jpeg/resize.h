#pragma once

#include "jpeg/picture.h"

namespace jpeg {

// The size a picture of width x height takes to fit within maxWidth x maxHeight (0: that side is
// not bounded), its aspect kept and never enlarged; no side below one pixel.
struct PictureSize {
    int width = 0, height = 0;
    bool operator==(const PictureSize&) const = default;
};
PictureSize fittedSize(int width, int height, int maxWidth, int maxHeight);

// The picture resampled to width x height by a separable Lanczos-3 filter. Gray and RGB are
// filtered in linear light (sRGB's transfer undone and redone), as a photographer's tools do,
// so that fine light detail on dark keeps its brightness; CMYK is filtered as it is stored.
DecodedPicture resized(const DecodedPicture& picture, int width, int height);

} // namespace jpeg
