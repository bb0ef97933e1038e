/*
 * Rewrites a JPEG without decoding it to pixels. The DCT coefficients are read with libjpeg and
 * written again twice, sequential and progressive, both with optimized Huffman tables, and the
 * smaller file is kept. The first repack checks the data, opens a decoder that saves metadata
 * segments, bounds its scans and reads the header. It then hands over to the second, which checks
 * the pixel count, reads the coefficients, settles which trailer to keep, strips segments and
 * writes the result. The quality mark is attached before the trailer, in that order.
 */
#include "jpeg/lossless.h"

#include "jpeg/decode.h"
#include "jpeg/libjpeghandles.h"
#include "jpeg/metadata.h"
#include "jpeg/ownmark.h"
#include "jpeg/trailer.h"

#include <optional>

namespace jpeg {

Result notAJpegToRepack(const QString& why)
{
    Result result;
    result.problem = Problem::NotAPicture;
    result.message = QStringLiteral("not a JPEG the codec reads");
    if (!why.isEmpty())
        result.message += QStringLiteral(": ") + why;
    return result;
}

namespace {

    // jpeg_copy_critical_parameters keeps the source's quantization tables and sampling, and it
    // resets the scan settings, so progression must be set after it. Markers can only be written
    // after jpeg_write_coefficients and before jpeg_finish_compress. A failure anywhere in the
    // step gives nullopt.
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
        return notAJpegToRepack();
    JpegDecompressor decoder;
    if (!decoder.valid() || !saveMetadataSegments(decoder))
        return notAJpegToRepack();
    // Set before any scan header is read, so the coefficient read in the second repack is bounded.
    decoder.limitScans(limits);
    if (!decoder.readHeader(file))
        return notAJpegToRepack(failureOf(decoder.errors));
    return repack(decoder, file, metadataOf(decoder.cinfo, true), limits, strip);
}

Result repack(JpegDecompressor& decoder, const QByteArray& file, JpegSourceInfo info,
    const DecodeLimits& limits, Strip strip)
{
    // Checked on the header's dimensions before jpeg_read_coefficients allocates arrays for the
    // whole picture.
    const QString tooLarge
        = limits.pixelsRefusal(decoder.cinfo.image_width, decoder.cinfo.image_height);
    if (!tooLarge.isEmpty())
        return notAJpegToRepack(tooLarge);
    jvirt_barray_ptr* arrays = nullptr;
    // The arrays belong to decoder's libjpeg object and are used by both packed calls while
    // decoder lives.
    if (!decoder.run([&arrays](jpeg_decompress_struct& c) { arrays = jpeg_read_coefficients(&c); })
        || !arrays)
        return notAJpegToRepack(failureOf(decoder.errors));

    TrailerToKeep kept = trailerToKeep(file, strip);
    Result result;
    if (!kept.refusal.isEmpty()) {
        result.problem = Problem::MoreThanOnePicture;
        result.message = kept.refusal;
        return result;
    }
    if (!kept.trailer || kept.trailer->indexToEnd < 0)
        dropPictureIndex(info);
    info.segments = strippedSegments(std::move(info.segments), strip);
    result.width = static_cast<int>(decoder.cinfo.image_width);
    result.height = static_cast<int>(decoder.cinfo.image_height);
    // Both encodes start from the same coefficients. Only a strictly smaller result replaces the
    // first, so a tie keeps the sequential file.
    for (const bool progressive : { false, true }) {
        std::optional<QByteArray> bytes = packed(decoder.cinfo, arrays, info, progressive);
        if (bytes && (result.bytes.isEmpty() || bytes->size() < result.bytes.size()))
            result.bytes = std::move(*bytes);
    }
    // Empty only when both encodes failed.
    if (result.bytes.isEmpty()) {
        result.problem = Problem::NotEncodable;
        result.message = QStringLiteral("the coefficients could not be written again");
        return result;
    }
    // The values are the source's: so is the quality a mark gave them. The mark goes in before
    // the trailer, whose pointers are set for the header it ends in.
    if (info.madeAtQuality)
        result.bytes = withOwnMark(std::move(result.bytes), *info.madeAtQuality);
    if (kept.trailer && !attachTrailer(result.bytes, *kept.trailer)) {
        // Cleared so a result without its trailer is never returned.
        result.bytes.clear();
        result.problem = Problem::MoreThanOnePicture;
        result.message = trailerRefusal(", and its metadata could not be kept");
        return result;
    }
    result.status = Status::Ok;
    return result;
}

} // namespace jpeg
