#pragma once

#include "jpeg/picture.h"

#include <QByteArray>

namespace jpeg {

// The first encoder: baseline JPEG, 4:2:0, no metadata, at quality 1..100.
QByteArray encodeBaseline(const DecodedPicture& picture, int quality);

} // namespace jpeg
