#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

namespace jpeg {

// Whether a BMP, GIF, ICO or CUR file's bytes can hold the pixels its header claims. Qt's
// readers allocate the whole picture from the header and then fill what the data gives: a
// kilobyte claiming 200 megapixels would take seconds and gigabytes to come to nothing. An
// uncompressed BMP must hold every row; compressed data (a BMP's runs, a GIF's codes, an icon)
// may claim more pixels than it has bytes, but not without bound: past 16 megapixels, at most
// what its best compression gives (256 pixels a byte for runs, 4096 for codes and icons).
// Returns why the claim is refused, or nothing when it is not.
QString pixelClaimRefusal(const QByteArray& bytes, const char* format, QSize claimed);

} // namespace jpeg
