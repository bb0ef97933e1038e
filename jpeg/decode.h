#pragma once

#include "jpeg/limits.h"
#include "jpeg/picture.h"

#include <QByteArray>
#include <optional>

namespace jpeg {

// True when bytes start like a JPEG stream (FF D8 FF).
bool isJpegData(const QByteArray& bytes);

// Decodes a picture file held in memory. JPEG (baseline, progressive, arithmetic, grayscale,
// CMYK/YCCK) through libjpeg-turbo; BMP, GIF, ICO and CUR through Qt's readers. The format is
// decided by content. Corrupt or truncated JPEG data (any libjpeg warning), a header past the
// limits, PNG, TIFF and every other content give nothing.
std::optional<DecodedPicture> decodePicture(
    const QByteArray& bytes, const DecodeLimits& limits = {});

} // namespace jpeg
