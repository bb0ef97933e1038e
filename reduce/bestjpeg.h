#pragma once

#include "reduce/decodedpicture.h"
#include "reduce/jpegmetadata.h"

#include <QByteArray>

// The converter's encoder: the smallest JPEG this program writes for the picture at quality
// 1..100. With a source, its segments and colour space (gray, CMYK or YCCK) are kept; without,
// colour pictures become YCbCr. Empty on failure.
QByteArray encodeBestJpeg(
    const DecodedPicture& picture, int quality, const JpegSourceInfo* source = nullptr);
