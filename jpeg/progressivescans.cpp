#include "jpeg/progressivescans.h"

#include "jpeg/bitwriter.h"
#include "jpeg/huffmantables.h"
#include "jpeg/zigzag.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <optional>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace jpeg {

namespace {
    constexpr const std::array<int, 64>& natural = naturalOfZigzag;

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
        std::array<SymbolCounts, 2> counts {};
        bool overflow = false;
        qint64 extraBits = 0;
        void symbol(int table, int value) { ++counts[table][value]; }
        void symbol(int table, int value, std::uint32_t, int count)
        {
            ++counts[table][value];
            extraBits += count;
        }
        void bits(std::uint32_t, int count) { extraBits += count; }
    };

    struct Encoder {
        struct Code {
            std::array<std::uint16_t, 256> code {};
            std::array<std::uint8_t, 256> length {};
        };
        std::array<Code, 2> codes;
        BitWriter out;
        bool overflow = false;
        explicit Encoder(QByteArray& bytes)
            : out(bytes)
        {
        }
        void symbol(int table, int value)
        {
            const Code& c = codes[table];
            out.put(c.code[value], c.length[value]);
        }
        // A symbol and its extra bits (at most 16 + 14), at once.
        void symbol(int table, int value, std::uint32_t bits, int count)
        {
            const Code& c = codes[table];
            out.put((std::uint32_t(c.code[value]) << count) | (bits & ((1u << count) - 1)),
                c.length[value] + count);
        }
        void bits(std::uint32_t value, int count) { out.put(value, count); }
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

    // The frame's MCU rows, and which of each component's block rows each holds.
    struct McuRows {
        int count = 0, columns = 0;
        explicit McuRows(const ProgressiveFrame& frame)
        {
            int maxH = 1, maxV = 1;
            for (const ProgressiveComponent& component : frame.components) {
                maxH = std::max(maxH, component.h);
                maxV = std::max(maxV, component.v);
            }
            count = (frame.height + 8 * maxV - 1) / (8 * maxV);
            columns = (frame.width + 8 * maxH - 1) / (8 * maxH);
        }
    };

    int tableOf(const ProgressiveFrame& frame, int component)
    {
        return frame.components[component].quantTable == 0 ? 0 : 1;
    }

    // Bit i set for a nonzero coefficient at natural position i.
    std::uint64_t naturalMask(const JCOEF* block)
    {
        std::uint64_t bits = 0;
#ifdef __SSE2__
        const __m128i zero = _mm_setzero_si128();
        for (int i = 0; i < 64; i += 16) {
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i));
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i + 8));
            const __m128i zeros
                = _mm_packs_epi16(_mm_cmpeq_epi16(low, zero), _mm_cmpeq_epi16(high, zero));
            bits |= std::uint64_t(~_mm_movemask_epi8(zeros) & 0xFFFF) << i;
        }
#else
        for (int i = 0; i < 64; ++i)
            bits |= std::uint64_t(block[i] != 0) << i;
#endif
        return bits;
    }

    // Bit k set for a nonzero coefficient at zigzag position k.
    std::uint64_t nonzeroMask(const JCOEF* block)
    {
        return zigzagMask(naturalMask(block));
    }

    // Which coefficients of each block of an MCU row are nonzero, bit k for zigzag position k: the
    // AC scans step from one nonzero value to the next. One MCU row at a time, made again for each
    // pass, since the picture's whole index would take memory a sixteenth of its arrays.
    class NonzeroIndex {
    public:
        explicit NonzeroIndex(const ProgressiveFrame& frame)
            : m_frame(frame)
            , m_masks(frame.components.size())
        {
            for (size_t c = 0; c < frame.components.size(); ++c)
                m_masks[c].resize(
                    static_cast<size_t>(frame.components[c].widthInBlocks) * frame.components[c].v);
        }
        // Indexes every component's blocks of the MCU row.
        void index(int mcuRow)
        {
            m_mcuRow = mcuRow;
            for (size_t c = 0; c < m_frame.components.size(); ++c) {
                const ProgressiveComponent& component = m_frame.components[c];
                const int end = std::min(component.heightInBlocks, (mcuRow + 1) * component.v);
                std::uint64_t* mask = m_masks[c].data();
                for (int row = mcuRow * component.v; row < end; ++row)
                    for (int column = 0; column < component.widthInBlocks; ++column)
                        *mask++ = nonzeroMask(component.rows[row][column]);
            }
        }
        // The masks of a component's block row in the MCU row indexed last.
        const std::uint64_t* rowOf(int component, int row) const
        {
            const ProgressiveComponent& it = m_frame.components[component];
            return m_masks[component].data()
                + static_cast<size_t>(row - m_mcuRow * it.v) * it.widthInBlocks;
        }

    private:
        const ProgressiveFrame& m_frame;
        std::vector<std::vector<std::uint64_t>> m_masks;
        int m_mcuRow = 0;
    };

    // One scan's coding, MCU row by MCU row, into out: all scans go through the picture together,
    // each MCU row's blocks read from memory once for all of them.
    template <typename Out> class ScanCoder {
    public:
        ScanCoder(const ProgressiveFrame& frame, const ProgressiveScan& scan,
            const NonzeroIndex& nonzero, Out& out)
            : m_frame(frame)
            , m_scan(scan)
            , m_nonzero(nonzero)
            , m_out(out)
            , m_band((~std::uint64_t(0) >> (63 - scan.se)) & (~std::uint64_t(0) << scan.ss))
        {
            for (size_t s = 0; s < scan.components.size(); ++s)
                m_tables[s] = tableOf(frame, scan.components[s]);
        }

        void codeRow(int mcuRow, int mcuColumns)
        {
            if (m_scan.ss == 0 && m_scan.components.size() > 1) {
                codeInterleavedDc(mcuRow, mcuColumns);
                return;
            }
            const int index = m_scan.components[0];
            const ProgressiveComponent& component = m_frame.components[index];
            const int end = std::min(component.heightInBlocks, (mcuRow + 1) * component.v);
            for (int row = mcuRow * component.v; row < end; ++row) {
                const JBLOCKROW blocks = component.rows[row];
                const std::uint64_t* masks = m_nonzero.rowOf(index, row);
                for (int column = 0; column < component.widthInBlocks; ++column) {
                    if (m_scan.ss == 0)
                        codeDc(0, blocks[column]);
                    else
                        codeBlock(blocks[column], masks[column]);
                }
            }
        }

        // One block of an AC scan's component, the blocks in the order the scan takes them.
        void codeBlock(const JCOEF* block, std::uint64_t mask)
        {
            if (m_scan.ah == 0)
                codeAcFirst(block, mask);
            else
                codeAcRefine(block, mask);
        }

        // Codes the end-of-band run left at the end of the scan.
        void finish() { codeRun(); }

    private:
        // Several components interleaved by MCU, where blocks past a component's edge pad the
        // MCU.
        void codeInterleavedDc(int mcuRow, int mcuColumns)
        {
            for (int mcuColumn = 0; mcuColumn < mcuColumns; ++mcuColumn)
                for (size_t s = 0; s < m_scan.components.size(); ++s) {
                    const ProgressiveComponent& component
                        = m_frame.components[m_scan.components[s]];
                    for (int y = 0; y < component.v; ++y) {
                        const int row = mcuRow * component.v + y;
                        for (int x = 0; x < component.h; ++x) {
                            const int column = mcuColumn * component.h + x;
                            const bool real = row < component.heightInBlocks
                                && column < component.widthInBlocks;
                            codeDc(
                                static_cast<int>(s), real ? component.rows[row][column] : nullptr);
                        }
                    }
                }
        }

        // A DC value point-transformed, as the difference from the one before, or its next bit
        // when refining. A padding block (null) repeats the value before it: the cheapest
        // difference.
        void codeDc(int s, const JCOEF* block)
        {
            const int value = block ? block[0] : m_previous[s];
            if (m_scan.ah > 0) {
                m_previous[s] = value;
                m_out.bits(static_cast<std::uint32_t>(value >> m_scan.al) & 1, 1);
                return;
            }
            const int shifted = value >> m_scan.al;
            const int difference = shifted - (m_previous[s] >> m_scan.al);
            m_previous[s] = value;
            const int size = category(difference);
            if (size > maxDcCategory)
                m_out.overflow = true;
            m_out.symbol(m_tables[s], size, extraBits(difference), size);
        }

        // Codes the run of blocks whose band held nothing more, with the correction bits held for
        // them.
        void codeRun()
        {
            if (m_endOfBandRun == 0)
                return;
            const int size = std::bit_width(static_cast<unsigned>(m_endOfBandRun)) - 1;
            m_out.symbol(m_tables[0], size << 4, static_cast<std::uint32_t>(m_endOfBandRun), size);
            m_endOfBandRun = 0;
            codeHeld(0, m_heldForRun);
            m_heldForRun = 0;
        }

        void codeHeld(int from, int count)
        {
            for (int i = from; i < from + count; ++i)
                m_out.bits(m_held[i], 1);
        }

        // A first AC scan of a band: runs of zeros, values point-transformed, and runs of blocks
        // whose band ends in zeros coded as one end-of-band run.
        void codeAcFirst(const JCOEF* block, std::uint64_t mask)
        {
            const int table = m_tables[0];
            int last = m_scan.ss - 1; // the last position coded
            for (std::uint64_t left = mask & m_band; left; left &= left - 1) {
                const int k = std::countr_zero(left);
                const int coefficient = block[natural[k]];
                const int magnitude = std::abs(coefficient) >> m_scan.al;
                if (magnitude == 0)
                    continue;
                codeRun();
                int run = k - last - 1;
                for (; run > 15; run -= 16)
                    m_out.symbol(table, 0xF0);
                const int size = category(magnitude);
                if (size > maxAcCategory)
                    m_out.overflow = true;
                m_out.symbol(table, (run << 4) + size,
                    extraBits(coefficient < 0 ? -magnitude : magnitude), size);
                last = k;
            }
            if (last < m_scan.se && ++m_endOfBandRun == maxEndOfBandRun)
                codeRun();
        }

        // An AC refinement scan: the next bit of every value already nonzero (correction bits,
        // held back until the symbol they follow), and values that become nonzero with this bit.
        // Runs count only the values still zero.
        void codeAcRefine(const JCOEF* block, std::uint64_t mask)
        {
            const int table = m_tables[0];
            const std::uint64_t values = mask & m_band;
            // Whether a value becomes nonzero with this bit at position k or after it; asked only
            // after 16 zeros, which few blocks hold.
            const auto newFrom = [&](int k) {
                for (std::uint64_t left = values & (~std::uint64_t(0) << k); left; left &= left - 1)
                    if ((std::abs(block[natural[std::countr_zero(left)]]) >> m_scan.al) == 1)
                        return true;
                return false;
            };
            int run = 0;
            int previous = m_scan.ss - 1; // the last position not zero at this bit
            int from = m_heldForRun, count = 0; // this block's correction bits in m_held
            for (std::uint64_t left = values; left; left &= left - 1) {
                const int k = std::countr_zero(left);
                const int magnitude = std::abs(block[natural[k]]) >> m_scan.al;
                if (magnitude == 0)
                    continue;
                run += k - previous - 1;
                previous = k;
                // Runs of 16 zeros are coded only up to the last new value: past it the end of
                // band covers them.
                while (run > 15 && newFrom(k)) {
                    codeRun();
                    m_out.symbol(table, 0xF0);
                    run -= 16;
                    codeHeld(from, count);
                    from = 0;
                    count = 0;
                }
                if (magnitude > 1) {
                    m_held[from + count++] = static_cast<std::uint8_t>(magnitude & 1);
                    continue;
                }
                codeRun();
                m_out.symbol(table, (run << 4) + 1, block[natural[k]] < 0 ? 0 : 1, 1);
                codeHeld(from, count);
                from = 0;
                count = 0;
                run = 0;
            }
            run += m_scan.se - previous;
            if (run > 0 || count > 0) {
                // This block's bits follow the run's in m_held (from == m_heldForRun): whatever
                // was coded in the block coded the run first.
                ++m_endOfBandRun;
                m_heldForRun += count;
                if (m_endOfBandRun == maxEndOfBandRun || m_heldForRun > maxCorrectionBits - 64)
                    codeRun();
            }
        }

        const ProgressiveFrame& m_frame;
        const ProgressiveScan& m_scan;
        const NonzeroIndex& m_nonzero;
        Out& m_out;
        const std::uint64_t m_band;
        std::array<int, 4> m_tables {};
        std::array<int, 4> m_previous {}; // DC values before point transform
        int m_endOfBandRun = 0;
        // The correction bits of the blocks in the run, then those of the current block.
        std::array<std::uint8_t, maxCorrectionBits> m_held;
        int m_heldForRun = 0;
    };

    // Runs the coder of every scan not marked done over the picture, MCU row by MCU row.
    template <typename Out>
    void codeScans(const ProgressiveFrame& frame, const std::vector<ProgressiveScan>& script,
        std::vector<Out>& outs, const std::vector<bool>& done = {})
    {
        NonzeroIndex nonzero(frame);
        std::vector<std::unique_ptr<ScanCoder<Out>>> coders;
        bool anyAc = false;
        for (size_t n = 0; n < script.size(); ++n)
            if (n >= done.size() || !done[n]) {
                coders.push_back(
                    std::make_unique<ScanCoder<Out>>(frame, script[n], nonzero, outs[n]));
                anyAc = anyAc || script[n].ss != 0;
            }
        if (coders.empty())
            return;
        const McuRows rows(frame);
        for (int row = 0; row < rows.count; ++row) {
            if (anyAc)
                nonzero.index(row);
            for (auto& coder : coders)
                coder->codeRow(row, rows.columns);
        }
        for (auto& coder : coders)
            coder->finish();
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

struct ProgressiveCounts::State {
    const ProgressiveFrame& frame;
    const std::vector<ProgressiveScan>& script;
    NonzeroIndex unused;
    std::vector<Counter> counters;
    // Each component's AC scans, and where its next block should be.
    std::vector<std::vector<std::unique_ptr<ScanCoder<Counter>>>> coders;
    std::vector<std::pair<int, int>> next;
    bool inOrder = true;
    std::array<SymbolCounts, 4> dc {};
    bool dcGiven = false;

    State(const ProgressiveFrame& frame, const std::vector<ProgressiveScan>& script)
        : frame(frame)
        , script(script)
        , unused(frame)
        , counters(script.size())
        , coders(frame.components.size())
        , next(frame.components.size())
    {
        for (size_t n = 0; n < script.size(); ++n)
            if (script[n].ss != 0)
                coders[static_cast<size_t>(script[n].components[0])].push_back(
                    std::make_unique<ScanCoder<Counter>>(frame, script[n], unused, counters[n]));
    }
};

ProgressiveCounts::ProgressiveCounts(
    const ProgressiveFrame& frame, const std::vector<ProgressiveScan>& script)
    : m_state(std::make_unique<State>(frame, script))
{
}

ProgressiveCounts::~ProgressiveCounts() = default;

void ProgressiveCounts::add(
    int component, int row, int column, const JCOEF* block, std::uint64_t nonzero)
{
    State& state = *m_state;
    const auto index = static_cast<size_t>(component);
    auto& [nextRow, nextColumn] = state.next[index];
    if (row != nextRow || column != nextColumn)
        state.inOrder = false;
    if (!state.inOrder)
        return;
    if (++nextColumn == state.frame.components[index].widthInBlocks) {
        nextColumn = 0;
        ++nextRow;
    }
    if (state.coders[index].empty())
        return;
    for (auto& coder : state.coders[index])
        coder->codeBlock(block, nonzero);
}

void ProgressiveCounts::addDc(const std::array<SymbolCounts, 4>& perComponent)
{
    m_state->dc = perComponent;
    m_state->dcGiven = true;
}

std::vector<ProgressiveScan> progressiveScript(int componentCount, bool refine)
{
    // DC first, whole; luma's AC in four bands (1, 2, 3-9, 10-63), chroma's in two (1-2, 3-63),
    // each band whole in one scan with a code of its own. On the tuning photos at qualities 75
    // and 90 three luma bands (1-2, 3-9, 10-63) took 1.8 and 2.8 per cent fewer bytes than one
    // sequential scan, where splitting 1-5 and 6-63 took 1.3 and 1.7. Coding luma's first two
    // coefficients apart, each with a code for its own values, took 0.1 to 0.3 per cent fewer
    // again on 30 camera originals at 50, 75 and 90 and on the 38 wallpapers at 75, and left
    // fewer of them sequential; splitting 3-9 or chroma's 1-2 as well gained nothing more.
    // Successive approximation codes luma's last band without its lowest bit first and adds that
    // bit in one more scan: once 0.4 to 0.9 per cent fewer bytes again, for twice the coder's time;
    // with today's trellis 0.3 and 0.5 per cent more on the camera originals' two halves at 75.
    // libjpeg's own script, which refines every band and DC, took more bytes than either after
    // the trellis.
    const auto lumaTop = [refine](int component) {
        return refine ? std::vector<ProgressiveScan> { { { component }, 10, 63, 0, 1 },
            { { component }, 10, 63, 1, 0 } }
                      : std::vector<ProgressiveScan> { { { component }, 10, 63, 0, 0 } };
    };
    std::vector<ProgressiveScan> script;
    if (componentCount == 1)
        script = { { { 0 }, 0, 0, 0, 0 }, { { 0 }, 1, 1, 0, 0 }, { { 0 }, 2, 2, 0, 0 },
            { { 0 }, 3, 9, 0, 0 } };
    else if (componentCount == 3)
        script = { { { 0, 1, 2 }, 0, 0, 0, 0 }, { { 0 }, 1, 1, 0, 0 }, { { 0 }, 2, 2, 0, 0 },
            { { 0 }, 3, 9, 0, 0 }, { { 2 }, 1, 2, 0, 0 }, { { 1 }, 1, 2, 0, 0 },
            { { 2 }, 3, 63, 0, 0 }, { { 1 }, 3, 63, 0, 0 } };
    else
        return {};
    for (const ProgressiveScan& scan : lumaTop(0))
        script.push_back(scan);
    return script;
}

bool appendProgressiveFrame(QByteArray& out, const ProgressiveFrame& frame,
    const std::vector<ProgressiveScan>& script, qint64 limit, ProgressiveCounts* counted)
{
    // Each scan's own code, from its symbols counted in a first pass (the AC scans' counted
    // already, where every block was given in order), and what the scans take.
    std::vector<Counter> counters(script.size());
    std::vector<bool> done(script.size());
    ProgressiveCounts::State* state = counted ? counted->m_state.get() : nullptr;
    bool countedAc
        = state && &state->frame == &frame && &state->script == &script && state->inOrder;
    for (size_t c = 0; countedAc && c < frame.components.size(); ++c)
        countedAc = state->next[c] == std::pair(frame.components[c].heightInBlocks, 0);
    if (countedAc) {
        for (auto& coders : state->coders)
            for (auto& coder : coders)
                coder->finish();
        counters = state->counters;
        // A first DC scan of every component in order, without a point transform, codes the
        // differences the sequential scan codes.
        std::vector<int> all(frame.components.size());
        std::iota(all.begin(), all.end(), 0);
        for (size_t n = 0; n < script.size(); ++n) {
            const ProgressiveScan& scan = script[n];
            done[n] = scan.ss != 0;
            if (state->dcGiven && scan.ss == 0 && scan.ah == 0 && scan.al == 0
                && scan.components == all) {
                Counter& counter = counters[n];
                for (size_t c = 0; c < all.size(); ++c)
                    for (int size = 0; size < 256; ++size) {
                        const std::uint32_t count = state->dc[c][static_cast<size_t>(size)];
                        counter.counts[static_cast<size_t>(tableOf(frame, static_cast<int>(c)))]
                                      [static_cast<size_t>(size)]
                            += count;
                        counter.extraBits += static_cast<qint64>(count) * size;
                        counter.overflow = counter.overflow || (count && size > maxDcCategory);
                    }
                done[n] = true;
            }
        }
    }
    codeScans(frame, script, counters, done);
    struct ScanCode {
        std::array<std::optional<HuffmanCode>, 2> tables;
    };
    std::vector<ScanCode> codes(script.size());
    qint64 bytes = 0;
    for (size_t n = 0; n < script.size(); ++n) {
        const ProgressiveScan& scan = script[n];
        const Counter& counter = counters[n];
        if (counter.overflow)
            return false;
        bytes += 2 + 6 + 2 * static_cast<qint64>(scan.components.size()); // its header
        qint64 bits = counter.extraBits;
        // A DC refinement scan codes bits only.
        if (scan.ss != 0 || scan.ah == 0)
            for (const int index : scan.components) {
                const int slot = tableOf(frame, index);
                if (codes[n].tables[slot])
                    continue;
                const HuffmanCode code = huffmanCodeFor(counter.counts[slot], scan.ss == 0);
                bytes += 2 + 2 + 1 + 16 + code.valueCount; // its table
                const Encoder::Code lengths = codeOf(code);
                for (int symbol = 0; symbol < 256; ++symbol)
                    bits += static_cast<qint64>(counter.counts[slot][symbol])
                        * lengths.length[symbol];
                codes[n].tables[slot] = code;
            }
        bytes += (bits + 7) / 8;
    }
    if (bytes > limit)
        return false;

    // Each scan's data in its own array, all coded in one pass.
    std::vector<QByteArray> data(script.size());
    std::vector<Encoder> encoders;
    encoders.reserve(script.size());
    for (size_t n = 0; n < script.size(); ++n) {
        encoders.emplace_back(data[n]);
        for (int slot = 0; slot < 2; ++slot)
            if (const std::optional<HuffmanCode>& code = codes[n].tables[slot])
                encoders[n].codes[slot] = codeOf(*code);
    }
    codeScans(frame, script, encoders);
    for (Encoder& encoder : encoders)
        encoder.out.finish();

    out.reserve(out.size() + bytes + bytes / 64 + 1024);
    appendQuantTables(out, frame);
    appendFrameHeader(out, frame);
    for (size_t n = 0; n < script.size(); ++n) {
        for (int slot = 0; slot < 2; ++slot)
            if (const std::optional<HuffmanCode>& code = codes[n].tables[slot])
                appendHuffmanTable(out, script[n].ss == 0, slot, *code);
        appendScanHeader(out, frame, script[n]);
        out.append(data[n]);
        data[n] = QByteArray(); // the copy is all that is needed now
    }
    out.append("\xFF\xD9", 2);
    return true;
}

} // namespace jpeg
