#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace jpeg {

using StepTable = std::array<unsigned, 64>; // natural order, 1..255

// The table libjpeg's jpeg_set_quality makes for a quality 1..100: JPEG's example table, scaled.
StepTable libjpegTable(int quality, bool chroma);
// The same for a quality between whole numbers, scaled as libjpeg scales them.
StepTable libjpegTable(double quality, bool chroma);

// A block of DCT coefficients sampled from the picture, with the weight SSIM gives its errors:
// the same squared error costs more in a flat block than in a busy one.
struct SampledBlock {
    std::array<float, 64> coefficients;
    float weight;
};
// quadrants: the weight of each quarter of the block from its own variance, averaged.
SampledBlock sampleBlock(const float* coefficients, bool quadrants = false);
// Sum of the squares of a block's AC coefficients: its pixel variance times 64.
float acEnergy(const float* coefficients);

// Squared error of the sampled blocks, weighted as SSIM weighs it, when rounded to the steps;
// blockLoss gives it for one block quantised some other way (natural order).
// Each frequency's error counts times its weight (natural order): all ones by default.
using FrequencyWeights = std::array<float, 64>;
const FrequencyWeights& evenFrequencyWeights();
// Weights that fall with the frequency's distance d from DC, as (1 + d)^-falloff.
FrequencyWeights fallingFrequencyWeights(float falloff);
double roundingLoss(const std::vector<SampledBlock>& blocks, const StepTable& steps,
    const FrequencyWeights& weights = evenFrequencyWeights());
double blockLoss(const SampledBlock& block, const StepTable& steps, const std::int16_t* quantised,
    const FrequencyWeights& weights = evenFrequencyWeights());

// roundingLoss of one set of blocks, each table's worked out once: a table search and the checks
// around it ask for many of the same tables.
class RoundingLosses {
public:
    explicit RoundingLosses(const std::vector<SampledBlock>& blocks,
        const FrequencyWeights& weights = evenFrequencyWeights())
        : m_blocks(blocks)
        , m_weights(weights)
    {
    }
    double operator()(const StepTable& steps);

private:
    const std::vector<SampledBlock>& m_blocks;
    FrequencyWeights m_weights;
    std::map<StepTable, double> m_known;
};

// The luma table of the shape 1 + slope * d^power (d: distance of the frequency from DC, in
// coefficients) whose rounding loss on the sampled blocks is the target.
struct TableShape {
    float slope = 0.01f;
    float power = 2.0f;
};
// With a grid (the steps the picture was last quantised with, on the same block grid), each
// step becomes the nearest multiple of the grid's step: no finer than what the source holds,
// and a source coefficient falls on a step exactly.
// With a cap, no step is coarser than the cap's (see cappedAt).
StepTable tableWithLoss(RoundingLosses& loss, double target, const TableShape& shape,
    const StepTable* grid = nullptr, const StepTable* cap = nullptr);
StepTable alignedTo(const StepTable& steps, const StepTable& grid);
// Each step no coarser than the cap's; with a grid, the largest multiple of the grid's step
// within the cap, or the grid's step itself where that is already coarser than the cap.
StepTable cappedAt(const StepTable& steps, const StepTable& cap, const StepTable* grid = nullptr);

} // namespace jpeg
