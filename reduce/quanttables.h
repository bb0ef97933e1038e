#pragma once

#include <array>
#include <vector>

using StepTable = std::array<unsigned, 64>; // natural order, 1..255

// The table libjpeg's jpeg_set_quality makes for a quality: JPEG's example table, scaled.
StepTable libjpegTable(int quality, bool chroma);

// A block of DCT coefficients sampled from the picture, with the weight SSIM gives its errors:
// the same squared error costs more in a flat block than in a busy one.
struct SampledBlock {
    std::array<float, 64> coefficients;
    float weight;
};
SampledBlock sampleBlock(const float* coefficients);

// The luma table that gives the sampled blocks the look libjpeg's table gives them at
// quality: steps of the shape 1 + slope * d^power (d: distance from DC in coefficients),
// scaled so that rounding to them loses margin times what libjpeg's table loses, in squared
// error weighted as SSIM weighs it.
struct TableShape {
    float slope = 0.01f;
    float power = 2.0f;
};
StepTable tableMatchingLook(
    const std::vector<SampledBlock>& blocks, int quality, const TableShape& shape, float margin);
