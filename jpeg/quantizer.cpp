#include "jpeg/quantizer.h"

#include "jpeg/zigzag.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace jpeg {
namespace {
    constexpr const std::array<int, 64>& zigzag = naturalOfZigzag;

    int magnitudeBits(int value)
    {
        return std::bit_width(static_cast<unsigned>(std::abs(value)));
    }
}

QuantTable::QuantTable(const std::array<unsigned, 64>& steps)
{
    for (int k = 0; k < 64; ++k) {
        step[k] = static_cast<float>(steps[k]);
        inverse[k] = 1.0f / step[k];
    }
    weightZigzag.fill(1.0f);
}

QuantTable::QuantTable(const std::array<unsigned, 64>& steps, const std::array<float, 64>& weights)
    : QuantTable(steps)
{
    for (int k = 0; k < 64; ++k)
        weightZigzag[k] = weights[zigzag[k]];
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

std::uint64_t quantizeBlock(const float* coefficients, const QuantTable& table, const AcRate& rate,
    float lambda, std::int16_t* out, SymbolCounts* counts)
{
    // x = |c| / step in zigzag order: zeroing costs weight x^2, keeping v weight (x - v)^2. Only
    // the positions whose value rounds to non-zero can hold one; past the last of them every choice
    // zeroes the same coefficients, so the search stops there. Worked out in natural order, where
    // it vectorises, and gathered.
    alignas(16) float magnitude[64];
    for (int n = 0; n < 64; ++n)
        magnitude[n] = std::min(std::fabs(coefficients[n]) * table.inverse[n], largestValue);
    std::memset(out, 0, 64 * sizeof(std::int16_t));
    out[0] = nearest(coefficients[0] * table.inverse[0]);
    // One bit per position: the search visits these and skips the zeros between. The test is
    // the rounding's own, x + 0.5 >= 1: a half computed through the reciprocal can come out an
    // ulp short of 0.5 and still round up.
    std::uint64_t natural = 0;
#ifdef __SSE2__
    for (int n = 0; n < 64; n += 4)
        natural
            |= static_cast<std::uint64_t>(_mm_movemask_ps(_mm_cmpge_ps(
                   _mm_add_ps(_mm_load_ps(magnitude + n), _mm_set1_ps(0.5f)), _mm_set1_ps(1.0f))))
            << n;
#else
    for (int n = 0; n < 64; ++n)
        natural |= static_cast<std::uint64_t>(magnitude[n] + 0.5f >= 1.0f) << n;
#endif
    const std::uint64_t nonzero = zigzagMask(natural & ~std::uint64_t(1));
    const auto x = [&magnitude](int k) { return magnitude[zigzag[k]]; };
    auto nearestAt = [&x](int k) { return static_cast<int>(x(k) + 0.5f); };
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
        return nonzero;
    }
    const int end = 63 - std::countl_zero(nonzero);
    float zeroCost[65]; // zeroCost[k] = sum of weight x^2 over zigzag positions 1..k-1, up to end
    zeroCost[0] = zeroCost[1] = 0;
    for (int k = 1; k <= end; ++k)
        zeroCost[k + 1] = zeroCost[k] + table.weightZigzag[k] * x(k) * x(k);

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
            const float error = x(k) - candidate;
            const int size = magnitudeBits(candidate);
            // Latest states first: what zeroing the positions between costs only grows further
            // back, and once it alone passes the best total no earlier state can win.
            for (int s = states - 1; s >= 0; --s) {
                const float zeroed = zeroCost[k] - zeroCost[position[s] + 1];
                if (zeroed >= best)
                    break;
                const float total = cost[s] + zeroed + table.weightZigzag[k] * error * error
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
    std::uint64_t kept = 0;
    for (int s = last; s > 0; s = from[s]) {
        const int natural = zigzag[position[s]];
        out[natural] = static_cast<std::int16_t>(coefficients[natural] < 0 ? -value[s] : value[s]);
        kept |= std::uint64_t(1) << position[s];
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
    return kept;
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

} // namespace jpeg
