#pragma once

#include "jpeg/codec.h"

namespace jpeg {

// Re-packs a JPEG without touching its picture: its own quantised coefficients are written again
// with optimised Huffman tables, or as progressive scans, whichever file is smaller. Decoded,
// the result gives exactly the source's pixels. The metadata reencode() keeps is kept (EXIF,
// ICC, XMP, IPTC, comments, JFIF density). Fatal with Problem::NotAPicture for anything that is
// not a whole JPEG within the limits. The metadata `strip` names is left out.
Result repack(
    const QByteArray& file, const DecodeLimits& limits = {}, Strip strip = Strip::Nothing);

} // namespace jpeg
