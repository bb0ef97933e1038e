#include "jpeg/lossless.h"

#include "jpeg/decode.h"
#include "jpeg/libjpeghandles.h"
#include "jpeg/metadata.h"
#include "jpeg/ownmark.h"
#include "jpeg/trailer.h"

#include <optional>

namespace jpeg {

namespace {
    Result notAPicture(const QString& why = QString())
    {
        Result result;
        result.problem = Problem::NotAPicture;
        result.message = QStringLiteral("not a JPEG the codec reads");
        if (!why.isEmpty())
            result.message += QStringLiteral(": ") + why;
        return result;
    }

    std::optional<QByteArray> packed(jpeg_decompress_struct& source, jvirt_barray_ptr* arrays,
        const JpegSourceInfo& info, bool progressive)
    {
        JpegCompressor compressor;
        if (!compressor.valid())
            return std::nullopt;
        compressor.useMemoryDestination();
        if (!compressor.run([&](jpeg_compress_struct& c) {
                jpeg_copy_critical_parameters(&source, &c);
                c.optimize_coding = TRUE;
                if (progressive)
                    jpeg_simple_progression(&c);
                applyJpegHeader(c, info);
                jpeg_write_coefficients(&c, arrays);
                writeJpegSegments(c, info);
                jpeg_finish_compress(&c);
            }))
            return std::nullopt;
        return compressor.output();
    }
}

Result repack(const QByteArray& file, const DecodeLimits& limits, Strip strip)
{
    if (!isJpegData(file))
        return notAPicture();
    JpegDecompressor decoder;
    if (!decoder.valid())
        return notAPicture();
    decoder.limitScans(limits);
    int header = 0;
    if (!decoder.run([&](jpeg_decompress_struct& c) {
            jpeg_mem_src(&c, reinterpret_cast<const unsigned char*>(file.constData()),
                static_cast<unsigned long>(file.size()));
            header = jpeg_read_header(&c, TRUE);
        })
        || header != JPEG_HEADER_OK)
        return notAPicture(failureOf(decoder.errors));
    const QString tooLarge
        = limits.pixelsRefusal(decoder.cinfo.image_width, decoder.cinfo.image_height);
    if (!tooLarge.isEmpty())
        return notAPicture(tooLarge);
    jvirt_barray_ptr* arrays = nullptr;
    if (!decoder.run([&arrays](jpeg_decompress_struct& c) { arrays = jpeg_read_coefficients(&c); })
        || !arrays)
        return notAPicture(failureOf(decoder.errors));

    TrailerToKeep kept = trailerToKeep(file, strip);
    Result result;
    if (!kept.refusal.isEmpty()) {
        result.problem = Problem::MoreThanOnePicture;
        result.message = kept.refusal;
        return result;
    }
    std::optional<JpegSourceInfo> info
        = readJpegMetadata(file, kept.trailer && kept.trailer->indexToEnd >= 0);
    if (!info)
        return notAPicture();
    info->segments = strippedSegments(std::move(info->segments), strip);
    result.width = static_cast<int>(decoder.cinfo.image_width);
    result.height = static_cast<int>(decoder.cinfo.image_height);
    for (const bool progressive : { false, true }) {
        std::optional<QByteArray> bytes = packed(decoder.cinfo, arrays, *info, progressive);
        if (bytes && (result.bytes.isEmpty() || bytes->size() < result.bytes.size()))
            result.bytes = std::move(*bytes);
    }
    if (result.bytes.isEmpty()) {
        result.problem = Problem::NotEncodable;
        result.message = QStringLiteral("the coefficients could not be written again");
        return result;
    }
    // The values are the source's: so is the quality a mark gave them. The mark goes in before
    // the trailer, whose pointers are set for the header it ends in.
    if (info->madeAtQuality)
        result.bytes = withOwnMark(std::move(result.bytes), *info->madeAtQuality);
    if (kept.trailer && !attachTrailer(result.bytes, *kept.trailer)) {
        result.bytes.clear();
        result.problem = Problem::MoreThanOnePicture;
        result.message = trailerRefusal(", and its metadata could not be kept");
        return result;
    }
    result.status = Status::Ok;
    return result;
}

} // namespace jpeg
