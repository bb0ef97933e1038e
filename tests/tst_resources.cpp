/*
 * Checks that the files laid beside the program load as the code reading them expects: the cursor
 * through loadCursorFile, the drag icon through Qt's ICO reader, the compiled-in application icon,
 * the theme icons at each size and the JPEG samples through TurboJPEG. Every case finds its file
 * through resource(), under the source tree's resources folder. The last case builds the main
 * window from that same folder on a fake platform and measures each push button against its
 * caption. The cases share no state.
 */
#include "app/form1.h"
#include "platform/cursorfile.h"
#include "support/fakeplatform.h"
#include "support/fixtures.h"

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyleOptionButton>
#include <QTest>
#include <turbojpeg.h>

// The files laid beside the program: each must be what the program expects to read.
class TestResources : public QObject {
    Q_OBJECT
    static QString resource(const QString& name)
    {
        return fixtures::sourceDir() + QStringLiteral("/resources/") + name;
    }

private slots:
    void handCursorLoadsWithItsHotspotAtTheFingertip()
    {
        const QByteArray bytes = fixtures::readFile(resource(QStringLiteral("HAND-M.CUR")));
        // A cursor file's header takes 6 bytes and each directory entry 16, so a file of 22 bytes
        // or fewer holds no image.
        QVERIFY(bytes.size() > 22);
        QCOMPARE(bytes.at(2), char(2)); // ICONDIR type 2: a cursor, not an icon

        const std::optional<QCursor> cursor
            = loadCursorFile(resource(QStringLiteral("HAND-M.CUR")));
        QVERIFY(cursor.has_value());
        // The hotspot must come from the file as (11, 1); the pixel checks below confirm that
        // point lies on the drawn outline.
        QCOMPARE(cursor->hotSpot(), QPoint(11, 1));
        const QImage image = cursor->pixmap().toImage();
        QCOMPARE(image.size(), QSize(32, 32));
        // The hotspot is the topmost pixel of the outline: opaque and dark, nothing above it.
        const QColor tip = image.pixelColor(11, 1);
        QCOMPARE(tip.alpha(), 255);
        QVERIFY(tip.lightness() < 64);
        QCOMPARE(image.pixelColor(11, 0).alpha(), 0);
        // The bottom-left corner is transparent too, so the cursor is not drawn on an opaque
        // square.
        QCOMPARE(image.pixelColor(0, 31).alpha(), 0);
    }

    void dragImageIsAnIconWithTransparency()
    {
        QImageReader reader(resource(QStringLiteral("drag.ico")), "ICO");
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(image.size(), QSize(32, 32));
        QVERIFY(image.hasAlphaChannel());
        // A transparent corner and an opaque centre show the alpha channel is actually used, not
        // merely present.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(image.pixelColor(15, 15).alpha(), 255);
    }

    void applicationIconIsCompiledIn()
    {
        // The window sets its icon from this resource; a resource the linker dropped would
        // leave every window without an icon and no error.
        const QImage image(QStringLiteral(":/velmora/velmora.png"));
        QCOMPARE(image.size(), QSize(256, 256));
        QVERIFY(!QIcon(QStringLiteral(":/velmora/velmora.png")).isNull());
    }

    void themeIconSizes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("size");
        for (int size : { 16, 32, 48, 64, 128 })
            QTest::addRow("%d", size) << QStringLiteral("icons/velmora-%1.png").arg(size) << size;
        // The 256 row reads velmora.png from the resources folder itself, not from icons/.
        QTest::newRow("256") << QStringLiteral("velmora.png") << 256;
    }
    void themeIconSizes()
    {
        QFETCH(QString, file);
        QFETCH(int, size);
        const QImage image(resource(file));
        QCOMPARE(image.size(), QSize(size, size));
        QVERIFY(image.hasAlphaChannel());
        // Checking the bottom-left pixel alone is enough here: alpha below 32 there means the
        // corner was cut away.
        QVERIFY(image.pixelColor(0, size - 1).alpha() < 32); // a rounded corner
    }

    void samples_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("gray");
        QTest::addColumn<int>("transformation");
        QTest::newRow("colour") << "lake-at-dusk.jpg" << false
                                << int(QImageIOHandler::TransformationNone);
        QTest::newRow("grayscale")
            << "pebbles-gray.jpg" << true << int(QImageIOHandler::TransformationNone);
        // Stored on its side, as phones do, with EXIF orientation 6.
        QTest::newRow("exif orientation")
            << "lighthouse-portrait.jpg" << false << int(QImageIOHandler::TransformationRotate90);
        QTest::newRow("progressive")
            << "meadow-progressive.jpg" << false << int(QImageIOHandler::TransformationNone);
    }
    void samples()
    {
        QFETCH(QString, name);
        QFETCH(bool, gray);
        QFETCH(int, transformation);
        const QByteArray bytes = fixtures::readFile(resource(QStringLiteral("Samples/") + name));
        QVERIFY(!bytes.isEmpty());
        // 300 KiB, that is 307200 bytes.
        QVERIFY2(bytes.size() < 300 * 1024, "a sample should stay small");

        tjhandle decoder = tjInitDecompress();
        QVERIFY(decoder);
        auto release = qScopeGuard([decoder] { tjDestroy(decoder); });
        // The TurboJPEG calls take a non-const buffer pointer, hence the casts on the QByteArray's
        // data.
        auto* data = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.constData()));
        int width = 0, height = 0, subsampling = 0, colorspace = 0;
        QCOMPARE(tjDecompressHeader3(
                     decoder, data, bytes.size(), &width, &height, &subsampling, &colorspace),
            0);
        QCOMPARE(colorspace == TJCS_GRAY, gray);
        // Samples must be at least 320 by 240, so the decode below has real content to spread.
        QVERIFY(width >= 320 && height >= 240);

        const int format = gray ? TJPF_GRAY : TJPF_RGB;
        // One byte per pixel for gray, three for RGB: 320 by 240 in RGB gives 230400 bytes. The
        // size_t cast keeps the product from overflowing int.
        std::vector<unsigned char> pixels(size_t(width) * height * tjPixelSize[format]);
        // Pitch 0 lets TurboJPEG use width times pixel size for each row.
        QVERIFY2(
            tjDecompress2(decoder, data, bytes.size(), pixels.data(), width, 0, height, format, 0)
                == 0,
            tjGetErrorStr2(decoder));
        // A picture, not a flat fill: the decoded values spread widely.
        const auto [low, high] = std::minmax_element(pixels.begin(), pixels.end());
        // The spread is taken over every byte, all channels together, so one bright and one dark
        // value anywhere pass.
        QVERIFY(*high - *low > 100);

        // QImageReader reads the EXIF orientation itself; only the lighthouse row expects a
        // rotation.
        QCOMPARE(int(QImageReader(resource(QStringLiteral("Samples/") + name)).transformation()),
            transformation);
    }

    void everySampleIsChecked()
    {
        // QDir::Hidden lets a stray hidden file fail the comparison; sorting by name matches the
        // alphabetical list, which must track samples_data's rows.
        const QStringList names = QDir(resource(QStringLiteral("Samples")))
                                      .entryList(QDir::Files | QDir::Hidden, QDir::Name);
        QVERIFY(names.size() >= 3);
        QCOMPARE(names,
            QStringList({ "lake-at-dusk.jpg", "lighthouse-portrait.jpg", "meadow-progressive.jpg",
                "pebbles-gray.jpg" }));
    }

    void skinParsesAndLeavesRoomForEveryCaption()
    {
        // Qt reports a style sheet it cannot parse only as a warning.
        QTest::failOnWarning(QRegularExpression(
            QStringLiteral("style ?sheet"), QRegularExpression::CaseInsensitiveOption));
        FakePlatform fake;
        // The window takes its skin from the same resources folder the other cases read.
        Form1 window(fake.platform, fixtures::sourceDir() + QStringLiteral("/resources"));
        // Form_Load runs before the style sheet is checked, so the skin is in place by then.
        window.Form_Load();
        QVERIFY(!window.styleSheet().isEmpty());
        window.show();
        // Waiting for exposure lets the style sheet take effect before any button is measured.
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        for (QPushButton* button : window.findChildren<QPushButton*>()) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            // The contents rectangle is what the style leaves inside the button's frame and
            // padding, for the caption set on the option.
            const QRect contents
                = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            const QFontMetrics metrics(button->font());
            QVERIFY2(contents.height() >= metrics.height(), qPrintable(button->objectName()));
            QVERIFY2(contents.width() >= metrics.horizontalAdvance(button->text()),
                qPrintable(button->objectName()));
        }
        // Loading and showing the window must not have put up any message through the fake
        // platform.
        QVERIFY(fake.messages.shown.isEmpty());
    }
};

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
