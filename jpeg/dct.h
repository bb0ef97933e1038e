#pragma once

namespace jpeg {

// Orthonormal 2-D DCT-II of level-shifted samples (row-major 8x8), as JPEG defines it.
void forwardDct(const float* samples, float* coefficients);
// Its inverse, by the definition: for a few blocks, not for every block of a picture.
void inverseDct(const float* coefficients, float* samples);

} // namespace jpeg
