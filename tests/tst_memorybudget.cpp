#include "jpeg/codec.h"
#include "run/memorybudget.h"
#include "support/childrun.h"
#include "support/fakerunhost.h"
#include "support/fixtures.h"
#include "support/jpegfixtures.h"

#include <QDir>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>
#include <QtEndian>
#include <sys/resource.h>
#include <unistd.h>

using fixtures::JpegOptions;
using Kind = fixtures::JpegOptions::Kind;

namespace {
// The error box of the run for a picture there is not memory enough for.
bool isMemoryBox(const QString& text)
{
    return text.startsWith(QStringLiteral(
        "Out of memory\r\nin Calderwin2021/08/31.Form1.PushButton3_Click at line 126"));
}

// A small JPEG whose frame header claims width x height: what its headers make it need.
QByteArray claiming(Kind kind, int lumaH, int lumaV, int width, int height)
{
    JpegOptions options;
    options.kind = kind;
    options.width = options.height = 16;
    options.lumaH = lumaH;
    options.lumaV = lumaV;
    QByteArray jpeg = fixtures::makeJpeg(options);
    const qsizetype at = jpeg.indexOf("\xFF\xC0");
    qToBigEndian<quint16>(quint16(height), jpeg.data() + at + 5);
    qToBigEndian<quint16>(quint16(width), jpeg.data() + at + 7);
    return jpeg;
}

// What a codec that opens the file asks the run's budget for.
qint64 memoryToReencode(const QByteArray& file)
{
    jpeg::Codec codec;
    codec.open(file, {});
    return codec.memoryNeeded();
}
}

class TestMemoryBudget : public QObject {
    Q_OBJECT

    QTemporaryDir m_temp;
    QString m_dir;

private slots:
    void init()
    {
        m_dir = m_temp.path() + "/case-" + QString::number(QRandomGenerator::global()->generate());
        QVERIFY(QDir().mkpath(m_dir + "/in"));
        QVERIFY(QDir().mkpath(m_dir + "/out"));
    }

    void machineBudgetIsHalfThePhysicalMemory()
    {
        const qint64 physical = qint64(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
        QCOMPARE(MemoryBudget::forThisMachine(), physical / 2);
    }

    void grants_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("held");
        QTest::addColumn<qint64>("asked");
        QTest::addColumn<int>("grant"); // MemoryBudget::Grant
        using Grant = MemoryBudget::Grant;
        QTest::newRow("fits an empty budget")
            << qint64(100) << qint64(0) << qint64(60) << int(Grant::Held);
        QTest::newRow("exactly the whole")
            << qint64(100) << qint64(0) << qint64(100) << int(Grant::Held);
        QTest::newRow("fits beside another")
            << qint64(100) << qint64(40) << qint64(60) << int(Grant::Held);
        QTest::newRow("more than the whole")
            << qint64(100) << qint64(0) << qint64(101) << int(Grant::TooLarge);
        // Held by another or not, waiting for more than the whole would never end.
        QTest::newRow("more than the whole, some held")
            << qint64(100) << qint64(50) << qint64(101) << int(Grant::TooLarge);
    }
    void grants()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, held);
        QFETCH(qint64, asked);
        QFETCH(int, grant);
        MemoryBudget budget(total);
        if (held > 0)
            QCOMPARE(budget.acquire(held), MemoryBudget::Grant::Held);
        QCOMPARE(int(budget.acquire(asked)), grant);
        QCOMPARE(budget.held(), held + (grant == int(MemoryBudget::Grant::Held) ? asked : 0));
    }

    // A share that does not fit beside what is held waits until enough is given back, and then
    // never makes the whole exceed the budget.
    void aWorkerWaitsForRoom()
    {
        MemoryBudget budget(100);
        QCOMPARE(budget.acquire(70), MemoryBudget::Grant::Held);
        QFuture<MemoryBudget::Grant> waiting
            = QtConcurrent::run([&budget] { return budget.acquire(50); });
        QTest::qWait(100);
        QVERIFY(!waiting.isFinished());
        QCOMPARE(budget.held(), qint64(70));
        budget.release(10); // 60 held: still no room for 50 more
        QTest::qWait(50);
        QVERIFY(!waiting.isFinished());
        QCOMPARE(budget.held(), qint64(60));
        budget.release(20);
        waiting.waitForFinished();
        QCOMPARE(waiting.result(), MemoryBudget::Grant::Held);
        QCOMPARE(budget.held(), qint64(90));
    }

    void abandonEndsEveryWait()
    {
        MemoryBudget budget(100);
        QCOMPARE(budget.acquire(100), MemoryBudget::Grant::Held);
        QFuture<MemoryBudget::Grant> waiting
            = QtConcurrent::run([&budget] { return budget.acquire(1); });
        QTest::qWait(50);
        budget.abandon();
        waiting.waitForFinished();
        QCOMPARE(waiting.result(), MemoryBudget::Grant::Abandoned);
        QCOMPARE(budget.acquire(1), MemoryBudget::Grant::Abandoned);
    }

    // The need comes from the header, as the decoder and the encoder allocate: 128 bytes for each
    // block of every component (2 bytes a sample at full size), plus the file and its result.
    void needFollowsTheHeader_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<qint64>("arrays");
        const qint64 pixels = 20000LL * 15000;
        QTest::newRow("cmyk 4:4:4, 300 megapixels")
            << claiming(Kind::Cmyk, 1, 1, 20000, 15000) << pixels * 4 * 2;
        QTest::newRow("gray, 300 megapixels")
            << claiming(Kind::Gray, 1, 1, 20000, 15000) << pixels * 2;
        // 4:2:0: the chroma components at a quarter of the samples each.
        QTest::newRow("ycbcr 4:2:0, 300 megapixels")
            << claiming(Kind::Rgb, 2, 2, 20000, 15000) << pixels * 2 * 3 / 2;
        QTest::newRow("past the bound on pixels")
            << claiming(Kind::Gray, 1, 1, 20000, 15001) << qint64(0);
        QTest::newRow("not a picture") << QByteArray("just text") << qint64(0);
    }
    void needFollowsTheHeader()
    {
        QFETCH(QByteArray, file);
        QFETCH(qint64, arrays);
        const qint64 need = memoryToReencode(file);
        if (arrays == 0) {
            QCOMPARE(need, qint64(0));
            return;
        }
        QVERIFY2(need >= arrays + 2 * file.size(), qPrintable(QString::number(need)));
        QVERIFY2(need < arrays * 101 / 100, qPrintable(QString::number(need))); // MCU padding
    }

    // A picture that alone needs more than the run may use gets the memory error box, never the
    // invalid-picture message; the files around it are reduced.
    void pictureLargerThanTheBudgetGetsTheMemoryBox()
    {
        const QString in = m_dir + "/in/";
        JpegOptions options;
        options.width = 640;
        options.height = 480;
        fixtures::writeFile(in + "large.jpg", fixtures::makeJpeg(options));
        options.width = options.height = 16;
        fixtures::writeFile(in + "small.jpg", fixtures::makeJpeg(options));
        const qint64 large = memoryToReencode(fixtures::readFile(in + "large.jpg"));
        QVERIFY(large > memoryToReencode(fixtures::readFile(in + "small.jpg")));

        FakeRunHost host;
        host.entries = { in + "small.jpg", in + "large.jpg", in + "small.jpg" };
        host.runOptions = { true, false, m_dir + "/out", 75 };
        StartReducing run(host, 2, large - 1);
        runToEnd(run);
        const QStringList shown = texts(host.fakeMessages.shown);
        QCOMPARE(shown.size(), 2);
        QVERIFY2(isMemoryBox(shown[0]), qPrintable(shown[0]));
        QCOMPARE(shown[1], QStringLiteral("Done."));
        QCOMPARE(QDir(m_dir + "/out").entryList(QDir::Files), QStringList { "small_Reduced.jpg" });

        // With room for it alone, it is reduced.
        host.fakeMessages.shown.clear();
        StartReducing roomy(host, 2, large);
        runToEnd(roomy);
        QCOMPARE(texts(host.fakeMessages.shown), QStringList { "Done." });
        QCOMPARE(QImageReader(m_dir + "/out/large_Reduced.jpg").size(), QSize(640, 480));
    }

    // Pictures that fit the budget only one at a time are all reduced by several workers: each
    // waits for the room the one before gives back.
    void picturesTakingTheBudgetInTurnAreAllReduced()
    {
        const QString in = m_dir + "/in/";
        JpegOptions options;
        options.width = 320;
        options.height = 240;
        QStringList entries;
        for (int i = 0; i < 6; ++i) {
            options.quality = 80 + i; // files of different sizes
            entries << in + QStringLiteral("p%1.jpg").arg(i);
            fixtures::writeFile(entries.last(), fixtures::makeJpeg(options));
        }
        qint64 most = 0;
        for (const QString& entry : entries)
            most = std::max(most, memoryToReencode(fixtures::readFile(entry)));

        FakeRunHost host;
        host.entries = entries;
        host.runOptions = { true, false, m_dir + "/out", 75 };
        StartReducing run(host, 3, most * 3 / 2);
        runToEnd(run);
        QCOMPARE(texts(host.fakeMessages.shown), QStringList { "Done." });
        QCOMPARE(QDir(m_dir + "/out").entryList(QDir::Files).size(), entries.size());
    }

    // Under an address-space limit, memory the system refuses is the memory error box too: the
    // picture is valid, and the message must not say otherwise.
    void addressSpaceLimitGivesTheMemoryBox()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer reserves terabytes of address space: no limit can be set");
#endif
        // A valid gray picture of 256 megapixels: its coefficient arrays take 512 MB.
        const QString in = m_dir + "/in/";
        fixtures::writeFile(in + "large.jpg", fixtures::progressiveWithEmptyScans(16000, 16000, 2));
        fixtures::writeFile(in + "small.jpg", fixtures::makeJpeg(JpegOptions()));
        childrun::writeList(m_dir + "/list", { in + "large.jpg", in + "small.jpg" });
        QVERIFY(QDir().mkpath(m_dir + "/tmp"));
        const QStringList shown = childrun::run(
            { "run", "--folder", m_dir + "/out", "--workers", "1", m_dir + "/list" },
            m_dir + "/tmp", [] {
                const rlimit limit { 400 << 20, 400 << 20 };
                if (::setrlimit(RLIMIT_AS, &limit) != 0)
                    ::_exit(127);
            });
        QCOMPARE(shown.size(), 2);
        QVERIFY2(isMemoryBox(shown[0]), qPrintable(shown[0]));
        QCOMPARE(shown[1], QStringLiteral("Done."));
        QCOMPARE(QDir(m_dir + "/out").entryList(QDir::Files), QStringList { "small_Reduced.jpg" });
    }
};

QTEST_GUILESS_MAIN(TestMemoryBudget)
#include "tst_memorybudget.moc"
