#include "jpeg/formats.h"

#include <array>

namespace jpeg {

QString otherPictureFormat(const QByteArray& head)
{
    struct Signature {
        int offset;
        QByteArray bytes;
        const char* name;
    };
    static const std::array<Signature, 12> signatures { {
        { 0, QByteArray("\x89PNG\r\n\x1a\n", 8), "PNG" },
        { 0, QByteArray("II*\0", 4), "TIFF" },
        { 0, QByteArray("MM\0*", 4), "TIFF" },
        { 8, QByteArray("WEBP"), "WebP" },
        { 0, QByteArray("\xff\x0a", 2), "JPEG XL" },
        { 4, QByteArray("JXL \r\n\x87\n", 8), "JPEG XL" },
        { 4, QByteArray("jP  \r\n\x87\n", 8), "JPEG 2000" },
        { 0, QByteArray("\xff\x4f\xff\x51", 4), "JPEG 2000" },
        { 0, QByteArray("8BPS"), "Photoshop" },
        { 0, QByteArray("%PDF-"), "PDF" },
        { 0, QByteArray("<svg"), "SVG" },
        { 0, QByteArray("<?xml"), "SVG" },
    } };
    for (const Signature& s : signatures) {
        if (head.mid(s.offset, s.bytes.size()) != s.bytes)
            continue;
        // An XML file is a picture only when it says it is SVG.
        if (s.bytes == "<?xml" && !head.contains("<svg"))
            continue;
        return QString::fromLatin1(s.name);
    }
    // ISO base media files: the brand of the "ftyp" box tells a still picture from a video.
    if (head.mid(4, 4) == "ftyp") {
        const QByteArray brand = head.mid(8, 4);
        if (brand == "avif" || brand == "avis")
            return QStringLiteral("AVIF");
        if (brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1"
            || brand == "heim" || brand == "heis")
            return QStringLiteral("HEIF");
    }
    return {};
}

} // namespace jpeg
