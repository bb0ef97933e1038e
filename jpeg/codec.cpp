#include "jpeg/codec.h"

#include "jpeg/baseline.h"
#include "jpeg/coefficients.h"
#include "jpeg/decode.h"
#include "jpeg/lossless.h"
#include "jpeg/metadata.h"
#include "jpeg/optimizedencoder.h"
#include "jpeg/ownmark.h"

#include <algorithm>
#include <new>
#include <optional>

namespace jpeg {

namespace {
    Result fatal(Problem problem, const char* message)
    {
        Result result;
        result.problem = problem;
        result.message = QString::fromLatin1(message);
        return result;
    }

    Result withBytes(QByteArray bytes, int width, int height)
    {
        Result result;
        result.status = Status::Ok;
        result.bytes = std::move(bytes);
        result.width = width;
        result.height = height;
        return result;
    }

    Result reencodeOrThrow(const QByteArray& file, int quality, const Tuning& tuning,
        const DecodeLimits& limits, Strip strip)
    {
        if (file.size() > limits.maxFileBytes)
            return fatal(Problem::NotAPicture, "the file is larger than the codec reads");
        // A JPEG is checked by reading its coefficients, under the decoder's rules; its pixels are
        // decoded only when the coefficients cannot be used.
        std::optional<JpegCoefficients> coefficients;
        std::optional<JpegSourceInfo> source;
        if (isJpegData(file)) {
            bool refused = false;
            coefficients = readJpegCoefficients(file, limits, &refused);
            // Decoding its pixels would read the same data under the same rules, to the same
            // end: a large damaged file or one past the bounds is not read twice.
            if (refused)
                return fatal(Problem::NotAPicture, "not a picture the codec reads");
            source = readJpegMetadata(file);
            if (source)
                source->segments = strippedSegments(std::move(source->segments), strip);
        }
        std::optional<DecodedPicture> pixels;
        if (!coefficients) {
            pixels = decodePicture(file, limits);
            if (!pixels || pixels->isEmpty())
                return fatal(Problem::NotAPicture, "not a picture the codec reads");
        }
        const int width = coefficients ? coefficients->width : pixels->width;
        const int height = coefficients ? coefficients->height : pixels->height;

        // A picture this codec made at this quality or a higher one holds nothing a new encode
        // could keep better: every value would only be rounded again. It stays as it is; with
        // metadata to leave out, its own data is re-packed without it.
        quality = std::clamp(quality, 1, 100);
        if (coefficients && source && source->madeAtQuality && quality >= *source->madeAtQuality) {
            if (strip == Strip::Nothing)
                return withBytes(file, width, height);
            coefficients.reset();
            return repack(file, limits, strip);
        }

        // A JPEG whose headers cannot be read for keeping goes to the baseline encoder, as when the
        // optimising encoder fails.
        if (!isJpegData(file) || source) {
            const JpegSourceInfo* info = source ? &*source : nullptr;
            QByteArray bytes = coefficients
                ? encodeOptimized(std::move(*coefficients), quality, info, tuning)
                : encodeOptimized(*pixels, quality, info, tuning);
            if (!bytes.isEmpty())
                return withBytes(withOwnMark(std::move(bytes), quality), width, height);
        }

        coefficients.reset(); // their arrays go before the pixels are decoded
        if (!pixels)
            pixels = decodePicture(file, limits);
        if (!pixels || pixels->isEmpty())
            return fatal(Problem::NotAPicture, "not a picture the codec reads");
        Result result = encode(*pixels, quality);
        if (result.hasBytes()) {
            result.status = Status::Warning;
            result.problem = Problem::MetadataLost;
            result.message = QStringLiteral("written by the baseline encoder, without metadata");
        }
        return result;
    }
}

Result reencode(const QByteArray& file, int quality, const Tuning& tuning,
    const DecodeLimits& limits, Strip strip)
{
    try {
        return reencodeOrThrow(file, quality, tuning, limits, strip);
    } catch (const std::bad_alloc&) {
        return fatal(Problem::OutOfMemory, "out of memory");
    }
}

qint64 memoryToReencode(const QByteArray& file, const DecodeLimits& limits)
{
    if (file.size() > limits.maxFileBytes)
        return 0;
    try {
        const qint64 picture
            = isJpegData(file) ? memoryToReencodeJpeg(file, limits) : memoryToDecode(file, limits);
        // The file stays in memory to the end, and its result is about as large.
        return picture > 0 ? picture + 2 * file.size() : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

Result encode(const DecodedPicture& pixels, int quality)
{
    try {
        QByteArray bytes = encodeBaseline(pixels, quality);
        if (bytes.isEmpty()) {
            Result result = fatal(Problem::NotEncodable,
                pixels.isEmpty() ? "the picture is empty" : "the encoder refused the picture");
            result.width = pixels.width;
            result.height = pixels.height;
            return result;
        }
        return withBytes(std::move(bytes), pixels.width, pixels.height);
    } catch (const std::bad_alloc&) {
        return fatal(Problem::OutOfMemory, "out of memory");
    }
}

} // namespace jpeg
