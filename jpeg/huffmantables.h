#pragma once

#include "jpeg/blocks.h"
#include "jpeg/quantizer.h"

#include <array>
#include <cstdint>
#include <vector>

namespace jpeg {

// Huffman tables made for one picture's own symbols, as libjpeg's optimisation makes them, but
// from counts the quantiser takes as it goes: libjpeg's own way reads every block once more
// before it writes any.

// The code for the counts (JPEG's BITS and HUFFVAL lists; code lengths of at most 16 bits).
// Every DC category and the end of block get a code even when not counted.
struct HuffmanCode {
    std::array<std::uint8_t, 17> bits {}; // bits[n]: how many codes are n bits long
    std::array<std::uint8_t, 256> values {}; // the symbols, shortest codes first
    int valueCount = 0;
};
HuffmanCode huffmanCodeFor(SymbolCounts counts, bool dc);

// Adds the DC symbols (difference categories) of a sequential scan of the layout's blocks,
// in the order the scan codes them, to counts[c] for each component c. dc[c] holds component
// c's quantised DC values row by row; a block of the MCU padding repeats the DC before it.
using DcPlanes = std::array<std::vector<std::int16_t>, 4>;
void countDcSymbols(
    const BlockLayout& layout, const DcPlanes& dc, std::array<SymbolCounts, 4>& counts);

// How many padding blocks an interleaved scan adds to the component, each coded as an
// end-of-block alone.
int paddingBlocks(const BlockLayout& layout, int component);

// Gives the compressor, before it writes its sequential scan, the tables for the symbols
// counted per component: each table codes the components that use it.
void useHuffmanTables(jpeg_compress_struct& c, const std::array<SymbolCounts, 4>& dcCounts,
    const std::array<SymbolCounts, 4>& acCounts);

// The bytes of the sequential scan with the tables useHuffmanTables makes for the counts: its
// Huffman tables, its header and its data, without the bytes stuffed after 0xFF.
qint64 sequentialScanBytes(const jpeg_compress_struct& c,
    const std::array<SymbolCounts, 4>& dcCounts, const std::array<SymbolCounts, 4>& acCounts);

} // namespace jpeg
