/*
 * Writes and recognises the codec's own APP9 mark. withOwnMark reads the JPEG's header through
 * libjpeg, hashes the frame with frameDigest, finds where the leading APPn and COM segments end,
 * and inserts there a segment built by markFor. markedQuality walks the saved markers of an
 * already read header, checks each candidate's length, identifier and format byte, and compares
 * its stored digest with one worked out again from that same header. Because both sides hash the
 * same header fields, a mark holds only while the size, colour space, sampling and quantisation
 * steps stay as they were.
 */
#include "jpeg/ownmark.h"

#include <QCryptographicHash>
#include <algorithm>

namespace jpeg {

namespace {
    constexpr char identifier[] = "Velmora"; // with its NUL, the mark's first 8 bytes
    constexpr int identifierBytes = sizeof identifier;
    constexpr char format = 1;
    constexpr int digestBytes = 8;
    // 8 identifier bytes, the format byte, the quality byte and 8 digest bytes make the 18.
    static_assert(identifierBytes + 2 + digestBytes == ownMarkBytes);

    // What fixes the picture's values, hashed: nothing when a component has no table.
    std::optional<QByteArray> frameDigest(const jpeg_decompress_struct& header)
    {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // Each value goes into the hash as two big-endian bytes, the width of JPEG's own header
        // fields.
        auto add = [&hash](unsigned value) {
            const char bytes[2] = { static_cast<char>(value >> 8), static_cast<char>(value) };
            hash.addData(QByteArrayView(bytes, 2));
        };
        add(header.image_width);
        add(header.image_height);
        add(static_cast<unsigned>(header.jpeg_color_space));
        add(static_cast<unsigned>(header.num_components));
        for (int i = 0; i < header.num_components; ++i) {
            const jpeg_component_info& component = header.comp_info[i];
            const int slot = component.quant_tbl_no;
            // One unusable table slot leaves the whole frame without a digest, so withOwnMark
            // writes no mark and markedQuality accepts none.
            if (slot < 0 || slot >= NUM_QUANT_TBLS || !header.quant_tbl_ptrs[slot])
                return std::nullopt;
            add(static_cast<unsigned>(component.h_samp_factor));
            add(static_cast<unsigned>(component.v_samp_factor));
            for (const UINT16 step : header.quant_tbl_ptrs[slot]->quantval)
                add(step);
        }
        return hash.result().left(digestBytes);
    }

    QByteArray markFor(const QByteArray& digest, int quality)
    {
        QByteArray mark(identifier, identifierBytes);
        mark.append(format);
        mark.append(static_cast<char>(quality));
        mark.append(digest);
        return mark;
    }

    // Where the leading APPn and COM segments end; 0 when they do not end within the file.
    qsizetype afterLeadingSegments(const QByteArray& jpeg)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.constData());
        qsizetype at = 2; // after the SOI
        // The walk stops at the first non-marker byte or when fewer than 4 bytes (marker and
        // length) remain.
        while (at + 4 <= jpeg.size() && bytes[at] == 0xFF) {
            const int marker = bytes[at + 1];
            if (!((marker >= JPEG_APP0 && marker <= JPEG_APP0 + 15) || marker == JPEG_COM))
                return at;
            // The length counts itself but not the two marker bytes: after the SOI, an APP0 of
            // length 16 moves at from 2 to 20.
            at += 2 + (bytes[at + 2] << 8 | bytes[at + 3]);
        }
        return 0;
    }
}

std::optional<int> markedQuality(const jpeg_decompress_struct& header)
{
    for (const jpeg_marker_struct* marker = header.marker_list; marker; marker = marker->next) {
        const auto* data = reinterpret_cast<const char*>(marker->data);
        // Both lengths must be exactly 18, so a marker saved only in part is skipped.
        if (marker->marker != ownMarkSegment || marker->original_length != ownMarkBytes
            || marker->data_length != ownMarkBytes
            || QByteArrayView(data, identifierBytes) != QByteArrayView(identifier, identifierBytes)
            || data[identifierBytes] != format)
            continue;
        const int quality = static_cast<unsigned char>(data[identifierBytes + 1]);
        const std::optional<QByteArray> digest = frameDigest(header);
        // A bad quality or a digest that does not match rejects only this marker; later ones are
        // still tried.
        if (quality >= 1 && quality <= 100 && digest
            && QByteArrayView(data + identifierBytes + 2, digestBytes) == *digest)
            return quality;
    }
    return std::nullopt;
}

QByteArray withOwnMark(QByteArray jpeg, int quality)
{
    JpegDecompressor decoder;
    if (!decoder.valid())
        return jpeg;
    // Only the header is needed here, so libjpeg's warnings must not fail the read.
    decoder.errors.warningsAreErrors = false;
    const auto* data = reinterpret_cast<const unsigned char*>(jpeg.constData());
    const auto size = static_cast<unsigned long>(jpeg.size());
    if (!decoder.run([data, size](jpeg_decompress_struct& c) {
            jpeg_mem_src(&c, data, size);
            jpeg_read_header(&c, TRUE);
        }))
        return jpeg;
    const std::optional<QByteArray> digest = frameDigest(decoder.cinfo);
    const qsizetype at = afterLeadingSegments(jpeg);
    // at == 0 means the leading segments run past the file's end, leaving no place to insert the
    // mark.
    if (!digest || at == 0)
        return jpeg;
    const QByteArray mark = markFor(*digest, std::clamp(quality, 1, 100));
    // The mark is short: its length's high byte is 0.
    const char header[4]
        = { '\xFF', static_cast<char>(ownMarkSegment), 0, static_cast<char>(mark.size() + 2) };
    jpeg.insert(at, QByteArray(header, 4) + mark);
    return jpeg;
}

} // namespace jpeg
