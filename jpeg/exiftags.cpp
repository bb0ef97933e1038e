/*
 * Reads and edits the TIFF structure inside a JPEG's APP1 EXIF segment through the Tiff view.
 * findTiffEntry walks one directory's 12-byte entries, and entryValue and setEntryValue read or
 * rewrite a single-valued entry stored inline at its offset 8. exifOrientation and
 * setExifPixelSize act on the first EXIF segment only. orientationOnlyExif builds a minimal
 * segment from scratch.
 */
#include "jpeg/exiftags.h"

namespace jpeg {

namespace {
    constexpr unsigned imageWidthTag = 0x0100, imageLengthTag = 0x0101;
    constexpr unsigned orientationTag = 0x0112, exifIfdTag = 0x8769;
    constexpr unsigned pixelXTag = 0xA002, pixelYTag = 0xA003;
    constexpr unsigned shortType = 3, longType = 4, ifdType = 13;

    bool isExif(const JpegSegment& segment)
    {
        return segment.marker == JPEG_APP0 + 1 && segment.data.startsWith(exifHeader);
    }

    // A one-valued SHORT or LONG entry's value, or -1.
    qint64 entryValue(const Tiff& tiff, qint64 entry)
    {
        // The count field at entry + 4 must be 1, so the value sits inline in the entry's last
        // four bytes; a -1 entry from a failed lookup passes straight through.
        if (entry < 0 || tiff.u32(entry + 4) != 1)
            return -1;
        const unsigned type = tiff.u16(entry + 2);
        if (type == shortType)
            return tiff.u16(entry + 8);
        // An IFD-typed pointer reads like a LONG, so an EXIF IFD pointer stored either way is
        // followed.
        return type == longType || type == ifdType ? tiff.u32(entry + 8) : -1;
    }

    void setEntryValue(Tiff& tiff, qint64 entry, int value)
    {
        if (entry < 0 || tiff.u32(entry + 4) != 1)
            return;
        const unsigned type = tiff.u16(entry + 2);
        // A SHORT too small for the value is left unchanged, as is any other type.
        if (type == shortType && value <= 0xFFFF) {
            tiff.put16(entry + 8, unsigned(value));
        } else if (type == longType) {
            // A LONG is written as two halves. Little-endian 0x00012345 becomes 45 23 at offset 8
            // and 01 00 at offset 10.
            const bool bigEndian = tiff.u16(0) == 0x4D4D;
            tiff.put16(entry + (bigEndian ? 8 : 10), unsigned(value) >> 16);
            tiff.put16(entry + (bigEndian ? 10 : 8), unsigned(value) & 0xFFFF);
        }
    }
}

qint64 findTiffEntry(const Tiff& tiff, qint64 ifd, unsigned tag)
{
    if (!tiff.within(ifd, 2))
        return -1;
    const qint64 count = tiff.u16(ifd);
    // The entry count comes from the file, so each entry is bounds-checked before it is read; one
    // running past the structure ends the search.
    for (qint64 entry = ifd + 2; entry < ifd + 2 + 12 * count; entry += 12) {
        if (!tiff.within(entry, 12))
            return -1;
        if (tiff.u16(entry) == tag)
            return entry;
    }
    return -1;
}

int exifOrientation(const QList<JpegSegment>& segments)
{
    for (const JpegSegment& segment : segments) {
        if (!isExif(segment))
            continue;
        // Tiff needs a mutable array, and the segments are const, so reading works on a copy.
        QByteArray copy = segment.data;
        Tiff tiff(copy);
        // Only the first EXIF segment counts: a bad header there gives 1 without trying later
        // ones.
        if (!tiff.readHeader())
            return 1;
        const qint64 value = entryValue(tiff, findTiffEntry(tiff, tiff.u32(4), orientationTag));
        return value >= 1 && value <= 8 ? int(value) : 1;
    }
    return 1;
}

void setExifPixelSize(QList<JpegSegment>& segments, int width, int height)
{
    for (JpegSegment& segment : segments) {
        if (!isExif(segment))
            continue;
        Tiff tiff(segment.data);
        if (!tiff.readHeader())
            return;
        const qint64 ifd0 = tiff.u32(4);
        setEntryValue(tiff, findTiffEntry(tiff, ifd0, imageWidthTag), width);
        setEntryValue(tiff, findTiffEntry(tiff, ifd0, imageLengthTag), height);
        // Without an EXIF IFD pointer this is -1, and findTiffEntry then fails its bounds check,
        // so only IFD0 is edited.
        const qint64 exifIfd = entryValue(tiff, findTiffEntry(tiff, ifd0, exifIfdTag));
        setEntryValue(tiff, findTiffEntry(tiff, exifIfd, pixelXTag), width);
        setEntryValue(tiff, findTiffEntry(tiff, exifIfd, pixelYTag), height);
        return;
    }
}

JpegSegment orientationOnlyExif(int orientation)
{
    // Big-endian TIFF: its header, then IFD0 at 8 with one SHORT entry and no next directory.
    QByteArray data = exifHeader.toByteArray();
    data += QByteArray("MM\0\x2A\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01", 18);
    // The SHORT value fills the first two of the entry's four value bytes, big-endian.
    data += char(0);
    data += char(orientation);
    // Two bytes pad the value field; four zero the next-directory offset.
    data += QByteArray(6, '\0');
    return { JPEG_APP0 + 1, data };
}

} // namespace jpeg
