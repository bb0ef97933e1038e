/*
 * Builds files holding more than one picture and reads them back with small parsers of its own.
 * motionPhoto writes a picture whose XMP (GCamera and Container namespaces) describes the picture
 * and an MP4-like tail appended after it. multiPictureFile encodes a picture carrying a zeroed MPF
 * index in APP2, then patches the index's sizes and offset once the byte counts are known.
 * segmentAt walks the segments before the first scan and serves both the builders and
 * pictureEntries; the other readers search the raw bytes.
 */
#include "support/multipicture.h"

#include "support/jpegfixtures.h"

#include <QRegularExpression>
#include <QtEndian>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

namespace fixtures {
namespace {
    // Aborts rather than returning, so a fixture that cannot be built ends the run instead of
    // yielding a wrong file.
    [[noreturn]] void fail(const char* what)
    {
        std::fprintf(stderr, "multi-picture fixture failed: %s\n", what);
        std::abort();
    }

    int be16At(const QByteArray& bytes, qsizetype at)
    {
        return (uchar(bytes[at]) << 8) | uchar(bytes[at + 1]);
    }

    // The offset of the first segment of this marker before the first scan, or -1.
    qsizetype segmentAt(const QByteArray& jpeg, int marker, QByteArrayView startingWith = {})
    {
        // Starts past the 2-byte SOI; each step skips the marker plus the length field's count,
        // which includes itself. The walk stops at a byte that is not 0xFF or too near the end to
        // hold a length.
        qsizetype at = 2;
        while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF) {
            const int code = uchar(jpeg[at + 1]);
            // The first scan header ends the search: only 0xDA itself is found there, and no later
            // segment is looked at.
            if (code == 0xDA)
                return code == marker ? at : -1;
            // The prefix is matched against the payload after the length field; an empty prefix
            // matches any segment of this marker.
            if (code == marker && QByteArrayView(jpeg).sliced(at + 4).startsWith(startingWith))
                return at;
            at += 2 + be16At(jpeg, at + 2);
        }
        return -1;
    }

    QByteArray picture(int width, int height, const QList<JpegMarker>& markers)
    {
        JpegOptions options;
        options.width = width;
        options.height = height;
        options.quality = 95;
        options.markers = markers;
        return makeJpeg(options);
    }

    QByteArray xmpSegment(const QString& body)
    {
        // The 29 bytes are the XMP namespace with its terminating zero. body lands inside the
        // rdf:Description start tag, so it must close that tag with > itself, as motionPhoto's
        // does.
        return QByteArray("http://ns.adobe.com/xap/1.0/\0", 29)
            + QString::fromUtf8(
                "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                "rdf:about=\"\" xmlns:GCamera=\"http://ns.google.com/photos/1.0/camera/\" "
                "xmlns:Container=\"http://ns.google.com/photos/1.0/container/\" "
                "xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\" %1"
                "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>")
                  .arg(body)
                  .toUtf8();
    }

    // One item of the directory, its properties as attributes or as elements.
    QString item(
        bool elements, const QString& mime, const QString& semantic, qint64 length, qint64 padding)
    {
        QString properties
            = QStringLiteral(" Item:Mime=\"%1\" Item:Semantic=\"%2\"").arg(mime, semantic);
        QString children;
        if (elements) {
            children
                = QStringLiteral("<Item:Length>%1</Item:Length><Item:Padding>%2</Item:Padding>")
                      .arg(length)
                      .arg(padding);
        } else {
            // In attribute form a length of 0 leaves Item:Length out; the element form always
            // writes both values.
            if (length > 0)
                properties += QStringLiteral(" Item:Length=\"%1\"").arg(length);
            properties += QStringLiteral(" Item:Padding=\"%1\"").arg(padding);
        }
        const QString element = children.isEmpty()
            ? QStringLiteral("<Container:Item%1/>").arg(properties)
            : QStringLiteral("<Container:Item%1 rdf:parseType=\"Resource\">%2</Container:Item>")
                  .arg(properties, children);
        return QStringLiteral("<rdf:li rdf:parseType=\"Resource\">%1</rdf:li>").arg(element);
    }

    // An MPF index of two pictures, its entries to be filled in; the TIFF header is 4 bytes in.
    QByteArray mpfIndex(bool bigEndian)
    {
        QByteArray index("MPF\0", 4);
        auto put16 = [&](int value) {
            char bytes[2];
            bigEndian ? qToBigEndian<quint16>(quint16(value), bytes)
                      : qToLittleEndian<quint16>(quint16(value), bytes);
            index.append(bytes, 2);
        };
        auto put32 = [&](quint32 value) {
            char bytes[4];
            bigEndian ? qToBigEndian<quint32>(value, bytes)
                      : qToLittleEndian<quint32>(value, bytes);
            index.append(bytes, 4);
        };
        index += bigEndian ? QByteArray("MM\0*", 4) : QByteArray("II*\0", 4);
        put32(8);
        put16(3); // version, number of images, entries
        put16(0xB000);
        put16(7);
        put32(4);
        index += "0100";
        put16(0xB001);
        put16(4);
        put32(1);
        put32(2);
        // Header (8), entry count (2), three 12-byte entries and the next-IFD offset (4): 50 bytes
        // from the TIFF header, the distance multiPictureFile patches at.
        const quint32 entriesAt = 8 + 2 + 3 * 12 + 4;
        put16(0xB002);
        put16(7);
        put32(32);
        put32(entriesAt);
        put32(0); // no attribute directory
        for (int i = 0; i < 2; ++i) {
            put32(i == 0 ? 0x20030000u : 0x00020002u); // baseline primary, then a large preview
            // Size, offset and the rest start at zero; multiPictureFile fills in the sizes and the
            // second offset.
            put32(0);
            put32(0);
            put32(0);
        }
        return index;
    }
}

QByteArray mp4Like(int bytes)
{
    QByteArray video("\0\0\0\x18"
                     "ftypmp42\0\0\0\0isommp42",
        24);
    // The mdat size counts its own 8-byte header: for 3000 bytes it claims 2976, ending exactly at
    // byte 3000. Below 32 it claims only the header and the result is 32 bytes.
    const quint32 mdat = quint32(std::max(8, bytes - int(video.size())));
    char size[4];
    qToBigEndian(mdat, size);
    video.append(size, 4);
    video += "mdat";
    for (int i = 0; video.size() < bytes; ++i)
        video += char((i * 37 + 11) & 0xFF);
    return video;
}

QByteArray motionPhoto(const MotionPhotoOptions& options)
{
    const QByteArray video = mp4Like(options.videoBytes);
    // Unless set to lie, both equal the video's size: the video is appended last, so it starts
    // that many bytes before the file's end.
    const qint64 videoLength = options.videoLength.value_or(video.size());
    const qint64 offset = options.microVideoOffset.value_or(video.size());
    // The picture's own length is known once it is made; its digits are kept the same.
    auto make = [&](qint64 primaryLength) {
        const QString body
            = QStringLiteral(
                "GCamera:MicroVideo=\"1\" GCamera:MicroVideoVersion=\"1\" "
                "GCamera:MicroVideoOffset=\"%1\" GCamera:MicroVideoPresentationTimestampUs=\"0\">"
                "<Container:Directory><rdf:Seq>%2%3</rdf:Seq></Container:Directory>")
                  .arg(offset)
                  .arg(item(options.elements, "image/jpeg", "Primary", primaryLength,
                           options.padding),
                      item(options.elements, "video/mp4", "MotionPhoto", videoLength, 0));
        return picture(options.width, options.height,
            { { JPEG_APP0 + 1, exifWithOrientation(6) }, { JPEG_APP0 + 1, xmpSegment(body) } });
    };
    // With primaryLength the picture is made twice, first with 1000 standing in, then with its
    // measured size. Only the XMP text differs, so a size of 4210 bytes stays 4210 when written as
    // 4210.
    QByteArray first = make(options.primaryLength ? 1000 : 0);
    if (options.primaryLength) {
        const qint64 length = first.size(); // as many digits as 1000
        first = make(length);
        // A size of other than four digits changes the XMP's length, so the picture would not be
        // as long as it claims.
        if (first.size() != length)
            fail("motion photo length");
    }
    // The padding is counted in neither the picture's length nor the video's.
    return first + QByteArray(options.padding, '\0') + video;
}

QByteArray secondPicture()
{
    return picture(32, 24, { { JPEG_APP0 + 1, exifWithOrientation(1) } });
}

QByteArray multiPictureFile(bool bigEndian, bool lie)
{
    QByteArray first = picture(64, 48,
        { { JPEG_APP0 + 1, exifWithOrientation(6) }, { JPEG_APP0 + 2, mpfIndex(bigEndian) } });
    const qsizetype segment = segmentAt(first, JPEG_APP0 + 2, "MPF");
    if (segment < 0)
        fail("no MPF segment");
    // Marker and length (4), then MPF\0 (4): MPF offsets count from the TIFF header here.
    const qsizetype tiffAt = segment + 4 + 4;
    const qsizetype entries = tiffAt + 8 + 2 + 3 * 12 + 4;
    const QByteArray second = secondPicture();
    auto put32 = [&](qsizetype at, quint32 value) {
        bigEndian ? qToBigEndian(value, first.data() + at)
                  : qToLittleEndian(value, first.data() + at);
    };
    // The patches overwrite bytes in place, so first.size() is already final. The first entry's
    // offset stays 0.
    put32(entries + 4, quint32(first.size()));
    put32(entries + 16 + 4, quint32(second.size()));
    // With tiffAt 30 and a 2000-byte first picture, 1970 points at byte 2000, where the second
    // picture starts; the lie, 100, lands inside the first.
    put32(entries + 16 + 8, quint32(lie ? 100 : first.size() - tiffAt));
    return first + second;
}

qsizetype firstPictureEnd(const QByteArray& file)
{
    const qsizetype sos = segmentAt(file, 0xDA);
    if (sos < 0)
        return -1;
    // The first 0xFFD9 after the first scan header is taken as the picture's end.
    const qsizetype end = file.indexOf("\xFF\xD9", sos);
    return end < 0 ? -1 : end + 2;
}

qint64 microVideoOffsetOf(const QByteArray& file)
{
    // Latin-1 maps each byte to one character, so the whole file can be searched; the first match
    // wins.
    static const QRegularExpression offset(QStringLiteral(R"re(MicroVideoOffset="(\d+)")re"));
    const QRegularExpressionMatch match = offset.match(QString::fromLatin1(file));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

qint64 primaryLengthOf(const QByteArray& file)
{
    // Only the attribute form with a nonzero length matches; the element form gives -1.
    static const QRegularExpression length(
        QStringLiteral(R"re(Item:Semantic="Primary" Item:Length="(\d+)")re"));
    const QRegularExpressionMatch match = length.match(QString::fromLatin1(file));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

std::optional<QList<PictureEntry>> pictureEntries(const QByteArray& file)
{
    const qsizetype segment = segmentAt(file, JPEG_APP0 + 2, "MPF");
    if (segment < 0)
        return std::nullopt;
    const qsizetype tiffAt = segment + 8;
    // Any byte order other than MM is read as little-endian.
    const bool big = file.mid(tiffAt, 2) == "MM";
    auto u16 = [&](qsizetype at) {
        const char* p = file.constData() + tiffAt + at;
        return big ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p);
    };
    auto u32 = [&](qsizetype at) {
        const char* p = file.constData() + tiffAt + at;
        return big ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
    };
    // Offsets in the index are relative to the TIFF header; u16 and u32 add tiffAt themselves.
    const qsizetype directory = u32(4);
    QList<PictureEntry> entries;
    for (int i = 0; i < u16(directory); ++i) {
        const qsizetype field = directory + 2 + 12 * i;
        if (u16(field) != 0xB002)
            continue;
        const qsizetype at = u32(field + 8);
        // The field's count is in bytes, 16 per entry, so 32 gives two pictures.
        for (quint32 e = 0; e < u32(field + 4) / 16; ++e) {
            const qint64 offset = u32(at + 16 * e + 8);
            // An offset of 0 marks the first picture and is kept as 0; others become file offsets
            // by adding tiffAt.
            entries.append({ u32(at + 16 * e + 4), offset == 0 ? 0 : tiffAt + offset });
        }
    }
    return entries;
}

}
