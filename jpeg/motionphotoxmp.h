#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace jpeg {

// What a picture's XMP says about the media that follow it in its file, as motion photos write
// it: the camera namespace's MicroVideoOffset (bytes from the end of the file to the video's
// start) and the container directory, whose first item is the picture itself and whose later
// items (a video, a gain map) are laid end to end up to the end of the file, each with its length.
struct MotionPhotoXmp {
    std::optional<qint64> microVideoOffset;
    struct Item {
        qint64 length = 0;
        qint64 padding = 0;
    };
    QList<Item> items;
};

// Reads an XMP segment (its "http://ns.adobe.com/xap/1.0/" header included). Nothing when the
// packet names either namespace but cannot be read as XML, or gives a length that is not a
// whole number: what it points at cannot be known then.
std::optional<MotionPhotoXmp> readMotionPhotoXmp(const QByteArray& segment);

// The segment with the first item's length set to length; nothing when that length is not an
// attribute of the item's element that can be rewritten.
std::optional<QByteArray> withPrimaryLength(const QByteArray& segment, qint64 length);

} // namespace jpeg
