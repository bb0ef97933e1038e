#pragma once

#include "jpeg/resize.h"

#include <QByteArray>
#include <QtGlobal>
#include <functional>
#include <optional>

namespace jpeg {

// Where a result has to fit: a largest size, measured as the picture displays (its EXIF
// orientation applied), and a byte budget. Zero leaves a bound out.
struct Fit {
    int longEdge = 0; // neither side longer
    int maxWidth = 0, maxHeight = 0; // as displayed
    qint64 maxBytes = 0; // the whole result file, what follows the picture included

    bool limitsSize() const { return longEdge > 0 || maxWidth > 0 || maxHeight > 0; }
    bool operator==(const Fit&) const = default;

    // The size a stored picture of width x height is written at: within the bounds as it
    // displays under the EXIF orientation, aspect kept, never enlarged.
    PictureSize sizeFor(int width, int height, int orientation) const;
};

// A result found within a byte budget, and the quality it was written at.
struct WithinBudget {
    QByteArray bytes;
    int quality = 0;
};

// The highest quality from 1 to `quality` whose encode (encodeAt) is at most maxBytes, found
// by bisection: the quality asked for first, then about log2(quality) encodes more. Nothing
// when even quality 1 is larger, or when the encoder gives nothing at the quality asked; then
// smallest holds the size at the lowest quality tried, when there was one.
std::optional<WithinBudget> highestQualityWithin(int quality, qint64 maxBytes,
    const std::function<QByteArray(int quality)>& encodeAt, qint64* smallest = nullptr);

} // namespace jpeg
