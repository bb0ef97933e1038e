#pragma once

#include "jpeg/picture.h"

#include <QByteArray>

namespace jpeg {

// The baseline encoder, what the codec falls back on when the optimising encoder fails:
// baseline JPEG, 4:2:0, no metadata, at quality 1..100.
QByteArray encodeBaseline(const DecodedPicture& picture, int quality);

} // namespace jpeg
