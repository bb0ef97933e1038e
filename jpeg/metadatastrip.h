#pragma once

#include "jpeg/metadata.h"

#include <QList>

namespace jpeg {

// What a result leaves out of its source's metadata, for privacy.
enum class Strip {
    Nothing, // every segment kept as it is
    // Where the picture was taken and what place it shows: the EXIF GPS directory (its pointer
    // in IFD0 removed, its bytes zeroed; every other tag kept, the orientation too), the GPS
    // properties and place names of XMP (xmpplaces.h), extended XMP that holds any, and the
    // place datasets of IPTC (photoshopplaces.h).
    Gps,
    // Everything but the ICC profile and the orientation: EXIF (an orientation other than 1
    // stays, in a minimal EXIF of its own, so that a photo taken on its side still shows
    // upright), XMP, IPTC, comments.
    All,
};

// The segments a result keeps of its source's. An EXIF segment whose GPS part cannot be found
// (truncated or malformed), or a Photoshop block that cannot be walked, is left out whole rather
// than kept with a place in it.
QList<JpegSegment> strippedSegments(QList<JpegSegment> segments, Strip strip);

} // namespace jpeg
