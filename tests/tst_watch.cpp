// velmora-batch --watch as a service runs it: the built program watching a temporary tree while
// the test copies, moves, removes and fills, kills it and starts it again.
#include "files/atomicwrite.h"
#include "support/fixtures.h"
#include "support/jpegfixtures.h"
#include "support/smalldisk.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMultiHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>
#include <functional>
#include <sys/mount.h>
#include <unistd.h>

namespace {
constexpr int settle = 300; // milliseconds

QByteArray photo(int width, int height)
{
    fixtures::JpegOptions options;
    options.width = width;
    options.height = height;
    options.quality = 95;
    return fixtures::makeJpeg(options);
}

QStringList filesUnder(const QString& folder)
{
    QStringList found;
    QDirIterator it(
        folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(folder).relativeFilePath(it.next()));
    found.sort();
    return found;
}

QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A running watcher and every JSON line it printed.
class Watcher {
public:
    Watcher(const QString& base, const QStringList& arguments)
    {
        m_process.setWorkingDirectory(base);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_STATE_HOME"), base + QStringLiteral("/state"));
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(VELMORA_BATCH),
            QStringList { "--watch", "--settle", QString::number(settle) + "ms", "--json" }
                + arguments);
    }
    ~Watcher()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    // The first line, printed so far or until the time is up, that satisfies the test.
    std::optional<QJsonObject> waitFor(
        const std::function<bool(const QJsonObject&)>& test, int milliseconds = 15000)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            for (const QJsonObject& line : std::as_const(lines)) {
                if (test(line))
                    return line;
            }
            if (clock.elapsed() > milliseconds || m_process.state() == QProcess::NotRunning)
                return std::nullopt;
            m_process.waitForReadyRead(50);
            takeLines();
        }
    }
    std::optional<QJsonObject> waitForSource(const QString& source)
    {
        return waitFor([&](const QJsonObject& line) { return line["source"] == source; });
    }
    // Lets it run for a while, collecting what it prints.
    void idle(int milliseconds)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < milliseconds) {
            m_process.waitForReadyRead(50);
            takeLines();
        }
    }
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    int finish()
    {
        if (!m_process.waitForFinished(20000))
            return -1;
        takeLines();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    QByteArray errors() { return m_process.readAllStandardError(); }

    QList<QJsonObject> lines;

private:
    void takeLines()
    {
        m_buffer += m_process.readAllStandardOutput();
        for (qsizetype end = m_buffer.indexOf('\n'); end >= 0; end = m_buffer.indexOf('\n')) {
            lines.append(QJsonDocument::fromJson(m_buffer.left(end)).object());
            m_buffer.remove(0, end + 1);
        }
    }
    QProcess m_process;
    QByteArray m_buffer;
};

// Fills the file system of folder with one file, to the last byte it takes.
void fill(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'x');
    while (file.write(block) == block.size() && file.flush()) { }
    QByteArray byte(1, 'x');
    while (file.write(byte) == 1 && file.flush()) { }
}
}

class TestWatch : public QObject {
    Q_OBJECT
private slots:
    void picturesThatLandAreReducedOnce();
    void inPlaceTakesEachArrivalOnce();
    void stopFinishesTheRoundInFlight();
    void foldersMadeInAHurryAreWatched();
};

// One watched tree through a picture's whole life: copied in slowly, moved in, in a new
// sub-folder, not a picture, removed before it settled, a full output disk, a link another
// user planted, a kill and a start again. Each picture is reduced exactly once, never before it
// was closed, and nothing else is written or left.
void TestWatch::picturesThatLandAreReducedOnce()
{
    QTemporaryDir root;
    const QString base = root.path();
    QVERIFY(QDir(base).mkpath("in") && QDir(base).mkpath("staging"));
    const bool asRoot = ::geteuid() == 0;
    std::optional<SmallDisk> disk;
    if (asRoot) {
        disk.emplace(base + "/out", "2m");
        QVERIFY(disk->mounted());
    }
    QHash<QString, QByteArray> sources; // what each source holds, by its path below in/
    const auto put = [&](const QString& name, const QByteArray& bytes) {
        fixtures::writeFile(base + "/in/" + name, bytes);
        sources.insert(name, bytes);
    };
    // There before the start: one whose result an earlier batch with the same options made, one
    // without a result.
    const QStringList arguments { "-o", "out", "--keep-structure", "in" };
    put("done.jpg", photo(80, 64));
    {
        QProcess batch;
        batch.setWorkingDirectory(base);
        batch.start(QStringLiteral(VELMORA_BATCH), arguments);
        QVERIFY(batch.waitForFinished(60000) && batch.exitCode() == 0);
    }
    const QByteArray doneResult = read(base + "/out/done_Reduced.jpg");
    QVERIFY(!doneResult.isEmpty());
    put("old.jpg", photo(96, 64));

    auto watcher = std::make_unique<Watcher>(base, arguments);
    const auto old = watcher->waitForSource("in/old.jpg");
    QVERIFY(old);
    QCOMPARE((*old)["outcome"].toString(), QStringLiteral("reduced"));

    // Copied in slowly: half of it, a pause longer than the settle time while it is still
    // open, then the rest. Not taken before it is closed.
    const QByteArray slow = photo(640, 480);
    {
        QFile file(base + "/in/slow.jpg");
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(slow.left(slow.size() / 2)) > 0 && file.flush());
        watcher->idle(4 * settle);
        QVERIFY(!QFileInfo::exists(base + "/out/slow_Reduced.jpg"));
        QVERIFY(file.write(slow.mid(slow.size() / 2)) > 0);
    }
    sources.insert("slow.jpg", slow);
    const auto slowLine = watcher->waitForSource("in/slow.jpg");
    QVERIFY(slowLine);
    QCOMPARE((*slowLine)["outcome"].toString(), QStringLiteral("reduced"));
    QCOMPARE((*slowLine)["width"].toInt(), 640);
    QCOMPARE((*slowLine)["bytes_in"].toInteger(), slow.size());

    // Moved in whole, and a sub-folder made with two pictures in it.
    fixtures::writeFile(base + "/staging/moved.jpg", photo(72, 48));
    sources.insert("moved.jpg", read(base + "/staging/moved.jpg"));
    QVERIFY(QFile::rename(base + "/staging/moved.jpg", base + "/in/moved.jpg"));
    QVERIFY(QDir(base).mkpath("in/sub/deeper"));
    put("sub/a.jpg", photo(64, 48));
    put("sub/deeper/b.jpg", photo(48, 64));
    for (const char* source : { "in/moved.jpg", "in/sub/a.jpg", "in/sub/deeper/b.jpg" }) {
        const auto line = watcher->waitForSource(source);
        QVERIFY2(line, source);
        QCOMPARE((*line)["outcome"].toString(), QStringLiteral("reduced"));
    }

    // The sub-folder removed and made again: watched again.
    QVERIFY(QDir(base + "/in/sub").removeRecursively());
    sources.remove("sub/a.jpg");
    sources.remove("sub/deeper/b.jpg");
    watcher->idle(2 * settle);
    QVERIFY(QDir(base).mkpath("in/sub"));
    watcher->idle(2 * settle);
    put("sub/again.jpg", photo(56, 40));
    const auto again = watcher->waitForSource("in/sub/again.jpg");
    QVERIFY(again);
    QCOMPARE((*again)["outcome"].toString(), QStringLiteral("reduced"));

    // A PNG under a JPEG's name fails; a picture removed before it settled is never taken.
    put("fake.jpg", fixtures::makeImageFile(fixtures::photoLike(40, 30), "png"));
    const auto fake = watcher->waitForSource("in/fake.jpg");
    QVERIFY(fake);
    QCOMPARE((*fake)["outcome"].toString(), QStringLiteral("failed"));
    fixtures::writeFile(base + "/in/gone.jpg", photo(64, 48));
    QVERIFY(QFile::remove(base + "/in/gone.jpg"));

    // A link another user planted, to a picture of root's: reported, never followed.
    if (asRoot) {
        fixtures::writeFile(base + "/private/secret.jpg", photo(64, 48));
        QVERIFY(QFile::link(base + "/private/secret.jpg", base + "/in/planted.jpg"));
        QCOMPARE(
            ::lchown(QFile::encodeName(base + "/in/planted.jpg").constData(), 65534, 65534), 0);
        const auto planted = watcher->waitForSource("in/planted.jpg");
        QVERIFY(planted);
        QCOMPARE((*planted)["outcome"].toString(), QStringLiteral("skipped"));
        QVERIFY((*planted)["message"].toString().contains("not followed"));
    }

    // The output disk full: the picture fails with the cause, and no temporary file stays.
    if (asRoot) {
        fill(base + "/out/filler");
        put("full.jpg", photo(320, 240));
        const auto full = watcher->waitForSource("in/full.jpg");
        QVERIFY(full);
        QCOMPARE((*full)["outcome"].toString(), QStringLiteral("failed"));
        QVERIFY2((*full)["message"].toString().contains("No space left on device"),
            qPrintable((*full)["message"].toString()));
        QVERIFY(QFile::remove(base + "/out/filler"));
    } else {
        qInfo("the output disk is not filled: mounting a small tmpfs needs root");
    }

    // Killed, a picture lands while nothing watches, and the watch starts again: the files
    // without a result are reduced (the one the full disk refused too), the others skipped.
    watcher->signal(SIGKILL);
    QCOMPARE(watcher->finish(), -1);
    QList<QJsonObject> lines = watcher->lines;
    put("while-down.jpg", photo(64, 64));
    watcher = std::make_unique<Watcher>(base, arguments);
    QVERIFY(watcher->waitForSource("in/while-down.jpg"));
    if (asRoot)
        QVERIFY(watcher->waitFor([](const QJsonObject& line) {
            return line["source"] == "in/full.jpg" && line["outcome"] == "reduced";
        }));
    put("after.jpg", photo(64, 40));
    QVERIFY(watcher->waitForSource("in/after.jpg"));
    // Long enough for any result to be taken again, were it taken.
    watcher->idle(5 * settle);
    watcher->signal(SIGTERM);
    QCOMPARE(watcher->finish(), 0);
    const QJsonObject summary = watcher->lines.last();
    QVERIFY(summary["summary"].toBool());
    lines += watcher->lines;

    // Each picture reduced exactly once; nothing read from the output folder.
    QHash<QString, int> reduced;
    for (const QJsonObject& line : std::as_const(lines)) {
        const QString source = line["source"].toString();
        QVERIFY2(!source.startsWith("out/"), qPrintable(source));
        QVERIFY2(source != "in/gone.jpg", "a picture removed before it settled was taken");
        if (line["outcome"] == "reduced")
            ++reduced[source];
    }
    QStringList expected { "old.jpg", "slow.jpg", "moved.jpg", "sub/a.jpg", "sub/deeper/b.jpg",
        "sub/again.jpg", "while-down.jpg", "after.jpg" };
    if (asRoot)
        expected.append("full.jpg");
    for (const QString& name : std::as_const(expected))
        QVERIFY2(reduced.value("in/" + name) == 1, qPrintable(name));
    QCOMPARE(reduced.size(), expected.size());

    // Exactly the results, no temporary file, every source as it was.
    QStringList results;
    for (const QString& name : std::as_const(expected))
        results.append(QString(name).replace(".jpg", "_Reduced.jpg"));
    results.append("done_Reduced.jpg");
    results.sort();
    QCOMPARE(filesUnder(base + "/out"), results);
    QCOMPARE(read(base + "/out/done_Reduced.jpg"), doneResult);
    for (auto it = sources.cbegin(); it != sources.cend(); ++it)
        QVERIFY2(read(base + "/in/" + it.key()) == *it, qPrintable(it.key()));
    QStringList inside = sources.keys();
    if (asRoot)
        inside.append("planted.jpg");
    inside.sort();
    QCOMPARE(filesUnder(base + "/in"), inside);
    for (const QString& path : filesUnder(base))
        QVERIFY2(!isAtomicWriteTemporaryName(QFileInfo(path).fileName()), qPrintable(path));
    // The killed watch's journal went at the next start, the last one's when it ended.
    QCOMPARE(filesUnder(base + "/state"), QStringList());
}

// In place a result takes its source's name, which a watch sees as a file moved in: it is
// recognised as the watch's own and not reduced again. A file there before the start is left
// as it is, since a result cannot be told from an original. SIGHUP is ignored.
void TestWatch::inPlaceTakesEachArrivalOnce()
{
    QTemporaryDir root;
    const QString base = root.path();
    fixtures::writeFile(base + "/in/there.jpg", photo(96, 64));
    const QByteArray there = read(base + "/in/there.jpg");
    Watcher watcher(base, { "--in-place", "in" });
    watcher.idle(2 * settle);
    // A hang-up of its terminal does not end a watch.
    watcher.signal(SIGHUP);
    watcher.idle(settle);
    const QByteArray original = photo(320, 240);
    fixtures::writeFile(base + "/in/new.jpg", original);
    const auto line = watcher.waitForSource("in/new.jpg");
    QVERIFY(line);
    QCOMPARE((*line)["outcome"].toString(), QStringLiteral("reduced"));
    const QByteArray result = read(base + "/in/new.jpg");
    QVERIFY(result.size() < original.size());
    watcher.idle(5 * settle);
    watcher.signal(SIGTERM);
    QCOMPARE(watcher.finish(), 0);
    int lines = 0;
    for (const QJsonObject& each : std::as_const(watcher.lines))
        lines += each["source"] == "in/new.jpg" ? 1 : 0;
    QCOMPARE(lines, 1);
    QCOMPARE(read(base + "/in/new.jpg"), result);
    QCOMPARE(read(base + "/in/there.jpg"), there);
    QCOMPARE(filesUnder(base + "/in"), QStringList({ "new.jpg", "there.jpg" }));
}

// SIGTERM ends a watch after the files in flight: the first round, eight pictures that were there
// already (four a worker), is written whole although the signal came at its first line.
void TestWatch::stopFinishesTheRoundInFlight()
{
    QTemporaryDir root;
    const QString base = root.path();
    QHash<QString, QByteArray> sources;
    for (int i = 0; i < 8; ++i) {
        const QString name = QStringLiteral("in/p%1.jpg").arg(i);
        sources.insert(name, photo(1600 + 16 * i, 1200));
        fixtures::writeFile(base + "/" + name, sources.value(name));
    }
    Watcher watcher(base, { "-j", "2", "-o", "out", "in" });
    QVERIFY(watcher.waitFor([](const QJsonObject& line) { return line.contains("source"); }));
    watcher.signal(SIGTERM);
    QCOMPARE(watcher.finish(), 0);
    int reduced = 0;
    for (const QJsonObject& line : std::as_const(watcher.lines))
        reduced += line["outcome"] == "reduced" ? 1 : 0;
    QCOMPARE(reduced, 8);
    QCOMPARE(watcher.lines.last()["left"].toInt(), 0);
    QCOMPARE(filesUnder(base + "/out").size(), 8);
    for (auto it = sources.cbegin(); it != sources.cend(); ++it)
        QVERIFY(read(base + "/" + it.key()) == *it);
}

// Folders made as fast as the system makes them, a picture in each: a folder made while its
// parent was being listed, before the parent's watch was in place, gives no event of its own, and
// its picture must still be taken.
void TestWatch::foldersMadeInAHurryAreWatched()
{
    QTemporaryDir root;
    const QString base = root.path();
    QVERIFY(QDir(base).mkpath("in"));
    Watcher watcher(base, { "-o", "out", "--keep-structure", "in" });
    watcher.idle(settle);
    const QByteArray picture = photo(16, 16);
    QStringList sources;
    for (int round = 0; round < 3; ++round)
        for (int folder = 0; folder < 60; ++folder) {
            const QString source = QStringLiteral("in/r%1/s%2/p.jpg").arg(round).arg(folder);
            QVERIFY(QDir(base).mkpath(QFileInfo(base + "/" + source).path()));
            fixtures::writeFile(base + "/" + source, picture);
            sources << source;
        }
    for (const QString& source : std::as_const(sources)) {
        const auto line = watcher.waitForSource(source);
        QVERIFY2(line, qPrintable(source));
        QCOMPARE((*line)["outcome"].toString(), QStringLiteral("reduced"));
    }
}

QTEST_GUILESS_MAIN(TestWatch)
#include "tst_watch.moc"
