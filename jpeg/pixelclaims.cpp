/*
 * Decides whether a file's bytes can back the picture size its header claims. pixelClaimRefusal
 * works the claim out as a 64-bit pixel count. For BMP it asks uncompressedBmpBytes for the exact
 * size an uncompressed file needs and refuses a shorter file; it applies a bound of 256 pixels per
 * byte when the BMP is compressed. Every other format gets the bound of 4096 pixels per byte.
 * Either bound applies only past 16 megapixels.
 */
#include "jpeg/pixelclaims.h"

#include <QtEndian>
#include <cstring>
#include <limits>

namespace jpeg {

namespace {
    constexpr qint64 anySize = 16'000'000; // pixels any file may claim
    constexpr qint64 perByteOfRuns = 256, perByteOfCodes = 4096;

    QString tooMany(QSize claimed, qint64 bytes)
    {
        return QStringLiteral("its header claims %1 x %2 pixels, more than its %3 bytes can hold")
            .arg(claimed.width())
            .arg(claimed.height())
            .arg(bytes);
    }

    // The pixel data an uncompressed BMP must hold, or -1 when its header does not say it is
    // uncompressed or cannot be read.
    qint64 uncompressedBmpBytes(const QByteArray& bytes)
    {
        const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
        // Holds the 14-byte file header and the first 16 bytes of the info header, enough for the
        // OS/2 fields.
        if (bytes.size() < 14 + 16)
            return -1;
        const qint64 offset = qFromLittleEndian<quint32>(data + 10);
        const quint32 header = qFromLittleEndian<quint32>(data + 14);
        qint64 width = 0, height = 0, bits = 0;
        if (header == 12) { // the OS/2 header, never compressed
            width = qFromLittleEndian<quint16>(data + 18);
            height = qFromLittleEndian<quint16>(data + 20);
            bits = qFromLittleEndian<quint16>(data + 24);
        } else {
            if (header < 40 || bytes.size() < 14 + 40)
                return -1;
            const quint32 compression = qFromLittleEndian<quint32>(data + 30);
            // 3 and 6 are bit-field layouts, still one fixed-size value per pixel.
            if (compression != 0 && compression != 3 && compression != 6) // RGB, bit fields
                return -1;
            width = qFromLittleEndian<qint32>(data + 18);
            height = qAbs(qint64(qFromLittleEndian<qint32>(data + 22))); // negative: top down
            bits = qFromLittleEndian<quint16>(data + 28);
        }
        if (bits == 0 || bits > 64)
            return -1; // not a BMP Qt reads
        // Rows are padded to 4 bytes: 101 pixels at 24 bits give (2424 + 31) / 32 * 4 = 304 bytes.
        const qint64 stride = (qAbs(width) * bits + 31) / 32 * 4;
        // On overflow the size saturates, so the file is always found too short.
        if (stride > 0 && height > (std::numeric_limits<qint64>::max() - offset) / stride)
            return std::numeric_limits<qint64>::max();
        return offset + stride * height;
    }
}

QString pixelClaimRefusal(const QByteArray& bytes, const char* format, QSize claimed)
{
    const qint64 pixels = qint64(claimed.width()) * claimed.height();
    if (std::strcmp(format, "bmp") == 0) {
        const qint64 needed = uncompressedBmpBytes(bytes);
        if (needed > bytes.size())
            return QStringLiteral("truncated: its header claims %1 x %2 pixels, which take %3 "
                                  "bytes, and the file has %4")
                .arg(claimed.width())
                .arg(claimed.height())
                .arg(needed)
                .arg(bytes.size());
        // Only a BMP whose compression makes needed -1 reaches the run bound: 20000 x 1000 pixels
        // need at least 78125 bytes.
        if (needed < 0 && pixels > anySize && pixels / perByteOfRuns > bytes.size())
            return tooMany(claimed, bytes.size());
        return QString();
    }
    // 200 megapixels need at least 48828 bytes at 4096 pixels a byte.
    if (pixels > anySize && pixels / perByteOfCodes > bytes.size())
        return tooMany(claimed, bytes.size());
    return QString();
}

} // namespace jpeg
