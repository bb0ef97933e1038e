/*
 * Turns JPEG, BMP, GIF, ICO and CUR bytes into 8-bit pixel buffers under the decode limits, and
 * estimates what a non-JPEG decode needs in memory. The format is chosen from the leading bytes.
 * JPEG data goes through libjpeg: headers first, then the limits, an optional DCT downscale and
 * scanlines read in chunks. The other formats go through Qt's image reader and are flattened to
 * RGB. Each entry point clears its optional reason string first, and on refusal returns nothing
 * with the reason set.
 */
#include "jpeg/decode.h"

#include "jpeg/libjpeghandles.h"
#include "jpeg/pixelclaims.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <array>

namespace jpeg {

// Expects a decompressor whose headers are already read. The pixel count is checked before any
// pixel buffer is allocated.
std::optional<DecodedPicture> decodeReadJpeg(
    JpegDecompressor& jpeg, const DecodeLimits& limits, QString* whyOut, PictureSize atLeast)
{
    // With a null whyOut every step still writes its reason, into a local that is dropped.
    QString unused;
    QString& why = whyOut ? *whyOut : unused;
    why.clear();
    auto& cinfo = jpeg.cinfo;
    why = limits.pixelsRefusal(cinfo.image_width, cinfo.image_height);
    if (!why.isEmpty())
        return std::nullopt;
    DecodedPicture picture;
    // YCbCr and RGB come out as 3-channel RGB, CMYK and YCCK as 4-channel CMYK, and grayscale as
    // one channel. Any other stored space is refused before decompression starts.
    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        cinfo.out_color_space = JCS_GRAYSCALE;
        picture.colorSpace = DecodedPicture::ColorSpace::Gray;
        break;
    case JCS_YCbCr:
    case JCS_RGB:
        cinfo.out_color_space = JCS_RGB;
        picture.colorSpace = DecodedPicture::ColorSpace::Rgb;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        cinfo.out_color_space = JCS_CMYK;
        picture.colorSpace = DecodedPicture::ColorSpace::Cmyk;
        break;
    default:
        why = QStringLiteral("a colour space the codec does not read");
        return std::nullopt;
    }
    // Tries 1/8, 1/4 and 1/2 in turn and keeps the first whose rounded-up size still covers
    // atLeast both ways. For 4000x3000 with atLeast 900x600, 1/8 gives 500x375, which is too
    // small, so 1/4 (1000x750) is chosen. If none fits, the scale is left as the header read set
    // it; a zero atLeast.width skips the loop.
    for (unsigned denominator = 8; denominator > 1 && atLeast.width > 0; denominator /= 2) {
        if ((cinfo.image_width + denominator - 1) / denominator >= unsigned(atLeast.width)
            && (cinfo.image_height + denominator - 1) / denominator >= unsigned(atLeast.height)) {
            cinfo.scale_num = 1;
            cinfo.scale_denom = denominator;
            break;
        }
    }
    // A progressive file is read whole here, so its scans are counted before any pixel buffer.
    if (!jpeg.run([](jpeg_decompress_struct& c) { jpeg_start_decompress(&c); })) {
        why = failureOf(jpeg.errors);
        return std::nullopt;
    }
    // The buffer's stride comes from picture.components(), so a library count that differs would
    // misplace every row.
    if (cinfo.output_components != picture.components()) {
        why = QStringLiteral("a colour space the codec does not read");
        return std::nullopt;
    }
    picture.width = static_cast<int>(cinfo.output_width);
    picture.height = static_cast<int>(cinfo.output_height);
    // Sized from the output dimensions, which already reflect the chosen scale.
    picture.pixels.resize(
        static_cast<size_t>(picture.width) * picture.height * picture.components());
    unsigned char* const pixels = picture.pixels.data();
    const size_t stride = static_cast<size_t>(picture.width) * picture.components();
    // Up to 16 row pointers per call into the one buffer. jpeg_read_scanlines may deliver fewer
    // rows, so each round restarts from output_scanline. Finishing inside the same run catches its
    // errors too.
    if (!jpeg.run([pixels, stride](jpeg_decompress_struct& c) {
            std::array<JSAMPROW, 16> rows;
            while (c.output_scanline < c.output_height) {
                const JDIMENSION first = c.output_scanline;
                const JDIMENSION count = std::min<JDIMENSION>(16, c.output_height - first);
                for (JDIMENSION i = 0; i < count; ++i)
                    rows[i] = pixels + (first + i) * stride;
                jpeg_read_scanlines(&c, rows.data(), count);
            }
            jpeg_finish_decompress(&c);
        })) {
        why = failureOf(jpeg.errors);
        return std::nullopt;
    }
    return picture;
}

namespace {
    std::optional<DecodedPicture> decodeJpeg(
        const QByteArray& bytes, const DecodeLimits& limits, QString& why, PictureSize atLeast = {})
    {
        // A decompressor of its own per call; the scan limit is set before the header is read, so
        // it covers the whole file.
        JpegDecompressor jpeg;
        if (!jpeg.valid())
            return std::nullopt;
        jpeg.limitScans(limits);
        if (!jpeg.readHeader(bytes)) {
            why = failureOf(jpeg.errors);
            return std::nullopt;
        }
        return decodeReadJpeg(jpeg, limits, &why, atLeast);
    }

    std::optional<DecodedPicture> decodeWithQt(
        const QByteArray& bytes, const char* format, const DecodeLimits& limits, QString& why)
    {
        // Both limits are checked against the size the header claims before a pixel is read.
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, format);
        // Without auto-detection the reader keeps to the format chosen from the leading bytes.
        reader.setAutoDetectImageFormat(false);
        const QSize size = reader.size();
        if (!size.isValid() || size.isEmpty()) {
            why = QStringLiteral("no picture size in its header");
            return std::nullopt;
        }
        why = limits.pixelsRefusal(size.width(), size.height());
        if (why.isEmpty())
            why = pixelClaimRefusal(bytes, format, size);
        if (!why.isEmpty())
            return std::nullopt;
        QImage image = reader.read();
        if (image.isNull()) {
            why = QStringLiteral("damaged or truncated (%1)").arg(reader.errorString());
            return std::nullopt;
        }
        // The size a reader reports before reading is not always the size it then decodes (a GIF
        // can report its first rows' extent), so the bound applies to what was read as well.
        why = limits.pixelsRefusal(image.width(), image.height());
        if (!why.isEmpty())
            return std::nullopt;
        // With alpha, the image is drawn over white into RGB888; without it, it is converted
        // directly.
        if (image.hasAlphaChannel()) {
            // Transparent parts of an icon come out white rather than whatever colour they hide.
            QImage flat(image.size(), QImage::Format_RGB888);
            flat.fill(Qt::white);
            QPainter painter(&flat);
            painter.drawImage(0, 0, image);
            painter.end();
            image = std::move(flat);
        } else {
            image.convertTo(QImage::Format_RGB888);
        }

        DecodedPicture picture;
        picture.width = image.width();
        picture.height = image.height();
        picture.colorSpace = DecodedPicture::ColorSpace::Rgb;
        const size_t stride = static_cast<size_t>(picture.width) * 3;
        picture.pixels.resize(stride * picture.height);
        // Copied row by row because a QImage scanline is padded to 4 bytes: a 5-pixel row holds 15
        // bytes of pixels in a 16-byte line.
        for (int y = 0; y < picture.height; ++y)
            std::copy_n(image.constScanLine(y), stride, picture.pixels.data() + y * stride);
        return picture;
    }

    // Null for anything else, JPEG included.
    const char* qtFormatOf(const QByteArray& bytes)
    {
        if (bytes.startsWith("BM"))
            return "bmp";
        if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
            return "gif";
        if (bytes.startsWith(QByteArray("\0\0\1\0", 4)))
            return "ico";
        if (bytes.startsWith(QByteArray("\0\0\2\0", 4)))
            return "cur";
        return nullptr;
    }
}

// The start-of-image marker followed by the 0xFF that opens the next marker.
bool isJpegData(const QByteArray& bytes)
{
    return bytes.startsWith("\xFF\xD8\xFF");
}

// Only the Qt-read formats get an estimate: JPEG, unknown data, a size past the limits or a
// refused claim all give 0. A 1000x1000 BMP gives 10,000,000 bytes.
qint64 memoryToDecode(const QByteArray& bytes, const DecodeLimits& limits)
{
    const char* format = qtFormatOf(bytes);
    if (!format)
        return 0;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    const QSize size = reader.size();
    const qint64 pixels = static_cast<qint64>(size.width()) * size.height();
    if (!size.isValid() || pixels > limits.maxPixels
        || !pixelClaimRefusal(bytes, format, size).isEmpty())
        return 0;
    // Qt's image at up to 4 bytes a pixel, its RGB copy and the pixels at 3 each; the encoder's
    // arrays then take less than those two.
    return 10 * pixels;
}

std::optional<DecodedPicture> decodePicture(
    const QByteArray& bytes, const DecodeLimits& limits, QString* why)
{
    QString unused;
    QString& reason = why ? *why : unused;
    reason.clear();
    if (isJpegData(bytes))
        return decodeJpeg(bytes, limits, reason);
    if (const char* format = qtFormatOf(bytes))
        return decodeWithQt(bytes, format, limits, reason);
    return std::nullopt;
}

// atLeast matters only for JPEG; the other formats decode at full size.
std::optional<DecodedPicture> decodePictureAtLeast(
    const QByteArray& bytes, PictureSize atLeast, const DecodeLimits& limits, QString* why)
{
    QString unused;
    QString& reason = why ? *why : unused;
    reason.clear();
    if (isJpegData(bytes))
        return decodeJpeg(bytes, limits, reason, atLeast);
    return decodePicture(bytes, limits, why);
}

} // namespace jpeg
