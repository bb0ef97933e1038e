#pragma once

#include <QByteArray>
#include <QString>

namespace jpeg {

// True when bytes start like a JPEG stream (FF D8 FF).
bool isJpegData(const QByteArray& bytes);

// The name of a picture format the codec does not read ("PNG", "TIFF", "WebP", "HEIF", "AVIF",
// "JPEG XL", "JPEG 2000", "Photoshop", "PDF", "SVG"), told by the first bytes of a file; empty
// for anything else, the formats the codec reads among them.
QString otherPictureFormat(const QByteArray& head);

} // namespace jpeg
