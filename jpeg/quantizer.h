#pragma once

#include "jpeg/ratemodel.h"

#include <array>
#include <cstdint>

namespace jpeg {

// Rate-distortion ("trellis") quantisation of one 8x8 block: the quantised coefficients
// minimise distortion + lambda * bits, where bits is what the AC coefficients cost under a
// Huffman code, so a coefficient that costs many bits and buys little accuracy becomes zero or
// one step smaller.

struct QuantTable {
    QuantTable() = default;
    explicit QuantTable(const std::array<unsigned, 64>& steps);
    // The trellis weighs a position's error by these (natural order) instead of by one step.
    QuantTable(const std::array<unsigned, 64>& steps, const std::array<float, 64>& weights);
    std::array<float, 64> step {}; // natural order
    std::array<float, 64> inverse {}; // 1 / step: a multiply is far cheaper than a division
    std::array<float, 64> weightZigzag {}; // the trellis's weight of an error of one step
};

// Quantises coefficients (natural order) into out (natural order). lambda trades squared
// error, measured in quantisation steps of each coefficient and weighed by the table's
// weights, against bits; 0 rounds plainly.
// Values stay within +-1023, what an 8-bit sequential JPEG can code. With counts, the block's
// AC symbols are added to them. Returns the AC values not zero, bit k for zigzag position k.
std::uint64_t quantizeBlock(const float* coefficients, const QuantTable& table, const AcRate& rate,
    float lambda, std::int16_t* out, SymbolCounts* counts = nullptr);

// Adds the AC symbols of a quantised block (natural order) to counts.
void countAcSymbols(const std::int16_t* block, SymbolCounts& counts);

} // namespace jpeg
