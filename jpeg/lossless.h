#pragma once

#include "jpeg/codec.h"
#include "jpeg/metadata.h"

namespace jpeg {

// Re-packs a JPEG without touching its picture: its own quantised coefficients are written again
// with optimised Huffman tables, or as progressive scans, whichever file is smaller. Decoded,
// the result gives exactly the source's pixels. The metadata reencode() keeps is kept (EXIF,
// ICC, XMP, IPTC, comments, JFIF density). Fatal with Problem::NotAPicture for anything that is
// not a whole JPEG within the limits. The metadata `strip` names is left out.
Result repack(
    const QByteArray& file, const DecodeLimits& limits = {}, Strip strip = Strip::Nothing);
// The same for a file whose headers decoder has read (JpegDecompressor::readHeader, after
// saveMetadataSegments), info their metadata with the picture index kept (metadataOf).
Result repack(JpegDecompressor& decoder, const QByteArray& file, JpegSourceInfo info,
    const DecodeLimits& limits, Strip strip);

// What repack gives for a file that is not a whole JPEG within the limits, with the cause.
Result notAJpegToRepack(const QString& why = QString());

} // namespace jpeg
