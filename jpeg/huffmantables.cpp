#include "jpeg/huffmantables.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace jpeg {

namespace {
    int category(int value)
    {
        return std::bit_width(static_cast<unsigned>(std::abs(value)));
    }

    // MCU rows and columns of an interleaved scan of the layout.
    struct McuGrid {
        int rows, columns;
    };
    McuGrid mcuGrid(const BlockLayout& layout)
    {
        const ComponentLayout& first = layout.components[0];
        return { (first.heightInBlocks + first.v - 1) / first.v,
            (first.widthInBlocks + first.h - 1) / first.h };
    }
}

HuffmanCode huffmanCodeFor(SymbolCounts counts, bool dc)
{
    // Every DC category an 8-bit scan can hold gets a code, counted or not: a difference
    // counted wrong would cost bits, never a file with a symbol it cannot code. AC symbols are
    // counted from the very values coded, and the padding blocks' ends of block added.
    if (dc)
        for (int size = 0; size <= 11; ++size)
            counts[size] = std::max(counts[size], 1u);
    else
        counts[0x00] = std::max(counts[0x00], 1u);

    // Huffman's construction over the symbols plus one reserved symbol of the lowest
    // frequency, which keeps the code of all ones unused, as JPEG requires.
    std::array<std::uint64_t, 257> frequency {};
    std::copy(counts.begin(), counts.end(), frequency.begin());
    frequency[256] = 1;
    std::array<int, 257> length {};
    std::array<int, 257> next; // the symbols merged into one node, as a chain
    next.fill(-1);
    for (;;) {
        // The two least frequent nodes; of equal ones, the higher symbol first.
        int first = -1, second = -1;
        for (int i = 0; i < 257; ++i) {
            if (frequency[i] == 0)
                continue;
            if (first < 0 || frequency[i] <= frequency[first]) {
                second = first;
                first = i;
            } else if (second < 0 || frequency[i] <= frequency[second]) {
                second = i;
            }
        }
        if (second < 0)
            break;
        frequency[first] += frequency[second];
        frequency[second] = 0;
        int i = first;
        for (;; i = next[i]) {
            ++length[i];
            if (next[i] < 0)
                break;
        }
        next[i] = second;
        for (i = second; i >= 0; i = next[i])
            ++length[i];
    }

    std::array<int, 258> perLength {};
    for (int i = 0; i < 257; ++i)
        if (length[i] > 0)
            ++perLength[length[i]];
    // Codes longer than 16 bits: a pair of the longest moves up, under a shorter code that
    // becomes a prefix (JPEG's own adjustment).
    for (int n = 257; n > 16; --n)
        while (perLength[n] > 0) {
            int j = n - 2;
            while (perLength[j] == 0)
                --j;
            perLength[n] -= 2;
            perLength[n - 1] += 1;
            perLength[j + 1] += 2;
            perLength[j] -= 1;
        }
    // The reserved symbol holds one of the longest codes: give it up.
    int longest = 16;
    while (perLength[longest] == 0)
        --longest;
    --perLength[longest];

    HuffmanCode code;
    for (int n = 1; n <= 16; ++n)
        code.bits[n] = static_cast<std::uint8_t>(perLength[n]);
    // Symbols by code length, the more frequent first among equal lengths: the adjustment
    // above moved lengths past 16 up in this order, and a symbol that occurs more often must
    // not get the longer code.
    std::array<int, 256> order;
    for (int symbol = 0; symbol < 256; ++symbol)
        order[symbol] = symbol;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return length[a] != length[b] ? length[a] < length[b] : counts[a] > counts[b];
    });
    for (const int symbol : order)
        if (length[symbol] > 0)
            code.values[code.valueCount++] = static_cast<std::uint8_t>(symbol);
    return code;
}

void countDcSymbols(
    const BlockLayout& layout, const DcPlanes& dc, std::array<SymbolCounts, 4>& counts)
{
    const int components = static_cast<int>(layout.components.size());
    if (components == 1) {
        // One component alone is coded block by block, without padding.
        int previous = 0;
        for (const int value : dc[0]) {
            ++counts[0][category(value - previous)];
            previous = value;
        }
        return;
    }
    std::array<int, 4> previous {};
    const McuGrid grid = mcuGrid(layout);
    for (int mcuRow = 0; mcuRow < grid.rows; ++mcuRow)
        for (int mcuColumn = 0; mcuColumn < grid.columns; ++mcuColumn)
            for (int c = 0; c < components; ++c) {
                const ComponentLayout& component = layout.components[c];
                for (int y = 0; y < component.v; ++y)
                    for (int x = 0; x < component.h; ++x) {
                        const int row = mcuRow * component.v + y;
                        const int column = mcuColumn * component.h + x;
                        const bool real
                            = row < component.heightInBlocks && column < component.widthInBlocks;
                        const int value = real
                            ? dc[c][static_cast<size_t>(row) * component.widthInBlocks + column]
                            : previous[c];
                        ++counts[c][category(value - previous[c])];
                        previous[c] = value;
                    }
            }
}

int paddingBlocks(const BlockLayout& layout, int component)
{
    if (layout.components.size() == 1)
        return 0;
    const ComponentLayout& it = layout.components[component];
    const McuGrid grid = mcuGrid(layout);
    return grid.rows * it.v * grid.columns * it.h - it.heightInBlocks * it.widthInBlocks;
}

namespace {
    // The counts of the components that share each table.
    std::array<SymbolCounts, NUM_HUFF_TBLS> countsPerTable(const jpeg_compress_struct& c,
        const std::array<SymbolCounts, 4>& counts, bool dc, std::array<bool, NUM_HUFF_TBLS>& used)
    {
        std::array<SymbolCounts, NUM_HUFF_TBLS> perTable {};
        for (int i = 0; i < c.num_components; ++i) {
            const int n = dc ? c.comp_info[i].dc_tbl_no : c.comp_info[i].ac_tbl_no;
            used[n] = true;
            for (int symbol = 0; symbol < 256; ++symbol)
                perTable[n][symbol] += counts[i][symbol];
        }
        return perTable;
    }
}

void useHuffmanTables(jpeg_compress_struct& c, const std::array<SymbolCounts, 4>& dcCounts,
    const std::array<SymbolCounts, 4>& acCounts)
{
    for (const bool dc : { true, false }) {
        std::array<bool, NUM_HUFF_TBLS> used {};
        const std::array<SymbolCounts, NUM_HUFF_TBLS> perTable
            = countsPerTable(c, dc ? dcCounts : acCounts, dc, used);
        for (int n = 0; n < NUM_HUFF_TBLS; ++n) {
            if (!used[n])
                continue;
            JHUFF_TBL*& table = dc ? c.dc_huff_tbl_ptrs[n] : c.ac_huff_tbl_ptrs[n];
            if (!table)
                table = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&c));
            const HuffmanCode code = huffmanCodeFor(perTable[n], dc);
            std::copy(code.bits.begin(), code.bits.end(), table->bits);
            std::copy_n(code.values.begin(), code.valueCount, table->huffval);
            table->sent_table = FALSE;
        }
    }
}

qint64 sequentialScanBytes(const jpeg_compress_struct& c,
    const std::array<SymbolCounts, 4>& dcCounts, const std::array<SymbolCounts, 4>& acCounts)
{
    qint64 bytes = 2 + 6 + 2 * static_cast<qint64>(c.num_components), bits = 0;
    for (const bool dc : { true, false }) {
        std::array<bool, NUM_HUFF_TBLS> used {};
        const std::array<SymbolCounts, NUM_HUFF_TBLS> perTable
            = countsPerTable(c, dc ? dcCounts : acCounts, dc, used);
        for (int n = 0; n < NUM_HUFF_TBLS; ++n) {
            if (!used[n])
                continue;
            const HuffmanCode code = huffmanCodeFor(perTable[n], dc);
            bytes += 2 + 2 + 1 + 16 + code.valueCount;
            int at = 0;
            for (int length = 1; length <= 16; ++length)
                for (int i = 0; i < code.bits[length]; ++i) {
                    const int symbol = code.values[at++];
                    // A DC symbol is the count of extra bits, an AC symbol's low half.
                    const int extra = dc ? symbol : symbol & 15;
                    bits += static_cast<qint64>(perTable[n][symbol]) * (length + extra);
                }
        }
    }
    return bytes + (bits + 7) / 8;
}

} // namespace jpeg
