/*
 * Tests how the codec fits a JPEG into a size or a byte budget. The tests cover four things: the
 * arithmetic of Fit::sizeFor, the quality search of highestQualityWithin against a fake encoder,
 * the resampler and shrink-on-load measured against ImageMagick, and reencode with a fit on
 * fixture files. The helpers in the anonymous namespace build a big-endian EXIF, turn a QImage or
 * JPEG into a DecodedPicture, pipe pictures through ImageMagick's convert as PPM, and score
 * closeness as PSNR. Tests that need convert skip when it is not found on the PATH. Every reencode
 * goes through reencodeAt, which only fills Options.
 */
#include "jpeg/codec.h"
#include "jpeg/decode.h"
#include "jpeg/exiftags.h"
#include "jpeg/fit.h"
#include "jpeg/metadata.h"
#include "jpeg/ownmark.h"
#include "jpeg/resize.h"
#include "support/jpegfixtures.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>
#include <cmath>

using namespace jpeg;
using fixtures::JpegOptions;
using Kind = fixtures::JpegOptions::Kind;

// Lets the data tables hold Kind values: QTest::addColumn<Kind> and QFETCH need it registered as a
// metatype.
Q_DECLARE_METATYPE(Kind)

namespace {
// A big-endian EXIF as cameras write it: IFD0 with the orientation and the pointer to the EXIF
// directory, which holds the pixel dimensions (SHORT or LONG).
QByteArray exifWithSize(int orientation, int width, int height, bool longValues = false)
{
    const auto u16 = [](int v) {
        QByteArray b(2, '\0');
        qToBigEndian<quint16>(quint16(v), b.data());
        return b;
    };
    const auto u32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToBigEndian<quint32>(v, b.data());
        return b;
    };
    // Builds the type, a count of 1 and the 4-byte value field. A SHORT (type 3) sits in the first
    // two bytes followed by two zero bytes, while a LONG fills all four; for example SHORT 6
    // becomes 00 03 00 00 00 01 00 06 00 00.
    const auto value = [&](int type, int v) {
        return u16(type) + u32(1) + (type == 3 ? u16(v) + u16(0) : u32(quint32(v)));
    };
    // The "MM" byte order, the TIFF magic 42 and IFD0 at offset 8.
    QByteArray tiff("MM\0*\0\0\0\x08", 8);
    // IFD0 has two entries: orientation (0x0112) and the EXIF IFD pointer (0x8769). The pointer is
    // 8 header bytes + 2 count bytes + 24 for two 12-byte entries + 4 for the next-IFD offset =
    // 38, so the EXIF IFD starts right after IFD0.
    tiff += u16(2) + u16(0x0112) + value(3, orientation) + u16(0x8769) + value(4, 8 + 2 + 24 + 4);
    // A zero next-IFD offset: there is no IFD1.
    tiff += u32(0);
    const int type = longValues ? 4 : 3;
    // The EXIF IFD holds PixelXDimension (0xA002) and PixelYDimension (0xA003), then a zero next
    // offset. Callers compare these bytes exactly, so the layout must stay byte for byte.
    tiff += u16(2) + u16(0xA002) + value(type, width) + u16(0xA003) + value(type, height) + u32(0);
    // The "Exif\0\0" prefix an APP1 payload starts with.
    return QByteArray("Exif\0\0", 6) + tiff;
}

// Gives a default DecodedPicture when decoding fails, so callers never dereference an empty
// optional.
DecodedPicture decoded(const QByteArray& jpeg)
{
    const std::optional<DecodedPicture> picture = decodePicture(jpeg);
    return picture ? *picture : DecodedPicture();
}

DecodedPicture pictureOf(const QImage& image)
{
    // RGB888 makes each pixel three bytes. Scanlines can be padded, so each row copies exactly 3 *
    // width bytes rather than the whole line.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    DecodedPicture picture;
    picture.width = rgb.width();
    picture.height = rgb.height();
    for (int y = 0; y < rgb.height(); ++y)
        picture.pixels.insert(
            picture.pixels.end(), rgb.constScanLine(y), rgb.constScanLine(y) + 3 * rgb.width());
    return picture;
}

// ImageMagick's resize of the picture to exactly width x height: Lanczos in linear light. Gray
// pictures go as RGB and come back as their first channel. Empty when there is no ImageMagick.
DecodedPicture imageMagickResize(
    const DecodedPicture& picture, int width, int height, bool linearLight = true)
{
    // An empty path means convert is not on the PATH; the empty result makes the callers skip.
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (convert.isEmpty())
        return {};
    const int n = picture.components();
    QByteArray ppm
        = QStringLiteral("P6\n%1 %2\n255\n").arg(picture.width).arg(picture.height).toLatin1();
    for (size_t i = 0; i < picture.pixels.size(); i += n)
        for (int c = 0; c < 3; ++c)
            ppm += char(picture.pixels[i + (n == 3 ? c : 0)]);
    QProcess process;
    // The trailing "!" in the geometry makes ImageMagick resize to exactly width x height,
    // ignoring the aspect ratio.
    const QString size = QStringLiteral("%1x%2!").arg(width).arg(height);
    process.start(convert,
        linearLight ? QStringList { "ppm:-", "-colorspace", "RGB", "-filter", "Lanczos", "-resize",
            size, "-colorspace", "sRGB", "ppm:-" }
                    : QStringList { "ppm:-", "-filter", "Lanczos", "-resize", size, "ppm:-" });
    process.write(ppm);
    // Closing the write channel gives convert its end of input. Without it, convert would wait for
    // more and the call would run into the 60-second timeout.
    process.closeWriteChannel();
    // A timeout or a nonzero exit code gives an empty result, which callers read as "no
    // ImageMagick".
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    const QByteArray out = process.readAllStandardOutput();
    // Splits the start of the output into "P6", width, height and the maximum; only the size
    // fields are checked.
    const QList<QByteArray> header = out.left(32).simplified().split(' ');
    // The pixel data is found from the end, as total size minus width * height * 3, so the header
    // length never needs parsing. For 97 x 73 that is the last 21243 bytes; a negative offset
    // means the output is short.
    const qsizetype data = out.size() - qsizetype(width) * height * 3;
    if (header.size() < 4 || header[1].toInt() != width || header[2].toInt() != height || data < 0)
        return {};
    DecodedPicture result;
    result.width = width;
    result.height = height;
    result.colorSpace = picture.colorSpace;
    // Keeps the first n channels of each RGB triplet, so a gray picture gets back its first
    // channel.
    for (qsizetype i = data; i < out.size(); i += 3)
        for (int c = 0; c < n; ++c)
            result.pixels.push_back(std::uint8_t(out[i + c]));
    return result;
}

// PSNR in dB over every sample. It is 0 when the sizes differ or are empty, so any "greater than"
// check fails, and 99 for identical pictures. A mean squared error of 1 gives 10 * log10(65025),
// about 48.1 dB.
double psnr(const DecodedPicture& a, const DecodedPicture& b)
{
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty())
        return 0;
    double error = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const double d = double(a.pixels[i]) - b.pixels[i];
        error += d * d;
    }
    error /= double(a.pixels.size());
    return error == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / error);
}

// The codec's result at the quality, within the fit.
Result reencodeAt(
    const QByteArray& file, int quality, const Fit& fit = {}, Strip strip = Strip::Nothing)
{
    // Without a fit argument the Fit is default-constructed and Strip is Nothing, so the same call
    // also gives the plain reencode used as a baseline.
    Options options;
    options.quality = quality;
    options.fit = fit;
    options.strip = strip;
    return reencode(file, options);
}

QByteArray exifOf(const QByteArray& jpeg)
{
    // Returns the first APP1 segment whose payload starts with "Exif", or an empty array when
    // there is none or the metadata cannot be read.
    const std::optional<JpegSourceInfo> info = readJpegMetadata(jpeg);
    if (info)
        for (const JpegSegment& segment : info->segments)
            if (segment.marker == JPEG_APP0 + 1 && segment.data.startsWith("Exif"))
                return segment.data;
    return {};
}
}

// QTest runs each private slot as a test; a slot with a _data twin runs once per row added there.
class TestFit : public QObject {
    Q_OBJECT
private slots:
    void sizes_data();
    void sizes();
    void bisection_data();
    void bisection();
    void resizeMatchesImageMagick_data();
    void resizeMatchesImageMagick();
    void shrinkOnLoadMatchesImageMagick_data();
    void shrinkOnLoadMatchesImageMagick();
    void orientation_data();
    void orientation();
    void withinTheSizeKeepsCoefficients();
    void byteBudget();
    void byteBudgetWithResize();
    void stripAllKeepsOrientation_data();
    void stripAllKeepsOrientation();
    void printColourSpaces_data();
    void printColourSpaces();
    void refusedAsWithoutAFit_data();
    void refusedAsWithoutAFit();
};

void TestFit::sizes_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("longEdge");
    QTest::addColumn<int>("maxWidth");
    QTest::addColumn<int>("maxHeight");
    QTest::addColumn<int>("fittedWidth");
    QTest::addColumn<int>("fittedHeight");
    // Each row gives the stored size and EXIF orientation, the limits (0 where a limit is not set
    // in that row) and the expected stored size.
    QTest::newRow("long edge, landscape") << 4000 << 3000 << 1 << 2048 << 0 << 0 << 2048 << 1536;
    QTest::newRow("long edge, portrait") << 3000 << 4000 << 1 << 2048 << 0 << 0 << 1536 << 2048;
    // Orientation 6 swaps the displayed axes, but the long edge is the same either way, so the
    // result matches the landscape row.
    QTest::newRow("long edge on its side") << 4000 << 3000 << 6 << 2048 << 0 << 0 << 2048 << 1536;
    QTest::newRow("never enlarged") << 800 << 600 << 1 << 2048 << 0 << 0 << 800 << 600;
    QTest::newRow("exactly the limit") << 2048 << 1000 << 1 << 2048 << 0 << 0 << 2048 << 1000;
    // The width binds: 1000 / 4000 = 0.25, so the height becomes 750.
    QTest::newRow("box, width binds") << 4000 << 3000 << 1 << 0 << 1000 << 1000 << 1000 << 750;
    // The height binds: 500 / 1000 = 0.5, so the width becomes 2000 and fits in 4000.
    QTest::newRow("box, height binds") << 4000 << 1000 << 1 << 0 << 4000 << 500 << 2000 << 500;
    QTest::newRow("box, only a width") << 4000 << 3000 << 1 << 0 << 1000 << 0 << 1000 << 750;
    // Displayed as 3000 x 4000 in a 1000 x 2000 box: 1000 x 1333, stored turned.
    QTest::newRow("box, on its side") << 4000 << 3000 << 6 << 0 << 1000 << 2000 << 1333 << 1000;
    // Orientation 3 does not swap axes, so the stored 4000 wide must fit the width of 1000.
    QTest::newRow("box, upside down") << 4000 << 3000 << 3 << 0 << 1000 << 2000 << 1000 << 750;
    // The box alone would give 1000 x 750; the long edge of 900 is tighter, so 900 x 675.
    QTest::newRow("box and long edge") << 4000 << 3000 << 1 << 900 << 1000 << 1000 << 900 << 675;
    // 10000 x 2 scaled to 100 wide gives a height of 0.02, which still comes out as one pixel, not
    // zero.
    QTest::newRow("a line stays a pixel") << 10000 << 2 << 1 << 100 << 0 << 0 << 100 << 1;
}

void TestFit::sizes()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, orientation);
    QFETCH(int, longEdge);
    QFETCH(int, maxWidth);
    QFETCH(int, maxHeight);
    QFETCH(int, fittedWidth);
    QFETCH(int, fittedHeight);
    // The Fit fields in order: long edge, maximum width, maximum height and byte budget (0 here).
    const Fit fit { longEdge, maxWidth, maxHeight, 0 };
    // Takes the stored size and the EXIF orientation and returns the size in stored orientation.
    const PictureSize size = fit.sizeFor(width, height, orientation);
    QCOMPARE(size.width, fittedWidth);
    QCOMPARE(size.height, fittedHeight);
}

void TestFit::bisection_data()
{
    QTest::addColumn<int>("quality");
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<int>("found"); // 0: nothing fits
    // The fake encoder yields 100 * q bytes. A budget of 4250 is therefore first met at q = 42,
    // 4200 fits 42 exactly, 150 leaves only quality 1, and 99 fits nothing.
    QTest::newRow("the quality asked fits") << 75 << qint64(10000) << 75;
    QTest::newRow("lower") << 75 << qint64(4250) << 42;
    QTest::newRow("exactly a size") << 75 << qint64(4200) << 42;
    QTest::newRow("only quality 1") << 75 << qint64(150) << 1;
    QTest::newRow("nothing") << 75 << qint64(99) << 0;
    QTest::newRow("quality 1 asked") << 1 << qint64(99) << 0;
}

void TestFit::bisection()
{
    QFETCH(int, quality);
    QFETCH(qint64, budget);
    QFETCH(int, found);
    QList<int> tried;
    // Records every quality asked for, so the number of encodes and any repeats can be checked
    // below.
    const auto encodeAt = [&tried](int q) {
        tried.append(q);
        return QByteArray(100 * q, 'x');
    };
    // Receives the size the smallest encode came to when nothing fits.
    qint64 smallest = 0;
    const std::optional<WithinBudget> within
        = highestQualityWithin(quality, budget, encodeAt, &smallest);
    QCOMPARE(within.has_value(), found > 0);
    if (within) {
        QCOMPARE(within->quality, found);
        QCOMPARE(within->bytes.size(), 100 * found);
    } else {
        QCOMPARE(smallest, qint64(100)); // what quality 1 came to
    }
    // The quality asked first, then a bisection: a few encodes, never the same twice.
    QCOMPARE(tried.first(), quality);
    // The bound is the first try, plus ceil(log2(quality)) bisection steps, plus one. For 75 that
    // is 1 + 7 + 1 = 9 encodes.
    QVERIFY2(tried.size() <= 1 + int(std::ceil(std::log2(quality))) + 1,
        qPrintable(QString::number(tried.size())));
    // A set of the same size as the list means no quality was encoded twice.
    QCOMPARE(QSet<int>(tried.begin(), tried.end()).size(), tried.size());
}

void TestFit::resizeMatchesImageMagick_data()
{
    QTest::addColumn<bool>("gray");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // The source is 320 x 240, so 97 x 73 shrinks by about 3.3 and 230 x 172 by about 1.4. The
    // last row shrinks the width only and keeps all 240 rows.
    QTest::newRow("colour, by 3.3") << false << 97 << 73;
    QTest::newRow("colour, by 1.4") << false << 230 << 172;
    QTest::newRow("gray, by 2") << true << 160 << 120;
    QTest::newRow("colour, across only") << false << 100 << 240;
}

void TestFit::resizeMatchesImageMagick()
{
    QFETCH(bool, gray);
    QFETCH(int, width);
    QFETCH(int, height);
    DecodedPicture source = pictureOf(fixtures::photoLike(320, 240));
    // A gray source keeps only the green sample of each pixel as a single plane marked Gray.
    if (gray) {
        DecodedPicture plane;
        plane.width = source.width;
        plane.height = source.height;
        plane.colorSpace = DecodedPicture::ColorSpace::Gray;
        for (size_t i = 0; i < source.pixels.size(); i += 3)
            plane.pixels.push_back(source.pixels[i + 1]);
        source = plane;
    }
    const DecodedPicture reference = imageMagickResize(source, width, height);
    if (reference.isEmpty())
        QSKIP("ImageMagick's convert is not installed");
    const DecodedPicture ours = resized(source, width, height);
    QCOMPARE(ours.width, width);
    QCOMPARE(ours.height, height);
    QCOMPARE(ours.colorSpace, source.colorSpace);
    // The same filter in the same light: at most rounding apart.
    const double same = psnr(ours, reference);
    qInfo("against ImageMagick in linear light: %.1f dB", same);
    // Above 55 dB the two differ by little more than rounding.
    QVERIFY2(same > 55, qPrintable(QString::number(same)));
    // Filtered in gamma-encoded light the stripes and grain come out visibly apart: the
    // comparison tells the two.
    const DecodedPicture gammaLight = imageMagickResize(source, width, height, false);
    qInfo("against ImageMagick in sRGB light: %.1f dB", psnr(ours, gammaLight));
    QVERIFY2(
        psnr(ours, gammaLight) < same - 6, qPrintable(QString::number(psnr(ours, gammaLight))));
}

void TestFit::shrinkOnLoadMatchesImageMagick_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("lumaH");
    QTest::addColumn<int>("lumaV");
    QTest::addColumn<int>("longEdge");
    // Each row name gives the shrink-on-load step the row aims at. 640 / 4 = 160 still covers 150,
    // and 640 / 8 = 80 covers 70, so those rows also need filtering after the DCT scaling.
    QTest::newRow("4:2:0, DCT 1/4, then filtered") << Kind::Rgb << 2 << 2 << 150;
    QTest::newRow("4:2:0, DCT 1/2 exactly") << Kind::Rgb << 2 << 2 << 320;
    QTest::newRow("4:4:4, DCT 1/2, then filtered") << Kind::Rgb << 1 << 1 << 250;
    QTest::newRow("4:4:4, no DCT scaling") << Kind::Rgb << 1 << 1 << 500;
    QTest::newRow("gray, DCT 1/8, then filtered") << Kind::Gray << 1 << 1 << 70;
}

void TestFit::shrinkOnLoadMatchesImageMagick()
{
    QFETCH(Kind, kind);
    QFETCH(int, lumaH);
    QFETCH(int, lumaV);
    QFETCH(int, longEdge);
    JpegOptions options;
    options.kind = kind;
    options.width = 640;
    options.height = 480;
    options.quality = 95;
    options.lumaH = lumaH;
    options.lumaV = lumaV;
    const QByteArray file = fixtures::makeJpeg(options);
    const Result result = reencodeAt(file, 95, Fit { longEdge, 0, 0, 0 });
    QCOMPARE(result.status, Status::Ok);
    // The height follows the aspect ratio and rounds half away from zero: a long edge of 150 gives
    // 480 * 150 / 640 = 112.5, which becomes 113.
    const int expectedHeight = int(std::lround(480.0 * longEdge / 640));
    QCOMPARE(result.width, longEdge);
    QCOMPARE(result.height, expectedHeight);
    const DecodedPicture ours = decoded(result.bytes);
    QCOMPARE(ours.width, longEdge);
    QCOMPARE(ours.height, expectedHeight);
    QCOMPARE(ours.colorSpace,
        kind == Kind::Gray ? DecodedPicture::ColorSpace::Gray : DecodedPicture::ColorSpace::Rgb);
    // Against ImageMagick's Lanczos from the whole decoded source: what the DCT scaling and the
    // encode lose stays far below what a blurred or shifted picture would.
    const DecodedPicture reference = imageMagickResize(decoded(file), longEdge, expectedHeight);
    if (reference.isEmpty())
        QSKIP("ImageMagick's convert is not installed");
    const double close = psnr(ours, reference);
    qInfo("against ImageMagick from the whole picture: %.1f dB", close);
    QVERIFY2(close > 30, qPrintable(QString::number(close)));
    // A picture one pixel off, or a box filter's blur, falls below that on this picture.
    DecodedPicture shifted = reference;
    // One row of samples; the width of the result equals longEdge.
    const size_t row = size_t(longEdge) * reference.components();
    // Copies from the second row on to the start, so the picture moves up by one row and the last
    // row stays duplicated. Ours must beat this shifted copy by at least 3 dB.
    std::copy(reference.pixels.begin() + row, reference.pixels.end(), shifted.pixels.begin());
    QVERIFY2(psnr(shifted, reference) < close - 3,
        qPrintable(QString::number(psnr(shifted, reference))));
}

void TestFit::orientation_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("longValues");
    // Even orientations write the dimensions as LONG and odd ones as SHORT, so both value types go
    // through the rewrite.
    for (int o = 1; o <= 8; ++o)
        QTest::addRow("orientation %d", o) << o << (o % 2 == 0);
}

void TestFit::orientation()
{
    QFETCH(int, orientation);
    QFETCH(bool, longValues);
    // Stored 320 x 160; within 100 x 100 as displayed.
    JpegOptions options;
    options.width = 320;
    options.height = 160;
    // The EXIF with the stored size comes first, then an XMP packet and the ICC segments, all of
    // which must come out unchanged.
    options.markers = { { JPEG_APP0 + 1, exifWithSize(orientation, 320, 160, longValues) },
        { JPEG_APP0 + 1, fixtures::xmpPacket() } };
    for (const QByteArray& icc : fixtures::iccSegments(2, 500))
        options.markers.append({ JPEG_APP0 + 2, icc });
    const QByteArray file = fixtures::makeJpeg(options);
    // Quality 80 within a box of 100 x 60 as displayed.
    const Result result = reencodeAt(file, 80, Fit { 0, 100, 60, 0 });
    QCOMPARE(result.status, Status::Ok);
    // As displayed: 320 x 160 fits 100 x 60 at 100 x 50; on its side, 160 x 320 at 30 x 60.
    const bool onSide = orientation >= 5;
    const int width = onSide ? 60 : 100, height = onSide ? 30 : 50;
    const fixtures::JpegInspection inspection = fixtures::inspectJpeg(result.bytes);
    QCOMPARE(inspection.width, width);
    QCOMPARE(inspection.height, height);
    // The pixels stay as stored, the orientation with them; the dimensions follow; the rest of
    // the metadata is there as it was.
    QCOMPARE(exifOf(result.bytes), exifWithSize(orientation, width, height, longValues));
    // The result carries the codec's mark after the metadata.
    QCOMPARE(inspection.markers.last().code, jpeg::ownMarkSegment);
    // Collects everything except the JFIF header and the codec's mark. Index 0 is the EXIF,
    // already checked above, so the byte comparison starts at 1.
    QList<QByteArray> kept;
    for (const fixtures::JpegMarker& marker : inspection.markers)
        if (marker.code != JPEG_APP0 && marker.code != jpeg::ownMarkSegment)
            kept.append(marker.data);
    QCOMPARE(kept.size(), options.markers.size());
    for (qsizetype i = 1; i < options.markers.size(); ++i)
        QCOMPARE(kept.at(i), options.markers.at(i).data);
}

void TestFit::withinTheSizeKeepsCoefficients()
{
    // The EXIF orientation 6 makes the displayed size 160 x 320. Each fit below already holds it,
    // so the result must equal the plain reencode byte for byte.
    JpegOptions options;
    options.width = 320;
    options.height = 160;
    options.markers = { { JPEG_APP0 + 1, exifWithSize(6, 320, 160) } };
    const QByteArray file = fixtures::makeJpeg(options);
    const Result plain = reencodeAt(file, 75);
    // 160 x 320 as displayed, within 200 x 400: as without a size.
    for (const Fit& fit : { Fit { 320, 0, 0, 0 }, Fit { 0, 200, 400, 0 }, Fit { 4000, 0, 0, 0 } }) {
        const Result result = reencodeAt(file, 75, fit);
        QCOMPARE(result.status, Status::Ok);
        QCOMPARE(result.bytes, plain.bytes);
        QCOMPARE(result.quality, 75);
    }
}

void TestFit::byteBudget()
{
    JpegOptions options;
    options.width = 480;
    options.height = 360;
    options.quality = 95;
    options.markers = { { JPEG_APP0 + 1, fixtures::exifWithOrientation(6) } };
    const QByteArray file = fixtures::makeJpeg(options);
    const Result at75 = reencodeAt(file, 75);
    // 60% of the size at quality 75, so a lower quality has to be found.
    const qint64 budget = at75.bytes.size() * 6 / 10;
    const Result result = reencodeAt(file, 75, Fit { 0, 0, 0, budget });
    QCOMPARE(result.status, Status::Ok);
    QVERIFY(result.bytes.size() <= budget);
    QVERIFY(result.quality >= 1 && result.quality < 75);
    // The highest quality that fits: one more does not.
    QCOMPARE(result.bytes, reencodeAt(file, result.quality).bytes);
    QVERIFY(reencodeAt(file, result.quality + 1).bytes.size() > budget);
    // The EXIF goes through the budget search unchanged.
    QCOMPARE(exifOf(result.bytes), fixtures::exifWithOrientation(6));

    // Room for the quality asked: its result.
    const Result roomy = reencodeAt(file, 75, Fit { 0, 0, 0, at75.bytes.size() });
    QCOMPARE(roomy.quality, 75);
    QCOMPARE(roomy.bytes, at75.bytes);

    // Not even quality 1 fits: a failure that says so, and no bytes.
    const Result none = reencodeAt(file, 75, Fit { 0, 0, 0, 500 });
    QCOMPARE(none.status, Status::Fatal);
    QCOMPARE(none.problem, Problem::DoesNotFit);
    QVERIFY(none.bytes.isEmpty());
    QVERIFY2(none.message.startsWith("does not fit in 500 bytes"), qPrintable(none.message));
}

void TestFit::byteBudgetWithResize()
{
    JpegOptions options;
    options.width = 640;
    options.height = 480;
    const QByteArray file = fixtures::makeJpeg(options);
    // What does not fit at full size fits when smaller.
    QCOMPARE(reencodeAt(file, 75, Fit { 0, 0, 0, 1500 }).problem, Problem::DoesNotFit);
    const Result result = reencodeAt(file, 75, Fit { 160, 0, 0, 1500 });
    QCOMPARE(result.status, Status::Ok);
    QVERIFY(result.bytes.size() <= 1500);
    QCOMPARE(fixtures::inspectJpeg(result.bytes).width, 160);
    QVERIFY(result.quality >= 1 && result.quality <= 75);
}

void TestFit::stripAllKeepsOrientation_data()
{
    QTest::addColumn<QByteArray>("exif");
    QTest::addColumn<int>("orientation"); // what the result shows; 1: no EXIF at all
    // The tag lists name IFD0 entries, including orientation (0x0112) and the GPS pointer
    // (0x8825). The first argument picks the byte order given in the row name.
    QTest::newRow("6, big-endian")
        << fixtures::exifWithGps(true, { 0x010F, 0x0112, 0x8825 }, 6) << 6;
    QTest::newRow("8, little-endian")
        << fixtures::exifWithGps(false, { 0x8825, 0x0112, 0x010F }, 8) << 8;
    QTest::newRow("3, alone") << fixtures::exifWithOrientation(3) << 3;
    QTest::newRow("1") << fixtures::exifWithGps(true, { 0x010F, 0x0112 }, 1) << 1;
    QTest::newRow("none") << fixtures::exifWithGps(true, { 0x010F, 0x8825 }) << 1;
    // Orientation 9 is outside 1 to 8 and is treated like orientation 1: no EXIF is kept.
    QTest::newRow("out of range") << fixtures::exifWithOrientation(9) << 1;
}

void TestFit::stripAllKeepsOrientation()
{
    QFETCH(QByteArray, exif);
    QFETCH(int, orientation);
    JpegOptions options;
    // EXIF, XMP and a COM comment all go in; with Strip::All only a minimal orientation EXIF may
    // come out.
    options.markers = { { JPEG_APP0 + 1, exif }, { JPEG_APP0 + 1, fixtures::xmpPacket() },
        { JPEG_COM, "a comment" } };
    const QByteArray file = fixtures::makeJpeg(options);
    const fixtures::JpegInspection inspection
        = fixtures::inspectJpeg(reencodeAt(file, 75, Fit {}, Strip::All).bytes);
    QVERIFY(inspection.decoded);
    QList<QByteArray> kept; // the metadata: neither the JFIF header nor the codec's mark
    for (const fixtures::JpegMarker& marker : inspection.markers)
        if (marker.code != JPEG_APP0 && marker.code != jpeg::ownMarkSegment)
            kept.append(marker.data);
    if (orientation == 1) {
        QVERIFY(kept.isEmpty());
        return;
    }
    // Nothing but the orientation, as a minimal EXIF.
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.first(), fixtures::exifWithOrientation(orientation));
    // exifOrientation reads the value back from a segment list holding just this APP1.
    QCOMPARE(exifOrientation({ { JPEG_APP0 + 1, kept.first() } }), orientation);
    const std::optional<fixtures::ExifIfd0> ifd0 = fixtures::readExifIfd0(kept.first());
    QVERIFY(ifd0);
    // IFD0 holds exactly one entry, the orientation.
    QCOMPARE(ifd0->entries.size(), 1);
}

void TestFit::printColourSpaces_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("colorSpace");
    // The libjpeg colour space constants are stored as int to compare with inspection.colorSpace.
    QTest::newRow("CMYK") << Kind::Cmyk << int(JCS_CMYK);
    QTest::newRow("YCCK") << Kind::Ycck << int(JCS_YCCK);
}

// CMYK and YCCK are filtered as stored and keep their colour space.
void TestFit::printColourSpaces()
{
    QFETCH(Kind, kind);
    QFETCH(int, colorSpace);
    JpegOptions options;
    options.kind = kind;
    options.width = 320;
    options.height = 240;
    const QByteArray file = fixtures::makeJpeg(options);
    // A long edge of 100 on 320 x 240 gives 100 x 75.
    const Result result = reencodeAt(file, 90, Fit { 100, 0, 0, 0 });
    QCOMPARE(result.status, Status::Ok);
    const fixtures::JpegInspection inspection = fixtures::inspectJpeg(result.bytes);
    QVERIFY(inspection.decoded);
    // The result decodes without a single libjpeg warning and keeps four components.
    QCOMPARE(inspection.warnings, 0);
    QCOMPARE(QSize(inspection.width, inspection.height), QSize(100, 75));
    QCOMPARE(inspection.colorSpace, colorSpace);
    QCOMPARE(inspection.components, 4);
}

void TestFit::refusedAsWithoutAFit_data()
{
    QTest::addColumn<QByteArray>("file");
    // Each row is refused without a fit: huge claimed dimensions, plain and progressive, a
    // progressive file with 2000 empty scans, and a file cut to half its bytes.
    QTest::newRow("claims 100000 x 100000") << fixtures::jpegClaiming(100000, 100000, false);
    QTest::newRow("claims it, progressive") << fixtures::jpegClaiming(100000, 100000, true);
    QTest::newRow("2000 empty scans") << fixtures::progressiveWithEmptyScans(2048, 2048, 2000);
    JpegOptions options;
    options.width = 640;
    options.height = 480;
    QByteArray truncated = fixtures::makeJpeg(options);
    truncated.chop(truncated.size() / 2);
    QTest::newRow("truncated") << truncated;
}

// A file to be made smaller is decoded through another path, under the same limits: what the
// codec refuses without a fit it refuses with one, before anything large is allocated.
void TestFit::refusedAsWithoutAFit()
{
    QFETCH(QByteArray, file);
    // First confirms the refusal without a fit, then asks for a long edge of 256 and a budget of
    // 10000.
    QCOMPARE(reencodeAt(file, 75).problem, Problem::NotAPicture);
    const Result result = reencodeAt(file, 75, Fit { 256, 0, 0, 10000 });
    QCOMPARE(result.status, Status::Fatal);
    QCOMPARE(result.problem, Problem::NotAPicture);
    QVERIFY(result.bytes.isEmpty());
}

// Generates main() for the test class. The moc include is needed because a Q_OBJECT class is
// declared in this .cpp file.
QTEST_MAIN(TestFit)
#include "tst_fit.moc"
