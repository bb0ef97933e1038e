#include "app/runandwait.h"
#include "run/lookahead.h"
#include "support/fakerunhost.h"
#include "support/fixtures.h"
#include "support/jpegfixtures.h"
#include "support/outcomes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtConcurrent>
#include <sys/stat.h>

namespace {
// A JPEG of a given size, so each output can be traced back to its source by its dimensions.
QByteArray jpegOfSize(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor((x * 7) % 256, (y * 5) % 256, (x + y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);
    return bytes;
}

QSize sizeOf(const QString& path)
{
    QImageReader reader(path, "jpeg");
    return reader.canRead() ? reader.size() : QSize();
}
}

class TestReductionRun : public QObject {
    Q_OBJECT

    QTemporaryDir m_temp; // the temporary folder the runs use
    QString m_dir;

private slots:
    void initTestCase()
    {
        qputenv("TMPDIR", m_temp.path().toUtf8());
        QCOMPARE(QDir::tempPath(), m_temp.path());
    }

    void init()
    {
        m_dir = m_temp.path() + "/case-" + QString::number(QRandomGenerator::global()->generate());
        QVERIFY(QDir().mkpath(m_dir + "/in"));
        QVERIFY(QDir().mkpath(m_dir + "/out"));
    }

    void emptyListSaysSoAndDoesNothingElse()
    {
        FakeRunHost host;
        StartReducing run(host);
        runToEnd(run);
        QCOMPARE(texts(host.fakeMessages.shown), QStringList { "No files added." });
        QVERIFY(host.busyChanges.isEmpty());
        QVERIFY(!run.isRunning());
    }

    void missingOutputFolder()
    {
        fixtures::writeFile(m_dir + "/in/a.jpg", jpegOfSize(8, 8));
        FakeRunHost host;
        host.entries = { m_dir + "/in/a.jpg" };
        host.runOptions = { true, false, m_dir + "/nowhere/", 75 };
        StartReducing run(host);
        runToEnd(run);
        QCOMPARE(texts(host.fakeMessages.shown),
            QStringList { "Folder does not exist. Please select another folder." });
        QCOMPARE(QDir(m_dir + "/in").entryList(QDir::Files), QStringList { "a.jpg" });

        // In place, the folder text is not looked at.
        host.fakeMessages.shown.clear();
        host.runOptions.option1 = false;
        host.runOptions.option2 = true;
        runToEnd(run);
        QCOMPARE(texts(host.fakeMessages.shown), QStringList { "Done." });
    }

    // Every entry is reduced or answered with the invalid-picture message, in list order, and the
    // run reaches "Done.".
    void mixedListToAFolder()
    {
        const QString in = m_dir + "/in/";
        fixtures::writeFile(in + "one.jpg", jpegOfSize(30, 20));
        fixtures::writeFile(in + "two.jpeg", jpegOfSize(40, 10));
        QImage png(5, 5, QImage::Format_RGB888);
        png.fill(Qt::red);
        QVERIFY(png.save(in + "png.jpg", "PNG"));
        fixtures::writeFile(in + "text.jpg", "just some text, not a picture");
        fixtures::writeFile(in + "empty.jpg", "");
        fixtures::writeFile(in + "my.photos/dots.in.name.jpg", jpegOfSize(12, 12));

        FakeRunHost host;
        host.entries = { in + "one.jpg", in + "png.jpg", in + "two.jpeg", in + "text.jpg",
            in + "empty.jpg", in + "missing.jpg", in + "my.photos/dots.in.name.jpg" };
        host.runOptions = { true, false, m_dir + "/out", 60 }; // no trailing separator
        StartReducing run(host);
        runToEnd(run);

        QStringList expected;
        for (const char* bad : { "png.jpg", "text.jpg", "empty.jpg", "missing.jpg" })
            expected << StartReducing::invalidPictureMessage(in + bad);
        expected << "Done.";
        QCOMPARE(texts(host.fakeMessages.shown), expected);
        QCOMPARE(QDir(m_dir + "/out").entryList(QDir::Files, QDir::Name),
            (QStringList { "dots.in.name_Reduced.jpg", "one_Reduced.jpg", "two_Reduced.jpg" }));
        QCOMPARE(sizeOf(m_dir + "/out/one_Reduced.jpg"), QSize(30, 20));
        QCOMPARE(sizeOf(m_dir + "/out/two_Reduced.jpg"), QSize(40, 10));
        QCOMPARE(host.busyChanges.first(), true);
        QCOMPARE(host.busyChanges.last(), false);
        QCOMPARE(host.progress.last(), qMakePair(0.0, QStringLiteral("Progress Bar")));
        // Nothing of the run is left in the temporary folder.
        QVERIFY(QDir(m_temp.path())
                    .entryList({ "velmora-run-*" }, QDir::AllEntries | QDir::Hidden)
                    .isEmpty());
    }

    void invalidPictureMessageReadsExactly()
    {
        QCOMPARE(StartReducing::invalidPictureMessage("/p/a b.jpg"),
            QStringLiteral(
                "Error #195434\r\n\r\nInvalid picture.\r\rPlease open \r\n\r\n/p/a b.jpg\r\n\r\n"
                "with your standard image viewer to make sure it is an image.\r\n\r\n"
                "You can also right click the file and go to Properties to make sure it is really "
                "a "
                "JPG and not a TIF incorrectly named as a JPG for example.\r\r"
                "After trying these things, please email support@example.com with a screenshot of "
                "this error message if you have any additional questions."));
    }

    // Two entries with the same output name: the first replaces the older result, the later one
    // is numbered rather than replacing the first (tst_writesafety has more of these).
    void sameOutputNameGetsTheNextNumber()
    {
        fixtures::writeFile(m_dir + "/in/a.jpg", jpegOfSize(10, 10));
        fixtures::writeFile(m_dir + "/in/a.jpeg", jpegOfSize(20, 30));
        fixtures::writeFile(m_dir + "/out/a_Reduced.jpg", "an older result");
        FakeRunHost host;
        host.entries = { m_dir + "/in/a.jpg", m_dir + "/in/a.jpeg" };
        host.runOptions = { true, false, m_dir + "/out/", 75 };
        StartReducing run(host);
        runToEnd(run);
        QCOMPARE(sizeOf(m_dir + "/out/a_Reduced.jpg"), QSize(10, 10));
        QCOMPARE(sizeOf(m_dir + "/out/a_Reduced (2).jpg"), QSize(20, 30));
    }

    // In place: the original keeps its name and permissions and holds the reduced picture.
    void inPlaceReplacesTheOriginal()
    {
        const QString original = m_dir + "/in/keep.jpeg";
        const QByteArray before = jpegOfSize(64, 48);
        fixtures::writeFile(original, before);
        QVERIFY(QFile::setPermissions(original, QFile::ReadOwner | QFile::ReadGroup));
        FakeRunHost host;
        host.entries = { original };
        host.runOptions = { false, true, QString(), 40 };
        StartReducing run(host);
        runToEnd(run);
        QCOMPARE(QDir(m_dir + "/in").entryList(QDir::Files), QStringList { "keep.jpeg" });
        const QByteArray after = fixtures::readFile(original);
        QVERIFY(after != before);
        QVERIFY(after.size() < before.size());
        QCOMPARE(sizeOf(original), QSize(64, 48));
        QCOMPARE(QFile::permissions(original) & 0x7077, QFile::ReadOwner | QFile::ReadGroup);
    }

    // An output that cannot be written: the error box for that file, then the run goes on.
    void unwritableOutputReportsAndContinues()
    {
        fixtures::writeFile(m_dir + "/in/a.jpg", jpegOfSize(8, 8));
        fixtures::writeFile(m_dir + "/in/b.jpg", jpegOfSize(9, 9));
        QVERIFY(QDir().mkpath(m_dir + "/out/a_Reduced.jpg")); // a folder where the file should go
        FakeRunHost host;
        host.entries = { m_dir + "/in/a.jpg", m_dir + "/in/b.jpg" };
        host.runOptions = { true, false, m_dir + "/out/", 75 };
        StartReducing run(host);
        runToEnd(run);
        const QStringList shown = texts(host.fakeMessages.shown);
        QCOMPARE(shown.size(), 2);
        QVERIFY(shown[0].startsWith("Cannot save the image. GDI+ Error:7\r\n"
                                    "in Calderwin2021/08/31.Form1.PushButton3_Click at line "));
        QCOMPARE(host.fakeMessages.shown[0].style, MessageStyle::Error);
        QCOMPARE(shown[1], QStringLiteral("Done."));
        QCOMPARE(sizeOf(m_dir + "/out/b_Reduced.jpg"), QSize(9, 9));
        QVERIFY(QFileInfo(m_dir + "/out/a_Reduced.jpg").isDir());
        QCOMPARE(QDir(m_dir + "/out")
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                     .size(),
            2);
    }

    // Files that another user could plant under the old fixed names change nothing.
    void plantedTemporaryFilesChangeNothing()
    {
        const QString victim = m_dir + "/victim.txt";
        fixtures::writeFile(victim, "precious");
        fixtures::writeFile(m_temp.path() + "/temp.jpg", jpegOfSize(3, 3));
        QVERIFY(QFile::link(victim, m_temp.path() + "/temp.nef"));
        fixtures::writeFile(m_dir + "/in/a.jpg", jpegOfSize(16, 16));
        FakeRunHost host;
        host.entries = { m_dir + "/in/a.jpg" };
        host.runOptions = { true, false, m_dir + "/out/", 75 };
        StartReducing run(host);
        runToEnd(run);
        QCOMPARE(fixtures::readFile(victim), QByteArray("precious"));
        QCOMPARE(sizeOf(m_dir + "/out/a_Reduced.jpg"), QSize(16, 16));
        QCOMPARE(sizeOf(m_temp.path() + "/temp.jpg"), QSize(3, 3));
        QFile::remove(m_temp.path() + "/temp.jpg");
        QFile::remove(m_temp.path() + "/temp.nef");
    }

    // What the user sees happens in list order: the message for an invalid entry comes before
    // any later entry's result is on disk, however far the workers have got.
    void resultsLandInListOrder()
    {
        QStringList entries;
        for (int i = 0; i < 6; ++i) {
            const QString path = m_dir + QStringLiteral("/in/f%1.jpg").arg(i);
            fixtures::writeFile(
                path, i == 2 ? QByteArray("not a picture") : jpegOfSize(100 + i, 50));
            entries << path;
        }
        FakeRunHost host;
        host.entries = entries;
        host.runOptions = { true, false, m_dir + "/out/", 75 };
        QStringList presentAtMessage;
        host.fakeMessages.onShow = [&](const ShownMessage& shown) {
            if (!shown.text.startsWith("Error #195434"))
                return;
            QTest::qWait(200); // give the workers time to run ahead
            presentAtMessage = QDir(m_dir + "/out").entryList(QDir::Files, QDir::Name);
        };
        QList<double> values;
        host.onProgress = [&](double value, const QString& text) {
            if (text.startsWith("Processing: "))
                values << value;
        };
        StartReducing run(host, 2);
        runToEnd(run);
        QCOMPARE(presentAtMessage.value(0), QStringLiteral("f0_Reduced.jpg"));
        QCOMPARE(presentAtMessage.value(1), QStringLiteral("f1_Reduced.jpg"));
        QVERIFY(!presentAtMessage.contains("f3_Reduced.jpg"));
        QVERIFY(qFuzzyCompare(values.first(), 100.0 / 6));
        QCOMPARE(values.last(), 100.0);
        for (int i : { 0, 1, 3, 4, 5 })
            QCOMPARE(
                sizeOf(m_dir + QStringLiteral("/out/f%1_Reduced.jpg").arg(i)), QSize(100 + i, 50));
    }

    // Entries removed or moved while the run works are never reduced under another's path.
    void listChangesDuringTheRun()
    {
        QStringList entries;
        for (int i = 0; i < 5; ++i) {
            const QString path = m_dir + QStringLiteral("/in/g%1.jpg").arg(i);
            fixtures::writeFile(path, jpegOfSize(10 + i, 10 + i));
            entries << path;
        }
        FakeRunHost host;
        host.entries = entries;
        host.runOptions = { true, false, m_dir + "/out/", 75 };
        bool changed = false;
        host.onProgress = [&](double, const QString& text) {
            if (!changed && text.contains("g1.jpg")) {
                changed = true;
                host.entries.removeAt(2); // g2 leaves the list
                host.entries.swapItemsAt(2, 3); // g4 now before g3
            }
        };
        StartReducing run(host, 2);
        runToEnd(run);
        QCOMPARE(QDir(m_dir + "/out").entryList(QDir::Files, QDir::Name),
            (QStringList {
                "g0_Reduced.jpg", "g1_Reduced.jpg", "g3_Reduced.jpg", "g4_Reduced.jpg" }));
        for (int i : { 0, 1, 3, 4 })
            QCOMPARE(sizeOf(m_dir + QStringLiteral("/out/g%1_Reduced.jpg").arg(i)),
                QSize(10 + i, 10 + i));
    }

    // The quality and the folder are read when each file begins: files the workers reduced
    // ahead with the old quality are reduced again, deep into a list longer than the look-ahead.
    void optionsChangedDuringTheRunApplyToFilesNotBegun()
    {
        QStringList entries;
        for (int i = 0; i < 24; ++i) {
            const QString path = m_dir + QStringLiteral("/in/f%1.jpg").arg(i);
            fixtures::writeFile(path, jpegOfSize(40 + i, 30));
            entries << path;
        }
        QVERIFY(QDir().mkpath(m_dir + "/out2"));
        FakeRunHost host;
        host.entries = entries;
        host.runOptions = { true, false, m_dir + "/out/", 90 };
        host.onProgress = [&](double, const QString& text) {
            if (text.startsWith("Processing: f3.jpg"))
                host.runOptions.codec.quality = 20;
            if (text.startsWith("Processing: f6.jpg"))
                host.runOptions.folderText = m_dir + "/out2/";
        };
        StartReducing run(host, 2);
        runToEnd(run);

        QCOMPARE(texts(host.fakeMessages.shown), QStringList { "Done." });
        QList<int> lumaSteps;
        for (int i = 0; i < 24; ++i) {
            const QString output
                = m_dir + (i < 6 ? "/out/" : "/out2/") + QStringLiteral("f%1_Reduced.jpg").arg(i);
            const fixtures::JpegInspection inspected
                = fixtures::inspectJpeg(fixtures::readFile(output));
            QVERIFY2(inspected.decoded, qPrintable(output));
            QCOMPARE(inspected.width, 40 + i);
            lumaSteps << inspected.lumaQuant0;
        }
        QCOMPARE(QDir(m_dir + "/out").entryList(QDir::Files).size(), 6);
        // The converter fits its tables to each picture, so steps at one quality differ
        // between pictures; quality 20 still quantises several times more coarsely than 90, so
        // a file reduced ahead at 90 and kept would show here.
        const int highest90 = *std::max_element(lumaSteps.begin(), lumaSteps.begin() + 3);
        const int lowest20 = *std::min_element(lumaSteps.begin() + 3, lumaSteps.end());
        QVERIFY2(lowest20 > 2 * highest90,
            qPrintable(QString::number(lowest20) + " vs " + QString::number(highest90)));
    }

    // A press during a run is ignored.
    // Keeping the workers busy costs the same for each file whatever their number: with
    // a thousand workers a long list goes through as with a few (almost every file is missing,
    // so each job ends at once and the look-ahead's own work is nearly all there is). Each row
    // gets its own file's result.
    void lookAheadWithAThousandWorkers()
    {
        const int rows = 6000;
        auto sourceOf = [this](int row) { return m_dir + QStringLiteral("/in/%1.jpg").arg(row); };
        for (int row = 0; row < rows; row += 500)
            fixtures::writeFile(sourceOf(row), jpegOfSize(8 + row / 500, 8));
        LookAhead lookAhead(1024, 1 << 30, [&](int row) -> std::optional<LookAhead::Job> {
            if (row >= rows)
                return std::nullopt;
            return LookAhead::Job { sourceOf(row), { .quality = 75 } };
        });
        const outcomes::Deadline deadline(300, "a long list with many workers");
        for (int row = 0; row < rows; ++row) {
            const QFuture<FileResult> work = lookAhead.take(row, { sourceOf(row), 75 });
            while (!work.isFinished())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            const FileResult result = work.result();
            if (row % 500 == 0) {
                QCOMPARE(result.kind, FileResult::Kind::Converted);
                QCOMPARE(result.width, 8 + row / 500);
            } else {
                QCOMPARE(result.kind, FileResult::Kind::Invalid);
            }
        }
    }

    void secondStartIsIgnored()
    {
        fixtures::writeFile(m_dir + "/in/a.jpg", jpegOfSize(8, 8));
        FakeRunHost host;
        host.entries = { m_dir + "/in/a.jpg" };
        host.runOptions = { true, false, m_dir + "/out/", 75 };
        StartReducing run(host);
        int nested = 0;
        host.onProgress = [&](double, const QString&) {
            if (nested++ == 0)
                run.PushButton3_Click();
        };
        runToEnd(run);
        QCOMPARE(texts(host.fakeMessages.shown), QStringList { "Done." });
    }

    // The wait starts from the whole number the bar shows: the second of three files shows 67
    // (66.67 rounded), and the wait must not set the bar back to 66.
    void waitStartsFromTheValueTheBarShows()
    {
        const QStringList names { "a.jpg", "b.jpg", "c.jpg" };
        QStringList entries;
        for (const QString& name : names) {
            entries << m_dir + "/in/" + name;
            fixtures::writeFile(entries.last(),
                name == "b.jpg" ? fixtures::makeImageFile(fixtures::photoLike(2400, 1800), "jpg")
                                : jpegOfSize(8, 8));
        }
        FakeRunHost host;
        host.entries = entries;
        host.runOptions = { true, false, m_dir + "/out/", 75 };
        StartReducing run(host, 1);
        run.setWaitCycle(0); // fifty cycles pass long before a large picture is done
        runToEnd(run);
        QList<double> waited;
        for (const auto& [value, text] : host.progress)
            if (text.startsWith("Processing: b.jpg") && text.endsWith(", Please wait.. 0"))
                waited << value;
        QVERIFY2(!waited.isEmpty(), "the second file's wait never reached fifty cycles");
        QCOMPARE(waited.first(), 67.0);
    }

    void waitDisplay_data()
    {
        QTest::addColumn<int>("counter");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value"); // -1: the bar does not move
        const QString base = "Processing: a.jpg..  Please wait.. ";
        QTest::newRow("before five seconds") << 49 << base << -1.0;
        QTest::newRow("cycle 50") << 50 << base + ", Please wait.. 0" << 25.0;
        QTest::newRow("cycle 51") << 51 << base + ", Please wait.. 1" << -1.0;
        QTest::newRow("cycle 200") << 200 << base + ", Please wait.. 150" << 27.0;
        QTest::newRow("cycle 350") << 350 << base + ", Please wait.. 300" << 29.0;
        QTest::newRow("capped") << 50 + 150 * 40 << base + ", Please wait.. 6000" << 48.0;
    }
    void waitDisplay()
    {
        QFETCH(int, counter);
        QFETCH(QString, text);
        QFETCH(double, value);
        const WaitDisplay display
            = waitDisplayAt(counter, "Processing: a.jpg..  Please wait.. ", 25, 4);
        QCOMPARE(display.text, text);
        QCOMPARE(display.value.value_or(-1.0), value);
    }

    void waitDisplayWithEmptyTextAndManyEntries()
    {
        QCOMPARE(waitDisplayAt(60, QString(), 10, 20).text, QStringLiteral("Please wait.. 10"));
        QCOMPARE(waitDisplayAt(200, QString(), 10, 20).value.value_or(-1), 10.0); // step 0
    }

    // The wait's display runs on the window's own event loop: nothing blocks, and stop() sets
    // the text back.
    void waitRunsOnTheEventLoop()
    {
        FakeRunHost host;
        RunAndWait wait(host);
        wait.start("Processing: x..  Please wait.. ", 0, 1);
        QTRY_VERIFY_WITH_TIMEOUT(host.progress.size() >= 3, 5000);
        wait.stop();
        QCOMPARE(host.progressText(), QStringLiteral("Processing: x..  Please wait.. "));
        const qsizetype shown = host.progress.size();
        QTest::qWait(250);
        QCOMPARE(host.progress.size(), shown); // stopped means stopped
        wait.start(QString(), 0, 1);
        wait.stop();
        QCOMPARE(host.progressText(), QStringLiteral("Progress Bar"));
    }
};

QTEST_GUILESS_MAIN(TestReductionRun)
#include "tst_reductionrun.moc"
