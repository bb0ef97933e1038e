// libFuzzer target over the picture loader and the converter's encoder: any bytes are decoded
// under the loader's rules; whatever decodes is re-encoded by both encoders (the converter from
// the pixels and, for a JPEG, from its coefficients too), with the source's metadata for a JPEG,
// and each result must decode cleanly to the same size. What follows a JPEG's picture is read
// and, where it may be kept, attached to the result, which must then still decode; the metadata
// a strip of the location leaves is worked out too.
#include "jpeg/baseline.h"
#include "jpeg/decode.h"
#include "jpeg/metadata.h"
#include "jpeg/optimizedencoder.h"
#include "jpeg/trailer.h"

#include <QCoreApplication>
#include <QImageReader>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace jpeg;

namespace {
// Smaller bounds than the program's keep every execution short; the checks that enforce
// them are the same code.
DecodeLimits fuzzLimits()
{
    DecodeLimits limits;
    limits.maxPixels = 1'000'000;
    limits.maxScans = 100;
    return limits;
}

void requireSameSize(const QByteArray& jpeg, const DecodedPicture& picture, const char* encoder)
{
    if (jpeg.isEmpty())
        return; // an encoder may refuse; it must not crash or write a broken file
    DecodeLimits limits = fuzzLimits();
    limits.maxScans = 0; // the bound on scans is not what is checked here
    const std::optional<DecodedPicture> again = decodePicture(jpeg, limits);
    if (!again || again->width != picture.width || again->height != picture.height
        || again->colorSpace != picture.colorSpace) {
        std::fprintf(stderr, "%s wrote a JPEG that does not decode to the same picture\n", encoder);
        std::abort();
    }
}
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Qt's GIF and ICO readers are plugins, found through the application object.
    static QCoreApplication app(*argc, *argv);
    // The loader sets Qt's per-image allocation limit from the program's bound on its first
    // use of Qt's readers (1.2 GB: a 300-megapixel canvas). Here it follows the fuzz bound, so
    // a tiny GIF with a huge canvas is refused by Qt instead of costing a gigabyte per run.
    decodePicture(QByteArray("BM", 2));
    QImageReader::setAllocationLimit(16);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    std::optional<JpegCoefficients> coefficients = readJpegCoefficients(bytes, fuzzLimits());
    const std::optional<DecodedPicture> picture = decodePicture(bytes, fuzzLimits());
    // The run takes a JPEG whose coefficients read cleanly as a picture: the loader must agree.
    if (coefficients && !picture) {
        std::fprintf(stderr, "coefficients were read from what the loader refuses\n");
        std::abort();
    }
    if (!picture)
        return 0;
    const int quality = 1 + static_cast<int>(size % 100);
    std::optional<JpegSourceInfo> source;
    TrailerToKeep trailer;
    if (isJpegData(bytes)) {
        trailer = trailerToKeep(bytes, Strip::Nothing);
        source = readJpegMetadata(bytes, trailer.trailer && trailer.trailer->indexToEnd >= 0);
        if (source)
            strippedSegments(source->segments, Strip::Gps);
    }
    requireSameSize(
        encodeOptimized(*picture, quality, source ? &*source : nullptr), *picture, "converter");
    if (coefficients) {
        const JpegSourceInfo* info = source ? &*source : nullptr;
        const QByteArray copied = encodeOptimized(*coefficients, quality, info);
        requireSameSize(copied, *picture, "converter from coefficients");
        // Written into the source's own arrays, as the run does, the result is the same.
        if (encodeOptimized(std::move(*coefficients), quality, info) != copied) {
            std::fprintf(stderr, "the converter wrote another file in place\n");
            std::abort();
        }
    }
    if (trailer.trailer) {
        QByteArray kept = encodeOptimized(*picture, quality, source ? &*source : nullptr);
        if (!kept.isEmpty() && attachTrailer(kept, *trailer.trailer))
            requireSameSize(kept, *picture, "converter with what followed the picture");
    }
    requireSameSize(encodeBaseline(*picture, quality), *picture, "first encoder");
    return 0;
}
