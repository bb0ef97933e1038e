#include "jpeg/codec.h"

#include "jpeg/baseline.h"
#include "jpeg/coefficients.h"
#include "jpeg/decode.h"
#include "jpeg/exiftags.h"
#include "jpeg/libjpeghandles.h"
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

}

struct Codec::State {
    // Kept from file to file. Lent to a file's coefficients while they hold its arrays.
    std::unique_ptr<JpegDecompressor> decoder;

    // The file open, and what its headers said.
    QByteArray file;
    Options options;
    bool jpegFile = false;
    std::optional<Result> refusal;
    bool atHeaders = false; // the decoder holds the file's headers, and has read nothing past them
    JpegSourceInfo info; // a JPEG's, its MPF index kept
    // A JPEG to be made smaller, at the size it is made: decoded at a reduced scale at once, since
    // reading its coefficients first would cost a whole decode's entropy decoding for nothing.
    std::optional<PictureSize> smaller;
    qint64 memory = 0;

    void open(const QByteArray& bytes, const Options& asked);
    // The decoder with the file's headers read and nothing past them, to read on from; they are
    // read again when something past them was. Nothing when they do not read.
    JpegDecompressor* headers();
    // The decoder back from coefficients that were read with it, their arrays freed.
    void giveBack(std::optional<JpegCoefficients>& coefficients);
    std::optional<DecodedPicture> decodePixels(PictureSize atLeast, QString* why);
    Result reencodeAt(int quality);
    Result reencodeForLook();
    void close();
};

void Codec::State::open(const QByteArray& bytes, const Options& asked)
{
    file = bytes;
    options = asked.validated();
    jpegFile = isJpegData(file);
    refusal.reset();
    atHeaders = false;
    info = {};
    smaller.reset();
    memory = 0;
    const DecodeLimits& limits = options.limits;
    const Fit& fit = options.fit;
    if (file.size() > limits.maxFileBytes) {
        refusal = fatal(Problem::NotAPicture, "the file is larger than the codec reads");
        return;
    }
    if (!jpegFile) {
        if (options.lossless) {
            refusal = notAJpegToRepack();
            return;
        }
        // Other formats are decoded whole; filtering one down takes about what its decode does.
        const qint64 picture = memoryToDecode(file, limits);
        if (picture > 0)
            memory = (picture + 2 * file.size()) * (fit.limitsSize() ? 2 : 1);
        return;
    }
    if (!decoder) {
        decoder = std::make_unique<JpegDecompressor>();
        if (!decoder->valid() || !saveMetadataSegments(*decoder)) {
            decoder.reset();
            refusal = options.lossless ? notAJpegToRepack() : notAPicture(QString());
            return;
        }
    }
    decoder->limitScans(limits);
    const jpeg_decompress_struct& header = decoder->cinfo;
    QString why;
    if (!decoder->readHeader(file))
        why = failureOf(decoder->errors);
    else
        why = limits.pixelsRefusal(header.image_width, header.image_height);
    if (!why.isEmpty()) {
        refusal = options.lossless ? notAJpegToRepack(why) : notAPicture(why);
        return;
    }
    atHeaders = true;
    info = metadataOf(header, true);
    const PictureSize stored { int(header.image_width), int(header.image_height) };
    const PictureSize size
        = fit.sizeFor(stored.width, stored.height, exifOrientation(info.segments));
    if (fit.limitsSize() && size != stored)
        smaller = size;
    // The file stays in memory to the end, and its result is about as large. Filtering down
    // holds the picture decoded at up to twice the result's size on each side, its rows filtered
    // across as floats, and the result: some 48 bytes a result's pixel.
    const qint64 picture = memoryToReencodeJpeg(header, limits);
    if (picture > 0)
        memory = picture + 2 * file.size()
            + (fit.limitsSize() ? 48 * qint64(size.width) * size.height : 0);
}

JpegDecompressor* Codec::State::headers()
{
    if (!decoder) {
        decoder = std::make_unique<JpegDecompressor>();
        if (!decoder->valid() || !saveMetadataSegments(*decoder)) {
            decoder.reset();
            return nullptr;
        }
    }
    if (!atHeaders) {
        decoder->limitScans(options.limits);
        if (!decoder->readHeader(file))
            return nullptr;
    }
    atHeaders = false; // the caller reads on
    return decoder.get();
}

void Codec::State::giveBack(std::optional<JpegCoefficients>& coefficients)
{
    if (coefficients && coefficients->decoder) {
        decoder = std::move(coefficients->decoder);
        jpeg_abort_decompress(&decoder->cinfo);
    }
    coefficients.reset();
}

std::optional<DecodedPicture> Codec::State::decodePixels(PictureSize atLeast, QString* why)
{
    if (!jpegFile)
        return decodePicture(file, options.limits, why);
    JpegDecompressor* jpeg = headers();
    if (!jpeg) {
        *why = decoder ? failureOf(decoder->errors) : QString();
        return std::nullopt;
    }
    return decodeReadJpeg(*jpeg, options.limits, why, atLeast);
}

Result Codec::State::reencodeAt(const int quality)
{
    const Tuning& tuning = options.tuning;
    const DecodeLimits& limits = options.limits;
    const Strip strip = options.strip;
    const Fit& fit = options.fit;
    // A JPEG is checked by reading its coefficients, under the decoder's rules; its pixels are
    // decoded only when the coefficients cannot be used.
    std::optional<JpegCoefficients> coefficients;
    struct GiveBack {
        State& state;
        std::optional<JpegCoefficients>& coefficients;
        ~GiveBack() { state.giveBack(coefficients); }
    } giveBackAtEnd { *this, coefficients };
    std::optional<JpegSourceInfo> source;
    std::optional<Trailer> trailer;
    QString why;
    if (jpegFile) {
        bool refused = false;
        if (!smaller) {
            if (headers())
                coefficients = readJpegCoefficients(decoder, limits, &refused, &why);
            else
                return notAPicture(decoder ? failureOf(decoder->errors) : QString());
        }
        // Decoding its pixels would read the same data under the same rules, to the same
        // end: a large damaged file or one past the bounds is not read twice.
        if (refused)
            return notAPicture(why);
        TrailerToKeep kept = trailerToKeep(file, strip);
        if (!kept.refusal.isEmpty())
            return leftAsItIs(kept.refusal);
        const bool keepIndex = kept.trailer && kept.trailer->indexToEnd >= 0;
        trailer = std::move(kept.trailer);
        source = info;
        if (!keepIndex)
            dropPictureIndex(*source);
        source->segments = strippedSegments(std::move(source->segments), strip);
    }
    std::optional<DecodedPicture> pixels;
    if (!coefficients) {
        pixels = decodePixels(smaller.value_or(PictureSize {}), &why);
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
        giveBack(coefficients);
        if (!pixels)
            pixels = decodePixels(size, &why);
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
        giveBack(coefficients);
        JpegDecompressor* jpeg = headers();
        return jpeg ? repack(*jpeg, file, info, limits, strip)
                    : notAJpegToRepack(decoder ? failureOf(decoder->errors) : QString());
    }

    // A JPEG whose headers cannot be read for keeping goes to the baseline encoder, as when the
    // optimising encoder fails.
    if (!jpegFile || source) {
        const JpegSourceInfo* metadata = source ? &*source : nullptr;
        bool trailerFailed = false;
        const auto encodeAt = [&](int q) {
            QByteArray bytes;
            if (!coefficients) {
                bytes = encodeOptimized(*pixels, q, metadata, tuning);
            } else if (once) {
                bytes = encodeOptimized(std::move(*coefficients), q, metadata, tuning);
                giveBack(coefficients); // used up: their arrays go before the result is marked
            } else {
                bytes = encodeOptimized(*coefficients, q, metadata, tuning);
            }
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
        std::optional<Result> result = encodeWithin(quality, fit.maxBytes, encodeAt, width, height);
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
    giveBack(coefficients); // their arrays go before the pixels are decoded
    if (!pixels)
        pixels = decodePixels(PictureSize {}, &why);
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

// The lowest quality whose result looks at most options.look from the source: searched on a
// sample of the source's pixels, decoded once; the result's own distance measured on it.
Result Codec::State::reencodeForLook()
{
    std::optional<LookSample> sample;
    {
        QString why;
        const std::optional<DecodedPicture> pixels = decodePixels(PictureSize {}, &why);
        if (!pixels || pixels->isEmpty())
            return notAPicture(why);
        sample = LookSample::of(*pixels);
    } // the whole picture's pixels go before the encodes
    const QualityForLook found = searchQuality(*sample, options.look, options.tuning);
    Result result = reencodeAt(found.quality);
    if (result.hasBytes()) {
        const std::optional<DecodedPicture> decoded = decodePicture(result.bytes, options.limits);
        // A result made smaller (options.fit) has no pixels to set beside the source's: its
        // look is not measured.
        if (decoded && decoded->width == sample->width && decoded->height == sample->height)
            result.lookDistance = LookReference(sample->pixels).distance(sample->cut(*decoded));
    }
    return result;
}

void Codec::State::close()
{
    if (decoder)
        jpeg_abort_decompress(&decoder->cinfo); // the file's arrays go now, not at the next
    atHeaders = false;
    file = QByteArray();
    info = {};
}

Codec::Codec()
    : m_state(std::make_unique<State>())
{
}

Codec::~Codec() = default;

bool Codec::open(const QByteArray& file, const Options& options)
{
    try {
        m_state->open(file, options);
    } catch (const std::bad_alloc&) {
        m_state->memory = 0;
        m_state->refusal = fatal(Problem::OutOfMemory, "out of memory");
    }
    return !m_state->refusal;
}

bool Codec::isJpeg() const
{
    return m_state->jpegFile;
}

qint64 Codec::memoryNeeded() const
{
    return m_state->refusal ? 0 : m_state->memory;
}

Result Codec::reencode()
{
    State& state = *m_state;
    Result result;
    try {
        if (state.refusal)
            result = *state.refusal;
        else if (state.options.lossless)
            result = state.headers()
                ? repack(*state.decoder, state.file, state.info, state.options.limits,
                    state.options.strip)
                : notAJpegToRepack(state.decoder ? failureOf(state.decoder->errors) : QString());
        else if (state.options.look > 0)
            result = state.reencodeForLook();
        else
            result = state.reencodeAt(state.options.quality);
    } catch (const std::bad_alloc&) {
        result = fatal(Problem::OutOfMemory, "out of memory");
    }
    state.close();
    return result;
}

void Codec::close()
{
    m_state->close();
}

Result reencode(const QByteArray& file, const Options& options)
{
    Codec codec;
    codec.open(file, options);
    return codec.reencode();
}

Result encode(const DecodedPicture& pixels, const Options& options)
{
    return baseline(pixels, options.validated().quality);
}

} // namespace jpeg
