#pragma once

namespace jpeg {

// Orthonormal 2-D DCT-II of level-shifted samples (row-major 8x8), as JPEG defines it.
void forwardDct(const float* samples, float* coefficients);

} // namespace jpeg
