/*
 * Tests the picture-likeness measures of the jpeg code: a LookReference's distance from its
 * original, LookTarget::named reading a look from text, LookSample picking tiles, and
 * searchQuality and reencode picking a quality for a target look. Each source is made by
 * fixtures::makeJpeg at quality 95 and decoded with decodePicture. It is then re-encoded with
 * reencode or encodeOptimized and measured against a reference built from the original or the
 * sample's pixels. The helpers at the top only build Options and sources, so each test states one
 * setting.
 */
#include "jpeg/codec.h"
#include "jpeg/decode.h"
#include "jpeg/lookdistance.h"
#include "jpeg/lookquality.h"
#include "jpeg/optimizedencoder.h"
#include "support/jpegfixtures.h"

#include <QBuffer>
#include <QTest>
#include <cmath>

using namespace jpeg;
using fixtures::JpegOptions;

namespace {
Options atQuality(int quality)
{
    Options options;
    options.quality = quality;
    return options;
}

// Only look is set, so reencode must search for the quality that meets that distance rather than
// use a fixed one.
Options forLook(double look)
{
    Options options;
    options.look = look;
    return options;
}

// A failed decode gives an empty DecodedPicture, which LookReference::distance answers with NaN,
// as otherSizeIsNoDistance checks.
DecodedPicture decoded(const QByteArray& bytes)
{
    return decodePicture(bytes).value_or(DecodedPicture {});
}

// Made at quality 95, so every re-encode at 85 or below loses something measurable.
QByteArray photo(int width, int height, JpegOptions::Kind kind = JpegOptions::Kind::Rgb)
{
    JpegOptions options;
    options.width = width;
    options.height = height;
    options.quality = 95;
    options.kind = kind;
    return fixtures::makeJpeg(options);
}
}

class TestLookQuality : public QObject {
    Q_OBJECT
private slots:
    // The distance is about nothing for the picture itself, grows as the quality falls, and
    // reads gray and CMYK pictures as well as RGB.
    void distanceFollowsTheLoss_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("rgb") << int(JpegOptions::Kind::Rgb);
        QTest::newRow("gray") << int(JpegOptions::Kind::Gray);
        QTest::newRow("cmyk") << int(JpegOptions::Kind::Cmyk);
    }
    void distanceFollowsTheLoss()
    {
        QFETCH(int, kind);
        const DecodedPicture original = decoded(photo(320, 240, JpegOptions::Kind(kind)));
        QVERIFY(!original.isEmpty());
        const LookReference reference(original);
        // A picture against itself must come out below 0.5, the smallest look that
        // LookTarget::named accepts, so that identity never counts as a loss.
        QVERIFY(reference.distance(original) < LookTarget::lowest);
        double previous = reference.distance(original);
        // From 85 down: at the source's own quality its values would be copied as they are.
        for (int quality : { 85, 60, 30, 10 }) {
            // Each round re-encodes the same quality-95 source, not the last result, so the
            // distance must rise strictly with each lower quality: 85, then 60, 30 and 10.
            const Result result
                = reencode(photo(320, 240, JpegOptions::Kind(kind)), atQuality(quality));
            QVERIFY(result.hasBytes());
            const double distance = reference.distance(decoded(result.bytes));
            QVERIFY2(distance > previous,
                qPrintable(QStringLiteral("quality %1: %2 after %3")
                               .arg(quality)
                               .arg(distance)
                               .arg(previous)));
            previous = distance;
        }
    }

    void otherSizeIsNoDistance()
    {
        const LookReference reference(decoded(photo(320, 240)));
        // The same pixel count in the other orientation (240x320 against 320x240) still gives NaN,
        // so callers must test with isnan rather than compare.
        QVERIFY(std::isnan(reference.distance(decoded(photo(240, 320)))));
        QVERIFY(std::isnan(reference.distance(DecodedPicture {})));
    }

    void namedLooks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("distance"); // 0: refused
        QTest::newRow("high") << "high" << 1.0;
        QTest::newRow("good") << "good" << 1.9;
        QTest::newRow("web") << "web" << 2.8;
        QTest::newRow("number") << "1.5" << 1.5;
        QTest::newRow("lowest") << "0.5" << 0.5;
        QTest::newRow("highest") << "10" << 10.0;
        // Only 0.5 to 10 inclusive are accepted, and the names are matched in lower case only.
        QTest::newRow("below") << "0.4" << 0.0;
        QTest::newRow("above") << "10.5" << 0.0;
        QTest::newRow("word") << "best" << 0.0;
        QTest::newRow("upper case") << "HIGH" << 0.0;
        QTest::newRow("nan") << "nan" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
    }
    void namedLooks()
    {
        QFETCH(QString, text);
        QFETCH(double, distance);
        const std::optional<LookTarget> look = LookTarget::named(text);
        // A distance of 0 in the table marks refused text, so has_value must match distance > 0.
        QCOMPARE(look.has_value(), distance > 0);
        if (look)
            QCOMPARE(look->distance, distance);
    }

    // Tiles on the encoder's grid, inside the picture, spread over it, no more than asked; a
    // small picture is its own sample.
    void sampleTiles_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("tiles"); // 0: the whole picture
        // Here 120 by 500 is sampled whole, while 200 by 150 already gives 6 tiles and 4000 by
        // 3000 gives 48.
        QTest::newRow("small") << 120 << 500 << 0;
        QTest::newRow("few tiles") << 200 << 150 << 6;
        QTest::newRow("photo") << 1024 << 768 << 12;
        QTest::newRow("large") << 4000 << 3000 << 48;
    }
    void sampleTiles()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, tiles);
        DecodedPicture picture;
        picture.width = width;
        picture.height = height;
        picture.pixels.resize(size_t(width) * height * 3);
        // The pixel bytes follow i * 7919 mod 251, so the rows differ and a tile copied from the
        // wrong offset fails the comparison below.
        for (size_t i = 0; i < picture.pixels.size(); ++i)
            picture.pixels[i] = std::uint8_t(i * 7919 % 251);
        const LookSample sample = LookSample::of(picture);
        QCOMPARE(int(sample.tiles.size()), tiles);
        if (tiles == 0) {
            QCOMPARE(sample.pixels.pixels, picture.pixels);
            return;
        }
        QSet<int> rows, columns;
        for (const QPoint& corner : sample.tiles) {
            QCOMPARE(corner.x() % 16, 0);
            QCOMPARE(corner.y() % 16, 0);
            // Each 64-pixel tile must lie wholly inside the picture.
            QVERIFY(corner.x() + 64 <= width && corner.y() + 64 <= height);
            rows.insert(corner.y());
            columns.insert(corner.x());
        }
        QVERIFY(rows.size() > 1 && columns.size() > 1);
        // The first tile's first row is in the mosaic's first row.
        const QPoint first = sample.tiles.front();
        // The first tile's top-left byte is at (y * width + x) * 3; for a corner at (16, 32) in a
        // 200-wide picture that is 19248, and its 192 bytes must open the mosaic.
        const auto* from = &picture.pixels[(size_t(first.y()) * width + first.x()) * 3];
        QVERIFY(std::equal(from, from + 64 * 3, sample.pixels.pixels.begin()));
        // cut must rebuild the mosaic from the same picture and refuse one 16 pixels narrower,
        // since the tile corners no longer match it.
        QCOMPARE(sample.cut(picture).pixels, sample.pixels.pixels);
        DecodedPicture other = picture;
        other.width = width - 16;
        QVERIFY(sample.cut(other).isEmpty());
    }

    // The quality found passes the target on the sample; a looser look takes a lower quality
    // and fewer bytes; the search takes a few encodes.
    void searchMeetsTheLook()
    {
        const DecodedPicture original = decoded(photo(640, 480));
        const LookSample sample = LookSample::of(original);
        const LookReference reference(sample.pixels);
        // Starts above 100, so the first target passes the "no higher than before" check whatever
        // quality it finds.
        int previousQuality = 101;
        for (double target : { LookTarget::high, LookTarget::good, LookTarget::web }) {
            const QualityForLook found = searchQuality(sample, target);
            QVERIFY(found.encodes >= 1 && found.encodes <= 7);
            QVERIFY(found.quality >= 30 && found.quality <= 95);
            QVERIFY(found.quality <= previousQuality);
            previousQuality = found.quality;
            const double distance = reference.distance(
                decoded(encodeOptimized(sample.pixels, found.quality, nullptr)));
            // An exact comparison holds only because the search measures with the same reference
            // and encoder, and encoding is deterministic.
            QCOMPARE(distance, found.distance);
            // A target that is still missed is allowed only at 95, the top of the search range.
            QVERIFY(found.distance <= target || found.quality == 95);
            // Three qualities lower falls short: the search stops within two of the edge.
            if (found.quality > 32) {
                const double lower = reference.distance(
                    decoded(encodeOptimized(sample.pixels, found.quality - 3, nullptr)));
                QVERIFY2(lower > target, qPrintable(QString::number(lower)));
            }
        }
    }

    void reencodeForALook()
    {
        const QByteArray source = photo(640, 480);
        const Result high = reencode(source, forLook(LookTarget::high));
        const Result web = reencode(source, forLook(LookTarget::web));
        QCOMPARE(high.status, Status::Ok);
        QCOMPARE(web.status, Status::Ok);
        QVERIFY(web.quality < high.quality);
        QVERIFY(web.bytes.size() < high.bytes.size());
        QVERIFY(high.lookDistance < web.lookDistance);
        // The high look may land at most 20% past its target distance.
        QVERIFY(high.lookDistance < LookTarget::high * 1.2);
        // A look-driven reencode must equal a plain reencode at the quality it found, byte for
        // byte.
        QCOMPARE(high.bytes, reencode(source, atQuality(high.quality)).bytes);
        QCOMPARE(high.width, 640);
        // Not a picture: refused as reencode refuses it.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // Valid PNG bytes, so the refusal tests format and not damage.
        fixtures::photoLike(64, 64).save(&buffer, "PNG");
        const Result refused = reencode(png, forLook(LookTarget::good));
        QCOMPARE(refused.status, Status::Fatal);
        QCOMPARE(refused.problem, Problem::NotAPicture);
    }
};

QTEST_MAIN(TestLookQuality)
#include "tst_lookquality.moc"
