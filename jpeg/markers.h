#pragma once

#include <QByteArray>
#include <QList>

// Where things are in a JPEG file's bytes, found by walking its markers: what libjpeg reads but
// does not tell (the offset of a segment, the end of the picture).
namespace jpeg {

struct SegmentAt {
    int marker = 0; // JPEG_APP0 + n, JPEG_COM, ... (the byte after 0xFF)
    qsizetype at = 0; // offset of its 0xFF
    qsizetype size = 0; // its bytes, marker and length included
    qsizetype dataAt() const { return at + 4; } // the first byte after the length
    qsizetype dataSize() const { return size - 4; }
};

// The segments before the first scan, in file order; empty when the file does not start like
// a JPEG. A segment cut short by the end of the file is left out.
QList<SegmentAt> headerSegments(const QByteArray& jpeg);

// The offset just past the end marker of the file's first picture, stepping over its segments
// and its entropy-coded data; -1 when the file does not start like a JPEG or ends before that
// marker. Whatever lies past it is no part of the picture.
qsizetype pictureEnd(const QByteArray& jpeg);

} // namespace jpeg
