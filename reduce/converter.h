#pragma once

#include "reduce/decodedpicture.h"
#include "reduce/jpegcoefficients.h"

#include <QString>

// The built-in converter: re-encodes the picture file at inputPath as the best JPEG this
// program can write at quality 1..100 and writes it to outputPath. A JPEG source keeps its
// EXIF (orientation included), ICC profile, XMP, IPTC, comments and colour space. A JPEG whose
// layout the converter keeps is re-encoded from its coefficients, never from its pixels.
// `coefficients` or `decoded`, when given, is the same file already read, so it is not read
// twice; the coefficients are used up by the encode. Returns false and writes nothing when the
// input is not a picture or the write fails.
bool convertPicture(const QString& inputPath, const QString& outputPath, int quality,
    const DecodedPicture* decoded = nullptr, JpegCoefficients* coefficients = nullptr);
