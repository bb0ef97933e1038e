#include "jpeg/blocks.h"
#include "jpeg/codec.h"
#include "jpeg/huffmantables.h"
#include "jpeg/markers.h"
#include "jpeg/metadata.h"
#include "jpeg/optimizedencoder.h"
#include "jpeg/progressivescans.h"
#include "jpeg/zigzag.h"
#include "support/fixtures.h"
#include "support/jpegfixtures.h"
#include "support/multipicture.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace jpeg;

Q_DECLARE_METATYPE(jpeg::DecodedPicture)

namespace {
// A JPEG's frame and coefficients as libjpeg reads them.
struct Coefficients {
    bool read = false, progressive = false;
    int warnings = 0;
    int width = 0, height = 0;
    QList<QList<int>> components; // id, sampling, steps, then every block's 64 values
};

Coefficients coefficientsOf(const QByteArray& jpeg)
{
    Coefficients result;
    jpeg_decompress_struct in {};
    jpeg_error_mgr errors {};
    in.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&in);
    jpeg_mem_src(&in, reinterpret_cast<const unsigned char*>(jpeg.constData()),
        static_cast<unsigned long>(jpeg.size()));
    if (jpeg_read_header(&in, TRUE) == JPEG_HEADER_OK) {
        jvirt_barray_ptr* arrays = jpeg_read_coefficients(&in);
        result.read = arrays != nullptr;
        result.progressive = in.progressive_mode;
        result.width = static_cast<int>(in.image_width);
        result.height = static_cast<int>(in.image_height);
        for (int c = 0; arrays && c < in.num_components; ++c) {
            const jpeg_component_info& component = in.comp_info[c];
            QList<int> values { component.component_id, component.h_samp_factor,
                component.v_samp_factor };
            for (int k = 0; k < DCTSIZE2; ++k)
                values.append(component.quant_table->quantval[k]);
            for (JDIMENSION row = 0; row < component.height_in_blocks; ++row) {
                const JBLOCKARRAY blocks = in.mem->access_virt_barray(
                    reinterpret_cast<j_common_ptr>(&in), arrays[c], row, 1, FALSE);
                for (JDIMENSION column = 0; column < component.width_in_blocks; ++column)
                    for (int k = 0; k < DCTSIZE2; ++k)
                        values.append(blocks[0][column][k]);
            }
            result.components.append(values);
        }
        jpeg_finish_decompress(&in);
    }
    result.warnings = static_cast<int>(errors.num_warnings);
    jpeg_destroy_decompress(&in);
    return result;
}

jpeg::DecodedPicture pictureOf(
    int width, int height, bool gray, const std::function<int(int x, int y, int channel)>& value)
{
    jpeg::DecodedPicture picture;
    picture.width = width;
    picture.height = height;
    picture.colorSpace = gray ? DecodedPicture::ColorSpace::Gray : DecodedPicture::ColorSpace::Rgb;
    const int channels = picture.components();
    picture.pixels.resize(static_cast<size_t>(width) * height * channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                picture.pixels[(static_cast<size_t>(y) * width + x) * channels + c]
                    = static_cast<std::uint8_t>(value(x, y, c));
    return picture;
}

jpeg::DecodedPicture photo(int width, int height, bool gray)
{
    const QImage image = fixtures::photoLike(width, height).convertToFormat(QImage::Format_RGB888);
    return pictureOf(width, height, gray, [&](int x, int y, int c) {
        const QRgb pixel = image.pixel(x, y);
        return gray ? qGray(pixel) : c == 0 ? qRed(pixel) : c == 1 ? qGreen(pixel) : qBlue(pixel);
    });
}

Tuning sequential()
{
    Tuning tuning;
    tuning.progressive = false;
    return tuning;
}

// libjpeg's own script for colour (jpeg_simple_progression): successive approximation of DC and
// AC, chroma refined too.
std::vector<ProgressiveScan> refinedScript(int components)
{
    if (components == 1)
        return { { { 0 }, 0, 0, 0, 1 }, { { 0 }, 1, 5, 0, 2 }, { { 0 }, 6, 63, 0, 2 },
            { { 0 }, 1, 63, 2, 1 }, { { 0 }, 0, 0, 1, 0 }, { { 0 }, 1, 63, 1, 0 } };
    return { { { 0, 1, 2 }, 0, 0, 0, 1 }, { { 0 }, 1, 5, 0, 2 }, { { 2 }, 1, 63, 0, 1 },
        { { 1 }, 1, 63, 0, 1 }, { { 0 }, 6, 63, 0, 2 }, { { 0 }, 1, 63, 2, 1 },
        { { 0, 1, 2 }, 0, 0, 1, 0 }, { { 2 }, 1, 63, 1, 0 }, { { 1 }, 1, 63, 1, 0 },
        { { 0 }, 1, 63, 1, 0 } };
}

// How the coder gets its symbol counts: by a pass of its own, or given the blocks one by one
// as an encoder makes them (the DC differences too, or not), or given them out of order.
enum class Counting { OwnPass, Given, GivenWithoutDc, OutOfOrder };

// Bit k for a nonzero AC value at zigzag position k.
std::uint64_t acValues(const JCOEF* block)
{
    std::uint64_t mask = 0;
    for (int k = 1; k < 64; ++k)
        if (block[naturalOfZigzag[k]])
            mask |= std::uint64_t(1) << k;
    return mask;
}

// A JPEG's own coefficients coded by the progressive coder alone, after a start of image.
QByteArray recoded(const QByteArray& jpeg, const std::vector<ProgressiveScan>& script,
    Counting counting = Counting::OwnPass)
{
    QByteArray out("\xFF\xD8", 2);
    jpeg_decompress_struct in {};
    jpeg_error_mgr errors {};
    in.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&in);
    jpeg_mem_src(&in, reinterpret_cast<const unsigned char*>(jpeg.constData()),
        static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&in, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&in);
    ProgressiveFrame frame;
    frame.width = static_cast<int>(in.image_width);
    frame.height = static_cast<int>(in.image_height);
    std::vector<std::vector<JBLOCKROW>> rows(in.num_components);
    for (int c = 0; c < in.num_components; ++c) {
        const jpeg_component_info& component = in.comp_info[c];
        for (JDIMENSION row = 0; row < component.height_in_blocks; ++row)
            rows[c].push_back(in.mem->access_virt_barray(
                reinterpret_cast<j_common_ptr>(&in), arrays[c], row, 1, TRUE)[0]);
        frame.components.push_back(
            { component.component_id, component.h_samp_factor, component.v_samp_factor,
                component.quant_tbl_no, static_cast<int>(component.width_in_blocks),
                static_cast<int>(component.height_in_blocks), rows[c].data() });
        frame.quantTables[component.quant_tbl_no] = in.quant_tbl_ptrs[component.quant_tbl_no];
    }
    std::optional<ProgressiveCounts> counts;
    if (counting != Counting::OwnPass) {
        counts.emplace(frame, script);
        const BlockLayout layout = layoutFor(
            frame.width, frame.height, frame.components.size() == 1 ? JCS_GRAYSCALE : JCS_YCbCr);
        DcPlanes dc;
        for (size_t c = 0; c < frame.components.size(); ++c) {
            const ProgressiveComponent& component = frame.components[c];
            for (int row = 0; row < component.heightInBlocks; ++row) {
                // Out of order: the last row first.
                const int given = counting == Counting::OutOfOrder
                    ? (row + component.heightInBlocks - 1) % component.heightInBlocks
                    : row;
                for (int column = 0; column < component.widthInBlocks; ++column) {
                    const JCOEF* block = component.rows[given][column];
                    counts->add(static_cast<int>(c), given, column, block, acValues(block));
                    dc[c].push_back(component.rows[row][column][0]);
                }
            }
        }
        if (counting != Counting::GivenWithoutDc) {
            std::array<SymbolCounts, 4> dcCounts {};
            countDcSymbols(layout, dc, dcCounts);
            counts->addDc(dcCounts);
        }
    }
    if (!appendProgressiveFrame(
            out, frame, script, std::numeric_limits<qint64>::max(), counts ? &*counts : nullptr))
        out.clear();
    jpeg_destroy_decompress(&in);
    return out;
}

// Whether djpeg decodes the file without a word on its error output; empty when it does.
QString djpegComplaint(const QByteArray& jpeg)
{
    const QString djpeg = QStandardPaths::findExecutable("djpeg");
    QTemporaryDir dir;
    const QString path = dir.path() + "/in.jpg";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size())
        return "could not write the file";
    file.close();
    QProcess process;
    process.start(djpeg, { "-outfile", dir.path() + "/out.pnm", path });
    if (!process.waitForFinished(60000))
        return "djpeg did not finish";
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    if (process.exitCode() != 0 || !errors.isEmpty())
        return QStringLiteral("exit %1: %2").arg(process.exitCode()).arg(errors);
    return {};
}
}

// The optimising encoder writes progressive scans with its own Huffman coder: the same
// coefficients as its sequential scan, in fewer bytes, in a file every reader takes.
class TstProgressive : public QObject {
    Q_OBJECT

private slots:
    // The coder alone, on the coefficients of the sequential encoder's files: with the encoder's
    // scripts, and with successive approximation of every band and component (libjpeg's).
    void coderKeepsEveryCoefficient_data()
    {
        QTest::addColumn<jpeg::DecodedPicture>("picture");
        QTest::addColumn<int>("quality");
        QTest::newRow("gray, odd size") << photo(123, 77, true) << 75;
        QTest::newRow("4:2:0, odd size") << photo(123, 77, false) << 75;
        QTest::newRow("4:2:0, whole MCUs") << photo(128, 96, false) << 90;
        QTest::newRow("1x1") << pictureOf(1, 1, false, [](int, int, int c) { return 40 * c; })
                             << 75;
        QTest::newRow("1x1 gray") << pictureOf(1, 1, true, [](int, int, int) { return 255; }) << 75;
        // Mid-gray: every coefficient of every block is zero.
        QTest::newRow("all zero") << pictureOf(40, 24, false, [](int, int, int) { return 128; })
                                  << 75;
        // Pixel-sized black and white at quality 100: the largest values there are.
        QTest::newRow("extremes") << pictureOf(67, 45, false, [](int x, int y, int c) {
            return ((x + y + (c == 1 ? x / 3 : 0)) % 2) * 255;
        }) << 100;
        QTest::newRow("extremes, gray")
            << pictureOf(67, 45, true, [](int x, int y, int) { return ((x ^ y) & 1) * 255; })
            << 100;
        // Black and white blocks: DC differences of the largest category.
        QTest::newRow("black and white blocks") << pictureOf(64, 40, true, [](int x, int y, int) {
            return ((x / 8 + y / 8) & 1) * 255;
        }) << 100;
        // Blocks of one colour each: bands of zeros over more blocks than one end-of-band run
        // can count (32767), and DC values that change.
        QTest::newRow("long runs") << pictureOf(1600, 1320, false, [](int x, int y, int c) {
            return (x / 8 * 7 + y / 8 * 3 + c * 50) % 256;
        }) << 50;
        // One bright column in every block: runs of zeros inside the bands.
        QTest::newRow("runs inside bands")
            << pictureOf(96, 64, true, [](int x, int, int) { return (x % 8 == 7) * 255; }) << 100;
    }
    void coderKeepsEveryCoefficient()
    {
        QFETCH(jpeg::DecodedPicture, picture);
        QFETCH(int, quality);
        const QByteArray ordered = encodeOptimized(picture, quality, nullptr, sequential());
        const Coefficients expected = coefficientsOf(ordered);
        QVERIFY(expected.read && !expected.progressive);
        const int components = static_cast<int>(expected.components.size());
        for (const auto& script : { progressiveScript(components),
                 progressiveScript(components, true), refinedScript(components) }) {
            const QByteArray progressive = recoded(ordered, script);
            const Coefficients found = coefficientsOf(progressive);
            QVERIFY(found.read);
            QVERIFY(found.progressive);
            QCOMPARE(found.warnings, 0);
            QCOMPARE(found.width, expected.width);
            QCOMPARE(found.height, expected.height);
            QCOMPARE(found.components.size(), expected.components.size());
            for (qsizetype c = 0; c < found.components.size(); ++c)
                QVERIFY2(found.components[c] == expected.components[c],
                    qPrintable(QStringLiteral("component %1, %2 scans").arg(c).arg(script.size())));
            if (!QStandardPaths::findExecutable("djpeg").isEmpty())
                QCOMPARE(djpegComplaint(progressive), QString());
            // Counted as the blocks are made, the same bytes; blocks out of order are counted
            // again.
            for (const Counting counting :
                { Counting::Given, Counting::GivenWithoutDc, Counting::OutOfOrder })
                QVERIFY2(recoded(ordered, script, counting) == progressive,
                    qPrintable(QStringLiteral("counting %1, %2 scans")
                                   .arg(static_cast<int>(counting))
                                   .arg(script.size())));
        }
        if (QStandardPaths::findExecutable("djpeg").isEmpty())
            QSKIP("djpeg is not installed: the files were read by libjpeg only");
    }

    // The encoder writes progressive scans where they take fewer bytes, the sequential scan where
    // their tables would cost more than they save.
    void encoderTakesTheSmallerScans_data()
    {
        QTest::addColumn<jpeg::DecodedPicture>("picture");
        QTest::addColumn<bool>("progressive");
        QTest::newRow("photo") << photo(400, 300, false) << true;
        QTest::newRow("gray photo") << photo(400, 300, true) << true;
        QTest::newRow("1x1") << pictureOf(1, 1, false, [](int, int, int) { return 90; }) << false;
    }
    void encoderTakesTheSmallerScans()
    {
        QFETCH(jpeg::DecodedPicture, picture);
        QFETCH(bool, progressive);
        const QByteArray ordered = encodeOptimized(picture, 75, nullptr, sequential());
        const QByteArray bytes = encodeOptimized(picture, 75);
        const Coefficients found = coefficientsOf(bytes);
        QVERIFY(found.read);
        QCOMPARE(found.progressive, progressive);
        QCOMPARE(found.warnings, 0);
        QCOMPARE(found.components, coefficientsOf(ordered).components);
        if (progressive)
            QVERIFY2(bytes.size() < ordered.size(),
                qPrintable(QStringLiteral("%1 against %2").arg(bytes.size()).arg(ordered.size())));
        else
            QCOMPARE(bytes, ordered);
    }

    // From a JPEG source, written into its own arrays, with its segments, the codec's mark and
    // what follows the picture kept where the sequential file has them.
    void keepsWhatTheSequentialFileKeeps_data()
    {
        QTest::addColumn<QByteArray>("source");
        fixtures::JpegOptions camera;
        camera.width = 400;
        camera.height = 301;
        camera.markers = { { JPEG_APP0 + 1, fixtures::exifWithOrientation(6) },
            { JPEG_APP0 + 1, fixtures::xmpPacket() }, { JPEG_COM, "a comment" } };
        for (const QByteArray& icc : fixtures::iccSegments(2, 300))
            camera.markers.append({ JPEG_APP0 + 2, icc });
        QTest::newRow("camera photo") << fixtures::makeJpeg(camera);
        fixtures::JpegOptions gray;
        gray.kind = fixtures::JpegOptions::Kind::Gray;
        gray.width = 320;
        gray.height = 240;
        QTest::newRow("gray") << fixtures::makeJpeg(gray);
        fixtures::MotionPhotoOptions motion;
        motion.width = 320;
        motion.height = 240;
        QTest::newRow("motion photo") << fixtures::motionPhoto(motion);
    }
    void keepsWhatTheSequentialFileKeeps()
    {
        QFETCH(QByteArray, source);
        const Result ordered = reencode(source, { .quality = 80, .tuning = sequential() });
        const Result progressive = reencode(source, { .quality = 80 });
        QCOMPARE(progressive.status, Status::Ok);
        QCOMPARE(ordered.status, Status::Ok);
        const QByteArray& bytes = progressive.bytes;
        const qsizetype end = pictureEnd(bytes);
        QVERIFY(end > 0);
        // What follows the picture, and the segments before it, as in the sequential file.
        QCOMPARE(bytes.mid(end), ordered.bytes.mid(pictureEnd(ordered.bytes)));
        const auto leading = [](const QByteArray& jpeg) {
            QList<QByteArray> segments;
            for (const SegmentAt& segment : headerSegments(jpeg))
                if ((segment.marker >= JPEG_APP0 && segment.marker <= JPEG_APP0 + 15)
                    || segment.marker == JPEG_COM)
                    segments.append(jpeg.mid(segment.at, segment.size));
            return segments;
        };
        // The XMP of a motion photo points at the video from the file's end, so it is the same.
        QCOMPARE(leading(bytes), leading(ordered.bytes));
        QVERIFY(readJpegMetadata(bytes).has_value());
        QCOMPARE(readJpegMetadata(bytes)->madeAtQuality, std::optional<int>(80));
        const Coefficients found = coefficientsOf(bytes.left(end));
        QVERIFY(found.progressive);
        QCOMPARE(found.warnings, 0);
        QCOMPARE(found.components, coefficientsOf(ordered.bytes).components);
        // Reduced again at the same quality, it is kept as it is.
        const Result again = reencode(bytes, { .quality = 80 });
        QCOMPARE(again.status, Status::Ok);
        QCOMPARE(again.bytes, bytes);
    }
};

QTEST_GUILESS_MAIN(TstProgressive)
#include "tst_progressive.moc"
