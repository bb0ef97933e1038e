#include "jpeg/codec.h"

#include "jpeg/baseline.h"
#include "jpeg/coefficients.h"
#include "jpeg/decode.h"
#include "jpeg/exiftags.h"
#include "jpeg/lookquality.h"
#include "jpeg/lossless.h"
#include "jpeg/metadata.h"
#include "jpeg/optimizedencoder.h"
#include "jpeg/ownmark.h"
#include "jpeg/trailer.h"

#include <functional>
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
            Result result = withBytes(std::move(bytes), pixels.width, pixels.height);
            result.quality = quality;
            return result;
        } catch (const std::bad_alloc&) {
            return fatal(Problem::OutOfMemory, "out of memory");
        }
    }

    // A result's bytes at the quality, or within the budget at the highest quality that fits;
    // nothing when the encoder gave nothing. result.quality says which quality it took.
    std::optional<Result> encodeWithin(int quality, qint64 maxBytes,
        const std::function<QByteArray(int quality)>& encodeAt, int width, int height)
    {
        if (maxBytes <= 0) {
            QByteArray bytes = encodeAt(quality);
            if (bytes.isEmpty())
                return std::nullopt;
            Result result = withBytes(std::move(bytes), width, height);
            result.quality = quality;
            return result;
        }
        qint64 smallest = 0;
        std::optional<WithinBudget> within
            = highestQualityWithin(quality, maxBytes, encodeAt, &smallest);
        if (within) {
            Result result = withBytes(std::move(within->bytes), width, height);
            result.quality = within->quality;
            return result;
        }
        if (smallest == 0)
            return std::nullopt;
        Result result;
        result.problem = Problem::DoesNotFit;
        result.message = QStringLiteral("does not fit in %1 bytes: %2 bytes even at quality 1")
                             .arg(maxBytes)
                             .arg(smallest);
        result.width = width;
        result.height = height;
        return result;
    }

    // options are validated.
    Result reencodeOrThrow(const QByteArray& file, const Options& options)
    {
        const int quality = options.quality;
        const Tuning& tuning = options.tuning;
        const DecodeLimits& limits = options.limits;
        const Strip strip = options.strip;
        const Fit& fit = options.fit;
        if (file.size() > limits.maxFileBytes)
            return fatal(Problem::NotAPicture, "the file is larger than the codec reads");
        // A JPEG is checked by reading its coefficients, under the decoder's rules; its pixels are
        // decoded only when the coefficients cannot be used.
        std::optional<JpegCoefficients> coefficients;
        std::optional<JpegSourceInfo> source;
        std::optional<Trailer> trailer;
        QString why;
        const bool jpegFile = isJpegData(file);
        // A JPEG to be made smaller is decoded at a reduced scale at once: reading its
        // coefficients first would cost a whole decode's entropy decoding for nothing.
        std::optional<PictureSize> smaller;
        if (fit.limitsSize() && jpegFile) {
            const std::optional<PictureSize> stored = jpegSize(file);
            const std::optional<JpegSourceInfo> info = readJpegMetadata(file);
            if (stored && info) {
                const PictureSize size
                    = fit.sizeFor(stored->width, stored->height, exifOrientation(info->segments));
                if (size != *stored)
                    smaller = size;
            }
        }
        if (jpegFile) {
            bool refused = false;
            if (!smaller)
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
            pixels = smaller ? decodePictureAtLeast(file, *smaller, limits, &why)
                             : decodePicture(file, limits, &why);
            if (!pixels || pixels->isEmpty())
                return notAPicture(why);
        }
        int width = coefficients ? coefficients->width : pixels->width;
        int height = coefficients ? coefficients->height : pixels->height;

        // A picture past the size asked for goes through its pixels, decoded as small as the
        // DCT allows and filtered down; its stored orientation stays, and with it the EXIF's
        // meaning. One within the size keeps its coefficients.
        const PictureSize size = smaller
            ? *smaller
            : fit.sizeFor(width, height, source ? exifOrientation(source->segments) : 1);
        const bool madeSmaller = smaller || size != PictureSize { width, height };
        if (madeSmaller) {
            coefficients.reset();
            if (!pixels)
                pixels = decodePictureAtLeast(file, size, limits, &why);
            if (!pixels || pixels->isEmpty())
                return notAPicture(why);
            if (pixels->width != size.width || pixels->height != size.height) {
                DecodedPicture filtered = resized(*pixels, size.width, size.height);
                pixels = std::move(filtered);
            }
            width = size.width;
            height = size.height;
            if (source) {
                // The source's steps were for another block grid.
                source->lumaSteps.reset();
                source->chromaSteps.reset();
                setExifPixelSize(source->segments, width, height);
            }
        }
        // A budget takes several encodes of the same coefficients, which an encode may not use up.
        const bool once = fit.maxBytes <= 0;

        // A picture this codec made at this quality or a higher one holds nothing a new encode
        // could keep better: every value would only be rounded again. It stays as it is; with
        // metadata to leave out, its own data is re-packed without it. Not when it is to be made
        // smaller, or does not fit the budget.
        if (coefficients && source && source->madeAtQuality && quality >= *source->madeAtQuality
            && !madeSmaller && (fit.maxBytes <= 0 || file.size() <= fit.maxBytes)) {
            if (strip == Strip::Nothing) {
                Result kept = withBytes(file, width, height);
                kept.quality = *source->madeAtQuality;
                return kept;
            }
            coefficients.reset();
            return repack(file, limits, strip);
        }

        // A JPEG whose headers cannot be read for keeping goes to the baseline encoder, as when the
        // optimising encoder fails.
        if (!jpegFile || source) {
            const JpegSourceInfo* info = source ? &*source : nullptr;
            bool trailerFailed = false;
            const auto encodeAt = [&](int q) {
                QByteArray bytes = !coefficients ? encodeOptimized(*pixels, q, info, tuning)
                    : once ? encodeOptimized(std::move(*coefficients), q, info, tuning)
                           : encodeOptimized(*coefficients, q, info, tuning);
                // The mark goes in first: the trailer's pointers are set for the header it ends
                // in.
                if (!bytes.isEmpty())
                    bytes = withOwnMark(std::move(bytes), q);
                if (!bytes.isEmpty() && trailer && !attachTrailer(bytes, *trailer)) {
                    trailerFailed = true;
                    return QByteArray();
                }
                return bytes;
            };
            std::optional<Result> result
                = encodeWithin(quality, fit.maxBytes, encodeAt, width, height);
            if (trailerFailed)
                return trailerNotKept();
            if (result) {
                result->resized = madeSmaller;
                return *result;
            }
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
        const auto encodeAt = [&](int q) {
            QByteArray bytes = encodeBaseline(*pixels, q);
            return bytes.isEmpty() ? bytes : bytes + (trailer ? trailer->bytes : QByteArray());
        };
        std::optional<Result> result = encodeWithin(quality, fit.maxBytes, encodeAt, width, height);
        if (!result)
            return fatal(Problem::NotEncodable, "the encoder refused the picture");
        if (result->hasBytes()) {
            result->status = Status::Warning;
            result->problem = Problem::MetadataLost;
            result->message = QStringLiteral("written by the baseline encoder, without metadata");
        }
        result->resized = madeSmaller;
        return *result;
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
        if (result.hasBytes()) {
            const std::optional<DecodedPicture> decoded
                = decodePicture(result.bytes, options.limits);
            // A result made smaller (options.fit) has no pixels to set beside the source's: its
            // look is not measured.
            if (decoded && decoded->width == sample->width && decoded->height == sample->height)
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
        return reencodeOrThrow(file, valid);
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

qint64 memoryToReencode(const QByteArray& file, const Fit& fit, const DecodeLimits& limits)
{
    const qint64 whole = memoryToReencode(file, limits);
    if (whole == 0 || !fit.limitsSize())
        return whole;
    // Filtering down holds the picture decoded at up to twice the result's size on each side,
    // its rows filtered across as floats, and the result: some 48 bytes a result's pixel. Other
    // formats are decoded whole; their float rows take about what their decode does.
    const std::optional<PictureSize> stored = isJpegData(file) ? jpegSize(file) : std::nullopt;
    const std::optional<JpegSourceInfo> info = stored ? readJpegMetadata(file) : std::nullopt;
    if (!info)
        return 2 * whole;
    const PictureSize size
        = fit.sizeFor(stored->width, stored->height, exifOrientation(info->segments));
    return whole + 48 * qint64(size.width) * size.height;
}

Result encode(const DecodedPicture& pixels, const Options& options)
{
    return baseline(pixels, options.validated().quality);
}

} // namespace jpeg
