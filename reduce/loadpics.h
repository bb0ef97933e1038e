#pragma once

#include "reduce/decodedpicture.h"

#include <QString>
#include <optional>

// The picture holder: at most one decoded picture, emptied before every load.
struct PictureHolder {
    std::optional<DecodedPicture> picture;
    bool hasPicture() const { return picture.has_value() && !picture->isEmpty(); }
};

// Limits a picture's header must respect before anything large is allocated.
struct DecodeLimits {
    long long maxPixels = 300'000'000; // more than a 250-megapixel photo
    int maxScans = 1000; // progressive scans; a real file has about ten
    qint64 maxFileBytes = qint64(1) << 30; // larger files are not read at all
};

// True when bytes start like a JPEG stream (FF D8 FF).
bool isJpegData(const QByteArray& bytes);

// Decodes a picture held in memory under the same rules as LoadPictureFile.
std::optional<DecodedPicture> decodePicture(
    const QByteArray& bytes, const DecodeLimits& limits = {});

// Empties the holder, then decodes the file into it. True when the holder now holds a picture.
// JPEG (baseline, progressive, arithmetic, grayscale, CMYK/YCCK) through libjpeg-turbo; BMP,
// GIF, ICO and CUR through Qt's readers. The format is decided by content. Corrupt or truncated
// JPEG data (any libjpeg warning), PNG, TIFF and every other content give false.
bool LoadPictureFile(PictureHolder& holder, const QString& path, const DecodeLimits& limits = {});
