#pragma once

#include <QByteArray>

namespace jpeg {

// Takes the places out of a Photoshop block (APP13, "Photoshop 3.0"): from its IPTC record, the
// datasets that name a place (2:26 and 2:27 content location code and name, 2:90 city, 2:92
// sub-location, 2:95 province or state, 2:100 country code, 2:101 country name); from an XMP
// packet it holds, what hasPlaces() finds. The IPTC digest that Photoshop keeps beside the
// record is worked out again when it matched the record. Every other resource and dataset stays
// byte for byte. An APP13 segment of another kind is left as it is. False when the block cannot
// be walked to its end, or holds an XMP packet with a place that is not UTF-8: it must then be
// left out whole.
bool removePhotoshopPlaces(QByteArray& segment);

} // namespace jpeg
