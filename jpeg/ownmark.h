#pragma once

#include "jpeg/libjpeghandles.h"

#include <QByteArray>
#include <optional>

// The mark this codec leaves on what it writes, so that reducing a result again changes nothing.
//
// An APP9 segment whose 18 bytes hold "Velmora" and a NUL, a format byte (1), the quality the
// picture was made at, and the first 8 bytes of SHA-256 over what fixes its values: its size,
// colour space, and every component's sampling and quantisation steps. A mark holds only for the
// frame and steps it was made for, so a picture re-encoded by another program (other steps or size)
// is reduced as any other, while one whose data was only re-packed (optimised Huffman tables,
// progressive scans) is still recognised. It is a segment of its own, not a tag in the EXIF:
// tools that rewrite the EXIF, XMP or IPTC (exiftool) leave other segments as they are.
//
// Anyone can write a mark, so it decides nothing that could cost a picture: the codec keeps a
// picture whose mark holds when asked for the quality it was made at or a higher one, and at a
// lower quality takes only what that quality allows beyond what the marked one took already. A
// mark can make the codec keep a file, or take less from it; never more.
namespace jpeg {

// The segment the mark is written in; a header must be read with it saved (jpeg_save_markers)
// for markedQuality to find the mark.
constexpr int ownMarkSegment = JPEG_APP0 + 9;
// The mark's length: nothing longer needs saving.
constexpr unsigned ownMarkBytes = 18;

// The quality in the header's mark, when it carries one that holds for its frame and steps.
std::optional<int> markedQuality(const jpeg_decompress_struct& header);

// The JPEG with a mark for quality (1..100) among its leading segments, before the first that
// is neither APPn nor COM; as it is when its header cannot be read.
QByteArray withOwnMark(QByteArray jpeg, int quality);

} // namespace jpeg
