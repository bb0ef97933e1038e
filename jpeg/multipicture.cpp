/*
 * Finds and edits the MPF index stored in an APP2 segment. The index is a TIFF-style header and
 * directory whose entries tag points at 16-byte records, one per picture. readMultiPictureIndex
 * checks the "MPF\0" signature and the byte-order mark, then reads the directory through Reader.
 * For each record it returns the record's file offset together with its size and offset fields.
 * writeMultiPictureEntry writes those two fields back at the recorded offset in the index's byte
 * order, so the index must have been read from the same bytes being written.
 */
#include "jpeg/multipicture.h"

#include <QtEndian>
#include <jpeglib.h>

namespace jpeg {

namespace {
    constexpr QByteArrayView mpfHeader("MPF\0", 4);
    constexpr unsigned numberOfImagesTag = 0xB001, entriesTag = 0xB002;
    constexpr qsizetype entrySize = 16;

    // All offsets are relative to the TIFF header and bounded by the segment's end. u16 and u32 do
    // no bounds checks themselves, so callers check within first.
    class Reader {
    public:
        Reader(const QByteArray& file, qsizetype tiffAt, qsizetype end, bool bigEndian)
            : m_bytes(reinterpret_cast<const uchar*>(file.constData()))
            , m_tiffAt(tiffAt)
            , m_end(end)
            , m_bigEndian(bigEndian)
        {
        }
        // Whether length bytes from the TIFF offset lie inside the segment.
        bool within(qint64 at, qint64 length) const
        {
            // Written as subtractions so that at + length cannot overflow. For example, with 100
            // bytes after the TIFF header, at 96 with length 4 passes and at 97 with length 4
            // fails.
            return at >= 0 && length >= 0 && at <= m_end - m_tiffAt
                && length <= m_end - m_tiffAt - at;
        }
        quint32 u16(qint64 at) const
        {
            const uchar* p = m_bytes + m_tiffAt + at;
            return m_bigEndian ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p);
        }
        quint32 u32(qint64 at) const
        {
            const uchar* p = m_bytes + m_tiffAt + at;
            return m_bigEndian ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
        }

    private:
        const uchar* m_bytes;
        qsizetype m_tiffAt, m_end;
        bool m_bigEndian;
    };
}

bool isMultiPictureSegment(const QByteArray& file, const SegmentAt& segment)
{
    // The size check comes first, so the comparison never reads past a segment shorter than the
    // signature.
    return segment.marker == JPEG_APP0 + 2 && segment.dataSize() >= mpfHeader.size()
        && QByteArrayView(file).sliced(segment.dataAt(), mpfHeader.size()) == mpfHeader;
}

std::optional<MultiPictureIndex> readMultiPictureIndex(
    const QByteArray& file, const SegmentAt& segment)
{
    if (!isMultiPictureSegment(file, segment))
        return std::nullopt;
    MultiPictureIndex index;
    index.tiffAt = segment.dataAt() + mpfHeader.size();
    const qsizetype end = segment.at + segment.size;
    // Eight bytes are needed for the byte-order mark, the 42 and the first directory's offset.
    if (end - index.tiffAt < 8)
        return std::nullopt;
    const QByteArrayView order = QByteArrayView(file).sliced(index.tiffAt, 4);
    if (order != QByteArrayView("MM\0*", 4) && order != QByteArrayView("II*\0", 4))
        return std::nullopt;
    index.bigEndian = order.startsWith("MM");
    const Reader tiff(file, index.tiffAt, end, index.bigEndian);
    const qint64 directory = tiff.u32(4);
    if (!tiff.within(directory, 2))
        return std::nullopt;
    const qint64 count = tiff.u16(directory);
    // Each field is 12 bytes, and count is at most 65535, so the whole field block is checked
    // before any field is read.
    if (!tiff.within(directory + 2, 12 * count))
        return std::nullopt;
    qint64 images = -1, entriesAt = -1, entriesBytes = -1;
    // When a tag appears twice, the later field wins.
    for (qint64 field = directory + 2; field < directory + 2 + 12 * count; field += 12) {
        const unsigned tag = tiff.u16(field);
        if (tag == numberOfImagesTag)
            images = tiff.u32(field + 8);
        if (tag == entriesTag) {
            entriesBytes = tiff.u32(field + 4);
            entriesAt = tiff.u32(field + 8);
        }
    }
    // The entries must be exactly 16 bytes per picture and lie wholly inside the segment. For
    // example, 2 images need an entries count of 32, while a count of 1 or 33 refuses the index.
    if (images < 1 || entriesBytes != entrySize * images || !tiff.within(entriesAt, entriesBytes))
        return std::nullopt;
    for (qint64 at = entriesAt; at < entriesAt + entriesBytes; at += entrySize)
        index.entries.append({ index.tiffAt + at, tiff.u32(at + 4), tiff.u32(at + 8) });
    return index;
}

void writeMultiPictureEntry(
    QByteArray& file, const MultiPictureIndex& index, const MultiPictureIndex::Entry& entry)
{
    // entry.at is an absolute offset into file. It stays valid only while file holds the index at
    // the same place it was read from.
    auto* bytes = reinterpret_cast<uchar*>(file.data()) + entry.at;
    // Both values are narrowed to the 32-bit fields the record holds.
    const auto size = static_cast<quint32>(entry.size), offset = static_cast<quint32>(entry.offset);
    if (index.bigEndian) {
        qToBigEndian(size, bytes + 4);
        qToBigEndian(offset, bytes + 8);
    } else {
        qToLittleEndian(size, bytes + 4);
        qToLittleEndian(offset, bytes + 8);
    }
}

} // namespace jpeg
