/*
 * Tests writing a decoded picture as a JPEG file. The encoder's output is decoded again and
 * inspected for size, colour model, sampling, markers and quantisation. The save function is
 * checked for replacing files, keeping permissions, and reporting each failure as error 5 with a
 * cause in its text. Every picture comes from a generated 50 by 30 JPEG decoded by decodePicture.
 */
#include "app/failure.h"
#include "reduce/jpegguard.h"
#include "reduce/loadpics.h"
#include "reduce/saveasjpg.h"
#include "support/fixtures.h"
#include "support/jpegfixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using fixtures::JpegOptions;
using Kind = fixtures::JpegOptions::Kind;

class TestSaveAsJpg : public QObject {
    Q_OBJECT
private:
    static DecodedPicture decoded(Kind kind)
    {
        JpegOptions options;
        options.kind = kind;
        options.width = 50;
        options.height = 30;
        auto picture = decodePicture(fixtures::makeJpeg(options));
        // A fixture that does not decode stops the whole run, since every test here needs a
        // picture.
        if (!picture)
            qFatal("fixture did not decode");
        return *picture;
    }
    static QString failureText(const DecodedPicture& picture, const QString& path, int quality)
    {
        try {
            SavePictureAsJpeg(picture, path, quality);
        } catch (const Failure& failure) {
            // Folds a Failure into one comparable string of number and description; an empty
            // string means the save did not throw.
            return QString::number(failure.number()) + ' ' + failure.description();
        }
        return QString();
    }

private slots:
    void encodesBaseline420WithoutMetadata_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("components");
        QTest::addColumn<int>("colorSpace");
        QTest::addColumn<int>("sampling");
        // Colour becomes YCbCr with the first component sampled 2 by 2 (4:2:0); gray and CMYK keep
        // their colour space at full sampling.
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
        const fixtures::JpegInspection out = fixtures::inspectJpeg(encodeBaselineJpeg(picture, 75));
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
        // The average absolute difference per sample must stay below 10: with 50 by 30 pixels in
        // three components, 4500 samples allow a total under 45000.
        QVERIFY2(difference < 10LL * out.pixels.size(), qPrintable(QString::number(difference)));
    }

    void qualityPassesThrough_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("firstLumaStep"); // libjpeg's scaled Annex K table, entry 0 = 16
        // libjpeg scales the entry by 5000/quality below 50 and by 200 - 2×quality from 50 up, in
        // percent, clamped to 1..255. Quality 1 gives 800, cut to 255; 75 gives (16×50+50)/100 =
        // 8; 100 gives 0, raised to 1.
        QTest::newRow("1") << 1 << 255;
        QTest::newRow("50") << 50 << 16;
        QTest::newRow("75") << 75 << 8;
        QTest::newRow("100") << 100 << 1;
    }
    void qualityPassesThrough()
    {
        QFETCH(int, quality);
        QFETCH(int, firstLumaStep);
        QTemporaryDir dir;
        const QString path = dir.filePath("out.jpg");
        SavePictureAsJpeg(decoded(Kind::Rgb), path, quality);
        const auto out = fixtures::inspectJpeg(fixtures::readFile(path));
        QVERIFY(out.decoded);
        QCOMPARE(out.warnings, 0);
        QCOMPARE(out.lumaQuant0, firstLumaStep);
    }

    void replacesAnExistingFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("out.jpg");
        fixtures::writeFile(path, "old content that is not a picture");
        // Mode 0640 is set so the test can see that the replaced file keeps the old file's
        // permissions.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        SavePictureAsJpeg(decoded(Kind::Gray), path, 60);
        QVERIFY(fixtures::inspectJpeg(fixtures::readFile(path)).decoded);
        struct stat info { };
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0640u);
        // Hidden entries are counted too, so a temporary file left beside the result would push
        // the count above one.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    void failuresRaiseError5()
    {
        QTemporaryDir dir;
        const DecodedPicture picture = decoded(Kind::Rgb);
        // A missing parent folder or a folder given as the path ends in Error:7, and an empty
        // picture or a too-short buffer ends in Error:2. None may leave a file behind.
        QCOMPARE(failureText(picture, dir.filePath("missing/out.jpg"), 75),
            "5 Cannot save the image. GDI+ Error:7");
        QCOMPARE(failureText(DecodedPicture {}, dir.filePath("empty.jpg"), 75),
            "5 Cannot save the image. GDI+ Error:2");
        DecodedPicture broken = picture;
        broken.pixels.resize(10); // size and buffer disagree
        QCOMPARE(failureText(broken, dir.filePath("broken.jpg"), 75),
            "5 Cannot save the image. GDI+ Error:2");
        QCOMPARE(failureText(picture, dir.path(), 75), "5 Cannot save the image. GDI+ Error:7");
        QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    void readOnlyDestinationIsKept()
    {
        // File permissions do not stop root, so the read-only check could not fail there.
        if (::geteuid() == 0)
            QSKIP("root may write anywhere");
        QTemporaryDir dir;
        const QString path = dir.filePath("locked.jpg");
        fixtures::writeFile(path, "original");
        QFile::setPermissions(path, QFile::ReadOwner);
        QCOMPARE(
            failureText(decoded(Kind::Rgb), path, 75), "5 Cannot save the image. GDI+ Error:7");
        // A refused save leaves the existing file's bytes untouched.
        QCOMPARE(fixtures::readFile(path), QByteArray("original"));
    }
};

QTEST_GUILESS_MAIN(TestSaveAsJpg)
#include "tst_saveasjpg.moc"
