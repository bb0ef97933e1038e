#pragma once

#include <QString>
#include <QtGlobal>

namespace jpeg {

// Bounds a picture's header must respect before anything large is allocated or decoded. A file
// past one of them is not a picture the codec takes.
struct DecodeLimits {
    long long maxPixels = 300'000'000; // more than a 250-megapixel photo
    int maxScans = 1000; // progressive scans; a real file has about ten
    // The decode's work: the blocks the scans read, added up, over the picture's blocks. A scan
    // of nothing but end-of-band runs costs a few bytes yet makes the decoder visit every block
    // it covers, so a small file of many such scans over a large picture takes minutes. A real
    // progressive file reads each block in six or seven scans at most; this leaves room for three
    // times as many. Checked at each scan's header, so a file past it is refused before that
    // scan is decoded.
    int maxScansPerBlock = 24;
    qint64 maxFileBytes = qint64(1) << 30; // larger files are not read at all

    // Why a picture of width x height is past maxPixels, or nothing when it is not.
    QString pixelsRefusal(long long width, long long height) const
    {
        if (width * height <= maxPixels)
            return QString();
        return QStringLiteral("%1 x %2 pixels, more than the %3 million the codec reads")
            .arg(width)
            .arg(height)
            .arg(maxPixels / 1'000'000);
    }

    bool operator==(const DecodeLimits&) const = default;
};

} // namespace jpeg
