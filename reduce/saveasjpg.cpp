#include "reduce/saveasjpg.h"

#include "app/failure.h"
#include "reduce/atomicwrite.h"
#include "reduce/jpegguard.h"
#include "reduce/jpegpixels.h"

#include <algorithm>
#include <array>

namespace {
// Status numbers of the failure text, as the original encoder numbered them.
constexpr int genericError = 1;
constexpr int invalidParameter = 2;
constexpr int systemError = 7;

}

QByteArray encodeBaselineJpeg(const DecodedPicture& picture, int quality)
{
    if (!isWellFormed(picture))
        return {};
    JpegCompressor jpeg;
    if (!jpeg.valid())
        return {};
    jpeg.useMemoryDestination();
    quality = std::clamp(quality, 1, 100);
    const bool done = jpeg.run([&picture, quality](jpeg_compress_struct& c) {
        describeInput(c, picture);
        // Defaults: YCbCr 4:2:0 for colour, one component for gray, CMYK kept as CMYK with
        // Adobe's marker (its pixels are passed through as they were decoded).
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, quality, TRUE);
        c.optimize_coding = FALSE;
        c.dct_method = JDCT_ISLOW;
        jpeg_start_compress(&c, TRUE);
        writeScanlines(c, picture);
        jpeg_finish_compress(&c);
    });
    return done ? jpeg.output() : QByteArray();
}

namespace {
QString failureText(int status)
{
    return QStringLiteral("Cannot save the image. GDI+ Error:") + QString::number(status);
}
}

QString encodeFailureText(const DecodedPicture& picture)
{
    return failureText(isWellFormed(picture) ? genericError : invalidParameter);
}

void SavePictureAsJpeg(const DecodedPicture& picture, const QString& outputPath, int quality)
{
    const QByteArray jpeg = encodeBaselineJpeg(picture, quality);
    if (jpeg.isEmpty())
        throw Failure(5, encodeFailureText(picture));
    if (!writeFileAtomically(outputPath, jpeg))
        throw Failure(5, failureText(systemError));
}
