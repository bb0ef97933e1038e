#include "jpeg/markers.h"

#include <functional>

namespace jpeg {

namespace {
    constexpr int startOfScan = 0xDA, endOfImage = 0xD9;

    int byteAt(const QByteArray& bytes, qsizetype at)
    {
        return static_cast<unsigned char>(bytes[at]);
    }

    // Markers that stand alone, without a length: restarts and TEM.
    bool standsAlone(int marker)
    {
        return (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01;
    }

    // The offset of the next marker's 0xFF in entropy-coded data from `at`, stepping over stuffed
    // zero bytes and restart markers; -1 at the end of the bytes.
    qsizetype nextMarkerAfterScan(const QByteArray& bytes, qsizetype at)
    {
        while (at + 1 < bytes.size()) {
            if (byteAt(bytes, at) != 0xFF) {
                ++at;
                continue;
            }
            const int next = byteAt(bytes, at + 1);
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7))
                at += 2;
            else if (next == 0xFF)
                ++at; // fill before a marker
            else
                return at;
        }
        return -1;
    }

    // Walks the markers from the start of the file, calling visit(marker, at, size) for each
    // segment; stops when visit returns false. Returns the offset past the end marker, or -1.
    qsizetype walk(
        const QByteArray& bytes, const std::function<bool(int, qsizetype, qsizetype)>& visit)
    {
        if (!bytes.startsWith("\xFF\xD8"))
            return -1;
        qsizetype at = 2;
        while (at < bytes.size()) {
            if (byteAt(bytes, at) != 0xFF)
                return -1; // not a marker where one must be: libjpeg refuses such a file
            qsizetype code = at + 1;
            while (code < bytes.size() && byteAt(bytes, code) == 0xFF)
                ++code; // fill bytes
            if (code >= bytes.size())
                return -1;
            const int marker = byteAt(bytes, code);
            at = code - 1;
            if (marker == endOfImage)
                return code + 1;
            if (marker == 0x00)
                return -1;
            if (standsAlone(marker)) {
                at = code + 1;
                continue;
            }
            if (code + 2 >= bytes.size())
                return -1;
            const qsizetype size = 2 + ((byteAt(bytes, code + 1) << 8) | byteAt(bytes, code + 2));
            if (size < 4 || at + size > bytes.size())
                return -1;
            if (!visit(marker, at, size))
                return -1;
            at += size;
            if (marker == startOfScan) {
                at = nextMarkerAfterScan(bytes, at);
                if (at < 0)
                    return -1;
            }
        }
        return -1;
    }
}

QList<SegmentAt> headerSegments(const QByteArray& jpeg)
{
    QList<SegmentAt> segments;
    walk(jpeg, [&segments](int marker, qsizetype at, qsizetype size) {
        if (marker == startOfScan)
            return false;
        segments.append({ marker, at, size });
        return true;
    });
    return segments;
}

qsizetype pictureEnd(const QByteArray& jpeg)
{
    return walk(jpeg, [](int, qsizetype, qsizetype) { return true; });
}

} // namespace jpeg
