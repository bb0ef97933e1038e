/*
 * Tests the picture loader end to end: readPictureFile reads a file once under a size bound,
 * decodePicture decodes the bytes under DecodeLimits, and reencode and repack report refusals as a
 * Problem with a message. Fixture bytes are written into a temporary directory, often under
 * misleading names, so that content and not extension decides the format. Table-driven slots check
 * dimensions and color space for each accepted format and refusal for truncated or hostile input.
 * Each bound in DecodeLimits is shown to be the cause of a refusal by loading the same file again
 * with that bound loosened, and the scan bound is traced into libjpeg through JpegDecompressor.
 */
#include "files/picturefile.h"
#include "jpeg/codec.h"
#include "jpeg/coefficients.h"
#include "jpeg/decode.h"
#include "jpeg/libjpeghandles.h"
#include "jpeg/lossless.h"
#include "support/fixtures.h"
#include "support/hostile.h"
#include "support/jpegfixtures.h"

#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace jpeg;

using fixtures::JpegOptions;
using Kind = fixtures::JpegOptions::Kind;
// QTest data columns and QFETCH need the enum registered as a metatype.
Q_DECLARE_METATYPE(DecodedPicture::ColorSpace)

class TestDecode : public QObject {
    Q_OBJECT
private:
    // Shared by every slot of the object, so files placed by one slot stay next to those of the
    // others.
    QTemporaryDir dir;
    QString place(const QString& name, const QByteArray& bytes)
    {
        // Returns the full path so callers can hand it to load or readPictureFile.
        const QString path = dir.filePath(name);
        fixtures::writeFile(path, bytes);
        return path;
    }
    // The loader as the run uses it: the file read once, then decoded from memory.
    static std::optional<DecodedPicture> load(const QString& path, const DecodeLimits& limits = {})
    {
        const std::optional<QByteArray> bytes = readPictureFile(path, limits.maxFileBytes);
        // A file refused by readPictureFile is never decoded, and the same limits govern both the
        // read and the decode.
        return bytes ? decodePicture(*bytes, limits) : std::nullopt;
    }
    static JpegOptions jpeg(Kind kind, bool progressive = false, bool arithmetic = false)
    {
        JpegOptions options;
        options.kind = kind;
        options.progressive = progressive;
        options.arithmetic = arithmetic;
        // 61 = 7 * 8 + 5 and 35 = 4 * 8 + 3, so the last column and row of blocks are only partly
        // covered.
        options.width = 61; // not a multiple of the block size
        options.height = 35;
        return options;
    }

private slots:
    void decodesPictures_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<DecodedPicture::ColorSpace>("colorSpace");
        using CS = DecodedPicture::ColorSpace;
        // Each row gives the bytes, the expected width and height, and the color space the decoder
        // must report.
        QTest::newRow("baseline") << fixtures::makeJpeg(jpeg(Kind::Rgb)) << 61 << 35 << CS::Rgb;
        QTest::newRow("progressive")
            << fixtures::makeJpeg(jpeg(Kind::Rgb, true)) << 61 << 35 << CS::Rgb;
        QTest::newRow("arithmetic")
            << fixtures::makeJpeg(jpeg(Kind::Rgb, false, true)) << 61 << 35 << CS::Rgb;
        QTest::newRow("progressive arithmetic")
            << fixtures::makeJpeg(jpeg(Kind::Rgb, true, true)) << 61 << 35 << CS::Rgb;
        QTest::newRow("grayscale") << fixtures::makeJpeg(jpeg(Kind::Gray)) << 61 << 35 << CS::Gray;
        // A camera's progression reads each block in up to six scans: within the work bound.
        QTest::newRow("progressive grayscale")
            << fixtures::makeJpeg(jpeg(Kind::Gray, true)) << 61 << 35 << CS::Gray;
        QTest::newRow("progressive cmyk")
            << fixtures::makeJpeg(jpeg(Kind::Cmyk, true)) << 61 << 35 << CS::Cmyk;
        JpegOptions full = jpeg(Kind::Rgb, true);
        full.lumaH = full.lumaV = 1;
        QTest::newRow("progressive 4:4:4") << fixtures::makeJpeg(full) << 61 << 35 << CS::Rgb;
        QTest::newRow("cmyk") << fixtures::makeJpeg(jpeg(Kind::Cmyk)) << 61 << 35 << CS::Cmyk;
        // A YCCK file is expected back as CMYK, not as its stored color space.
        QTest::newRow("ycck") << fixtures::makeJpeg(jpeg(Kind::Ycck)) << 61 << 35 << CS::Cmyk;
        const QImage image = fixtures::photoLike(23, 17);
        // BMP, ICO and CUR rows all come from the same 23 x 17 image and decode to RGB.
        QTest::newRow("bmp") << fixtures::makeImageFile(image, "bmp") << 23 << 17 << CS::Rgb;
        QTest::newRow("gif") << fixtures::makeGif(40, 30) << 40 << 30 << CS::Rgb;
        QTest::newRow("ico") << fixtures::makeImageFile(image, "ico") << 23 << 17 << CS::Rgb;
        QTest::newRow("cur") << fixtures::makeImageFile(image, "cur") << 23 << 17 << CS::Rgb;
    }
    void decodesPictures()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(DecodedPicture::ColorSpace, colorSpace);
        // The name says nothing: the content decides.
        const QString path = place(QStringLiteral("picture.txt"), bytes);
        const std::optional<DecodedPicture> loaded = load(path);
        QVERIFY(loaded && !loaded->isEmpty());
        const DecodedPicture& picture = *loaded;
        QCOMPARE(picture.width, width);
        QCOMPARE(picture.height, height);
        QCOMPARE(picture.colorSpace, colorSpace);
        // The pixel buffer is packed with no row padding: for an RGB picture with three
        // components, 61 * 35 * 3 = 6405 bytes.
        QCOMPARE(picture.pixels.size(), size_t(width) * height * picture.components());
    }

    void jpegPixelsMatchTheSource()
    {
        // A decode that returned the right size of grey would pass the table above.
        JpegOptions options = jpeg(Kind::Rgb, true);
        // Quality 95 keeps the loss small enough for the tight bound below.
        options.quality = 95;
        const QImage source = fixtures::sourceOf(options);
        const std::optional<DecodedPicture> loaded
            = load(place("q95.jpg", fixtures::makeJpeg(options)));
        QVERIFY(loaded);
        long long difference = 0;
        // Both the source scanlines and the decoded buffer are indexed as three bytes per pixel.
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width() * 3; ++x)
                difference += std::abs(int(source.constScanLine(y)[x])
                    - int(loaded->pixels[size_t(y) * source.width() * 3 + x]));
        // The bound is an average error under 4 levels per channel sample: 4 * 61 * 35 * 3 = 25620
        // in total.
        QVERIFY2(difference < 4LL * source.width() * source.height() * 3,
            qPrintable(QString::number(difference)));
    }

    void refusesWhatIsNotAPicture_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray baseline = fixtures::makeJpeg(jpeg(Kind::Rgb));
        const QByteArray progressive = fixtures::makeJpeg(jpeg(Kind::Rgb, true));
        QTest::newRow("png named jpg")
            << fixtures::makeImageFile(fixtures::photoLike(20, 20), "png");
        // Only the opening bytes of each format are given here; the loader must refuse all of
        // them.
        QTest::newRow("tiff header") << QByteArray("II*\0\x08\0\0\0\0\0\0\0", 12);
        QTest::newRow("webp header") << QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16);
        QTest::newRow("html") << QByteArray("<!DOCTYPE html><html></html>");
        QTest::newRow("text") << QByteArray("just some words\n");
        QTest::newRow("empty") << QByteArray();
        // A valid start of image with no segments after it.
        QTest::newRow("jpeg signature only") << QByteArray("\xFF\xD8\xFF", 3);
        QTest::newRow("truncated baseline") << baseline.left(baseline.size() / 2);
        QTest::newRow("truncated progressive") << progressive.left(progressive.size() * 2 / 3);
        // Dropping the last two bytes removes the end-of-image marker while leaving all scan data
        // in place.
        QTest::newRow("no end marker") << baseline.left(baseline.size() - 2);
        // 65500 * 65500 is about 4.29 billion pixels, far past the 300 million named in the
        // message checked further down.
        QTest::newRow("claims 65500x65500 baseline") << fixtures::jpegClaiming(65500, 65500, false);
        QTest::newRow("claims 65500x65500 progressive")
            << fixtures::jpegClaiming(65500, 65500, true);
        JpegOptions scans = jpeg(Kind::Rgb);
        scans.manyScans = true;
        // Lies beyond the default maxScans; boundsAreWhatRefuses loads the same file once maxScans
        // is 3000.
        QTest::newRow("2090 scans") << fixtures::makeJpeg(scans);
        // A GIF cut off after 400 bytes.
        QTest::newRow("truncated gif") << fixtures::makeGif(40, 30).left(400);
        QTest::newRow("bmp header only") << QByteArray("BM\x36\0\0\0", 6);
    }
    void refusesWhatIsNotAPicture()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!load(place("bad.jpg", bytes)));
    }

    // A refusal says its cause: the codec's message ends with it, for a re-encode and a re-pack
    // alike.
    void refusalsSayWhy_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("why"); // empty: content of no format the loader takes
        const QByteArray baseline = fixtures::makeJpeg(jpeg(Kind::Rgb));
        const QByteArray progressive = fixtures::makeJpeg(jpeg(Kind::Rgb, true));
        QTest::newRow("truncated baseline") << baseline.left(baseline.size() / 2) << "truncated";
        QTest::newRow("truncated progressive")
            << progressive.left(progressive.size() * 2 / 3) << "truncated";
        // The first 300 bytes of a baseline file, which end before any scan data is complete.
        QTest::newRow("headers only") << baseline.left(300) << "truncated";
        // Valid, and read by other decoders; past the bound on the work of the scans.
        JpegOptions single = jpeg(Kind::Gray);
        // With one coefficient per scan, every block is read once per scan, well past the count
        // the expected message names.
        single.singleCoefficientScans = true;
        QTest::newRow("63 single-coefficient scans") << fixtures::makeJpeg(
            single) << "too many scans (they read each block more than 24 times)";
        JpegOptions many = jpeg(Kind::Rgb);
        many.manyScans = true;
        QTest::newRow("2090 scans") << fixtures::makeJpeg(many) << "too many scans";
        QTest::newRow("claims 65500 x 65500") << fixtures::jpegClaiming(65500, 65500,
            false) << "65500 x 65500 pixels, more than the 300 million the codec reads";
        // Only three kinds of hostile case are taken, each paired with the words its refusal must
        // contain.
        for (const hostile::Case& c : hostile::contentCases(false)) {
            if (c.row.startsWith("run-length bmp claiming"))
                QTest::newRow(qPrintable(c.row)) << c.bytes << "bytes can hold";
            if (c.row.startsWith("bmp claiming 8000"))
                QTest::newRow(qPrintable(c.row)) << c.bytes << "truncated";
            // libjpeg's own words for what it found.
            if (c.row == "bad segment length")
                QTest::newRow(qPrintable(c.row)) << c.bytes << "Bogus marker length";
        }
        // With an empty cause the message must be the bare text, with no ": cause" suffix.
        QTest::newRow("text") << QByteArray("just some words\n") << QString();
    }
    void refusalsSayWhy()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, why);
        // Every row goes through a re-encode at quality 75, whatever its format.
        const Result reencoded = reencode(bytes, { .quality = 75 });
        QCOMPARE(reencoded.problem, Problem::NotAPicture);
        if (why.isEmpty()) {
            QCOMPARE(reencoded.message, QStringLiteral("not a picture the codec reads"));
            return;
        }
        QVERIFY2(reencoded.message.startsWith("not a picture the codec reads: ")
                && reencoded.message.contains(why),
            qPrintable(reencoded.message));
        // repack only applies to JPEG data, so rows of other formats stop after the re-encode
        // check.
        if (!isJpegData(bytes))
            return;
        const Result repacked = repack(bytes);
        QCOMPARE(repacked.problem, Problem::NotAPicture);
        QVERIFY2(repacked.message.startsWith("not a JPEG the codec reads: ")
                && repacked.message.contains(why),
            qPrintable(repacked.message));
        // What other decoders read, libjpeg reads too: the bound is what refused it.
        if (QString(QTest::currentDataTag()).contains("single-coefficient")) {
            // hostile::checkJpeg must find nothing wrong with the file, so the refusal comes from
            // the scan bound and not from bad data.
            const hostile::JpegCheck check = hostile::checkJpeg(bytes);
            QVERIFY(check.clean());
        }
    }

    void boundsAreWhatRefuses()
    {
        // The same files pass under wider bounds, so the bound is what refused them.
        JpegOptions scans = jpeg(Kind::Rgb);
        scans.manyScans = true;
        const QString manyScans = place("scans.jpg", fixtures::makeJpeg(scans));
        const QString small = place("small.jpg", fixtures::makeJpeg(jpeg(Kind::Rgb, true)));
        // Default limits refuse the file, while maxScans raised to 3000 with maxScansPerBlock at 0
        // let it load; 0 therefore lifts the per-block bound.
        DecodeLimits limits;
        QVERIFY(!load(manyScans, limits));
        limits.maxScans = 3000;
        limits.maxScansPerBlock = 0;
        QVERIFY(load(manyScans, limits));
        // Under the bound on scans, over the bound on the blocks they read.
        const QString emptyScans
            = place("empty.jpg", fixtures::progressiveWithEmptyScans(640, 480, 900));
        limits = {};
        QVERIFY(!load(emptyScans, limits));
        limits.maxScansPerBlock = 0;
        QVERIFY(load(emptyScans, limits));
        // maxPixels is inclusive: exactly 61 * 35 = 2135 pixels loads, while a bound of 2134
        // refuses.
        limits.maxPixels = 61 * 35;
        QVERIFY(load(small, limits));
        limits.maxPixels = 61 * 35 - 1;
        QVERIFY(!load(small, limits));
        limits = {};
        // One byte over maxFileBytes is enough for refusal, before any decoding.
        limits.maxFileBytes = QFileInfo(small).size() - 1;
        QVERIFY(!load(small, limits));
        const QString gif = place("big.gif", fixtures::makeGif(40, 30));
        limits = {};
        // GIF decoding honours maxPixels as well: 1200 pixels against a bound of 1199.
        limits.maxPixels = 40 * 30 - 1;
        QVERIFY(!load(gif, limits));

        // A GIF that reports 523 x 14 before it is read and decodes to 523 x 4857: the bound
        // holds for what is decoded.
        const QString hiding = place("hiding.gif",
            QByteArray("GIF89a\x0b\x02\xf9\x12\x80\0\0/G/@\xff\xff,\0\xff\x0e\0\0\0\0\0\0\0/"
                       "@\xff\x01\0;",
                36));
        // The file first loads under default limits, so the later refusal is the pixel bound and
        // not malformed data.
        const std::optional<DecodedPicture> decoded = load(hiding);
        QVERIFY(decoded);
        QCOMPARE(decoded->height, 4857);
        limits = {};
        limits.maxPixels = 523 * 4857 - 1;
        QVERIFY(!load(hiding, limits));
    }

    // Scans of nothing but end-of-band runs cost a few bytes each and make the decoder visit every
    // block: the blocks the scans read, added up, are what is bounded, by both readers.
    void decodeWorkIsBounded_data()
    {
        QTest::addColumn<int>("scans");
        QTest::addColumn<bool>("taken");
        // The default per-block bound: a count equal to it passes, and one more is refused.
        const int most = DecodeLimits().maxScansPerBlock;
        QTest::newRow("a camera's six") << 6 << true;
        QTest::newRow("at the bound") << most << true;
        QTest::newRow("one past") << most + 1 << false;
        QTest::newRow("900, under the bound on scans") << 900 << false;
    }
    void decodeWorkIsBounded()
    {
        QFETCH(int, scans);
        QFETCH(bool, taken);
        // Keeps every row under the scan-count bound, so only the per-block bound can decide.
        QVERIFY(scans < DecodeLimits().maxScans);
        const QByteArray bytes = fixtures::progressiveWithEmptyScans(640, 480, scans);
        // Both the pixel decoder and the coefficient reader must reach the same verdict for each
        // count.
        QCOMPARE(bool(decodePicture(bytes)), taken);
        QCOMPARE(bool(readJpegCoefficients(bytes)), taken);
    }

    // The refusal comes at the header of the first scan past the bound: the scans after it are
    // never decoded, however many the file holds.
    void refusalStopsAtTheFirstScanPastTheBound()
    {
        // 640 and 480 are multiples of 8, so each scan covers exactly 80 * 60 = 4800 blocks.
        const int width = 640, height = 480, scans = 900;
        const QByteArray bytes = fixtures::progressiveWithEmptyScans(width, height, scans);
        const DecodeLimits limits;
        JpegDecompressor decoder;
        // The bounds are installed before the header is read; the header and the coefficients are
        // then read in two separate runs, and run returns false when libjpeg reports an error.
        decoder.limitScans(limits);
        QVERIFY(decoder.run([&](jpeg_decompress_struct& c) {
            jpeg_mem_src(&c, reinterpret_cast<const unsigned char*>(bytes.constData()),
                static_cast<unsigned long>(bytes.size()));
            jpeg_read_header(&c, TRUE);
        }));
        QVERIFY(!decoder.run([](jpeg_decompress_struct& c) { jpeg_read_coefficients(&c); }));
        const long long blocks = (width / 8) * (height / 8);
        // The scan number shows the refusal came at the header of scan maxScansPerBlock + 1.
        QCOMPARE(decoder.cinfo.input_scan_number, limits.maxScansPerBlock + 1);
        // The blocks of the refused scan are already counted, so the total is (maxScansPerBlock +
        // 1) * 4800 blocks.
        QCOMPARE(decoder.errors.scannedBlocks, (limits.maxScansPerBlock + 1) * blocks);
    }

    void refusesWhatIsNotAFile()
    {
        const QString fifo = dir.filePath("fifo.jpg");
        // Opening a named pipe for reading would block until a writer appeared, so the loader must
        // turn it away before reading.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(!load(fifo)); // returns at once: nobody writes to it
        QVERIFY(!load(dir.filePath("missing.jpg")));
        QVERIFY(!load(dir.path()));
        // Each says why.
        for (const auto& [path, why] : { std::pair { fifo, "not a regular file" },
                 std::pair { dir.filePath("missing.jpg"), "No such file or directory" },
                 std::pair { dir.path(), "not a regular file" } }) {
            QString reason;
            QVERIFY(!readPictureFile(path, DecodeLimits().maxFileBytes, nullptr, &reason));
            QCOMPARE(reason, QString::fromLatin1(why));
        }
        // A character device that never ends must be refused rather than read.
        QVERIFY(!load("/dev/zero"));
        const QString good = place("target.jpg", fixtures::makeJpeg(jpeg(Kind::Rgb)));
        const QString dangling = dir.filePath("dangling.jpg");
        // A symbolic link to nothing is refused, while one to a regular file loads, so links are
        // followed to their target.
        QVERIFY(QFile::link(dir.filePath("nowhere.jpg"), dangling));
        QVERIFY(!load(dangling));
        const QString link = dir.filePath("link.jpg");
        QVERIFY(QFile::link(good, link));
        QVERIFY(load(link));
    }
};

// Creates a core application object but no GUI, unlike the DCT test, which creates none.
QTEST_GUILESS_MAIN(TestDecode)
#include "tst_decode.moc"
