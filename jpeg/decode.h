#pragma once

#include "jpeg/formats.h"
#include "jpeg/limits.h"
#include "jpeg/picture.h"
#include "jpeg/resize.h"

#include <QByteArray>
#include <optional>

namespace jpeg {

class JpegDecompressor;

// The most memory a decode of a picture file other than a JPEG and an encode of its pixels take
// at once, from its headers; 0 when they are not a picture's or past the limits.
qint64 memoryToDecode(const QByteArray& bytes, const DecodeLimits& limits = {});

// Decodes a picture file held in memory. JPEG (baseline, progressive, arithmetic, grayscale,
// CMYK/YCCK) through libjpeg-turbo; BMP, GIF, ICO and CUR through Qt's readers. The format is
// decided by content. Corrupt or truncated JPEG data (any libjpeg warning), a header past the
// limits, PNG, TIFF and every other content give nothing; why then says what refused a picture
// of a format the loader takes ("truncated", "too many scans", the pixels past the bound), and
// is left empty for other content. Running out of memory throws std::bad_alloc: it says nothing
// about the file.
std::optional<DecodedPicture> decodePicture(
    const QByteArray& bytes, const DecodeLimits& limits = {}, QString* why = nullptr);

// The same, for a picture to be made smaller: a JPEG comes at the smallest of its sizes that
// libjpeg's DCT scaling gives on decode (1/2, 1/4, 1/8) that is still at least atLeast on both
// sides, at a fraction of the cost of its full decode; other formats come whole.
std::optional<DecodedPicture> decodePictureAtLeast(const QByteArray& bytes, PictureSize atLeast,
    const DecodeLimits& limits = {}, QString* why = nullptr);

// The pixels of a JPEG whose headers jpeg has read (JpegDecompressor::readHeader), as
// decodePictureAtLeast gives them (atLeast empty: whole).
std::optional<DecodedPicture> decodeReadJpeg(JpegDecompressor& jpeg, const DecodeLimits& limits,
    QString* why = nullptr, PictureSize atLeast = {});

} // namespace jpeg
