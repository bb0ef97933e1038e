#pragma once

#include "jpeg/libjpeghandles.h"
#include "jpeg/ratemodel.h"

#include <QByteArray>
#include <array>
#include <limits>
#include <memory>
#include <vector>

// A progressive JPEG frame written from quantised coefficients by a Huffman coder of our own, each
// scan with a code made for its own symbols: libjpeg's progressive coder takes about as long as
// the whole optimising encode.
namespace jpeg {

// One scan: its components (indices into the frame's), the zigzag band Ss..Se it codes, and the
// successive approximation bits (Ah: the bit position the last scan of the band ended at, 0 for
// the first; Al: the one this scan ends at).
struct ProgressiveScan {
    std::vector<int> components;
    int ss = 0, se = 63, ah = 0, al = 0;
};

// The scans for a frame of 1 (gray) or 3 (YCbCr) components, spectral selection alone or with
// luma's high frequencies refined by successive approximation; empty for other frames.
std::vector<ProgressiveScan> progressiveScript(int componentCount, bool refine = false);

struct ProgressiveComponent {
    int id = 1; // as the frame header names it
    int h = 1, v = 1; // sampling factors
    int quantTable = 0;
    int widthInBlocks = 0, heightInBlocks = 0; // the component's own blocks, without MCU padding
    JBLOCKARRAY rows = nullptr; // its blocks, coefficients in natural order
};

struct ProgressiveFrame {
    int width = 0, height = 0;
    std::vector<ProgressiveComponent> components;
    // The quantisation tables the components name (natural order); unused ones left null.
    std::array<const JQUANT_TBL*, NUM_QUANT_TBLS> quantTables {};
};

// The symbols of a frame's AC scans counted while its blocks are made, each as it is finished,
// so that the frame need not be read once more for them. Every block of each component is
// added once, in rows from the top and each row from the left (the order of the scans); blocks
// given otherwise leave the counting to appendProgressiveFrame. The frame and the script must
// outlive it.
class ProgressiveCounts {
public:
    ProgressiveCounts(const ProgressiveFrame& frame, const std::vector<ProgressiveScan>& script);
    ~ProgressiveCounts();
    ProgressiveCounts(const ProgressiveCounts&) = delete;
    ProgressiveCounts& operator=(const ProgressiveCounts&) = delete;
    // A block of the component as it will be coded (natural order), and its AC values not zero
    // (bit k for zigzag position k).
    void add(int component, int row, int column, const JCOEF* block, std::uint64_t nonzero);
    // The DC differences' symbols of each component as the sequential scan codes them (MCU by
    // MCU, a padding block repeating the value before it), which a first DC scan of every
    // component without a point transform codes alike: that scan is not counted again either.
    void addDc(const std::array<SymbolCounts, 4>& perComponent);

private:
    friend bool appendProgressiveFrame(QByteArray&, const ProgressiveFrame&,
        const std::vector<ProgressiveScan>&, qint64, ProgressiveCounts*);
    struct State;
    std::unique_ptr<State> m_state;
};

// Appends the frame to out, which holds a JPEG's start and its leading segments: the
// quantisation tables, the progressive frame header, every scan of the script with its Huffman
// tables, and the end of the picture. Appends nothing and returns false when the scans with
// their tables and headers would take more than limit bytes (byte stuffing not counted), or
// hold a value past the range of an 8-bit picture. With counts made for this frame and script,
// its AC scans are not counted again.
bool appendProgressiveFrame(QByteArray& out, const ProgressiveFrame& frame,
    const std::vector<ProgressiveScan>& script, qint64 limit = std::numeric_limits<qint64>::max(),
    ProgressiveCounts* counted = nullptr);

} // namespace jpeg
