#pragma once

#include "jpeg/blocks.h"
#include "jpeg/decode.h"
#include "jpeg/libjpeghandles.h"
#include "jpeg/quanttables.h"

#include <QByteArray>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace jpeg {

// A JPEG's quantised DCT coefficients, read without decoding its pixels. A re-encode starts
// from exactly what the file holds and skips the inverse and forward transforms and the colour
// conversion of a pixel round trip; only chroma stored at a higher resolution than the
// encoder keeps goes through samples, to be averaged down.
struct JpegCoefficients {
    int width = 0, height = 0;
    BlockLayout layout; // the layout the optimising encoder writes
    struct Component {
        // Its block rows as the file holds them, coefficients in natural order, in the decoder's
        // own arrays (not copied: for a large photo they are tens of megabytes), and the steps
        // they were quantised with.
        std::vector<JBLOCKROW> rows;
        jvirt_barray_ptr array = nullptr;
        int widthInBlocks = 0, heightInBlocks = 0;
        StepTable steps {};
        // How many of the file's samples, across and down, make one sample of the layout's.
        int fx = 1, fy = 1;
        // Whether the file's sampling factors are the layout's: then its arrays have the shape
        // an encoder of the layout expects, and a re-encode may write into them.
        bool layoutShaped = false;

        const JCOEF* block(int row, int column) const { return rows[row][column]; }
    };
    std::vector<Component> components;
    // Owns the arrays.
    std::unique_ptr<JpegDecompressor> decoder;

    // Whether every component's arrays have the layout's shape.
    bool layoutShaped() const;
};

// Reads the coefficients under the loader's rules: corrupt or truncated data (any libjpeg
// warning), too many pixels or too many scans give nothing. A file whose colour space is not
// one the optimising encoder keeps (YCbCr, gray, CMYK, YCCK), or whose components cannot be
// averaged down to the encoder's layout by whole samples, gives nothing too: it goes through its
// pixels instead. refused, when given, tells the two apart: true when the file is not a picture
// the decoder reads at all (its headers, the limits, damaged data), so its pixels would not
// decode either; why then says what refused it. Running out of memory throws std::bad_alloc.
std::optional<JpegCoefficients> readJpegCoefficients(const QByteArray& jpeg,
    const DecodeLimits& limits = {}, bool* refused = nullptr, QString* why = nullptr);
// The same, read on from the headers decoder has read (JpegDecompressor::readHeader). The
// coefficients take the decoder over, since it holds their arrays; when there are none it stays
// with the caller, to decode the pixels or to read the next file.
std::optional<JpegCoefficients> readJpegCoefficients(std::unique_ptr<JpegDecompressor>& decoder,
    const DecodeLimits& limits, bool* refused = nullptr, QString* why = nullptr);

// The most memory the decoder's arrays (or its pixels) and the encoder's arrays take at once in a
// re-encode of the JPEG whose headers header holds; 0 when past the limits.
qint64 memoryToReencodeJpeg(const jpeg_decompress_struct& header, const DecodeLimits& limits = {});

// Every block of the encoder's layout with its orthonormal coefficients (as forEachBlock
// gives them from pixels), one MCU row at a time; with rowStep > 1 every rowStep-th MCU row.
void forEachBlock(const JpegCoefficients& picture, int rowStep, const BlockSink& sink);

} // namespace jpeg
