#pragma once

#include "jpeg/picture.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// libjpeg-turbo in this process: 4:2:0, accurate DCT, optimised Huffman tables; progressive adds
// libjpeg's simple progression. Empty on failure.
QByteArray encodeLibjpeg(const jpeg::DecodedPicture& picture, int quality, bool progressive);

// Encoders run as programs on a PPM of the picture; an empty path leaves the encoder out.
struct PeerTools {
    QString cjpegli; // cjpegli INPUT OUTPUT -q QUALITY, its defaults otherwise
    QString sharpFolder; // a folder where `npm install sharp` ran, for mozjpeg through sharp
    QString mozjpegScript; // bench/mozjpeg.js
};

// Files made by one peer from ppm at each quality, in folder; a quality it failed at is missing.
QMap<int, QByteArray> encodeJpegli(
    const PeerTools& tools, const QString& ppm, const QList<int>& qualities, const QString& folder);
QMap<int, QByteArray> encodeMozjpeg(
    const PeerTools& tools, const QString& ppm, const QList<int>& qualities, const QString& folder);
