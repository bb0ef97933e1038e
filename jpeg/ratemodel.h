#pragma once

#include <array>
#include <cstdint>

namespace jpeg {

// How often each AC (or DC) symbol occurs; index as in JPEG's tables.
using SymbolCounts = std::array<std::uint32_t, 256>;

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
    static AcRate fromCounts(const SymbolCounts& counts);

private:
    void fillValueBits();
};

} // namespace jpeg
