#pragma once

#include "jpeg/lookdistance.h"
#include "jpeg/options.h"
#include "jpeg/picture.h"
#include "jpeg/tuning.h"

#include <QRect>
#include <QString>
#include <optional>
#include <vector>

namespace jpeg {

// A few tiles of a picture, side by side in one small picture: what a quality search encodes
// and measures instead of the whole. The tiles are 64 pixels square, on the encoder's 16-pixel
// grid, so a tile's blocks are the blocks the whole picture's encode holds; they are spread
// over the picture, about one in sixteen of its pixels, at most 48 tiles. A picture too small
// for two tiles a side is its own sample. The sample is RGB, or gray for a gray picture.
struct LookSample {
    int width = 0, height = 0; // the picture's
    std::vector<QPoint> tiles; // top-left corners in the picture
    int tileSize = 0; // 0: the whole picture
    DecodedPicture pixels;

    static LookSample of(const DecodedPicture& picture);
    // The same tiles of another picture of the same size (a result of the same original); an
    // empty picture for one of another size.
    DecodedPicture cut(const DecodedPicture& picture) const;
};

// The lowest quality from low to high whose encode of the sample is at most target from it
// (the highest when none is), found in a few encodes: each guess placed where the distance,
// taken as linear in quality on a log scale, would meet the target between the qualities known
// to fall short and to pass; done when those are at most two apart (or after six encodes).
struct QualityForLook {
    int quality = 0;
    double distance = 0; // of the sample's encode at that quality
    int encodes = 0;
};
QualityForLook searchQuality(const LookSample& sample, double target, const Tuning& tuning = {},
    int low = 30, int high = 95);

} // namespace jpeg
