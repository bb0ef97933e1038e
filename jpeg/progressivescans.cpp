#include "jpeg/progressivescans.h"

#include "jpeg/bitwriter.h"
#include "jpeg/huffmantables.h"

#include <bit>
#include <cstdlib>
#include <optional>

namespace jpeg {

namespace {
    // The natural position of each zigzag position.
    constexpr std::array<int, 64> natural { 0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5,
        12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43,
        36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55,
        62, 63 };

    // The largest categories an 8-bit picture's coefficients fall in: libjpeg refuses others.
    constexpr int maxDcCategory = 11, maxAcCategory = 10;
    // An end-of-band run is coded in at most 14 extra bits.
    constexpr int maxEndOfBandRun = 0x7FFF;
    // Correction bits held back for a run of ends of band; the run is coded early rather than
    // hold more (libjpeg's bound, so that its decoder's behaviour is not tested on more).
    constexpr int maxCorrectionBits = 1000;

    // The markers jpeglib.h does not name.
    constexpr int dqt = 0xDB, dht = 0xC4, sof2 = 0xC2, sos = 0xDA;

    int category(int value)
    {
        return std::bit_width(static_cast<unsigned>(std::abs(value)));
    }

    // The extra bits of a value of the category: its own for a positive one, one less for a
    // negative one (JPEG's one's complement).
    std::uint32_t extraBits(int value)
    {
        return static_cast<std::uint32_t>(value < 0 ? value - 1 : value);
    }

    // Where a scan's symbols go: counted for the code in the first pass, coded in the second.
    struct Counter {
        std::array<SymbolCounts, 2>* counts;
        bool overflow = false;
        qint64 extraBits = 0;
        void symbol(int table, int value) { ++(*counts)[table][value]; }
        void bits(std::uint32_t, int count) { extraBits += count; }
    };

    struct Encoder {
        struct Code {
            std::array<std::uint16_t, 256> code {};
            std::array<std::uint8_t, 256> length {};
        };
        std::array<Code, 2> codes;
        BitWriter* out;
        bool overflow = false;
        void symbol(int table, int value)
        {
            const Code& c = codes[table];
            out->put(c.code[value], c.length[value]);
        }
        void bits(std::uint32_t value, int count) { out->put(value, count); }
    };

    Encoder::Code codeOf(const HuffmanCode& huffman)
    {
        Encoder::Code code;
        unsigned next = 0;
        int at = 0;
        for (int length = 1; length <= 16; ++length) {
            for (int i = 0; i < huffman.bits[length]; ++i) {
                const int value = huffman.values[at++];
                code.code[value] = static_cast<std::uint16_t>(next++);
                code.length[value] = static_cast<std::uint8_t>(length);
            }
            next <<= 1;
        }
        return code;
    }

    // Which coefficients of each block are nonzero, bit k for zigzag position k, block by block
    // as the component's rows hold them: the AC scans step from one nonzero value to the next.
    using NonzeroIndex = std::vector<std::vector<std::uint64_t>>;

    NonzeroIndex nonzeroIndex(const ProgressiveFrame& frame)
    {
        std::array<int, 64> zigzag;
        for (int k = 0; k < 64; ++k)
            zigzag[natural[k]] = k;
        NonzeroIndex index(frame.components.size());
        for (size_t c = 0; c < frame.components.size(); ++c) {
            const ProgressiveComponent& component = frame.components[c];
            std::vector<std::uint64_t>& masks = index[c];
            masks.resize(static_cast<size_t>(component.widthInBlocks) * component.heightInBlocks);
            std::uint64_t* mask = masks.data();
            for (int row = 0; row < component.heightInBlocks; ++row)
                for (int column = 0; column < component.widthInBlocks; ++column) {
                    const JCOEF* block = component.rows[row][column];
                    std::uint64_t bits = 0;
                    for (int i = 0; i < 64; ++i)
                        bits |= std::uint64_t(block[i] != 0) << zigzag[i];
                    *mask++ = bits;
                }
        }
        return index;
    }

    // The blocks of a scan in the order it codes them: one component alone block by block, several
    // interleaved by MCU, where blocks past a component's edge pad the MCU (block is null then).
    template <typename Visit>
    void forEachScanBlock(const ProgressiveFrame& frame, const ProgressiveScan& scan, Visit visit)
    {
        if (scan.components.size() == 1) {
            const int index = scan.components[0];
            const ProgressiveComponent& component = frame.components[index];
            for (int row = 0; row < component.heightInBlocks; ++row) {
                const JBLOCKROW blocks = component.rows[row];
                for (int column = 0; column < component.widthInBlocks; ++column)
                    visit(0, blocks[column]);
            }
            return;
        }
        int maxH = 1, maxV = 1;
        for (const ProgressiveComponent& component : frame.components) {
            maxH = std::max(maxH, component.h);
            maxV = std::max(maxV, component.v);
        }
        const int mcuRows = (frame.height + 8 * maxV - 1) / (8 * maxV);
        const int mcuColumns = (frame.width + 8 * maxH - 1) / (8 * maxH);
        for (int mcuRow = 0; mcuRow < mcuRows; ++mcuRow)
            for (int mcuColumn = 0; mcuColumn < mcuColumns; ++mcuColumn)
                for (size_t s = 0; s < scan.components.size(); ++s) {
                    const ProgressiveComponent& component = frame.components[scan.components[s]];
                    for (int y = 0; y < component.v; ++y) {
                        const int row = mcuRow * component.v + y;
                        for (int x = 0; x < component.h; ++x) {
                            const int column = mcuColumn * component.h + x;
                            const bool real = row < component.heightInBlocks
                                && column < component.widthInBlocks;
                            visit(
                                static_cast<int>(s), real ? component.rows[row][column] : nullptr);
                        }
                    }
                }
    }

    qint64 blocksIn(const ProgressiveFrame& frame, const ProgressiveScan& scan)
    {
        qint64 blocks = 0;
        forEachScanBlock(frame, scan, [&](int, const JCOEF*) { ++blocks; });
        return blocks;
    }

    int tableOf(const ProgressiveFrame& frame, int component)
    {
        return frame.components[component].quantTable == 0 ? 0 : 1;
    }

    // The DC values of a first DC scan, point-transformed, as differences.
    template <typename Out>
    void dcFirst(const ProgressiveFrame& frame, const ProgressiveScan& scan, Out& out)
    {
        std::array<int, 4> previous {};
        std::array<int, 4> tables {};
        for (size_t s = 0; s < scan.components.size(); ++s)
            tables[s] = tableOf(frame, scan.components[s]);
        forEachScanBlock(frame, scan, [&](int s, const JCOEF* block) {
            // A padding block repeats the value before it: the cheapest difference.
            const int value = block ? block[0] >> scan.al : previous[s];
            const int difference = value - previous[s];
            previous[s] = value;
            const int size = category(difference);
            if (size > maxDcCategory)
                out.overflow = true;
            out.symbol(tables[s], size);
            if (size)
                out.bits(extraBits(difference), size);
        });
    }

    // The next bit of every DC value. Padding blocks repeat the value before them, as in the first
    // scan.
    void dcRefine(const ProgressiveFrame& frame, const ProgressiveScan& scan, Encoder& out)
    {
        std::array<int, 4> previous {};
        forEachScanBlock(frame, scan, [&](int s, const JCOEF* block) {
            const int value = block ? block[0] : previous[s];
            previous[s] = value;
            out.bits(static_cast<std::uint32_t>(value >> scan.al) & 1, 1);
        });
    }

    // A first AC scan of a band: runs of zeros, values point-transformed, and runs of blocks whose
    // band ends in zeros coded as one end-of-band run. Only the nonzero values are visited.
    template <typename Out>
    void acFirst(const ProgressiveFrame& frame, const ProgressiveScan& scan,
        const std::vector<std::uint64_t>& nonzero, Out& out)
    {
        const ProgressiveComponent& component = frame.components[scan.components[0]];
        const int table = tableOf(frame, scan.components[0]);
        const std::uint64_t band
            = (~std::uint64_t(0) >> (63 - scan.se)) & (~std::uint64_t(0) << scan.ss);
        int endOfBandRun = 0;
        const auto codeRun = [&] {
            if (endOfBandRun == 0)
                return;
            const int size = std::bit_width(static_cast<unsigned>(endOfBandRun)) - 1;
            out.symbol(table, size << 4);
            if (size)
                out.bits(static_cast<std::uint32_t>(endOfBandRun), size);
            endOfBandRun = 0;
        };
        const std::uint64_t* mask = nonzero.data();
        for (int row = 0; row < component.heightInBlocks; ++row) {
            const JBLOCKROW blocks = component.rows[row];
            for (int column = 0; column < component.widthInBlocks; ++column) {
                const JCOEF* block = blocks[column];
                std::uint64_t left = *mask++ & band;
                int last = scan.ss - 1; // the last position coded
                while (left) {
                    const int k = std::countr_zero(left);
                    left &= left - 1;
                    const int coefficient = block[natural[k]];
                    const int magnitude = std::abs(coefficient) >> scan.al;
                    if (magnitude == 0)
                        continue;
                    codeRun();
                    int run = k - last - 1;
                    for (; run > 15; run -= 16)
                        out.symbol(table, 0xF0);
                    const int size = category(magnitude);
                    if (size > maxAcCategory)
                        out.overflow = true;
                    out.symbol(table, (run << 4) + size);
                    out.bits(extraBits(coefficient < 0 ? -magnitude : magnitude), size);
                    last = k;
                }
                if (last < scan.se && ++endOfBandRun == maxEndOfBandRun)
                    codeRun();
            }
        }
        codeRun();
    }

    // An AC refinement scan: the next bit of every value already nonzero (correction bits, held
    // back until the symbol they follow), and values that become nonzero with this bit. Runs count
    // only the values still zero; only the nonzero values are visited.
    template <typename Out>
    void acRefine(const ProgressiveFrame& frame, const ProgressiveScan& scan,
        const std::vector<std::uint64_t>& nonzero, Out& out)
    {
        const ProgressiveComponent& component = frame.components[scan.components[0]];
        const int table = tableOf(frame, scan.components[0]);
        const std::uint64_t band
            = (~std::uint64_t(0) >> (63 - scan.se)) & (~std::uint64_t(0) << scan.ss);
        int endOfBandRun = 0;
        // The correction bits of the blocks in the run, then those of the current block.
        std::array<std::uint8_t, maxCorrectionBits> held;
        int heldForRun = 0;
        const auto codeHeld = [&](int from, int count) {
            for (int i = from; i < from + count; ++i)
                out.bits(held[i], 1);
        };
        const auto codeRun = [&] {
            if (endOfBandRun == 0)
                return;
            const int size = std::bit_width(static_cast<unsigned>(endOfBandRun)) - 1;
            out.symbol(table, size << 4);
            if (size)
                out.bits(static_cast<std::uint32_t>(endOfBandRun), size);
            endOfBandRun = 0;
            codeHeld(0, heldForRun);
            heldForRun = 0;
        };
        const std::uint64_t* mask = nonzero.data();
        for (int row = 0; row < component.heightInBlocks; ++row) {
            const JBLOCKROW blocks = component.rows[row];
            for (int column = 0; column < component.widthInBlocks; ++column) {
                const JCOEF* block = blocks[column];
                const std::uint64_t values = *mask++ & band;
                // The last position that becomes nonzero with this bit.
                int lastNew = -1;
                for (std::uint64_t left = values; left; left &= left - 1) {
                    const int k = std::countr_zero(left);
                    if ((std::abs(block[natural[k]]) >> scan.al) == 1)
                        lastNew = k;
                }
                int run = 0;
                int previous = scan.ss - 1; // the last position not zero at this bit
                int from = heldForRun, count = 0; // this block's correction bits in held
                for (std::uint64_t left = values; left; left &= left - 1) {
                    const int k = std::countr_zero(left);
                    const int magnitude = std::abs(block[natural[k]]) >> scan.al;
                    if (magnitude == 0)
                        continue;
                    run += k - previous - 1;
                    previous = k;
                    // Runs of 16 zeros are coded only up to the last new value: past it the end
                    // of band covers them.
                    while (run > 15 && k <= lastNew) {
                        codeRun();
                        out.symbol(table, 0xF0);
                        run -= 16;
                        codeHeld(from, count);
                        from = 0;
                        count = 0;
                    }
                    if (magnitude > 1) {
                        held[from + count++] = static_cast<std::uint8_t>(magnitude & 1);
                        continue;
                    }
                    codeRun();
                    out.symbol(table, (run << 4) + 1);
                    out.bits(block[natural[k]] < 0 ? 0 : 1, 1);
                    codeHeld(from, count);
                    from = 0;
                    count = 0;
                    run = 0;
                }
                run += scan.se - previous;
                if (run > 0 || count > 0) {
                    // This block's bits follow the run's in held (from == heldForRun): whatever
                    // was coded in the block coded the run first.
                    ++endOfBandRun;
                    heldForRun += count;
                    if (endOfBandRun == maxEndOfBandRun || heldForRun > maxCorrectionBits - 64)
                        codeRun();
                }
            }
        }
        codeRun();
    }

    template <typename Out>
    void codeScan(const ProgressiveFrame& frame, const ProgressiveScan& scan,
        const NonzeroIndex& nonzero, Out& out)
    {
        if (scan.ss == 0)
            dcFirst(frame, scan, out);
        else if (scan.ah == 0)
            acFirst(frame, scan, nonzero[scan.components[0]], out);
        else
            acRefine(frame, scan, nonzero[scan.components[0]], out);
    }

    void appendMarker(QByteArray& out, int marker, int length)
    {
        out.append(char(0xFF));
        out.append(static_cast<char>(marker));
        out.append(static_cast<char>(length >> 8));
        out.append(static_cast<char>(length & 0xFF));
    }

    void appendByte(QByteArray& out, int value)
    {
        out.append(static_cast<char>(value));
    }

    void appendQuantTables(QByteArray& out, const ProgressiveFrame& frame)
    {
        for (int n = 0; n < NUM_QUANT_TBLS; ++n) {
            const JQUANT_TBL* table = frame.quantTables[n];
            if (!table)
                continue;
            bool wide = false;
            for (const UINT16 step : table->quantval)
                wide = wide || step > 255;
            appendMarker(out, dqt, 2 + 1 + 64 * (wide ? 2 : 1));
            appendByte(out, (wide ? 0x10 : 0) | n);
            for (const int k : natural) {
                if (wide)
                    appendByte(out, table->quantval[k] >> 8);
                appendByte(out, table->quantval[k] & 0xFF);
            }
        }
    }

    void appendFrameHeader(QByteArray& out, const ProgressiveFrame& frame)
    {
        const int count = static_cast<int>(frame.components.size());
        appendMarker(out, sof2, 8 + 3 * count);
        appendByte(out, 8);
        appendByte(out, frame.height >> 8);
        appendByte(out, frame.height & 0xFF);
        appendByte(out, frame.width >> 8);
        appendByte(out, frame.width & 0xFF);
        appendByte(out, count);
        for (const ProgressiveComponent& component : frame.components) {
            appendByte(out, component.id);
            appendByte(out, (component.h << 4) | component.v);
            appendByte(out, component.quantTable);
        }
    }

    void appendHuffmanTable(QByteArray& out, bool dc, int slot, const HuffmanCode& code)
    {
        appendMarker(out, dht, 2 + 1 + 16 + code.valueCount);
        appendByte(out, (dc ? 0x00 : 0x10) | slot);
        for (int length = 1; length <= 16; ++length)
            appendByte(out, code.bits[length]);
        out.append(reinterpret_cast<const char*>(code.values.data()), code.valueCount);
    }

    void appendScanHeader(
        QByteArray& out, const ProgressiveFrame& frame, const ProgressiveScan& scan)
    {
        const int count = static_cast<int>(scan.components.size());
        appendMarker(out, sos, 6 + 2 * count);
        appendByte(out, count);
        for (const int index : scan.components) {
            const int table = tableOf(frame, index);
            appendByte(out, frame.components[index].id);
            // A DC scan names only its DC tables (none when refining), an AC scan only its AC
            // table.
            appendByte(out, scan.ss != 0 ? table : scan.ah == 0 ? table << 4 : 0);
        }
        appendByte(out, scan.ss);
        appendByte(out, scan.se);
        appendByte(out, (scan.ah << 4) | scan.al);
    }
}

std::vector<ProgressiveScan> progressiveScript(int componentCount)
{
    // DC first, whole; then luma's lowest two AC coefficients and the rest of its band, each
    // without its last bit, which one refinement scan adds; chroma's bands whole, one scan each.
    // On the tuning photos at qualities 75 and 90 this took 0.9 and 1.5 per cent fewer bytes than
    // spectral selection alone, and about as many as libjpeg's script (0.4 per cent fewer at 75,
    // 0.3 more at 90) in 6 scans instead of 10.
    if (componentCount == 1)
        return { { { 0 }, 0, 0, 0, 0 }, { { 0 }, 1, 2, 0, 1 }, { { 0 }, 3, 63, 0, 1 },
            { { 0 }, 1, 63, 1, 0 } };
    if (componentCount == 3)
        return { { { 0, 1, 2 }, 0, 0, 0, 0 }, { { 0 }, 1, 2, 0, 1 }, { { 2 }, 1, 63, 0, 0 },
            { { 1 }, 1, 63, 0, 0 }, { { 0 }, 3, 63, 0, 1 }, { { 0 }, 1, 63, 1, 0 } };
    return {};
}

bool appendProgressiveFrame(QByteArray& out, const ProgressiveFrame& frame,
    const std::vector<ProgressiveScan>& script, qint64 limit)
{
    const NonzeroIndex nonzero = nonzeroIndex(frame);
    // Each scan's own code, from its symbols counted in a first pass, and what the scans take.
    struct ScanCode {
        std::array<std::optional<HuffmanCode>, 2> tables;
    };
    std::vector<ScanCode> codes(script.size());
    qint64 bytes = 0;
    for (size_t n = 0; n < script.size(); ++n) {
        const ProgressiveScan& scan = script[n];
        const bool dc = scan.ss == 0;
        bytes += 2 + 6 + 2 * static_cast<qint64>(scan.components.size()); // its header
        if (dc && scan.ah > 0) {
            bytes += blocksIn(frame, scan) / 8 + 1;
            continue;
        }
        std::array<SymbolCounts, 2> counts {};
        Counter counter { &counts };
        codeScan(frame, scan, nonzero, counter);
        if (counter.overflow)
            return false;
        qint64 bits = counter.extraBits;
        for (const int index : scan.components) {
            const int slot = tableOf(frame, index);
            if (codes[n].tables[slot])
                continue;
            const HuffmanCode code = huffmanCodeFor(counts[slot], dc);
            bytes += 2 + 2 + 1 + 16 + code.valueCount; // its table
            const Encoder::Code lengths = codeOf(code);
            for (int symbol = 0; symbol < 256; ++symbol)
                bits += static_cast<qint64>(counts[slot][symbol]) * lengths.length[symbol];
            codes[n].tables[slot] = code;
        }
        bytes += (bits + 7) / 8;
        if (bytes > limit)
            return false;
    }

    appendQuantTables(out, frame);
    appendFrameHeader(out, frame);
    for (size_t n = 0; n < script.size(); ++n) {
        const ProgressiveScan& scan = script[n];
        Encoder encoder;
        for (int slot = 0; slot < 2; ++slot)
            if (const std::optional<HuffmanCode>& code = codes[n].tables[slot]) {
                appendHuffmanTable(out, scan.ss == 0, slot, *code);
                encoder.codes[slot] = codeOf(*code);
            }
        appendScanHeader(out, frame, scan);
        BitWriter writer(out);
        encoder.out = &writer;
        if (scan.ss == 0 && scan.ah > 0)
            dcRefine(frame, scan, encoder);
        else
            codeScan(frame, scan, nonzero, encoder);
        writer.finish();
    }
    out.append("\xFF\xD9", 2);
    out.squeeze(); // the writer grew it in chunks: the result is held while it is written out
    return true;
}

} // namespace jpeg
