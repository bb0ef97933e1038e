/*
 * Decides whether the bytes after a JPEG's picture can be carried over to a re-encoded file, and
 * carries them over. trailerToKeep keeps a trailer made only of padding without checks. Any other
 * trailer is kept only when no stripping is asked for and every multi-picture index and motion
 * photo XMP in the header describes it consistently. Otherwise it gives a refusal. Along the way
 * it records what will need rewriting. attachTrailer then appends the trailer to the result and
 * rewrites the XMP picture length and the index offsets from the result's own sizes.
 */
#include "jpeg/trailer.h"

#include "jpeg/markers.h"
#include "jpeg/motionphotoxmp.h"
#include "jpeg/multipicture.h"

#include <algorithm>
#include <jpeglib.h>

namespace jpeg {

namespace {
    // The namespace string with its terminating NUL, 29 bytes, which opens an XMP APP1 payload.
    constexpr QByteArrayView xmpHeader("http://ns.adobe.com/xap/1.0/\0", 29);
    constexpr qint64 largestOffset = 0xFFFFFFFF; // MPF's fields are 32 bits

    QByteArray dataOf(const QByteArray& file, const SegmentAt& segment)
    {
        return file.sliced(segment.dataAt(), segment.dataSize());
    }

    bool isXmp(const QByteArray& file, const SegmentAt& segment)
    {
        return segment.marker == JPEG_APP0 + 1
            && QByteArrayView(file)
                   .sliced(segment.dataAt(), segment.dataSize())
                   .startsWith(xmpHeader);
    }

    // The first picture's entry gives its size; every later one lies inside the trailer.
    const char* checkIndex(const QByteArray& file, const SegmentAt& segment, Trailer& trailer)
    {
        const std::optional<MultiPictureIndex> index = readMultiPictureIndex(file, segment);
        if (!index)
            return ", and its multi-picture index cannot be read";
        const MultiPictureIndex::Entry& first = index->entries.first();
        // The first entry must sit at offset 0 with a size equal to the bytes up to the picture's
        // end.
        if (first.offset != 0 || first.size != trailer.pictureBytes)
            return ", and its multi-picture index gives the first picture another size";
        for (qsizetype i = 1; i < index->entries.size(); ++i) {
            const MultiPictureIndex::Entry& entry = index->entries.at(i);
            // Later offsets count from the index's header (tiffAt). Comparing size with
            // file.size() - start avoids overflowing start + size.
            const qint64 start = index->tiffAt + entry.offset;
            if (entry.offset == 0 || start < trailer.pictureBytes
                || entry.size > file.size() - start)
                return ", and its multi-picture index points outside what follows the picture";
        }
        // Kept so that correctIndex can shift the offsets once the picture's length changes. With
        // tiffAt 30 and pictureBytes 3000, this is 2970.
        trailer.indexToEnd = trailer.pictureBytes - index->tiffAt;
        return nullptr;
    }

    // The video and the later items, counted from the end of the file, lie inside the trailer;
    // a length given for the picture itself is its length.
    const char* checkXmp(const QByteArray& file, const SegmentAt& segment, Trailer& trailer)
    {
        const std::optional<MotionPhotoXmp> xmp = readMotionPhotoXmp(dataOf(file, segment));
        if (!xmp)
            return ", and its motion photo XMP cannot be read";
        const qint64 after = trailer.bytes.size();
        // The video's offset counts back from the file's end, so it must be non-zero and within
        // the trailer.
        if (xmp->microVideoOffset
            && (*xmp->microVideoOffset == 0 || *xmp->microVideoOffset > after))
            return ", and its XMP places the video outside what follows the picture";
        if (xmp->items.isEmpty())
            return nullptr;
        // Each added length is capped at after + 1, and the loop stops once the sum passes after.
        // The total therefore cannot overflow, and it still shows the items do not fit. With after
        // 1000 and lengths 600 and 500, the sum reaches 1100 and is refused.
        qint64 later = xmp->items.first().padding;
        for (qsizetype i = 1; i < xmp->items.size() && later <= after; ++i)
            later += std::min(xmp->items.at(i).length, after + 1);
        if (later > after)
            return ", and its XMP directory does not fit what follows the picture";
        // A first length of 0 means none is given. A non-zero one is checked and flagged so that
        // attachTrailer rewrites it.
        const qint64 pictureLength = xmp->items.first().length;
        if (pictureLength > 0) {
            if (pictureLength != trailer.pictureBytes)
                return ", and its XMP directory gives the picture another length";
            trailer.pictureLengthInXmp = true;
        }
        return nullptr;
    }

    // Big-endian, as JPEG's segment length fields are.
    void put16(QByteArray& bytes, qsizetype at, qsizetype value)
    {
        bytes[at] = static_cast<char>(value >> 8);
        bytes[at + 1] = static_cast<char>(value & 0xFF);
    }

    // Gives the XMP directory's first item the result's own length. The length is part of the
    // result, so it is worked out again until the number of its digits settles.
    bool setPictureLength(QByteArray& result)
    {
        for (const SegmentAt& segment : headerSegments(result)) {
            if (!isXmp(result, segment))
                continue;
            const QByteArray data = dataOf(result, segment);
            const std::optional<MotionPhotoXmp> xmp = readMotionPhotoXmp(data);
            if (!xmp || xmp->items.isEmpty() || xmp->items.first().length == 0)
                continue;
            qint64 length = result.size();
            for (int round = 0; round < 3; ++round) {
                const std::optional<QByteArray> edited = withPrimaryLength(data, length);
                // The segment length field is 16 bits and counts its own two bytes.
                if (!edited || edited->size() + 2 > 0xFFFF)
                    return false;
                const qint64 size = result.size() - data.size() + edited->size();
                // The length written into the XMP now equals the size the file will have. A change
                // in its digit count can alter the size again, so up to three rounds are tried.
                if (size == length) {
                    result.replace(segment.dataAt(), segment.dataSize(), *edited);
                    // The length field follows the segment's two marker bytes.
                    put16(result, segment.at + 2, edited->size() + 2);
                    return true;
                }
                length = size;
            }
            return false;
        }
        return false;
    }

    // Gives the index the result's first picture size, and moves the later pictures' offsets by
    // the change in bytes between the index's header and the end of the picture.
    bool correctIndex(QByteArray& file, qsizetype pictureEnd, qsizetype indexToEnd)
    {
        for (const SegmentAt& segment : headerSegments(file)) {
            if (!isMultiPictureSegment(file, segment))
                continue;
            const std::optional<MultiPictureIndex> index = readMultiPictureIndex(file, segment);
            if (!index)
                return false;
            // With indexToEnd 2970, a new 2500-byte picture and tiffAt 30, the shift is 2470 −
            // 2970 = −500. An offset of 3100 becomes 2600, and the entry stays 130 bytes past the
            // picture's end.
            const qint64 shift = (pictureEnd - index->tiffAt) - indexToEnd;
            for (qsizetype i = 0; i < index->entries.size(); ++i) {
                MultiPictureIndex::Entry entry = index->entries.at(i);
                if (i == 0)
                    entry.size = pictureEnd;
                else
                    entry.offset += shift;
                // Values outside MPF's 32-bit fields are refused rather than truncated.
                if (entry.offset < 0 || entry.offset > largestOffset || entry.size > largestOffset)
                    return false;
                writeMultiPictureEntry(file, *index, entry);
            }
            return true;
        }
        return false;
    }
}

QString trailerRefusal(const char* why)
{
    return QStringLiteral("it holds more than its picture (a motion photo's video, or further "
                          "pictures)%1; left as it is")
        .arg(QLatin1StringView(why));
}

bool Trailer::isPadding() const
{
    return std::all_of(
        bytes.cbegin(), bytes.cend(), [](char c) { return c == '\0' || c == '\xFF'; });
}

TrailerToKeep trailerToKeep(const QByteArray& file, Strip strip)
{
    TrailerToKeep kept;
    const qsizetype end = pictureEnd(file);
    // With no picture end found, or nothing after it, the result has neither a trailer nor a
    // refusal.
    if (end < 0 || end >= file.size())
        return kept;
    Trailer trailer;
    trailer.pictureBytes = end;
    trailer.bytes = file.sliced(end);
    if (!trailer.isPadding()) {
        if (strip != Strip::Nothing) {
            kept.refusal = trailerRefusal(", whose metadata cannot be stripped");
            return kept;
        }
        for (const SegmentAt& segment : headerSegments(file)) {
            const char* why = nullptr;
            // indexToEnd becomes non-negative once an index has been checked, so a second index is
            // refused.
            if (isMultiPictureSegment(file, segment))
                why = trailer.indexToEnd >= 0 ? ", and two multi-picture indexes"
                                              : checkIndex(file, segment, trailer);
            else if (isXmp(file, segment))
                why = checkXmp(file, segment, trailer);
            if (why) {
                kept.refusal = trailerRefusal(why);
                return kept;
            }
        }
    }
    kept.trailer = std::move(trailer);
    return kept;
}

bool attachTrailer(QByteArray& result, const Trailer& trailer)
{
    // This must run before the trailer is appended, because setPictureLength takes result.size()
    // as the picture's length. It also runs before correctIndex, which measures from the final end
    // of the picture.
    if (trailer.pictureLengthInXmp && !setPictureLength(result))
        return false;
    const qsizetype end = result.size();
    result += trailer.bytes;
    return trailer.indexToEnd < 0 || correctIndex(result, end, trailer.indexToEnd);
}

} // namespace jpeg
