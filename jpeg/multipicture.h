#pragma once

#include "jpeg/markers.h"

#include <QByteArray>
#include <QList>
#include <optional>

namespace jpeg {

// The index of a multi-picture file (MPF, CIPA DC-007): an APP2 segment of the first picture
// whose TIFF structure lists every picture of the file, its size and where it starts, counted
// from that TIFF header (0 for the first picture, which holds the index).
struct MultiPictureIndex {
    qsizetype tiffAt = 0; // the TIFF header's offset in the file
    struct Entry {
        qsizetype at = 0; // the offset in the file of the entry's 16 bytes
        qint64 size = 0;
        qint64 offset = 0;
    };
    QList<Entry> entries;
    bool bigEndian = false;
};

// Whether the segment is an MPF index (APP2 starting "MPF\0").
bool isMultiPictureSegment(const QByteArray& file, const SegmentAt& segment);

// The index of the segment; nothing when its structure cannot be read within the segment.
std::optional<MultiPictureIndex> readMultiPictureIndex(
    const QByteArray& file, const SegmentAt& segment);

// Writes an entry's size and offset back into the file's bytes, in the index's byte order.
void writeMultiPictureEntry(
    QByteArray& file, const MultiPictureIndex& index, const MultiPictureIndex::Entry& entry);

} // namespace jpeg
