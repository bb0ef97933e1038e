#pragma once

#include "jpeg/libjpeghandles.h"

#include <QByteArray>
#include <QList>
#include <array>
#include <optional>

namespace jpeg {

// What a re-encoding keeps of a JPEG source: its metadata segments, byte for byte and in file
// order, and the facts of its header that are not pixels.
struct JpegSegment {
    int marker; // JPEG_APP0 + n or JPEG_COM
    QByteArray data; // without the marker and length bytes
};

struct JpegSourceInfo {
    // APP1 (EXIF, XMP, extended XMP), APP2 ICC profile chunks, APP13 (IPTC), COM. APP0 and
    // APP14 are rewritten by the encoder; other segments (thumbnails, maker blobs with offsets
    // into the old file, multi-picture indexes) would be stale after a re-encode.
    QList<JpegSegment> segments;
    J_COLOR_SPACE colorSpace = JCS_UNKNOWN;
    bool jfif = false;
    int densityUnit = 0;
    int xDensity = 1;
    int yDensity = 1;
    // The source's quantisation steps (natural order) of luma, and of chroma when it was
    // 4:2:0 with one table for both: a re-encode on the same block grid loses least with steps
    // that are multiples of these.
    std::optional<std::array<unsigned, 64>> lumaSteps;
    std::optional<std::array<unsigned, 64>> chromaSteps;
    // The quality this codec made the picture at, from its mark where the mark holds
    // (jpeg/ownmark.h). A mark is never kept as a segment: every result gets its own.
    std::optional<int> madeAtQuality;
};

// Reads the headers of a JPEG stream (no pixel data is decoded). With keepPictureIndex, an MPF
// index is kept among the segments too: a result that keeps the pictures after its own corrects
// it (attachTrailer()).
std::optional<JpegSourceInfo> readJpegMetadata(
    const QByteArray& jpeg, bool keepPictureIndex = false);
// The same in two steps, for a decoder that reads the headers itself: before it reads them,
// saveMetadataSegments (false when libjpeg refused); after, metadataOf.
bool saveMetadataSegments(JpegDecompressor& decoder);
JpegSourceInfo metadataOf(const jpeg_decompress_struct& header, bool keepPictureIndex = false);
// Leaves out the MPF index that metadataOf kept with keepPictureIndex.
void dropPictureIndex(JpegSourceInfo& info);

// Applies the source's JFIF density and writes its segments; call inside a guarded step,
// after jpeg_start_compress or jpeg_write_coefficients.
void applyJpegHeader(jpeg_compress_struct& cinfo, const JpegSourceInfo& source);
void writeJpegSegments(jpeg_compress_struct& cinfo, const JpegSourceInfo& source);

} // namespace jpeg
