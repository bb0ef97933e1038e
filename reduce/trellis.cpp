#include "reduce/trellis.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {
constexpr std::array<int, 64> zigzag { 0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12,
    19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29,
    22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63 };

// Arai-Agui-Nakajima factorisation: the 1-D pass leaves coefficient u scaled by
// aan(u) = sqrt(2) cos(u pi / 16) (aan(0) = 1), and the 2-D result by 8 aan(u) aan(v) more than
// the orthonormal DCT; outputScale undoes both.
struct DctScale {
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

int magnitudeBits(int value)
{
    return std::bit_width(static_cast<unsigned>(std::abs(value)));
}

// Code lengths of the example AC tables of the JPEG standard (Annex K.3), listed as the
// number of codes of each length 1..16 followed by the symbols in code order.
constexpr std::uint8_t lumaCounts[16] = { 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d };
constexpr std::uint8_t lumaSymbols[162] = { 0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21,
    0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23,
    0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17,
    0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a,
    0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a,
    0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7,
    0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5,
    0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1,
    0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa };
constexpr std::uint8_t chromaCounts[16] = { 0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77 };
constexpr std::uint8_t chromaSymbols[162] = { 0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31,
    0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1,
    0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1,
    0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39,
    0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79,
    0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5,
    0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea,
    0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa };
}

void forwardDct(const float* samples, float* coefficients)
{
    std::copy_n(samples, 64, coefficients);
    for (int row = 0; row < 8; ++row)
        aan1d(coefficients + row * 8, 1);
    for (int column = 0; column < 8; ++column)
        aan1d(coefficients + column, 8);
    for (int k = 0; k < 64; ++k)
        coefficients[k] *= dctScale.outputScale[k];
}

QuantTable::QuantTable(const std::array<unsigned, 64>& steps)
{
    for (int k = 0; k < 64; ++k) {
        step[k] = static_cast<float>(steps[k]);
        inverse[k] = 1.0f / step[k];
    }
    for (int k = 0; k < 64; ++k)
        inverseZigzag[k] = inverse[zigzag[k]];
}

void AcRate::fillValueBits()
{
    for (int run = 0; run < 63; ++run)
        for (int size = 0; size < 16; ++size)
            valueBits[run][size] = symbolBits[((run & 15) << 4) | size] + static_cast<float>(size)
                + static_cast<float>(run >> 4) * symbolBits[0xF0];
}

AcRate AcRate::standard(bool chroma)
{
    AcRate rate;
    rate.symbolBits.fill(16);
    const std::uint8_t* counts = chroma ? chromaCounts : lumaCounts;
    const std::uint8_t* symbols = chroma ? chromaSymbols : lumaSymbols;
    int index = 0;
    for (int length = 1; length <= 16; ++length)
        for (int i = 0; i < counts[length - 1]; ++i)
            rate.symbolBits[symbols[index++]] = static_cast<float>(length);
    rate.fillValueBits();
    return rate;
}

AcRate AcRate::fromCounts(const std::array<std::uint32_t, 256>& counts)
{
    AcRate rate;
    double total = 0;
    for (auto count : counts)
        total += count;
    for (int i = 0; i < 256; ++i)
        rate.symbolBits[i] = counts[i] == 0 || total == 0
            ? 16.0f
            : static_cast<float>(std::clamp(std::log2(total / counts[i]), 1.0, 16.0));
    rate.fillValueBits();
    return rate;
}

namespace {
// The largest magnitude an 8-bit sequential JPEG codes.
constexpr float largestValue = 1023;

// Rounds half away from zero, as lround does, without a library call in the loop, within what
// the file can code.
inline std::int16_t nearest(float value)
{
    return static_cast<std::int16_t>(
        std::clamp(value + std::copysign(0.5f, value), -largestValue, largestValue));
}
}

void quantizeBlock(const float* coefficients, const QuantTable& table, const AcRate& rate,
    float lambda, std::int16_t* out, SymbolCounts* counts)
{
    out[0] = nearest(coefficients[0] * table.inverse[0]);
    std::fill_n(out + 1, 63, std::int16_t(0));
    // In zigzag order: x = |c| / step; zeroing costs x^2, keeping v costs (x - v)^2. Only the
    // positions whose value rounds to non-zero can hold one; past the last of them every choice
    // zeroes the same coefficients, so the search stops there.
    alignas(16) float x[64];
#pragma GCC unroll 64
    for (int k = 0; k < 64; ++k)
        x[k] = coefficients[zigzag[k]];
    for (int k = 0; k < 64; ++k)
        x[k] = std::min(std::fabs(x[k]) * table.inverseZigzag[k], largestValue);
    // One bit per position: the search visits these and skips the zeros between. The test is
    // the rounding's own, x + 0.5 >= 1: a half computed through the reciprocal can come out an
    // ulp short of 0.5 and still round up.
    std::uint64_t nonzero = 0;
#ifdef __SSE2__
    for (int k = 0; k < 64; k += 4)
        nonzero |= static_cast<std::uint64_t>(_mm_movemask_ps(_mm_cmpge_ps(
                       _mm_add_ps(_mm_load_ps(x + k), _mm_set1_ps(0.5f)), _mm_set1_ps(1.0f))))
            << k;
#else
    for (int k = 0; k < 64; ++k)
        nonzero |= static_cast<std::uint64_t>(x[k] + 0.5f >= 1.0f) << k;
#endif
    nonzero &= ~std::uint64_t(1);
    auto nearestAt = [&x](int k) { return static_cast<int>(x[k] + 0.5f); };
    // Plain rounding, and the symbols it gives.
    if (lambda <= 0 || nonzero == 0) {
        for (std::uint64_t left = nonzero; left; left &= left - 1) {
            const int k = std::countr_zero(left);
            const int natural = zigzag[k];
            const int value = nearestAt(k);
            out[natural] = static_cast<std::int16_t>(coefficients[natural] < 0 ? -value : value);
        }
        if (counts) {
            int previous = 0;
            for (std::uint64_t left = nonzero; left; left &= left - 1) {
                const int k = std::countr_zero(left);
                const int run = k - previous - 1;
                (*counts)[0xF0] += static_cast<std::uint32_t>(run >> 4);
                ++(*counts)[((run & 15) << 4) | magnitudeBits(nearestAt(k))];
                previous = k;
            }
            if (previous < 63)
                ++(*counts)[0x00];
        }
        return;
    }
    const int end = 63 - std::countl_zero(nonzero);
    float zeroCost[65]; // zeroCost[k] = sum of x^2 over zigzag positions 1..k-1, up to end
    zeroCost[0] = zeroCost[1] = 0;
    for (int k = 1; k <= end; ++k)
        zeroCost[k + 1] = zeroCost[k] + x[k] * x[k];

    // Dynamic programme over the positions that may hold a non-zero value: state j's cost is
    // the best cost of coding positions 1..j with position j non-zero (j = 0: start).
    int position[64];
    float cost[64];
    int from[64];
    int value[64];
    int states = 1;
    position[0] = 0;
    cost[0] = 0;
    for (std::uint64_t left = nonzero; left; left &= left - 1) {
        const int k = std::countr_zero(left);
        const int rounded = nearestAt(k);
        float best = 3.4e38f;
        int bestFrom = 0, bestValue = 0;
        for (int candidate = rounded; candidate >= std::max(1, rounded - 1); --candidate) {
            const float error = x[k] - candidate;
            const int size = magnitudeBits(candidate);
            // Latest states first: what zeroing the positions between costs only grows further
            // back, and once it alone passes the best total no earlier state can win.
            for (int s = states - 1; s >= 0; --s) {
                const float zeroed = zeroCost[k] - zeroCost[position[s] + 1];
                if (zeroed >= best)
                    break;
                const float total = cost[s] + zeroed + error * error
                    + lambda * rate.valueBits[k - position[s] - 1][size];
                if (total < best) {
                    best = total;
                    bestFrom = s;
                    bestValue = candidate;
                }
            }
        }
        position[states] = k;
        cost[states] = best;
        from[states] = bestFrom;
        value[states] = bestValue;
        ++states;
    }

    // The block ends after the last non-zero value with an end-of-block symbol (none at 63).
    const float eobBits = rate.symbolBits[0x00];
    float best = 3.4e38f;
    int last = 0;
    for (int s = states - 1; s >= 0; --s) {
        const float zeroed = zeroCost[end + 1] - zeroCost[position[s] + 1];
        if (zeroed >= best)
            break;
        const float total = cost[s] + zeroed + (position[s] < 63 ? lambda * eobBits : 0);
        if (total < best) {
            best = total;
            last = s;
        }
    }
    for (int s = last; s > 0; s = from[s]) {
        const int natural = zigzag[position[s]];
        out[natural] = static_cast<std::int16_t>(coefficients[natural] < 0 ? -value[s] : value[s]);
    }
    // The path's symbols, as countAcSymbols would find them in out, without a pass over it.
    if (counts) {
        if (position[last] < 63)
            ++(*counts)[0x00];
        for (int s = last; s > 0; s = from[s]) {
            const int run = position[s] - position[from[s]] - 1;
            (*counts)[0xF0] += static_cast<std::uint32_t>(run >> 4);
            ++(*counts)[((run & 15) << 4) | magnitudeBits(value[s])];
        }
    }
}

void countAcSymbols(const std::int16_t* block, SymbolCounts& counts)
{
    int run = 0;
    for (int k = 1; k < 64; ++k) {
        const int v = block[zigzag[k]];
        if (v == 0) {
            ++run;
            continue;
        }
        for (; run > 15; run -= 16)
            ++counts[0xF0];
        ++counts[(run << 4) | magnitudeBits(v)];
        run = 0;
    }
    if (run > 0)
        ++counts[0x00];
}
