#include "jpeg/metadatastrip.h"

#include "jpeg/exiftags.h"
#include "jpeg/photoshopplaces.h"
#include "jpeg/xmpplaces.h"

#include <QStringDecoder>
#include <algorithm>
#include <cstring>

namespace jpeg {

namespace {
    constexpr QByteArrayView xmpHeader("http://ns.adobe.com/xap/1.0/\0", 29);
    constexpr QByteArrayView extendedXmpHeader("http://ns.adobe.com/xmp/extension/\0", 35);
    constexpr qsizetype extendedXmpPrefix = 35 + 32 + 4 + 4; // then GUID, length, offset
    constexpr QByteArrayView iccHeader("ICC_PROFILE\0", 12);
    constexpr unsigned gpsInfoTag = 0x8825;

    qint64 typeSize(unsigned type)
    {
        switch (type) {
        case 1: // BYTE
        case 2: // ASCII
        case 6: // SBYTE
        case 7: // UNDEFINED
            return 1;
        case 3: // SHORT
        case 8: // SSHORT
            return 2;
        case 4: // LONG
        case 9: // SLONG
        case 11: // FLOAT
        case 13: // IFD
            return 4;
        case 5: // RATIONAL
        case 10: // SRATIONAL
        case 12: // DOUBLE
            return 8;
        default:
            return 0;
        }
    }

    // Zeroes a GPS directory and the values its entries point at, so the coordinates are not
    // left in the file for a tool that scans the bytes.
    void zeroDirectory(Tiff& tiff, qint64 directory)
    {
        if (!tiff.within(directory, 2))
            return;
        const qint64 count = tiff.u16(directory);
        for (qint64 entry = directory + 2; entry < directory + 2 + 12 * count; entry += 12) {
            if (!tiff.within(entry, 12))
                break;
            const qint64 length = typeSize(tiff.u16(entry + 2)) * tiff.u32(entry + 4);
            if (length > 4) // otherwise the value is inside the entry
                tiff.zero(tiff.u32(entry + 8), length);
        }
        tiff.zero(directory, 2 + 12 * count + 4);
    }

    // Takes the GPS directory's entry out of IFD0, then zeroes the directory. Every other tag
    // and offset stays where it was: the segment keeps its size. False when IFD0 cannot be read.
    bool removeExifGps(QByteArray& segment)
    {
        Tiff tiff(segment);
        if (!tiff.readHeader())
            return false;
        const qint64 ifd0 = tiff.u32(4);
        if (!tiff.within(ifd0, 2))
            return false;
        qint64 count = tiff.u16(ifd0);
        const qint64 first = ifd0 + 2;
        if (!tiff.within(first, 12 * count))
            return false;
        // The entries and the next directory's offset after them, when the segment holds it.
        qint64 end = std::min(first + 12 * count + 4, tiff.size());
        QList<qint64> directories;
        for (qint64 entry = first; entry < first + 12 * count;) {
            if (tiff.u16(entry) != gpsInfoTag) {
                entry += 12;
                continue;
            }
            directories.append(tiff.u32(entry + 8));
            tiff.removeEntry(entry, end);
            end -= 12;
            --count;
        }
        if (directories.isEmpty())
            return true;
        tiff.put16(ifd0, unsigned(count));
        for (const qint64 directory : std::as_const(directories))
            zeroDirectory(tiff, directory);
        return true;
    }

    // False when the packet holds a place but is not UTF-8 text that can be edited.
    bool removeXmpPlaces(QByteArray& segment)
    {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder(QByteArrayView(segment).sliced(xmpHeader.size()));
        if (!hasPlaces(text))
            return true;
        if (decoder.hasError())
            return false;
        segment = xmpHeader.toByteArray() + withoutPlaces(text).toUtf8();
        return true;
    }

    // The parts of extended XMP are checked together, since a property's name may be split
    // between two; the MD5 they carry forbids editing them, so they go whole.
    bool extendedXmpHasPlaces(const QList<JpegSegment>& segments)
    {
        QByteArray extended;
        for (const JpegSegment& segment : segments) {
            if (segment.marker == JPEG_APP0 + 1 && segment.data.startsWith(extendedXmpHeader))
                extended += QByteArrayView(segment.data)
                                .sliced(std::min(extendedXmpPrefix, segment.data.size()));
        }
        return hasPlaces(QString::fromUtf8(extended));
    }

    bool keepWithoutPlaces(JpegSegment& segment, bool extendedHasPlaces)
    {
        if (segment.marker == JPEG_APP0 + 13)
            return removePhotoshopPlaces(segment.data);
        if (segment.marker != JPEG_APP0 + 1)
            return true;
        if (segment.data.startsWith(exifHeader))
            return removeExifGps(segment.data);
        if (segment.data.startsWith(xmpHeader))
            return removeXmpPlaces(segment.data);
        if (segment.data.startsWith(extendedXmpHeader))
            return !extendedHasPlaces;
        return true;
    }
}

QList<JpegSegment> strippedSegments(QList<JpegSegment> segments, Strip strip)
{
    if (strip == Strip::Nothing)
        return segments;
    const bool extendedHasPlaces = strip == Strip::Gps && extendedXmpHasPlaces(segments);
    QList<JpegSegment> kept;
    // A photo taken on its side still shows upright: of its EXIF only the orientation stays.
    const int orientation = strip == Strip::All ? exifOrientation(segments) : 1;
    if (orientation != 1)
        kept.append(orientationOnlyExif(orientation));
    for (JpegSegment& segment : segments) {
        const bool keep = strip == Strip::All
            ? segment.marker == JPEG_APP0 + 2 && segment.data.startsWith(iccHeader)
            : keepWithoutPlaces(segment, extendedHasPlaces);
        if (keep)
            kept.append(std::move(segment));
    }
    return kept;
}

} // namespace jpeg
