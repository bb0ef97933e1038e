/*
 * Checks the baseline encoder and encode() on 50x30 colour, gray and CMYK fixtures. Each fixture
 * is decoded, then re-encoded. The result must be a sequential Huffman JPEG that keeps its colour
 * space and sampling, carries only JFIF or Adobe markers, and stays close to the source pixels.
 * The tests also check that the quality setting reaches the first luma quantisation step, and that
 * pictures with no pixels or a mismatched buffer are refused.
 */
#include "jpeg/baseline.h"
#include "jpeg/codec.h"
#include "jpeg/decode.h"
#include "jpeg/libjpeghandles.h"
#include "support/fixtures.h"
#include "support/jpegfixtures.h"

#include <QTemporaryDir>
#include <QTest>

using namespace jpeg;

using fixtures::JpegOptions;
using Kind = fixtures::JpegOptions::Kind;

class TestBaseline : public QObject {
    Q_OBJECT
private:
    // Ends the whole test program when the fixture cannot be decoded, since every case below is
    // built on it.
    static DecodedPicture decoded(Kind kind)
    {
        JpegOptions options;
        options.kind = kind;
        options.width = 50;
        options.height = 30;
        auto picture = decodePicture(fixtures::makeJpeg(options));
        if (!picture)
            qFatal("fixture did not decode");
        return *picture;
    }

private slots:
    void encodesBaseline420WithoutMetadata_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("components");
        QTest::addColumn<int>("colorSpace");
        QTest::addColumn<int>("sampling");
        // Colour is subsampled 2x2 (4:2:0) on its first component, while gray and CMYK keep 1x1.
        QTest::newRow("colour") << int(Kind::Rgb) << 3 << int(JCS_YCbCr) << 2;
        QTest::newRow("gray stays gray") << int(Kind::Gray) << 1 << int(JCS_GRAYSCALE) << 1;
        QTest::newRow("cmyk stays cmyk") << int(Kind::Cmyk) << 4 << int(JCS_CMYK) << 1;
    }
    void encodesBaseline420WithoutMetadata()
    {
        QFETCH(int, kind);
        QFETCH(int, components);
        QFETCH(int, colorSpace);
        QFETCH(int, sampling);
        const DecodedPicture picture = decoded(Kind(kind));
        const fixtures::JpegInspection out = fixtures::inspectJpeg(encodeBaseline(picture, 75));
        QVERIFY(out.decoded);
        QCOMPARE(out.warnings, 0);
        QCOMPARE(out.width, 50);
        QCOMPARE(out.height, 30);
        QCOMPARE(out.components, components);
        QCOMPARE(out.colorSpace, colorSpace);
        QVERIFY(!out.progressive);
        QVERIFY(!out.arithmetic);
        QCOMPARE(out.hSampling0, sampling);
        QCOMPARE(out.vSampling0, sampling);
        QCOMPARE(out.adobeMarker, colorSpace == JCS_CMYK);
        for (const auto& marker : out.markers) // JFIF or Adobe's colour marker, nothing else
            QVERIFY(marker.code == JPEG_APP0 || marker.code == JPEG_APP0 + 14);
        // The decoded result is close to what was encoded.
        long long difference = 0;
        for (int i = 0; i < out.pixels.size(); ++i)
            difference += std::abs(int(uchar(out.pixels[i])) - int(picture.pixels[size_t(i)]));
        // The mean absolute difference must stay under 10 per byte: for the colour row's 50x30x3 =
        // 4500 bytes, the sum must be under 45000.
        QVERIFY2(difference < 10LL * out.pixels.size(), qPrintable(QString::number(difference)));
    }

    void qualityPassesThrough_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("firstLumaStep"); // libjpeg's scaled Annex K table, entry 0 = 16
        // IJG scaling: quality 50 keeps the table as is (16), 75 halves it to 8, and 100 scales it
        // to 0, which is raised to 1. Quality 1 scales it by 5000% to 800, which is clamped to
        // 255.
        QTest::newRow("1") << 1 << 255;
        QTest::newRow("50") << 50 << 16;
        QTest::newRow("75") << 75 << 8;
        QTest::newRow("100") << 100 << 1;
    }
    void qualityPassesThrough()
    {
        QFETCH(int, quality);
        QFETCH(int, firstLumaStep);
        const Result result = encode(decoded(Kind::Rgb), { .quality = quality });
        QCOMPARE(result.status, Status::Ok);
        const auto out = fixtures::inspectJpeg(result.bytes);
        QVERIFY(out.decoded);
        QCOMPARE(out.warnings, 0);
        QCOMPARE(out.lumaQuant0, firstLumaStep);
    }

    // A picture no encoder can take gives no bytes and says why.
    void refusesWhatCannotBeEncoded()
    {
        const DecodedPicture picture = decoded(Kind::Rgb);
        DecodedPicture broken = picture;
        broken.pixels.resize(10); // size and buffer disagree
        // An empty picture and one whose buffer is cut short are refused in the same way.
        for (const DecodedPicture& refused : { DecodedPicture {}, broken }) {
            const Result result = encode(refused, { .quality = 75 });
            QCOMPARE(result.status, Status::Fatal);
            QCOMPARE(result.problem, Problem::NotEncodable);
            QVERIFY(result.bytes.isEmpty());
            QVERIFY(!result.message.isEmpty());
        }
        // The untouched original still encodes, so the refusals come from the altered pictures and
        // not from the encoder itself.
        QCOMPARE(encode(picture, { .quality = 75 }).width, 50);
    }
};

QTEST_GUILESS_MAIN(TestBaseline)
#include "tst_baseline.moc"
