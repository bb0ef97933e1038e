/*
 * Gathers from a libjpeg decoder's header what a re-encode carries over, and writes it back into a
 * compressor. Before the header is read, saveMetadataSegments asks libjpeg to keep the APP1, APP2,
 * APP13 and COM segments and the own-mark segment. After the header is read, metadataOf copies the
 * colour space, the JFIF density, the quantisation steps, the marked quality and the segments
 * isKept accepts, in the order libjpeg listed them. readJpegMetadata runs both steps over a
 * buffer. applyJpegHeader and writeJpegSegments put the kept facts into a compressor.
 */
#include "jpeg/metadata.h"

#include "jpeg/ownmark.h"

#include <algorithm>

namespace jpeg {

namespace {
    // APP1, APP13 and COM are kept whatever they hold. APP2 is kept only as an ICC chunk, or as an
    // MPF index when keepPictureIndex asks for it. Any other marker is refused.
    bool isKept(int marker, const QByteArray& data, bool keepPictureIndex)
    {
        switch (marker) {
        case JPEG_APP0 + 1:
        case JPEG_APP0 + 13:
        case JPEG_COM:
            return true;
        case JPEG_APP0 + 2:
            // Both views include the trailing NUL, so a longer name that merely starts with
            // "ICC_PROFILE" or "MPF" does not match.
            return data.startsWith(QByteArrayView("ICC_PROFILE\0", 12))
                || (keepPictureIndex && data.startsWith(QByteArrayView("MPF\0", 4)));
        default:
            return false;
        }
    }
}

bool saveMetadataSegments(JpegDecompressor& decoder)
{
    return decoder.run([](jpeg_decompress_struct& c) {
        // 0xFFFF is the largest limit the 16-bit length field allows, so no segment of these kinds
        // is cut when it is saved.
        for (int marker : { JPEG_APP0 + 1, JPEG_APP0 + 2, JPEG_APP0 + 13, JPEG_COM })
            jpeg_save_markers(&c, marker, 0xFFFF);
        // The own mark is saved only up to ownMarkBytes. isKept never accepts it, so it is read
        // for madeAtQuality and never copied into segments.
        jpeg_save_markers(&c, ownMarkSegment, ownMarkBytes);
    });
}

std::optional<JpegSourceInfo> readJpegMetadata(const QByteArray& jpeg, bool keepPictureIndex)
{
    JpegDecompressor decoder;
    if (!decoder.valid())
        return std::nullopt;
    // A warning in the headers is caught when the pixels are decoded; here it does not matter.
    decoder.errors.warningsAreErrors = false;
    // jpeg_mem_src reads straight from jpeg's bytes. metadataOf copies everything it keeps while
    // the decoder is still alive.
    const auto* data = reinterpret_cast<const unsigned char*>(jpeg.constData());
    const auto size = static_cast<unsigned long>(jpeg.size());
    if (!saveMetadataSegments(decoder) || !decoder.run([data, size](jpeg_decompress_struct& c) {
            jpeg_mem_src(&c, data, size);
            // With TRUE, a stream that holds only tables and no picture makes libjpeg fail, so run
            // returns false and the result is nothing.
            jpeg_read_header(&c, TRUE);
        }))
        return std::nullopt;
    return metadataOf(decoder.cinfo, keepPictureIndex);
}

JpegSourceInfo metadataOf(const jpeg_decompress_struct& cinfo, bool keepPictureIndex)
{
    JpegSourceInfo info;
    info.colorSpace = cinfo.jpeg_color_space;
    info.jfif = cinfo.saw_JFIF_marker;
    info.densityUnit = cinfo.density_unit;
    info.xDensity = cinfo.X_density;
    info.yDensity = cinfo.Y_density;
    // Copies the table a component uses. Gives nothing when the header names a table slot that was
    // never defined.
    auto stepsOf = [&cinfo](int component) -> std::optional<std::array<unsigned, 64>> {
        const JQUANT_TBL* table = cinfo.quant_tbl_ptrs[cinfo.comp_info[component].quant_tbl_no];
        if (!table)
            return std::nullopt;
        std::array<unsigned, 64> steps;
        std::copy_n(table->quantval, 64, steps.begin());
        return steps;
    };
    const bool ycc = cinfo.jpeg_color_space == JCS_YCbCr && cinfo.num_components == 3;
    if (cinfo.jpeg_color_space == JCS_GRAYSCALE || ycc)
        info.lumaSteps = stepsOf(0);
    const auto* comp = cinfo.comp_info;
    // Chroma steps are taken only for 4:2:0: luma sampled 2×2, both chroma planes 1×1, and Cb and
    // Cr sharing one table. A 4:2:2 file (luma 2×1) gets only luma steps.
    if (ycc && comp[0].h_samp_factor == 2 && comp[0].v_samp_factor == 2
        && comp[1].h_samp_factor == 1 && comp[1].v_samp_factor == 1 && comp[2].h_samp_factor == 1
        && comp[2].v_samp_factor == 1 && comp[1].quant_tbl_no == comp[2].quant_tbl_no)
        info.chromaSteps = stepsOf(1);
    info.madeAtQuality = markedQuality(cinfo);
    for (auto* marker = cinfo.marker_list; marker; marker = marker->next) {
        // A segment cut short by the end of the file is not kept half.
        if (marker->data_length != marker->original_length)
            continue;
        QByteArray bytes(reinterpret_cast<const char*>(marker->data),
            static_cast<qsizetype>(marker->data_length));
        if (isKept(marker->marker, bytes, keepPictureIndex))
            info.segments.append({ marker->marker, std::move(bytes) });
    }
    return info;
}

// Runs the same filter with keepPictureIndex false. Only the MPF segments fail it, because
// metadataOf has already dropped everything else isKept refuses.
void dropPictureIndex(JpegSourceInfo& info)
{
    info.segments.removeIf(
        [](const JpegSegment& segment) { return !isKept(segment.marker, segment.data, false); });
}

// write_JFIF_header is always set, so a source without JFIF turns it off. The density fields are
// set only when a JFIF header will carry them.
void applyJpegHeader(jpeg_compress_struct& cinfo, const JpegSourceInfo& source)
{
    // A file without JFIF (most camera files carry EXIF instead) does not gain one.
    cinfo.write_JFIF_header = source.jfif ? TRUE : FALSE;
    if (source.jfif) {
        cinfo.density_unit = static_cast<UINT8>(source.densityUnit);
        cinfo.X_density = static_cast<UINT16>(source.xDensity);
        cinfo.Y_density = static_cast<UINT16>(source.yDensity);
    }
}

// Segments are written in list order, that is the source's file order. Each was saved with a limit
// of at most 0xFFFF, so its size fits the unsigned length.
void writeJpegSegments(jpeg_compress_struct& cinfo, const JpegSourceInfo& source)
{
    for (const JpegSegment& segment : source.segments)
        jpeg_write_marker(&cinfo, segment.marker,
            reinterpret_cast<const JOCTET*>(segment.data.constData()),
            static_cast<unsigned>(segment.data.size()));
}

} // namespace jpeg
