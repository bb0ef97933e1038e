#pragma once

#include "jpeg/libjpeghandles.h"
#include "jpeg/picture.h"

namespace jpeg {

// Shared by the encoders: a picture whose size matches its pixel buffer and libjpeg's bounds.
bool isWellFormed(const DecodedPicture& picture);
// Sets the compressor's input size and colour space from the picture (before jpeg_set_defaults).
void describeInput(jpeg_compress_struct& cinfo, const DecodedPicture& picture);
// Hands every row to jpeg_write_scanlines; runs inside a guarded step.
void writeScanlines(jpeg_compress_struct& cinfo, const DecodedPicture& picture);

} // namespace jpeg
