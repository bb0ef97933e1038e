#pragma once

#include <array>
#include <cstdint>

// Forward DCT and rate-distortion ("trellis") quantisation of one 8x8 block: for each block
// the quantised coefficients minimise distortion + lambda * bits, where bits is what the AC
// coefficients cost under a Huffman code, so a coefficient that costs many bits and buys
// little accuracy becomes zero or one step smaller.

// Orthonormal 2-D DCT-II of level-shifted samples (row-major 8x8), as JPEG defines it.
void forwardDct(const float* samples, float* coefficients);

// Bits an AC symbol costs (Huffman code length plus the magnitude bits are added by the
// quantiser); index is (run << 4) | size as in JPEG's AC table.
struct AcRate {
    std::array<float, 256> symbolBits {};
    // What a value of `size` magnitude bits after `run` zeros costs in all: its symbol, its
    // magnitude bits and the 16-zero symbols a run past 15 needs. Filled by the two makers.
    std::array<std::array<float, 16>, 63> valueBits {};
    // Standard code lengths of JPEG's example tables (luma or chroma).
    static AcRate standard(bool chroma);
    // Code lengths of an ideal code for the symbol counts (counts of 0 cost 16 bits).
    static AcRate fromCounts(const std::array<std::uint32_t, 256>& counts);

private:
    void fillValueBits();
};

struct QuantTable {
    QuantTable() = default;
    explicit QuantTable(const std::array<unsigned, 64>& steps);
    std::array<float, 64> step {}; // natural order
    std::array<float, 64> inverse {}; // 1 / step: a multiply is far cheaper than a division
    std::array<float, 64> inverseZigzag {}; // the same in zigzag order
};

// How often each AC (or DC) symbol occurs; index as in JPEG's tables.
using SymbolCounts = std::array<std::uint32_t, 256>;

// Quantises coefficients (natural order) into out (natural order). lambda trades squared
// error, measured in quantisation steps of each coefficient, against bits; 0 rounds plainly.
// Values stay within +-1023, what an 8-bit sequential JPEG can code. With counts, the block's
// AC symbols are added to them.
void quantizeBlock(const float* coefficients, const QuantTable& table, const AcRate& rate,
    float lambda, std::int16_t* out, SymbolCounts* counts = nullptr);

// Adds the AC symbols of a quantised block (natural order) to counts.
void countAcSymbols(const std::int16_t* block, SymbolCounts& counts);
