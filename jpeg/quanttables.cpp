/*
 * Builds quantisation step tables and measures what rounding to them loses. roundingLoss sums each
 * sampled block's squared rounding error, weighed per frequency and by the block weight
 * sampleBlock derives from SSIM's contrast term, and RoundingLosses caches that sum per table.
 * libjpegTable scales the example tables by a quality. tableWithLoss bisects the scale of a shaped
 * table, snapped to a grid by alignedTo and bounded by cappedAt, until its loss meets a target.
 */
#include "jpeg/quanttables.h"

#include "jpeg/dct.h"

#include <algorithm>
#include <cmath>

namespace jpeg {

namespace {
    // JPEG's example tables (Annex K), natural order.
    constexpr std::array<int, 64> annexLuma { 16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26,
        58, 60, 55, 14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56,
        68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72,
        92, 95, 98, 112, 100, 103, 99 };
    constexpr std::array<int, 64> annexChroma { 17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99,
        99, 99, 99, 24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
        99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
        99, 99, 99, 99, 99 };

    // SSIM's constant for contrast, (0.03 * 255)^2, per pixel of the block.
    constexpr float contrastConstant = 58.5225f;

}

const FrequencyWeights& evenFrequencyWeights()
{
    // A function-local static is built once, on the first call, and every call returns the same
    // table.
    static const FrequencyWeights ones = [] {
        FrequencyWeights weights;
        weights.fill(1.0f);
        return weights;
    }();
    return ones;
}

FrequencyWeights fallingFrequencyWeights(float falloff)
{
    FrequencyWeights weights;
    for (int k = 0; k < 64; ++k)
        weights[k] = static_cast<float>(std::pow(1.0 + std::hypot(k % 8, k / 8), -falloff));
    return weights;
}

double roundingLoss(const std::vector<SampledBlock>& blocks, const StepTable& steps,
    const FrequencyWeights& weights)
{
    // Reciprocals are worked out once per table, so the block loop only multiplies.
    std::array<float, 64> inverse;
    for (int k = 0; k < 64; ++k)
        inverse[k] = 1.0f / static_cast<float>(steps[k]);
    double total = 0;
    std::array<float, 64> step;
    for (int k = 0; k < 64; ++k)
        step[k] = static_cast<float>(steps[k]);
    for (const SampledBlock& block : blocks) {
        // Rounding by truncation keeps this loop free of library calls, and eight sums side by
        // side let it vectorise.
        float lanes[8] = {};
        for (int k = 0; k < 64; k += 8)
            for (int j = 0; j < 8; ++j) {
                const float c = block.coefficients[k + j];
                const float x = c * inverse[k + j];
                // Adding ±0.5 and truncating toward zero rounds half away from zero: -2.5 becomes
                // -3.0, truncated to -3, and 2.4 becomes 2.9, truncated to 2.
                const float rounded
                    = static_cast<float>(static_cast<int>(x + (x < 0 ? -0.5f : 0.5f)));
                const float e = c - rounded * step[k + j];
                lanes[j] += e * e * weights[k + j];
            }
        const float error = ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3]))
            + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
        // The error is in coefficient units, not steps, so coarser tables lose more.
        total += static_cast<double>(error * block.weight);
    }
    return total;
}

double RoundingLosses::operator()(const StepTable& steps)
{
    // A table measured before costs a lookup instead of a pass over every block.
    const auto known = m_known.find(steps);
    if (known != m_known.end())
        return known->second;
    const double loss = roundingLoss(m_blocks, steps, m_weights);
    m_known.emplace(steps, loss);
    return loss;
}

namespace {
    StepTable shaped(const TableShape& shape, double scale)
    {
        StepTable table;
        for (int k = 0; k < 64; ++k) {
            const double d = std::hypot(k % 8, k / 8);
            // DC, where d is 0, gets 16 * scale for any positive power. The clamp keeps each step
            // within 1..255, the range of an 8-bit table entry.
            const double step = 16.0 * (1.0 + shape.slope * std::pow(d, shape.power)) * scale;
            table[k] = static_cast<unsigned>(std::clamp<long>(std::lround(step), 1, 255));
        }
        return table;
    }
}

StepTable libjpegTable(double quality, bool chroma)
{
    quality = std::clamp(quality, 1.0, 100.0);
    // Whole qualities take the integer overload, so they give libjpeg's tables exactly. The clamp
    // above keeps that overload's division away from zero.
    if (quality == std::floor(quality))
        return libjpegTable(static_cast<int>(quality), chroma); // libjpeg's own rounding
    // Quality 25 gives a scale of 200 (twice the example steps), 50 gives 100 and 75 gives 50.
    const double scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    StepTable table;
    for (int k = 0; k < 64; ++k) {
        const long step = std::lround((chroma ? annexChroma[k] : annexLuma[k]) * scale / 100);
        table[k] = static_cast<unsigned>(std::clamp<long>(step, 1, 255));
    }
    return table;
}

StepTable libjpegTable(int quality, bool chroma)
{
    // Integer division truncates: quality 30 gives 166, not 166.67. Adding 50 before dividing by
    // 100 rounds the step: luma 16 at quality 75 gives (800 + 50) / 100 = 8.
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    StepTable table;
    for (int k = 0; k < 64; ++k) {
        const long step
            = ((chroma ? annexChroma[k] : annexLuma[k]) * static_cast<long>(scale) + 50) / 100;
        table[k] = static_cast<unsigned>(std::clamp<long>(step, 1, 255));
    }
    return table;
}

float acEnergy(const float* coefficients)
{
    // Eight sums side by side, so that the loop vectorises. The DC term is multiplied out
    // rather than stored over: a single float written into the lanes would stall their loads.
    constexpr float acOnly[8] = { 0, 1, 1, 1, 1, 1, 1, 1 };
    float lanes[8];
    // The first row holds DC in lane 0, which acOnly multiplies by zero.
    for (int j = 0; j < 8; ++j)
        lanes[j] = coefficients[j] * coefficients[j] * acOnly[j];
    for (int k = 8; k < 64; k += 8)
        for (int j = 0; j < 8; ++j)
            lanes[j] += coefficients[k + j] * coefficients[k + j];
    return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3]))
        + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}

SampledBlock sampleBlock(const float* coefficients, bool quadrants)
{
    SampledBlock block;
    std::copy_n(coefficients, 64, block.coefficients.begin());
    if (!quadrants) {
        // Pixel variance of the block is its AC energy / 64.
        block.weight = 1.0f / (2.0f * acEnergy(coefficients) / 64.0f + contrastConstant);
        return block;
    }
    // SSIM looks through windows smaller than a block: an error that spreads from an edge into
    // the flat part beside it counts as that part's. Each quarter's weight, averaged.
    float samples[64];
    inverseDct(coefficients, samples);
    float weight = 0;
    for (int qy = 0; qy < 8; qy += 4)
        for (int qx = 0; qx < 8; qx += 4) {
            float sum = 0, squares = 0;
            for (int y = qy; y < qy + 4; ++y)
                for (int x = qx; x < qx + 4; ++x) {
                    sum += samples[y * 8 + x];
                    squares += samples[y * 8 + x] * samples[y * 8 + x];
                }
            // Cancellation between squares and the squared mean can come out slightly negative, so
            // the variance is held at zero.
            const float variance = std::max(0.0f, squares / 16 - (sum / 16) * (sum / 16));
            // Each quarter counts a quarter, so a flat block gets 4 * 0.25 / C, the same weight as
            // without quadrants.
            weight += 0.25f / (2.0f * variance + contrastConstant);
        }
    block.weight = weight;
    return block;
}

double blockLoss(const SampledBlock& block, const StepTable& steps, const std::int16_t* quantised,
    const FrequencyWeights& weights)
{
    float error = 0;
    for (int k = 0; k < 64; ++k) {
        // The loss roundingLoss would give, here for values already chosen (by trellis or
        // otherwise), in natural order.
        const float e = block.coefficients[k] - quantised[k] * static_cast<float>(steps[k]);
        error += e * e * weights[k];
    }
    return static_cast<double>(error * block.weight);
}

StepTable alignedTo(const StepTable& steps, const StepTable& grid)
{
    StepTable aligned;
    for (int k = 0; k < 64; ++k) {
        const unsigned g = std::max(1u, grid[k]);
        // The step rounds to the nearest multiple of the grid step, at least one multiple: 37 on a
        // grid of 10 gives 40, and 250 on 100 gives 3, stepped down to 200 to stay within 255. A
        // grid step over 255 leaves 255.
        unsigned multiple = std::max(1u, (steps[k] + g / 2) / g);
        while (multiple > 1 && multiple * g > 255)
            --multiple;
        aligned[k] = std::min(255u, multiple * g);
    }
    return aligned;
}

StepTable cappedAt(const StepTable& steps, const StepTable& cap, const StepTable* grid)
{
    StepTable capped = steps;
    for (int k = 0; k < 64; ++k) {
        if (steps[k] <= cap[k])
            continue;
        const unsigned g = grid ? std::max(1u, (*grid)[k]) : 1u;
        // The cap is rounded down onto the grid, but never below one grid step: a cap of 45 on 10
        // gives 40, and a cap of 5 on 10 gives 10.
        capped[k] = std::max(g, cap[k] / g * g);
    }
    return capped;
}

StepTable tableWithLoss(RoundingLosses& loss, double target, const TableShape& shape,
    const StepTable* grid, const StepTable* cap)
{
    // Capping comes after aligning, so a capped step still lands on the grid.
    auto table = [&](double logScale) {
        StepTable steps = shaped(shape, std::exp(logScale));
        if (grid)
            steps = alignedTo(steps, *grid);
        return cap ? cappedAt(steps, *cap, grid) : steps;
    };
    // The loss grows with the scale; bisect on its logarithm.
    double low = std::log(1.0 / 64), high = std::log(32.0);
    // Done once both ends give the same whole steps: nothing between them differs.
    for (int i = 0; i < 16 && table(low) != table(high); ++i) {
        // The scale runs from 1/64 to 32. Sixteen halvings of its logarithm's range leave it about
        // 0.0001 wide.
        const double middle = (low + high) / 2;
        // A loss over the target means the scale is too coarse. low only ever moves to scales
        // whose loss was at most the target, so the result is the coarsest such scale found, or
        // the smallest scale if none qualified.
        if (loss(table(middle)) > target)
            high = middle;
        else
            low = middle;
    }
    return table(low);
}

} // namespace jpeg
