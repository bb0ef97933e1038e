#pragma once

#include "reduce/decodedpicture.h"
#include "reduce/jpegcoefficients.h"
#include "reduce/jpegmetadata.h"

#include <QByteArray>

// Knobs of the converter's encoder; the defaults are what the program uses, the benchmark
// sweeps them.
struct BestJpegTuning {
    // Trellis: squared error in quantisation steps per bit; 0 rounds plainly.
    float lambda = 0.05f;
    float chromaLambda = 0.5f; // chroma's lambda relative to luma's
    // Busier blocks may lose more: lambda * ((variance + floor) / (4 floor))^gamma.
    float activityGamma = 0.5f;
    float activityFloor = 29.0f;
    bool measuredRates = true; // trellis with code lengths measured on the picture
    // Luma table: 0 = libjpeg's for the quality; 1 = flatter steps whose SSIM-weighted loss on
    // this picture, trellis included, is lookMargin times what libjpeg's table loses.
    int table = 1;
    float tableSlope = 0.01f;
    float tablePower = 2.0f;
    // The loss measure only approximates SSIM; at 0.95 one photo in 36 still came out below
    // libjpeg's look at quality 75.
    float lookMargin = 0.85f;
    bool alignToSource = true; // steps on the multiples of a JPEG source's own steps
};

// The converter's encoder: the smallest JPEG this program writes for the picture at quality
// 1..100. With a source, its segments and colour space (gray, CMYK or YCCK) are kept; without,
// colour pictures become YCbCr. Empty on failure.
QByteArray encodeBestJpeg(const DecodedPicture& picture, int quality,
    const JpegSourceInfo* source = nullptr, const BestJpegTuning& tuning = {});
// The same from a JPEG's own coefficients, on its own block grid: what the converter does with
// a JPEG source whose layout it keeps.
QByteArray encodeBestJpeg(const JpegCoefficients& picture, int quality,
    const JpegSourceInfo* source = nullptr, const BestJpegTuning& tuning = {});
// The same, using up the coefficients: where their arrays have the layout's shape the result is
// written into them, which saves a second set of arrays as large as the first.
QByteArray encodeBestJpeg(JpegCoefficients&& picture, int quality,
    const JpegSourceInfo* source = nullptr, const BestJpegTuning& tuning = {});
