#include "jpeg/codec.h"

#include "jpeg/baseline.h"
#include "jpeg/coefficients.h"
#include "jpeg/decode.h"
#include "jpeg/lookquality.h"
#include "jpeg/lossless.h"
#include "jpeg/metadata.h"
#include "jpeg/optimizedencoder.h"
#include "jpeg/trailer.h"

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

    Result leftAsItIs(const QString& why)
    {
        Result result;
        result.problem = Problem::MoreThanOnePicture;
        result.message = why;
        return result;
    }

    Result trailerNotKept()
    {
        return leftAsItIs(trailerRefusal(", and its metadata could not be kept"));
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

    // The message for a file the codec does not take as a picture, with the cause when known.
    Result notAPicture(const QString& why)
    {
        Result result = fatal(Problem::NotAPicture, "not a picture the codec reads");
        if (!why.isEmpty())
            result.message += QStringLiteral(": ") + why;
        return result;
    }

    // A baseline JPEG of the pixels at quality 1..100.
    Result baseline(const DecodedPicture& pixels, int quality)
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

    // options are validated.
    Result reencodeOrThrow(const QByteArray& file, const Options& options)
    {
        const int quality = options.quality;
        const Tuning& tuning = options.tuning;
        const DecodeLimits& limits = options.limits;
        const Strip strip = options.strip;
        if (file.size() > limits.maxFileBytes)
            return fatal(Problem::NotAPicture, "the file is larger than the codec reads");
        // A JPEG is checked by reading its coefficients, under the decoder's rules; its pixels are
        // decoded only when the coefficients cannot be used.
        std::optional<JpegCoefficients> coefficients;
        std::optional<JpegSourceInfo> source;
        std::optional<Trailer> trailer;
        QString why;
        if (isJpegData(file)) {
            bool refused = false;
            coefficients = readJpegCoefficients(file, limits, &refused, &why);
            // Decoding its pixels would read the same data under the same rules, to the same
            // end: a large damaged file or one past the bounds is not read twice.
            if (refused)
                return notAPicture(why);
            TrailerToKeep kept = trailerToKeep(file, strip);
            if (!kept.refusal.isEmpty())
                return leftAsItIs(kept.refusal);
            const bool keepIndex = kept.trailer && kept.trailer->indexToEnd >= 0;
            trailer = std::move(kept.trailer);
            source = readJpegMetadata(file, keepIndex);
            if (source)
                source->segments = strippedSegments(std::move(source->segments), strip);
        }
        std::optional<DecodedPicture> pixels;
        if (!coefficients) {
            pixels = decodePicture(file, limits, &why);
            if (!pixels || pixels->isEmpty())
                return notAPicture(why);
        }
        const int width = coefficients ? coefficients->width : pixels->width;
        const int height = coefficients ? coefficients->height : pixels->height;

        // A JPEG whose headers cannot be read for keeping goes to the baseline encoder, as when the
        // optimising encoder fails.
        if (!isJpegData(file) || source) {
            const JpegSourceInfo* info = source ? &*source : nullptr;
            QByteArray bytes = coefficients
                ? encodeOptimized(std::move(*coefficients), quality, info, tuning)
                : encodeOptimized(*pixels, quality, info, tuning);
            if (!bytes.isEmpty() && trailer && !attachTrailer(bytes, *trailer))
                return trailerNotKept();
            if (!bytes.isEmpty())
                return withBytes(std::move(bytes), width, height);
        }

        // The baseline encoder writes no metadata: nothing would describe what follows the
        // picture any more.
        if (trailer && !trailer->isPadding())
            return trailerNotKept();
        coefficients.reset(); // their arrays go before the pixels are decoded
        if (!pixels)
            pixels = decodePicture(file, limits, &why);
        if (!pixels || pixels->isEmpty())
            return notAPicture(why);
        Result result = baseline(*pixels, quality);
        if (result.hasBytes()) {
            if (trailer)
                result.bytes += trailer->bytes;
            result.status = Status::Warning;
            result.problem = Problem::MetadataLost;
            result.message = QStringLiteral("written by the baseline encoder, without metadata");
        }
        return result;
    }
}

namespace {
    // The lowest quality whose result looks at most options.look from the source: searched on a
    // sample of the source's pixels, decoded once; the result's own distance measured on it.
    Result reencodeForLook(const QByteArray& file, const Options& options)
    {
        if (file.size() > options.limits.maxFileBytes)
            return fatal(Problem::NotAPicture, "the file is larger than the codec reads");
        std::optional<LookSample> sample;
        {
            QString why;
            const std::optional<DecodedPicture> pixels = decodePicture(file, options.limits, &why);
            if (!pixels || pixels->isEmpty())
                return notAPicture(why);
            sample = LookSample::of(*pixels);
        } // the whole picture's pixels go before the encodes
        const QualityForLook found = searchQuality(*sample, options.look, options.tuning);
        Options chosen = options;
        chosen.quality = found.quality;
        Result result = reencodeOrThrow(file, chosen);
        result.quality = found.quality;
        if (result.hasBytes()) {
            const std::optional<DecodedPicture> decoded
                = decodePicture(result.bytes, options.limits);
            if (decoded)
                result.lookDistance = LookReference(sample->pixels).distance(sample->cut(*decoded));
        }
        return result;
    }
}

Result reencode(const QByteArray& file, const Options& options)
{
    const Options valid = options.validated();
    if (valid.lossless)
        return repack(file, valid.limits, valid.strip);
    try {
        if (valid.look > 0)
            return reencodeForLook(file, valid);
        Result result = reencodeOrThrow(file, valid);
        result.quality = valid.quality;
        return result;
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

Result encode(const DecodedPicture& pixels, const Options& options)
{
    return baseline(pixels, options.validated().quality);
}

} // namespace jpeg
