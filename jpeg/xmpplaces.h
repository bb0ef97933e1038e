#pragma once

#include <QString>

namespace jpeg {

// The properties of an XMP packet that say where a picture was taken or what place it shows:
// GPS coordinates (exif:GPS*, and the Gps* properties drone makers write), and the place's names
// - photoshop:City, State and Country, Iptc4xmpCore:Location and CountryCode, and IPTC
// Extension's LocationCreated and LocationShown with all they hold. A name counts under any
// prefix the packet binds to its namespace.
bool hasPlaces(const QString& packet);
// The packet without them; the rest of its text stays as it was.
QString withoutPlaces(QString packet);

} // namespace jpeg
