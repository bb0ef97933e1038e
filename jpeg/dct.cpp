/*
 * Computes the orthonormal 8x8 DCT-II and its inverse on row-major float blocks. forwardDct copies
 * the samples, runs the Arai-Agui-Nakajima 1-D pass in place over each row and then each column,
 * and multiplies by a table built once at static initialisation to undo that factorisation's
 * scaling. inverseDct instead sums the cosine basis directly in two separable passes of 512
 * multiply-adds each.
 */
#include "jpeg/dct.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace jpeg {
namespace {
    // Arai-Agui-Nakajima factorisation: the 1-D pass leaves coefficient u scaled by
    // aan(u) = sqrt(2) cos(u pi / 16) (aan(0) = 1), and the 2-D result by 8 aan(u) aan(v) more than
    // the orthonormal DCT; outputScale undoes both.
    struct DctScale {
        // Indexed v * 8 + u like the coefficients, so entry k scales coefficients[k]. Since aan(0)
        // is 1, entry 0 is 1/8: a block of 64 ones sums to 8 per row, then 64 after the column
        // pass, and 64 / 8 gives 8, the orthonormal DC of that block.
        float outputScale[64];
        DctScale()
        {
            double aan[8];
            for (int u = 0; u < 8; ++u)
                aan[u] = u == 0 ? 1.0 : std::sqrt(2.0) * std::cos(u * M_PI / 16);
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u)
                    outputScale[v * 8 + u] = static_cast<float>(1.0 / (8.0 * aan[u] * aan[v]));
        }
    };
    const DctScale dctScale;

    // One 8-point pass over d[0], d[stride], ..., d[7 * stride], in place: stride 1 walks a row
    // and stride 8 a column. Each output is left scaled by aan of its frequency, which outputScale
    // removes only after both passes.
    inline void aan1d(float* d, int stride)
    {
        const float tmp0 = d[0] + d[7 * stride], tmp7 = d[0] - d[7 * stride];
        const float tmp1 = d[stride] + d[6 * stride], tmp6 = d[stride] - d[6 * stride];
        const float tmp2 = d[2 * stride] + d[5 * stride], tmp5 = d[2 * stride] - d[5 * stride];
        const float tmp3 = d[3 * stride] + d[4 * stride], tmp4 = d[3 * stride] - d[4 * stride];

        float tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
        float tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
        d[0] = tmp10 + tmp11;
        d[4 * stride] = tmp10 - tmp11;
        const float z1 = (tmp12 + tmp13) * 0.707106781f;
        d[2 * stride] = tmp13 + z1;
        d[6 * stride] = tmp13 - z1;

        tmp10 = tmp4 + tmp5;
        tmp11 = tmp5 + tmp6;
        tmp12 = tmp6 + tmp7;
        const float z5 = (tmp10 - tmp12) * 0.382683433f;
        const float z2 = 0.541196100f * tmp10 + z5;
        const float z4 = 1.306562965f * tmp12 + z5;
        const float z3 = tmp11 * 0.707106781f;
        const float z11 = tmp7 + z3, z13 = tmp7 - z3;
        d[5 * stride] = z13 + z2;
        d[3 * stride] = z13 - z2;
        d[stride] = z11 + z4;
        d[7 * stride] = z11 - z4;
    }
}

void forwardDct(const float* samples, float* coefficients)
{
    std::copy_n(samples, 64, coefficients);
    // The 2-D transform is separable, so rows then columns gives the same coefficients as the
    // reverse order.
    for (int row = 0; row < 8; ++row)
        aan1d(coefficients + row * 8, 1);
    for (int column = 0; column < 8; ++column)
        aan1d(coefficients + column, 8);
    for (int k = 0; k < 64; ++k)
        coefficients[k] *= dctScale.outputScale[k];
}

void inverseDct(const float* coefficients, float* samples)
{
    // Built once, on the first call; b[x * 8 + u] is the orthonormal cosine of frequency u at
    // sample x.
    static const std::array<float, 64> basis = [] {
        std::array<float, 64> b {};
        for (int x = 0; x < 8; ++x)
            for (int u = 0; u < 8; ++u)
                b[x * 8 + u] = static_cast<float>(
                    (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16));
        return b;
    }();
    // First pass, along each row: rows starts at zero because it accumulates.
    std::array<float, 64> rows {};
    for (int v = 0; v < 8; ++v)
        for (int x = 0; x < 8; ++x)
            for (int u = 0; u < 8; ++u)
                rows[v * 8 + x] += basis[x * 8 + u] * coefficients[v * 8 + u];
    // samples are zeroed because the second pass, down the columns, accumulates into them.
    std::fill_n(samples, 64, 0.0f);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            for (int v = 0; v < 8; ++v)
                samples[y * 8 + x] += basis[y * 8 + v] * rows[v * 8 + x];
}

} // namespace jpeg
