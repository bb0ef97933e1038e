#pragma once

#include "jpeg/metadatastrip.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace jpeg {

// What follows a JPEG's picture in its file: a motion photo's video, the further pictures of a
// multi-picture file (MPF: a camera's second picture, a gain map), a maker's own data, or
// padding. A re-encode keeps it byte for byte after the new picture and corrects what in the
// picture's metadata points into it: the MPF index, whose offsets count from its own header and
// so move with the bytes between that header and the end of the picture, and a length the XMP
// directory gives the picture itself. What the XMP counts from the end of the file
// (MicroVideoOffset, the later items' lengths) holds as it is.
struct Trailer {
    qsizetype pictureBytes = 0; // the source's picture, up to its end marker
    QByteArray bytes; // everything after it
    // The source's bytes from the MPF index's TIFF header to the end of its picture; -1 when it
    // has no index.
    qsizetype indexToEnd = -1;
    bool pictureLengthInXmp = false; // the XMP directory gives the picture's own length

    // Only zero or 0xFF bytes: nothing points into it, and it holds no metadata.
    bool isPadding() const;
};

struct TrailerToKeep {
    std::optional<Trailer> trailer; // nothing when nothing follows the picture
    // Why the file must be left as it is: what follows the picture cannot be kept true. Empty
    // when it can.
    QString refusal;
};

// Reads what follows the picture in file, and checks that the pointers into it that the
// picture's metadata holds (the MPF index, the XMP of a motion photo) can be read and lie inside
// it. With strip, anything more than padding is refused: the pictures and the video after the
// first carry metadata of their own that no strip reaches.
TrailerToKeep trailerToKeep(const QByteArray& file, Strip strip);

// Appends the trailer to result (the file re-encoded, its metadata segments kept in their
// order, the MPF index among them when the source had one) and corrects the pointers into it.
// False when the result does not hold what is to be corrected: it must not be written then.
bool attachTrailer(QByteArray& result, const Trailer& trailer);

// The refusal of a file whose trailer could not be kept, for the reason given (", and ...").
QString trailerRefusal(const char* why);

} // namespace jpeg
