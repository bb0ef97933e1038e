#include "jpeg/fit.h"

#include "jpeg/exiftags.h"

#include <algorithm>

namespace jpeg {

PictureSize Fit::sizeFor(int width, int height, int orientation) const
{
    int boundWidth = maxWidth, boundHeight = maxHeight;
    // Bounds on the picture as displayed; a picture shown on its side is stored turned.
    if (turnsOnSide(orientation))
        std::swap(boundWidth, boundHeight);
    if (longEdge > 0) {
        boundWidth = boundWidth > 0 ? std::min(boundWidth, longEdge) : longEdge;
        boundHeight = boundHeight > 0 ? std::min(boundHeight, longEdge) : longEdge;
    }
    return fittedSize(width, height, boundWidth, boundHeight);
}

std::optional<WithinBudget> highestQualityWithin(int quality, qint64 maxBytes,
    const std::function<QByteArray(int quality)>& encodeAt, qint64* smallest)
{
    QByteArray bytes = encodeAt(quality);
    if (bytes.isEmpty())
        return std::nullopt;
    if (smallest)
        *smallest = bytes.size();
    if (bytes.size() <= maxBytes)
        return WithinBudget { std::move(bytes), quality };
    // The size grows with the quality: the highest that fits lies below the one asked for.
    std::optional<WithinBudget> best;
    int low = 1, high = quality - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        bytes = encodeAt(middle);
        if (!bytes.isEmpty() && bytes.size() <= maxBytes) {
            best = WithinBudget { std::move(bytes), middle };
            low = middle + 1;
        } else {
            if (smallest && !bytes.isEmpty())
                *smallest = std::min(*smallest, qint64(bytes.size()));
            high = middle - 1;
        }
    }
    return best;
}

} // namespace jpeg
