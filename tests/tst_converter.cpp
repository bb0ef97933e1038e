#include "jpeg/codec.h"
#include "jpeg/dct.h"
#include "jpeg/decode.h"
#include "jpeg/libjpeghandles.h"
#include "jpeg/lossless.h"
#include "jpeg/metadata.h"
#include "jpeg/optimizedencoder.h"
#include "jpeg/ownmark.h"
#include "jpeg/quantizer.h"
#include "jpeg/quanttables.h"
#include "jpeg/slider.h"
#include "support/fixtures.h"
#include "support/hostile.h"
#include "support/jpegfixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <random>
#include <sys/stat.h>

using namespace jpeg;

using fixtures::JpegMarker;
using fixtures::JpegOptions;
using Kind = fixtures::JpegOptions::Kind;

namespace {
QList<JpegMarker> cameraMarkers()
{
    QList<JpegMarker> markers { { JPEG_APP0 + 1, fixtures::exifWithOrientation(6) } };
    for (const QByteArray& segment : fixtures::iccSegments(2, 3000))
        markers.append({ JPEG_APP0 + 2, segment });
    markers.append({ JPEG_APP0 + 1, fixtures::xmpPacket() });
    markers.append({ JPEG_APP0 + 13, fixtures::iptcBlock() });
    markers.append({ JPEG_COM, "taken on the beach" });
    return markers;
}

QByteArray jpegWith(Kind kind, bool progressive, bool arithmetic, QList<JpegMarker> markers = {},
    int lumaH = 2, int lumaV = 2)
{
    JpegOptions options;
    options.lumaH = lumaH;
    options.lumaV = lumaV;
    options.kind = kind;
    options.progressive = progressive;
    options.arithmetic = arithmetic;
    options.width = 90;
    options.height = 70;
    options.markers = markers;
    return fixtures::makeJpeg(options);
}

// A photo-like picture saved at the quality, large enough for the encoder's sampling.
QByteArray photoSavedAt(int quality)
{
    JpegOptions options;
    options.width = 256;
    options.height = 192;
    options.quality = quality;
    return fixtures::makeJpeg(options);
}

// A JPEG's APPn and COM segments before its first table or frame, each with its marker and
// length, and what follows them.
struct Leading {
    QList<QByteArray> segments;
    QByteArray rest;

    explicit Leading(const QByteArray& jpeg)
    {
        qsizetype at = 2;
        while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF
            && ((uchar(jpeg[at + 1]) & 0xF0) == 0xE0 || uchar(jpeg[at + 1]) == JPEG_COM)) {
            const qsizetype length = 2 + (uchar(jpeg[at + 2]) << 8 | uchar(jpeg[at + 3]));
            segments << jpeg.mid(at, length);
            at += length;
        }
        rest = jpeg.mid(at);
    }
    static QByteArray segment(int marker, const QByteArray& data)
    {
        const int length = int(data.size()) + 2;
        const char header[4] = { '\xFF', char(marker), char(length >> 8), char(length) };
        return QByteArray(header, 4) + data;
    }
    static bool isMark(const QByteArray& segment)
    {
        return uchar(segment[1]) == ownMarkSegment
            && segment.mid(4, 8) == QByteArray("Velmora\0", 8);
    }
    QByteArray joined() const { return "\xFF\xD8" + segments.join() + rest; }
};

// The JPEG without the converter's mark.
QByteArray unmarked(const QByteArray& jpeg)
{
    Leading leading(jpeg);
    leading.segments.removeIf(&Leading::isMark);
    return leading.joined();
}

// The JPEG as a metadata editor leaves it: its EXIF replaced by a longer one at the front, an
// XMP packet added after every other segment.
QByteArray exifRewritten(const QByteArray& jpeg)
{
    Leading leading(jpeg);
    leading.segments.removeIf([](const QByteArray& s) { return s.mid(4, 6) == "Exif\0\0"; });
    leading.segments.prepend(Leading::segment(
        JPEG_APP0 + 1, fixtures::exifWithGps(false, { 0x010F, 0x0112, 0x8825, 0x9C9C }, 3)));
    leading.segments.append(Leading::segment(JPEG_APP0 + 1, fixtures::xmpPacket()));
    return leading.joined();
}

// Compressed size and luma SSIM against the source of a JPEG made from `source`.
struct Outcome {
    qsizetype bytes;
    double ssim;
};
Outcome outcomeOf(const QByteArray& jpeg, const QImage& source)
{
    const auto out = fixtures::inspectJpeg(jpeg);
    if (!out.decoded || out.warnings != 0)
        return { jpeg.size(), 0 };
    const QByteArray original = fixtures::lumaOf(
        QByteArray(reinterpret_cast<const char*>(source.constBits()), source.sizeInBytes()),
        source.width(), source.height());
    const QByteArray decoded = fixtures::lumaOf(out.pixels, out.width, out.height);
    return { jpeg.size(),
        fixtures::ssim(reinterpret_cast<const uchar*>(original.constData()),
            reinterpret_cast<const uchar*>(decoded.constData()), out.width, out.height) };
}
}

// What reducing a file with a mark gives.
enum class Answer {
    Kept, // the file itself
    LostLess, // closer to the file than its reduction without the mark
    AsWithout, // its reduction without the mark
};
Q_DECLARE_METATYPE(Answer)

class TestConverter : public QObject {
    Q_OBJECT
private:
private slots:
    void convertsAndKeepsMetadata_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<int>("colorSpace");
        QTest::addColumn<bool>("adobe");
        const QList<JpegMarker> camera = cameraMarkers();
        const QList<JpegMarker> comment { { JPEG_COM, "gray" } };
        QTest::newRow("baseline with camera metadata")
            << jpegWith(Kind::Rgb, false, false, camera) << int(JCS_YCbCr) << false;
        QTest::newRow("progressive with camera metadata")
            << jpegWith(Kind::Rgb, true, false, camera) << int(JCS_YCbCr) << false;
        QTest::newRow("arithmetic")
            << jpegWith(Kind::Rgb, false, true, camera) << int(JCS_YCbCr) << false;
        QTest::newRow("4:4:4 becomes 4:2:0")
            << jpegWith(Kind::Rgb, false, false, camera, 1, 1) << int(JCS_YCbCr) << false;
        QTest::newRow("4:2:2 becomes 4:2:0")
            << jpegWith(Kind::Rgb, true, false, camera, 2, 1) << int(JCS_YCbCr) << false;
        QTest::newRow("gray stays gray")
            << jpegWith(Kind::Gray, false, false, comment) << int(JCS_GRAYSCALE) << false;
        QTest::newRow("cmyk stays cmyk")
            << jpegWith(Kind::Cmyk, false, false, camera) << int(JCS_CMYK) << true;
        QTest::newRow("ycck stays ycck")
            << jpegWith(Kind::Ycck, true, false) << int(JCS_YCCK) << true;
        const QImage image = fixtures::photoLike(90, 70);
        QTest::newRow("bmp") << fixtures::makeImageFile(image, "bmp") << int(JCS_YCbCr) << false;
        QTest::newRow("gif") << fixtures::makeGif(90, 70) << int(JCS_YCbCr) << false;
    }
    void convertsAndKeepsMetadata()
    {
        QFETCH(QByteArray, source);
        QFETCH(int, colorSpace);
        QFETCH(bool, adobe);
        const Result result = reencode(source, { .quality = 75 });
        QCOMPARE(result.status, Status::Ok);
        QCOMPARE(QSize(result.width, result.height), QSize(90, 70));
        const QByteArray written = result.bytes;
        const auto out = fixtures::inspectJpeg(written);
        QVERIFY(out.decoded);
        QCOMPARE(out.warnings, 0);
        QCOMPARE(out.width, 90);
        QCOMPARE(out.height, 70);
        QVERIFY(!out.progressive);
        QVERIFY(!out.arithmetic);
        QCOMPARE(out.colorSpace, colorSpace);
        QCOMPARE(out.adobeMarker, adobe);

        // Every metadata segment of the source, byte for byte and in order; nothing else.
        const bool jpegSource = source.startsWith("\xFF\xD8");
        const auto in = jpegSource ? fixtures::inspectJpeg(source) : fixtures::JpegInspection {};
        auto metadata = [](const QList<JpegMarker>& markers) {
            QList<JpegMarker> kept;
            for (const auto& marker : markers)
                if (marker.code != JPEG_APP0 && marker.code != JPEG_APP0 + 14)
                    kept << marker;
            return kept;
        };
        const auto expected = metadata(in.markers);
        auto actual = metadata(out.markers);
        // Then the converter's mark.
        QVERIFY(!actual.isEmpty());
        QCOMPARE(actual.takeLast().code, ownMarkSegment);
        QCOMPARE(actual.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QCOMPARE(actual[i].code, expected[i].code);
            QCOMPARE(actual[i].data, expected[i].data);
        }

        // The pixels survive the colour conversions: compare with the source's own decode.
        const std::optional<DecodedPicture> original = decodePicture(source);
        QVERIFY(original);
        QCOMPARE(qsizetype(original->pixels.size()), out.pixels.size());
        long long difference = 0;
        for (qsizetype i = 0; i < out.pixels.size(); ++i)
            difference += std::abs(int(uchar(out.pixels[i])) - int(original->pixels[size_t(i)]));
        QVERIFY2(difference < 8LL * out.pixels.size(),
            qPrintable(
                QStringLiteral("mean difference %1").arg(double(difference) / out.pixels.size())));

        // Given what it would read itself, the converter writes the same file.
        auto coefficients = readJpegCoefficients(source);
        if (coefficients) {
            // The run's encode writes into the source's own arrays where it can; one into
            // arrays of its own gives the same file.
            const auto info = readJpegMetadata(source);
            QVERIFY(info);
            QCOMPARE(encodeOptimized(*coefficients, 75, &*info), unmarked(written));
        }
        QCOMPARE(reencode(source, { .quality = 75 }).bytes, written);
    }

    // A JPEG whose components average down to the layout the converter writes is re-encoded
    // from its coefficients; any other goes through its pixels, and damage is caught either way.
    void readsCoefficientsOnlyOfTheLayoutItKeeps_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<bool>("read");
        const QByteArray yuv420 = jpegWith(Kind::Rgb, false, false);
        QTest::newRow("4:2:0") << yuv420 << true;
        QTest::newRow("4:2:0 progressive") << jpegWith(Kind::Rgb, true, false) << true;
        QTest::newRow("4:2:0 arithmetic") << jpegWith(Kind::Rgb, false, true) << true;
        QTest::newRow("gray") << jpegWith(Kind::Gray, false, false) << true;
        QTest::newRow("cmyk") << jpegWith(Kind::Cmyk, false, false) << true;
        QTest::newRow("ycck") << jpegWith(Kind::Ycck, true, false) << true;
        QTest::newRow("4:4:4") << jpegWith(Kind::Rgb, false, false, {}, 1, 1) << true;
        QTest::newRow("4:2:2") << jpegWith(Kind::Rgb, false, false, {}, 2, 1) << true;
        QTest::newRow("4:4:0") << jpegWith(Kind::Rgb, false, false, {}, 1, 2) << true;
        // Chroma at a quarter of luma's width would have to be stretched, not averaged.
        QTest::newRow("4:1:1") << jpegWith(Kind::Rgb, false, false, {}, 4, 1) << false;
        QTest::newRow("4:2:0 cut short") << yuv420.left(yuv420.size() * 3 / 4) << false;
        JpegOptions manyScans;
        manyScans.progressive = manyScans.manyScans = true;
        QTest::newRow("more scans than the bound") << fixtures::makeJpeg(manyScans) << false;
        QTest::newRow("65500 x 65500 claimed")
            << fixtures::jpegClaiming(65500, 65500, false) << false;
    }
    void readsCoefficientsOnlyOfTheLayoutItKeeps()
    {
        QFETCH(QByteArray, source);
        QFETCH(bool, read);
        QCOMPARE(readJpegCoefficients(source).has_value(), read);
    }

    // Chroma stored finer than the converter keeps is averaged down on its coefficients: the
    // result must be what averaging the decoded samples and transforming them gives.
    void averagesFinerChromaAsItsSamples_data()
    {
        QTest::addColumn<int>("lumaH");
        QTest::addColumn<int>("lumaV");
        QTest::newRow("4:4:4") << 1 << 1;
        QTest::newRow("4:2:2") << 2 << 1;
        QTest::newRow("4:4:0") << 1 << 2;
    }
    void averagesFinerChromaAsItsSamples()
    {
        QFETCH(int, lumaH);
        QFETCH(int, lumaV);
        const QByteArray source = jpegWith(Kind::Rgb, false, false, {}, lumaH, lumaV);
        const auto coefficients = readJpegCoefficients(source);
        QVERIFY(coefficients);

        // The file's Y, Cb and Cr at full resolution, as libjpeg decodes them.
        jpeg_decompress_struct c {};
        jpeg_error_mgr errors {};
        c.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&c);
        jpeg_mem_src(&c, reinterpret_cast<const unsigned char*>(source.constData()),
            static_cast<unsigned long>(source.size()));
        jpeg_read_header(&c, TRUE);
        c.out_color_space = JCS_YCbCr;
        c.do_fancy_upsampling = FALSE; // a stored sample is repeated, not interpolated
        jpeg_start_decompress(&c);
        const int width = int(c.output_width), height = int(c.output_height);
        std::vector<unsigned char> ycc(size_t(width) * height * 3);
        while (c.output_scanline < c.output_height) {
            JSAMPROW row = &ycc[size_t(c.output_scanline) * width * 3];
            jpeg_read_scanlines(&c, &row, 1);
        }
        jpeg_finish_decompress(&c);
        jpeg_destroy_decompress(&c);

        int compared = 0;
        forEachBlock(*coefficients, 1,
            [&](int component, int blockRow, int blockColumn, const float* actual) {
                // Blocks of 16 x 16 samples wholly inside the picture.
                if (component == 0 || 16 * blockRow + 16 > height || 16 * blockColumn + 16 > width)
                    return;
                float averaged[64], expected[64];
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) {
                        float sum = 0;
                        for (int dy = 0; dy < 2; ++dy)
                            for (int dx = 0; dx < 2; ++dx) {
                                const int sy = 16 * blockRow + 2 * y + dy,
                                          sx = 16 * blockColumn + 2 * x + dx;
                                sum += ycc[(size_t(sy) * width + sx) * 3 + component];
                            }
                        averaged[8 * y + x] = sum / 4 - 128;
                    }
                forwardDct(averaged, expected);
                // The decoded samples are rounded to 8 bits, and libjpeg's inverse is not exact.
                for (int k = 0; k < 64; ++k)
                    QVERIFY2(std::abs(actual[k] - expected[k]) < 2.5f,
                        qPrintable(
                            QStringLiteral("component %1, block (%2, %3), coefficient %4: %5 "
                                           "against %6")
                                .arg(component)
                                .arg(blockRow)
                                .arg(blockColumn)
                                .arg(k)
                                .arg(actual[k])
                                .arg(expected[k])));
                ++compared;
            });
        QVERIFY(compared >= 2 * 12);
    }

    void convertsAnySize_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("1x1") << 1 << 1;
        QTest::newRow("one block") << 8 << 8;
        QTest::newRow("partial blocks") << 17 << 9;
        QTest::newRow("one row of pixels") << 300 << 2;
        QTest::newRow("one column of pixels") << 3 << 257;
    }
    void convertsAnySize()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        for (Kind kind : { Kind::Rgb, Kind::Gray, Kind::Ycck }) {
            JpegOptions options;
            options.kind = kind;
            options.width = width;
            options.height = height;
            const Result result = reencode(fixtures::makeJpeg(options), { .quality = 75 });
            QCOMPARE(result.status, Status::Ok);
            const auto out = fixtures::inspectJpeg(result.bytes);
            QVERIFY(out.decoded);
            QCOMPARE(out.warnings, 0);
            QCOMPARE(out.width, width);
            QCOMPARE(out.height, height);
        }
    }

    void exifOrientationIsKeptNotApplied()
    {
        // The pixels stay as stored: a rotated copy would turn the picture twice in a viewer.
        const Result result
            = reencode(jpegWith(Kind::Rgb, false, false, cameraMarkers()), { .quality = 90 });
        QCOMPARE(result.status, Status::Ok);
        const auto out = fixtures::inspectJpeg(result.bytes);
        QCOMPARE(out.width, 90);
        QCOMPARE(out.height, 70);
        const auto exif = std::find_if(out.markers.begin(), out.markers.end(),
            [](const JpegMarker& marker) { return marker.code == JPEG_APP0 + 1; });
        QVERIFY(exif != out.markers.end());
        QCOMPARE(exif->data, fixtures::exifWithOrientation(6));
    }

    void refusesWhatIsNotAPicture_data()
    {
        QTest::addColumn<QByteArray>("source");
        const QByteArray good = jpegWith(Kind::Rgb, false, false);
        QTest::newRow("text") << QByteArray("not a picture");
        QTest::newRow("png") << fixtures::makeImageFile(fixtures::photoLike(20, 20), "png");
        QTest::newRow("truncated") << good.left(good.size() / 2);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("claims 65500x65500") << fixtures::jpegClaiming(65500, 65500, true);
    }
    void refusesWhatIsNotAPicture()
    {
        QFETCH(QByteArray, source);
        const Result result = reencode(source, { .quality = 75 });
        QCOMPARE(result.status, Status::Fatal);
        QCOMPARE(result.problem, Problem::NotAPicture);
        QVERIFY(result.bytes.isEmpty());
        QVERIFY(!result.message.isEmpty());
    }

    // A worker's codec reads file after file. Whatever a file leaves in it (a refusal, damaged
    // data read half-way, the scans counted against the bounds, coefficient arrays, saved
    // segments) changes nothing in the next file's result: each is a fresh codec's. Every content
    // case is followed by a clean progressive file, whose scans count against the same bounds.
    void oneCodecReadsFileAfterFile_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<bool>("lossless");
        QTest::addColumn<int>("longEdge");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<bool>("strip");
        QTest::newRow("quality 75") << 75 << false << 0 << qint64(0) << false;
        QTest::newRow("lossless") << 0 << true << 0 << qint64(0) << false;
        QTest::newRow("long edge 20") << 75 << false << 20 << qint64(0) << false;
        QTest::newRow("byte budget") << 90 << false << 0 << qint64(1500) << false;
        QTest::newRow("strip all") << 60 << false << 0 << qint64(0) << true;
    }
    void oneCodecReadsFileAfterFile()
    {
        QFETCH(int, quality);
        QFETCH(bool, lossless);
        QFETCH(int, longEdge);
        QFETCH(qint64, maxBytes);
        QFETCH(bool, strip);
        Options options { .quality = quality, .lossless = lossless };
        options.fit.longEdge = longEdge;
        options.fit.maxBytes = maxBytes;
        options.strip = strip ? Strip::All : Strip::Nothing;
        const QByteArray progressive = jpegWith(Kind::Rgb, true, false, cameraMarkers());
        Codec codec;
        for (const hostile::Case& content : hostile::contentCases(false)) {
            for (const QByteArray& file : { content.bytes, progressive }) {
                const bool opened = codec.open(file, options);
                Codec fresh;
                QCOMPARE(fresh.open(file, options), opened);
                QCOMPARE(codec.memoryNeeded(), fresh.memoryNeeded());
                const Result again = codec.reencode();
                const Result first = fresh.reencode();
                const QByteArray where = content.row.toUtf8();
                QVERIFY2(again.status == first.status, where);
                QVERIFY2(again.problem == first.problem, where);
                QVERIFY2(again.message == first.message, where + ": " + again.message.toUtf8());
                QVERIFY2(again.bytes == first.bytes, where);
                QVERIFY2(again.width == first.width && again.height == first.height, where);
                QVERIFY2(again.quality == first.quality && again.resized == first.resized, where);
            }
        }
        // After them all the clean file is still reduced; a file past the bound on pixels is
        // refused at open, from its header, before anything is allocated for its picture.
        QVERIFY(codec.open(progressive, {}));
        QVERIFY(codec.reencode().hasBytes());
        QVERIFY(!codec.open(fixtures::jpegClaiming(65500, 65500, true), options));
        QCOMPARE(codec.memoryNeeded(), qint64(0));
        const Result refused = codec.reencode();
        QCOMPARE(refused.problem, Problem::NotAPicture);
        QVERIFY2(
            refused.message.contains(QStringLiteral("65500 x 65500")), qPrintable(refused.message));
    }

    void smallerThanLibjpegAtEqualLook_data()
    {
        QTest::addColumn<int>("quality");
        QTest::newRow("50") << 50;
        QTest::newRow("75") << 75;
        QTest::newRow("90") << 90;
    }
    void smallerThanLibjpegAtEqualLook()
    {
        // libjpeg-turbo's optimised baseline needs more bytes for the same luma SSIM: its
        // lowest quality that looks at least as good is larger than the converter's file.
        QFETCH(int, quality);
        JpegOptions options;
        options.width = 256;
        options.height = 192;
        options.quality = 100;
        const QImage source = fixtures::sourceOf(options);
        const QByteArray input = fixtures::makeJpeg(options);
        const Outcome ours = outcomeOf(reencode(input, { .quality = quality }).bytes, source);

        const std::optional<DecodedPicture> decoded = decodePicture(input);
        QVERIFY(decoded);
        int peerQuality = 1;
        Outcome peer = outcomeOf(fixtures::optimisedBaseline(*decoded, 1), source);
        while (peer.ssim < ours.ssim && peerQuality < 100)
            peer = outcomeOf(fixtures::optimisedBaseline(*decoded, ++peerQuality), source);
        QVERIFY(peer.ssim >= ours.ssim);
        QVERIFY2(ours.bytes < peer.bytes,
            qPrintable(QStringLiteral("ours %1 bytes SSIM %2, libjpeg-turbo quality %3: %4 bytes")
                           .arg(ours.bytes)
                           .arg(ours.ssim, 0, 'f', 5)
                           .arg(peerQuality)
                           .arg(peer.bytes)));
    }

    void noStepCoarserThanTheCap_data()
    {
        QTest::addColumn<int>("sourceQuality");
        QTest::addColumn<int>("quality");
        // A source at 85 has steps 0.3 of JPEG's example tables, libjpeg's 75 has 0.5: twice the
        // source's step would be coarser than libjpeg's, once is finer.
        QTest::newRow("85 to 75") << 85 << 75;
        QTest::newRow("80 to 75") << 80 << 75;
        QTest::newRow("95 to 50") << 95 << 50;
        QTest::newRow("60 to 90") << 60 << 90;
        QTest::newRow("95 to 85") << 95 << 85;
    }
    void noStepCoarserThanTheCap()
    {
        // Re-encoding may keep a source's steps or multiples of them, but no position of either
        // table may be coarser than libjpeg's at the same quality (luma: at the cap's quality when
        // that is lower, a lower one still for high frequencies; chroma: scaled finer) unless the
        // source's own step already is: a coarser chroma or low frequency shows although luma SSIM
        // hardly moves.
        QFETCH(int, sourceQuality);
        QFETCH(int, quality);
        const QByteArray input = photoSavedAt(sourceQuality);
        const auto source = readJpegMetadata(input);
        QVERIFY(source && source->lumaSteps && source->chromaSteps);
        const Result result = reencode(input, { .quality = quality });
        QCOMPARE(result.status, Status::Ok);
        const auto written = readJpegMetadata(result.bytes);
        QVERIFY(written && written->lumaSteps && written->chromaSteps);
        for (bool chroma : { false, true }) {
            const StepTable ours = *(chroma ? written->chromaSteps : written->lumaSteps);
            const Tuning standard = Tuning::standard();
            // The tables aim at the quality whose look the number asks for; a source saved below
            // 90 keeps the number itself.
            const double aimed = sourceQuality >= 90 ? aimedQuality(quality) : quality;
            StepTable theirs = libjpegTable(
                chroma ? aimed : std::min<double>(aimed, standard.capQuality), chroma);
            if (chroma)
                for (unsigned& step : theirs)
                    step = std::max(1u, unsigned(std::lround(step * standard.chromaScale)));
            const StepTable theirsHigh
                = libjpegTable(std::min<double>(aimed, standard.highFrequencyCapQuality), false);
            const StepTable own = *(chroma ? source->chromaSteps : source->lumaSteps);
            for (int k = 0; k < 64; ++k) {
                const bool high = !chroma && std::hypot(k % 8, k / 8) >= standard.highFrequencyFrom;
                const unsigned cap = high ? theirsHigh[k] : theirs[k];
                QVERIFY2(ours[k] <= std::max(cap, own[k]),
                    qPrintable(QStringLiteral("%1 step %2: %3, the cap %4, the source's %5")
                                   .arg(chroma ? "chroma" : "luma")
                                   .arg(k)
                                   .arg(ours[k])
                                   .arg(cap)
                                   .arg(own[k])));
            }
        }
    }

    // The number's map to coarser tables was measured on originals; a JPEG saved below 90 has
    // lost what they would save and keeps the number itself.
    void onlyOriginalsAimBelowTheNumber_data()
    {
        QTest::addColumn<int>("sourceQuality");
        QTest::addColumn<int>("quality");
        QTest::addColumn<bool>("mapped");
        QTest::newRow("95 at 75") << 95 << 75 << true;
        QTest::newRow("90 at 50") << 90 << 50 << true;
        QTest::newRow("85 at 75") << 85 << 75 << false;
        QTest::newRow("80 at 60") << 80 << 60 << false;
    }
    void onlyOriginalsAimBelowTheNumber()
    {
        QFETCH(int, sourceQuality);
        QFETCH(int, quality);
        QFETCH(bool, mapped);
        const QByteArray input = photoSavedAt(sourceQuality);
        Options unmapped { .quality = quality };
        unmapped.tuning.calibration = 0;
        const Result withMap = reencode(input, { .quality = quality });
        const Result withoutMap = reencode(input, unmapped);
        QCOMPARE(withMap.status, Status::Ok);
        QCOMPARE(withoutMap.status, Status::Ok);
        QCOMPARE(withMap.bytes != withoutMap.bytes, mapped);
        if (mapped)
            QVERIFY(withMap.bytes.size() < withoutMap.bytes.size());
    }

    void copiesASourceCoarserThanTheQualityAsks_data()
    {
        QTest::addColumn<int>("sourceQuality");
        QTest::addColumn<int>("quality");
        // 80 asks for the look of libjpeg's 80, which this encoder reaches with libjpeg's 74:
        // a source at 70 is coarser than that.
        QTest::newRow("70 at 80") << 70 << 80;
        QTest::newRow("80 at 85") << 80 << 85;
        QTest::newRow("75 at 90") << 75 << 90;
    }
    void copiesASourceCoarserThanTheQualityAsks()
    {
        // Where every step the quality asks for is at least as fine as the source's own, the
        // source's values are the best the result can hold: they are kept as they are, so that a
        // higher quality never looks worse than a lower one that keeps them.
        QFETCH(int, sourceQuality);
        QFETCH(int, quality);
        const QByteArray input = photoSavedAt(sourceQuality);
        const Result result = reencode(input, { .quality = quality });
        QCOMPARE(result.status, Status::Ok);
        const auto before = fixtures::inspectJpeg(input);
        const auto after = fixtures::inspectJpeg(result.bytes);
        QVERIFY(before.decoded && after.decoded);
        QVERIFY(after.pixels == before.pixels);
    }

    // A result reduced again at the quality it was made at or a higher one is kept byte for
    // byte, pass after pass, also once a metadata editor has rewritten its EXIF.
    void reducingAgainChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("again");
        QTest::newRow("75, then 75") << photoSavedAt(95) << 75 << 75;
        QTest::newRow("75, then 90") << photoSavedAt(95) << 75 << 90;
        QTest::newRow("50, then 100") << photoSavedAt(95) << 50 << 100;
        QTest::newRow("95, then 95") << photoSavedAt(95) << 95 << 95;
        QTest::newRow("camera metadata, 4:4:4")
            << jpegWith(Kind::Rgb, false, false, cameraMarkers(), 1, 1) << 80 << 80;
        QTest::newRow("gray") << jpegWith(Kind::Gray, false, false) << 60 << 70;
        QTest::newRow("cmyk") << jpegWith(Kind::Cmyk, false, false) << 75 << 75;
        QTest::newRow("bmp") << fixtures::makeImageFile(fixtures::photoLike(90, 70), "bmp") << 75
                             << 75;
    }
    void reducingAgainChangesNothing()
    {
        QFETCH(QByteArray, source);
        QFETCH(int, quality);
        QFETCH(int, again);
        const QByteArray first = reencode(source, { .quality = quality }).bytes;
        QVERIFY(!first.isEmpty());
        QByteArray file = first;
        for (int pass = 2; pass <= 5; ++pass) {
            const Result result = reencode(file, { .quality = again });
            QCOMPARE(result.status, Status::Ok);
            QCOMPARE(result.bytes, first);
            file = result.bytes;
        }
        const QByteArray edited = exifRewritten(first);
        QVERIFY(edited != first);
        QCOMPARE(reencode(edited, { .quality = again }).bytes, edited);
        // Its data re-packed, it is still the same picture.
        const QByteArray repacked = repack(first).bytes;
        QVERIFY(!repacked.isEmpty());
        QCOMPARE(reencode(repacked, { .quality = again }).bytes, repacked);
    }

    // At a lower quality a result loses no more than its original reduced once at that quality.
    void reducingAgainLowerLosesNoMore_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("lower");
        QTest::newRow("90, then 75") << 90 << 75;
        QTest::newRow("80, then 75") << 80 << 75;
        QTest::newRow("75, then 50") << 75 << 50;
    }
    void reducingAgainLowerLosesNoMore()
    {
        QFETCH(int, quality);
        QFETCH(int, lower);
        JpegOptions options;
        options.width = 256;
        options.height = 192;
        options.quality = 95;
        const QImage source = fixtures::sourceOf(options);
        const QByteArray original = fixtures::makeJpeg(options);
        const Outcome once = outcomeOf(reencode(original, { .quality = lower }).bytes, source);
        const Outcome twice = outcomeOf(
            reencode(reencode(original, { .quality = quality }).bytes, { .quality = lower }).bytes,
            source);
        // What the first reduction lost is estimated, not known: within 5 % of the loss.
        QVERIFY2(1 - twice.ssim <= 1.05 * (1 - once.ssim),
            qPrintable(QStringLiteral("SSIM %1 (%2 bytes) against %3 (%4 bytes)")
                           .arg(twice.ssim)
                           .arg(twice.bytes)
                           .arg(once.ssim)
                           .arg(once.bytes)));
    }

    // Anyone can write a mark: all that one can do is keep a file as it is, at the quality it
    // names or a higher one, or take less from it below that quality. Where it does not hold the
    // file is reduced as if it had none.
    void aMarkCanOnlyKeepAFile_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<int>("quality");
        QTest::addColumn<Answer>("answer");
        const QByteArray photo = photoSavedAt(95);
        // A mark written for another program's file, as a forger would.
        const QByteArray forged = withOwnMark(photo, 80);
        QTest::newRow("forged, below its quality") << forged << 75 << Answer::LostLess;
        QTest::newRow("forged, at its quality") << forged << 80 << Answer::Kept;
        QTest::newRow("forged, above its quality") << forged << 95 << Answer::Kept;
        // A result that another program re-encoded at other steps, copying the mark.
        JpegOptions options;
        options.width = 256;
        options.height = 192;
        options.quality = 90;
        options.markers = { { ownMarkSegment,
            Leading(reencode(photo, { .quality = 75 }).bytes).segments.last().mid(4) } };
        QTest::newRow("stale") << fixtures::makeJpeg(options) << 95 << Answer::AsWithout;
        // Marks spoilt one byte at a time: the digest, the quality, the format; then the length.
        auto spoilt = [&forged](qsizetype at, int value) {
            QByteArray bytes = forged;
            bytes[bytes.indexOf("Velmora") + at] = char(value);
            return bytes;
        };
        const int digestEnd = uchar(forged[forged.indexOf("Velmora") + 17]);
        QTest::newRow("digest changed") << spoilt(17, digestEnd ^ 1) << 100 << Answer::AsWithout;
        QTest::newRow("quality 0") << spoilt(9, 0) << 100 << Answer::AsWithout;
        QTest::newRow("quality 101") << spoilt(9, 101) << 100 << Answer::AsWithout;
        QTest::newRow("format 2") << spoilt(8, 2) << 100 << Answer::AsWithout;
        Leading longer(forged);
        for (QByteArray& segment : longer.segments)
            if (Leading::isMark(segment))
                segment = Leading::segment(ownMarkSegment, segment.mid(4) + "more");
        QTest::newRow("longer") << longer.joined() << 100 << Answer::AsWithout;
    }
    void aMarkCanOnlyKeepAFile()
    {
        QFETCH(QByteArray, source);
        QFETCH(int, quality);
        QFETCH(Answer, answer);
        const Result result = reencode(source, { .quality = quality });
        QCOMPARE(result.status, Status::Ok);
        if (answer == Answer::Kept) {
            QCOMPARE(result.bytes, source);
            return;
        }
        Leading leading(source);
        leading.segments.removeIf(
            [](const QByteArray& s) { return uchar(s[1]) == ownMarkSegment; });
        const QByteArray without = reencode(leading.joined(), { .quality = quality }).bytes;
        if (answer == Answer::AsWithout) {
            QCOMPARE(result.bytes, without);
            return;
        }
        const auto pixels = fixtures::inspectJpeg(source);
        const QImage decoded(reinterpret_cast<const uchar*>(pixels.pixels.constData()),
            pixels.width, pixels.height, 3 * pixels.width, QImage::Format_RGB888);
        QVERIFY(outcomeOf(result.bytes, decoded).ssim > outcomeOf(without, decoded).ssim);
    }

    // Leaving metadata out of a result kept at its quality re-packs its own values.
    void strippingAResultKeepsItsPicture()
    {
        const QByteArray first
            = reencode(jpegWith(Kind::Rgb, false, false, cameraMarkers()), { .quality = 75 }).bytes;
        const Result stripped = reencode(first, { .quality = 75, .strip = Strip::All });
        QCOMPARE(stripped.status, Status::Ok);
        const auto before = fixtures::inspectJpeg(first);
        const auto after = fixtures::inspectJpeg(stripped.bytes);
        QVERIFY(before.decoded && after.decoded);
        QCOMPARE(after.pixels, before.pixels);
        QList<int> codes;
        for (const JpegMarker& marker : after.markers)
            codes << marker.code;
        // The camera's orientation stays, alone in an EXIF of its own.
        QCOMPARE(codes,
            (QList<int> {
                JPEG_APP0, JPEG_APP0 + 1, JPEG_APP0 + 2, JPEG_APP0 + 2, ownMarkSegment }));
        QCOMPARE(reencode(stripped.bytes, { .quality = 75 }).bytes, stripped.bytes);
    }

    void qualityKeepsItsMeaning()
    {
        // Higher quality is larger and closer to the source, from 1 to 100.
        JpegOptions options;
        options.width = 160;
        options.height = 120;
        options.quality = 100;
        const QImage source = fixtures::sourceOf(options);
        const QByteArray input = fixtures::makeJpeg(options);
        Outcome previous { 0, 0 };
        for (int quality : { 1, 30, 50, 75, 90, 100 }) {
            const Result result = reencode(input, { .quality = quality });
            QCOMPARE(result.status, Status::Ok);
            const Outcome now = outcomeOf(result.bytes, source);
            QVERIFY2(now.bytes > previous.bytes && now.ssim > previous.ssim,
                qPrintable(QStringLiteral("quality %1: %2 bytes, SSIM %3")
                               .arg(quality)
                               .arg(now.bytes)
                               .arg(now.ssim)));
            previous = now;
        }
        QVERIFY(previous.ssim > 0.99);
    }

    void lossWeighsEachQuarterOfABlock_data()
    {
        // Pixel blocks by the quarters that are busy (1: stripes of +-60 around mid-grey).
        QTest::addColumn<QList<int>>("busyQuarters"); // top left, top right, bottom left, right
        QTest::newRow("flat") << QList<int> { 0, 0, 0, 0 };
        QTest::newRow("edge: right half busy") << QList<int> { 0, 1, 0, 1 };
        QTest::newRow("edge: bottom half busy") << QList<int> { 0, 0, 1, 1 };
        QTest::newRow("one busy corner") << QList<int> { 0, 0, 0, 1 };
        QTest::newRow("busy throughout") << QList<int> { 1, 1, 1, 1 };
    }
    void lossWeighsEachQuarterOfABlock()
    {
        // An error beside an edge shows where the block is flat: by quarters, the block weighs
        // as much as its flat quarters do, each a quarter of a flat block's weight.
        QFETCH(QList<int>, busyQuarters);
        float samples[64], coefficients[64];
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool busy = busyQuarters[(y / 4) * 2 + x / 4];
                samples[y * 8 + x] = busy ? ((x + y) % 2 ? 60.0f : -60.0f) : 0.0f;
            }
        forwardDct(samples, coefficients);
        const float flatWeight = sampleBlock(std::array<float, 64> {}.data(), false).weight;
        const float byQuarters = sampleBlock(coefficients, true).weight;
        const int flatQuarters = static_cast<int>(busyQuarters.count(0));
        // A busy quarter's weight is 1 / (2 * 60^2 + c): small beside a flat one's.
        QVERIFY2(std::abs(byQuarters - flatWeight * flatQuarters / 4) < 0.01f * flatWeight,
            qPrintable(QStringLiteral("%1 against %2").arg(byQuarters).arg(flatWeight)));
        // The whole block's variance hides every flat quarter but in a flat block.
        if (flatQuarters < 4)
            QVERIFY(sampleBlock(coefficients, false).weight < 0.05f * flatWeight);
    }
    void fineDetailLeavesLowFrequenciesFine()
    {
        // The loss is matched to what libjpeg's table loses, and libjpeg's table is coarse where
        // fine detail lives. Counted alike, that detail's loss would let the flatter table grow
        // coarse at the low frequencies, where its error shows as blocks; with the weights
        // falling with frequency it stays finer there, and on blocks without such detail the
        // search finds the same table either way.
        std::minstd_rand generator(7);
        std::normal_distribution<float> noise(0.0f, 1.0f);
        std::vector<SampledBlock> detailed, smooth;
        for (int i = 0; i < 400; ++i) {
            std::array<float, 64> c {};
            for (int k = 1; k < 64; ++k) {
                const double d = std::hypot(k % 8, k / 8);
                c[k] = static_cast<float>(d < 2 ? 30 : 0) * noise(generator);
            }
            smooth.push_back(sampleBlock(c.data()));
            for (int k = 1; k < 64; ++k)
                if (std::hypot(k % 8, k / 8) >= 4)
                    c[k] = 40 * noise(generator);
            detailed.push_back(sampleBlock(c.data()));
        }
        const StepTable libjpeg = libjpegTable(70, false);
        const auto searched = [&libjpeg](const std::vector<SampledBlock>& blocks, float falloff) {
            RoundingLosses lossOf(blocks, fallingFrequencyWeights(falloff));
            return tableWithLoss(lossOf, 0.85 * lossOf(libjpeg), TableShape {});
        };
        const StepTable even = searched(detailed, 0), falling = searched(detailed, 1);
        QVERIFY2(falling[1] < even[1] && falling[8] < even[8],
            qPrintable(QStringLiteral("first AC steps %1, %2 falling; %3, %4 even")
                           .arg(falling[1])
                           .arg(falling[8])
                           .arg(even[1])
                           .arg(even[8])));
        const StepTable smoothEven = searched(smooth, 0), smoothFalling = searched(smooth, 1);
        for (int k : { 0, 1, 8 })
            QVERIFY(std::abs(int(smoothFalling[k]) - int(smoothEven[k])) <= 1);
        // Even weights are the measure as it was.
        QCOMPARE(roundingLoss(detailed, libjpeg, fallingFrequencyWeights(0)),
            roundingLoss(detailed, libjpeg));
    }
};

QTEST_GUILESS_MAIN(TestConverter)
#include "tst_converter.moc"
