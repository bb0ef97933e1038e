/*
 * Picks a JPEG quality for a target look distance without encoding the whole picture.
 * LookSample::of chooses 64-pixel tiles spread over the picture, and cut() copies them into a
 * mosaic, flattening CMYK to RGB. searchQuality builds a LookReference from that mosaic once. It
 * then encodes the mosaic at guessed qualities, decodes each result and measures it, narrowing the
 * gap between the qualities known to fail and to pass. LookTarget::named turns a preset name or a
 * number in range into a target.
 */
#include "jpeg/lookquality.h"

#include "jpeg/decode.h"
#include "jpeg/optimizedencoder.h"

#include <algorithm>
#include <cmath>

namespace jpeg {

namespace {
    constexpr int tile = 64;
    constexpr int maxTiles = 48;
    // About how fast the log of the distance falls per quality step, for the first guesses.
    constexpr double logSlope = -0.035;

    // RGB or gray, as the sample keeps it.
    std::uint8_t* copyPixel(const DecodedPicture& from, size_t index, DecodedPicture& to, size_t at)
    {
        const int components = from.components();
        const std::uint8_t* p = &from.pixels[index * components];
        std::uint8_t* q = &to.pixels[at * to.components()];
        // Four components are flattened to RGB by scaling each inverted ink by the inverted black,
        // as opponentPlanes does; gray and RGB bytes are copied as they are. to must have been
        // shaped by sampleShaped from the same source.
        if (components == 4) {
            for (int c = 0; c < 3; ++c)
                q[c] = std::uint8_t(p[c] * p[3] / 255);
        } else {
            std::copy(p, p + components, q);
        }
        return q;
    }

    DecodedPicture sampleShaped(const DecodedPicture& picture, int width, int height)
    {
        DecodedPicture sample;
        sample.width = width;
        sample.height = height;
        // Anything not gray, CMYK included, becomes RGB, matching what copyPixel writes.
        sample.colorSpace = picture.colorSpace == DecodedPicture::ColorSpace::Gray
            ? DecodedPicture::ColorSpace::Gray
            : DecodedPicture::ColorSpace::Rgb;
        sample.pixels.resize(size_t(width) * size_t(height) * size_t(sample.components()));
        return sample;
    }
}

std::optional<LookTarget> LookTarget::named(const QString& text)
{
    if (text == QLatin1String("high"))
        return LookTarget { high };
    if (text == QLatin1String("good"))
        return LookTarget { good };
    if (text == QLatin1String("web"))
        return LookTarget { web };
    bool ok = false;
    const double distance = text.toDouble(&ok);
    // The negated test also refuses NaN, since every comparison with NaN is false.
    if (!ok || !(distance >= lowest && distance <= highest))
        return std::nullopt;
    return LookTarget { distance };
}

LookSample LookSample::of(const DecodedPicture& picture)
{
    LookSample sample;
    sample.width = picture.width;
    sample.height = picture.height;
    const int columns = picture.width / tile, rows = picture.height / tile;
    // Under two tiles a side, the whole picture is the sample: a 120-pixel-wide picture has only
    // one 64-pixel column.
    if (columns < 2 || rows < 2) {
        sample.pixels = sampleShaped(picture, picture.width, picture.height);
        const size_t n = size_t(picture.width) * size_t(picture.height);
        for (size_t i = 0; i < n; ++i)
            copyPixel(picture, i, sample.pixels, i);
        return sample;
    }
    sample.tileSize = tile;
    const int total = columns * rows;
    const qint64 pixels = qint64(picture.width) * picture.height;
    // About one tile per 65536 pixels, clamped to 8 to 48. For 1920 x 1080, 2073600 / 65536 gives
    // 31 of the 480 tiles.
    const int wanted = int(std::clamp<qint64>(pixels / (16 * tile * tile), 8, maxTiles));
    const int count = std::min(total, wanted);
    // Spread down the picture row by row, and across it by a step no column pattern repeats.
    for (int i = 0; i < count; ++i) {
        // The midpoint of slice i when the row-major tile order is cut into count equal slices, so
        // rows are covered top to bottom. With 480 tiles and count 31, i = 0 gives 480 / 62 = 7
        // and i = 1 gives 23.
        const int index = int((qint64(2 * i + 1) * total) / (2 * count));
        const int row = index / columns;
        // The column is shifted by i x 0.618 x columns, truncated and wrapped. With 30 columns, i
        // = 1 moves index 23 from column 23 to (23 + 18) % 30 = 11.
        const int column = (index % columns + int(i * 0.618 * columns)) % columns;
        sample.tiles.push_back(QPoint(column * tile, row * tile));
    }
    // Built through cut() so the sample and every later cut of a decoded result use one layout.
    sample.pixels = sample.cut(picture);
    return sample;
}

DecodedPicture LookSample::cut(const DecodedPicture& picture) const
{
    // An empty result makes LookReference::errors return NaN.
    if (picture.width != width || picture.height != height || picture.isEmpty())
        return {};
    if (tileSize == 0) {
        DecodedPicture whole = sampleShaped(picture, picture.width, picture.height);
        const size_t n = size_t(picture.width) * size_t(picture.height);
        for (size_t i = 0; i < n; ++i)
            copyPixel(picture, i, whole, i);
        return whole;
    }
    // At most four tiles a row. 31 tiles make 4 x 8 slots (256 x 512 pixels), and the one spare
    // slot repeats the first tile.
    const int across = std::min<int>(4, int(tiles.size()));
    const int down = (int(tiles.size()) + across - 1) / across;
    DecodedPicture mosaic = sampleShaped(picture, across * tileSize, down * tileSize);
    // A slot past the last tile repeats the first, so every pixel is one of the picture's.
    for (int slot = 0; slot < across * down; ++slot) {
        const QPoint from = tiles[size_t(slot) < tiles.size() ? slot : 0];
        const int toX = (slot % across) * tileSize, toY = (slot / across) * tileSize;
        // Tiles start at multiples of tileSize below columns and rows, so a whole tile lies inside
        // the picture.
        for (int y = 0; y < tileSize; ++y)
            for (int x = 0; x < tileSize; ++x)
                copyPixel(picture, size_t(from.y() + y) * picture.width + size_t(from.x() + x),
                    mosaic, size_t(toY + y) * mosaic.width + size_t(toX + x));
    }
    return mosaic;
}

QualityForLook searchQuality(
    const LookSample& sample, double target, const Tuning& tuning, int low, int high)
{
    // Built once; every candidate encode is compared against the same statistics.
    const LookReference reference(sample.pixels);
    QualityForLook found;
    // The sample's bytes are only decoded again: one sequential scan is quicker to write and to
    // read than progressive scans of the same values.
    Tuning sequential = tuning;
    sequential.progressive = false;
    // A result that does not decode counts as infinitely far, so its quality fails.
    auto distanceAt = [&](int quality) {
        ++found.encodes;
        const QByteArray bytes = encodeOptimized(sample.pixels, quality, nullptr, sequential);
        const std::optional<DecodedPicture> decoded = decodePicture(bytes);
        return decoded ? reference.distance(*decoded) : std::numeric_limits<double>::infinity();
    };
    // The highest quality known to fall short and the lowest known to pass, with their distances.
    int failing = low - 1, passing = high + 1;
    // The distances stay 0 until a side is measured, which the test on both being positive relies
    // on.
    double failingDistance = 0, passingDistance = 0;
    // Starts at 75, or the nearest bound when 75 is outside low to high.
    int quality = std::clamp(75, low, high);
    while (true) {
        const double distance = distanceAt(quality);
        if (distance <= target) {
            passing = quality;
            passingDistance = distance;
        } else {
            failing = quality;
            failingDistance = distance;
        }
        // Stops when the bracket is at most two wide, when even high fails, when low already
        // passes, or after six encodes.
        if (passing - failing <= 2 || failing >= high || passing <= low || found.encodes >= 6)
            break;
        double guess;
        if (failing >= low && passing <= high && failingDistance > 0 && passingDistance > 0) {
            const double a = std::log(failingDistance), b = std::log(passingDistance);
            // Interpolates log-distance linearly between the two ends. Failing 60 at 1.5 and
            // passing 80 at 0.9, with a target of 1.0, gives 60 + 0.405 / 0.511 x 20, about 76.
            guess = failing + (a - std::log(target)) / std::max(1e-9, a - b) * (passing - failing);
        } else {
            // With one side unmeasured, it extrapolates from the last distance. 75 at 1.5 with a
            // target of 1.0 gives 75 + ln(1 / 1.5) / -0.035, about 87.
            guess = quality + (std::log(target) - std::log(std::max(distance, 1e-9))) / logSlope;
        }
        // Keep each guess well inside what is known, so that a bad slope costs one encode.
        const int gap = passing - failing;
        // For example, a gap of 21 gives a margin of 3, so 87 is kept within 78 to 93.
        const int margin = gap > 6 ? gap / 6 : 1;
        quality = std::clamp(int(std::lround(guess)), failing + margin, passing - margin);
        quality = std::clamp(quality, low, high);
    }
    // Nothing up to high passed, so high is returned, reusing its distance when it was measured
    // and encoding once more otherwise.
    if (passing > high) {
        found.quality = high;
        found.distance = failing == high ? failingDistance : distanceAt(high);
    } else {
        found.quality = passing;
        found.distance = passingDistance;
    }
    return found;
}

} // namespace jpeg
