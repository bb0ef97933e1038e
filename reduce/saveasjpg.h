#pragma once

#include "reduce/decodedpicture.h"

#include <QByteArray>
#include <QString>

// The first encoder: baseline JPEG, 4:2:0, no metadata, at quality 1..100.
QByteArray encodeBaselineJpeg(const DecodedPicture& picture, int quality);

// The failure text when encodeBaselineJpeg gives nothing for the picture.
QString encodeFailureText(const DecodedPicture& picture);

// Writes encodeBaselineJpeg's result to outputPath, replacing it atomically. Throws
// Failure(5, "Cannot save the image. GDI+ Error:" + status) on failure (status 7 when the
// operating system refused the write, 2 for an empty picture).
void SavePictureAsJpeg(const DecodedPicture& picture, const QString& outputPath, int quality);
