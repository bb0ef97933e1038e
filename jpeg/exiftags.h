#pragma once

#include "jpeg/metadata.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <cstring>

// The EXIF segment's TIFF structure: reading the few tags a result changes, and editing them in
// place.
namespace jpeg {

constexpr QByteArrayView exifHeader("Exif\0\0", 6);

// The TIFF structure of an EXIF segment, edited in place. Offsets count from the TIFF
// header, as the structure's own offsets do; callers check them with within().
class Tiff {
public:
    explicit Tiff(QByteArray& segment)
        : m_bytes(reinterpret_cast<unsigned char*>(segment.data()) + exifHeader.size())
        , m_size(segment.size() - exifHeader.size())
    {
    }
    bool readHeader()
    {
        if (m_size < 8 || m_bytes[0] != m_bytes[1] || (m_bytes[0] != 'I' && m_bytes[0] != 'M'))
            return false;
        m_bigEndian = m_bytes[0] == 'M';
        return u16(2) == 42;
    }
    qint64 size() const { return m_size; }
    bool within(qint64 at, qint64 length) const
    {
        return at >= 0 && length >= 0 && at <= m_size && length <= m_size - at;
    }
    unsigned u16(qint64 at) const
    {
        const unsigned a = m_bytes[at], b = m_bytes[at + 1];
        return m_bigEndian ? a << 8 | b : b << 8 | a;
    }
    qint64 u32(qint64 at) const
    {
        const qint64 high = u16(at), low = u16(at + 2);
        return m_bigEndian ? high << 16 | low : low << 16 | high;
    }
    void put16(qint64 at, unsigned value)
    {
        m_bytes[at + (m_bigEndian ? 0 : 1)] = static_cast<unsigned char>(value >> 8);
        m_bytes[at + (m_bigEndian ? 1 : 0)] = static_cast<unsigned char>(value);
    }
    // Moves the bytes after an entry of 12 up over it and zeroes the 12 freed at the end.
    void removeEntry(qint64 entry, qint64 end)
    {
        std::memmove(m_bytes + entry, m_bytes + entry + 12, std::size_t(end - entry - 12));
        std::memset(m_bytes + end - 12, 0, 12);
    }
    // Zeroes what of the range lies inside the structure.
    void zero(qint64 at, qint64 length)
    {
        if (at < 0 || at >= m_size || length <= 0)
            return;
        std::memset(m_bytes + at, 0, std::size_t(std::min(length, m_size - at)));
    }

private:
    unsigned char* m_bytes;
    qint64 m_size;
    bool m_bigEndian = false;
};

// Where the directory at ifd holds the tag's entry, or -1.
qint64 findTiffEntry(const Tiff& tiff, qint64 ifd, unsigned tag);

// The orientation the source's EXIF gives (1 to 8: how the stored pixels turn to display), 1
// when it gives none or one out of range.
int exifOrientation(const QList<JpegSegment>& segments);
// Whether an orientation shows the stored picture on its side: its width displays as height.
inline bool turnsOnSide(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

// Sets the EXIF's pixel dimensions (PixelXDimension and PixelYDimension, and IFD0's ImageWidth
// and ImageLength where a writer put them) to those of the stored picture, in place.
void setExifPixelSize(QList<JpegSegment>& segments, int width, int height);

// An EXIF segment that holds nothing but the orientation.
JpegSegment orientationOnlyExif(int orientation);

} // namespace jpeg
