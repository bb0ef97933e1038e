#pragma once

#include "jpeg/libjpeghandles.h"
#include "jpeg/picture.h"

#include <functional>
#include <vector>

namespace jpeg {

// How a picture is laid out as JPEG components: colour space, sampling and block counts.
struct ComponentLayout {
    int h = 1, v = 1; // sampling factors
    int table = 0; // quantisation table: 0 luma (or every component), 1 chroma
    int widthInBlocks = 0, heightInBlocks = 0;
};

struct BlockLayout {
    J_COLOR_SPACE colorSpace = JCS_YCbCr;
    std::vector<ComponentLayout> components;
    int maxH = 1, maxV = 1;
};

// YCbCr and YCCK get 4:2:0 chroma; gray and CMYK keep every component at full size.
BlockLayout layoutFor(int width, int height, J_COLOR_SPACE colorSpace);
inline BlockLayout layoutFor(const DecodedPicture& picture, J_COLOR_SPACE colorSpace)
{
    return layoutFor(picture.width, picture.height, colorSpace);
}

// Converts the picture to the layout's components (libjpeg's colour formulas, without its
// rounding to 8 bits), downsamples, and hands every 8x8 block's DCT coefficients (natural
// order, orthonormal as JPEG defines them) to sink, one MCU row at a time. With rowStep > 1
// only every rowStep-th MCU row is visited: a sample of the picture.
using BlockSink
    = std::function<void(int component, int blockRow, int blockColumn, const float* coefficients)>;
void forEachBlock(
    const DecodedPicture& picture, const BlockLayout& layout, int rowStep, const BlockSink& sink);

} // namespace jpeg
