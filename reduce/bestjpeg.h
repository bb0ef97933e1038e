#pragma once

#include "reduce/decodedpicture.h"
#include "reduce/jpegmetadata.h"

#include <QByteArray>

// Knobs of the converter's encoder; the defaults are what the program uses, the benchmark
// sweeps them.
struct BestJpegTuning {
    float lambda = 0.0f; // trellis: squared error in quantisation steps per bit; 0 = rounding
    float activityGamma = 0.0f; // how much busier blocks may lose more (0 = not at all)
    float activityFloor = 64.0f; // variance below which a block counts as flat
    int table = 0; // 0: JPEG's example tables; 1: flatter luma table
    int qualityOffset = 0; // added to the user's quality before the tables are scaled
    bool measuredRates = false; // trellis with code lengths measured on the picture
    int script = 0; // 0: libjpeg's progression; 1: spectral selection only
};

// The converter's encoder: the smallest JPEG this program writes for the picture at quality
// 1..100. With a source, its segments and colour space (gray, CMYK or YCCK) are kept; without,
// colour pictures become YCbCr. Empty on failure.
QByteArray encodeBestJpeg(const DecodedPicture& picture, int quality,
    const JpegSourceInfo* source = nullptr, const BestJpegTuning& tuning = {});
