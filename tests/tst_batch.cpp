// velmora-batch as a user runs it: the built program started with command lines, its exit
// status, its JSON lines and the files it leaves.
#include "files/atomicwrite.h"
#include "jpeg/ownmark.h"
#include "support/jpegfixtures.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <jpeglib.h>

namespace {
struct Ran {
    int status = -1;
    QByteArray out, err;
    QList<QJsonObject> files; // the per-file JSON lines
    QJsonObject summary;
};

Ran runBatch(const QStringList& arguments, const QString& folder, const QByteArray& input = {})
{
    QProcess process;
    process.setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY")); // it needs none
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VELMORA_BATCH), arguments);
    process.write(input);
    process.closeWriteChannel();
    // Generous: forty large photos under the sanitizers on a loaded machine take minutes.
    const bool finished = process.waitForFinished(900000);
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    Ran ran;
    ran.status
        = finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    ran.out = process.readAllStandardOutput();
    ran.err = process.readAllStandardError();
    for (const QByteArray& line : ran.out.split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.value("summary").toBool())
            ran.summary = object;
        else
            ran.files.append(object);
    }
    return ran;
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray photo(int width, int height, int quality, bool arithmetic = false)
{
    fixtures::JpegOptions options;
    options.width = width;
    options.height = height;
    options.quality = quality;
    options.arithmetic = arithmetic;
    return fixtures::makeJpeg(options);
}

// good.jpg and sub/good.jpg (same name), small.JPEG (arithmetic coded at a low quality: any
// result in Huffman codes is larger),
// bad.jpg (text), skipped by the scan: ~lock.jpg, .hidden/x.jpg, note.png.
void makeMixedFolder(const QString& root)
{
    QDir(root).mkpath(QStringLiteral("in/sub"));
    QDir(root).mkpath(QStringLiteral("in/.hidden"));
    const QByteArray good = photo(256, 192, 95);
    write(root + "/in/good.jpg", good);
    write(root + "/in/sub/good.jpg", photo(200, 120, 92));
    write(root + "/in/small.JPEG", photo(128, 96, 30, true));
    write(root + "/in/bad.jpg", "not a picture");
    write(root + "/in/~lock.jpg", good);
    write(root + "/in/.hidden/x.jpg", good);
    write(root + "/in/note.png", good);
}

QStringList filesUnder(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(folder).relativeFilePath(it.next()));
    found.sort();
    return found;
}

void checkSchema(const Ran& ran)
{
    for (const QJsonObject& line : ran.files) {
        for (const char* key : { "source", "output", "outcome", "message" })
            QVERIFY2(line.value(key).isString(), key);
        for (const char* key : { "bytes_in", "bytes_out", "width", "height", "milliseconds" })
            QVERIFY2(line.value(key).isDouble(), key);
        QVERIFY(QSet<QString>({ "reduced", "kept", "skipped", "failed" })
                    .contains(line.value("outcome").toString()));
        QCOMPARE(line.size(), 9);
    }
    for (const char* key : { "files", "reduced", "kept", "skipped", "failed", "left", "bytes_in",
             "bytes_out", "seconds", "megapixels", "exit_status" })
        QVERIFY2(ran.summary.value(key).isDouble(), key);
    QVERIFY(ran.summary.value("interrupted").isBool());
    QCOMPARE(ran.summary.value("files").toInt(),
        int(ran.files.size()) + ran.summary.value("left").toInt());
}

int countOf(const Ran& ran, const QString& outcome)
{
    return int(std::count_if(ran.files.cbegin(), ran.files.cend(),
        [&](const QJsonObject& line) { return line.value("outcome").toString() == outcome; }));
}

QStringList temporaryFiles(const QString& folder)
{
    QStringList found;
    for (const QString& path : filesUnder(folder)) {
        if (isAtomicWriteTemporaryName(QFileInfo(path).fileName()))
            found.append(path);
    }
    return found;
}
}

class TestBatch : public QObject {
    Q_OBJECT
private slots:
    void usageErrors_data();
    void usageErrors();
    void helpAndVersion();
    void mixedFolder_data();
    void mixedFolder();
    void largerResults();
    void reducingAgain_data();
    void reducingAgain();
    void exifRewrittenByExiftool();
    void filesFrom();
    void keepDates();
    void lossless_data();
    void lossless();
    void strip_data();
    void strip();
    void shardsCoverTheListOnce();
    void interruptedAndResumed();
};

void TestBatch::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");
    QTest::newRow("nothing") << QStringList { "-o", "out" } << "no files or folders";
    QTest::newRow("no destination") << QStringList { "in" } << "either -o DIR or --in-place";
    QTest::newRow("both destinations")
        << QStringList { "-o", "out", "--in-place", "in" } << "either -o DIR or --in-place";
    QTest::newRow("quality 0") << QStringList { "-q", "0", "-o", "out", "in" } << "quality";
    QTest::newRow("quality 101") << QStringList { "-q", "101", "-o", "out", "in" } << "quality";
    QTest::newRow("quality text") << QStringList { "--quality=high", "-o", "out", "in" }
                                  << "quality";
    QTest::newRow("jobs 0") << QStringList { "-j", "0", "-o", "out", "in" } << "--jobs";
    QTest::newRow("shard K=N") << QStringList { "--shard", "3/3", "-o", "out", "in" } << "K/N";
    QTest::newRow("shard form") << QStringList { "--shard", "1of3", "-o", "out", "in" } << "K/N";
    QTest::newRow("empty ext") << QStringList { "--ext", ",", "-o", "out", "in" } << "--ext";
    QTest::newRow("skip in place")
        << QStringList { "--skip-existing", "--in-place", "in" } << "--skip-existing needs -o";
    QTest::newRow("structure in place")
        << QStringList { "--keep-structure", "--in-place", "in" } << "need -o";
    QTest::newRow("-0 alone") << QStringList { "-0", "-o", "out", "in" } << "--files-from";
    QTest::newRow("unknown option") << QStringList { "--fast", "-o", "out", "in" } << "fast";
    QTest::newRow("strip what") << QStringList { "--strip", "exif", "-o", "out", "in" }
                                << "--strip takes gps or all";
    QTest::newRow("missing list") << QStringList { "--files-from", "nolist", "-o", "out" }
                                  << "cannot read nolist";
}

void TestBatch::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    QTemporaryDir root;
    makeMixedFolder(root.path());
    const Ran ran = runBatch(arguments, root.path());
    QCOMPARE(ran.status, 2);
    QVERIFY2(ran.err.contains(reason.toUtf8()), ran.err.constData());
    QCOMPARE(ran.err.count('\n'), 1);
    QVERIFY(ran.out.isEmpty());
    QVERIFY(!QFileInfo::exists(root.path() + "/out"));
}

void TestBatch::helpAndVersion()
{
    QTemporaryDir root;
    const Ran help = runBatch({ "--help" }, root.path());
    QCOMPARE(help.status, 0);
    for (const char* option :
        { "--quality", "--ext", "--out", "--keep-structure", "--suffix", "--in-place", "--jobs",
            "--files-from", "-0", "--json", "--allow-larger", "--skip-existing", "--shard",
            "--keep-dates", "--lossless", "--strip", "--help", "--version" })
        QVERIFY2(help.out.contains(option), option);
    const Ran version = runBatch({ "--version" }, root.path());
    QCOMPARE(version.status, 0);
    QVERIFY(version.out.startsWith("velmora-batch "));
}

void TestBatch::mixedFolder_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("outputs"); // every file under out/ afterwards
    QTest::addColumn<int>("reduced");
    QTest::addColumn<int>("kept");
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("status");
    // Without --keep-structure the two good.jpg would share a result: the second fails, named.
    QTest::newRow("collision") << QStringList { "-o", "out", "in" }
                               << QStringList { "good_Reduced.jpg", "small_Reduced.jpg" } << 1 << 1
                               << 2 << 1;
    QTest::newRow("keep-structure")
        << QStringList { "-o", "out", "--keep-structure", "in" }
        << QStringList { "good_Reduced.jpg", "small_Reduced.jpg", "sub/good_Reduced.jpg" } << 2 << 1
        << 1 << 1;
    QTest::newRow("suffix") << QStringList { "-o", "out", "--suffix", ".small", "in/good.jpg" }
                            << QStringList { "good.small.jpg" } << 1 << 0 << 0 << 0;
    QTest::newRow("ext") << QStringList { "-o", "out", "--ext", "JPEG", "-j", "1", "in" }
                         << QStringList { "small_Reduced.jpg" } << 0 << 1 << 0 << 0;
    // A file named on the command line keeps the folder it was named with.
    QTest::newRow("quality 100, a file's structure")
        << QStringList { "-o", "out", "-q", "100", "--keep-structure", "in/sub/good.jpg" }
        << QStringList { "in/sub/good_Reduced.jpg" } << 1 << 0 << 0 << 0;
    QTest::newRow("a file named twice")
        << QStringList { "-o", "out", "in/good.jpg", "in/../in/good.jpg" }
        << QStringList { "good_Reduced.jpg" } << 1 << 0 << 0 << 0;
    QTest::newRow("missing file") << QStringList { "-o", "out", "in/none.jpg", "in/good.jpg" }
                                  << QStringList { "good_Reduced.jpg" } << 1 << 0 << 1 << 1;
    QTest::newRow("result would replace a source")
        << QStringList { "-o", "in", "--suffix", "", "in/good.jpg" } << QStringList {} << 0 << 0
        << 1 << 1;
}

void TestBatch::mixedFolder()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, outputs);
    QFETCH(int, reduced);
    QFETCH(int, kept);
    QFETCH(int, failed);
    QFETCH(int, status);
    QTemporaryDir root;
    makeMixedFolder(root.path());
    const QStringList sources = filesUnder(root.path() + "/in");
    QList<QByteArray> before;
    for (const QString& source : sources)
        before.append(read(root.path() + "/in/" + source));

    const Ran ran = runBatch(arguments + QStringList { "--json" }, root.path());
    checkSchema(ran);
    QCOMPARE(ran.status, status);
    QCOMPARE(ran.summary.value("exit_status").toInt(), status);
    QCOMPARE(countOf(ran, "reduced"), reduced);
    QCOMPARE(countOf(ran, "kept"), kept);
    QCOMPARE(countOf(ran, "failed"), failed);
    QCOMPARE(ran.summary.value("failed").toInt(), failed);
    QCOMPARE(filesUnder(root.path() + "/out"), outputs);
    // Sources are never touched when results go to a folder.
    QCOMPARE(filesUnder(root.path() + "/in"), sources);
    for (qsizetype i = 0; i < sources.size(); ++i)
        QCOMPARE(read(root.path() + "/in/" + sources.at(i)), before.at(i));
    for (const QJsonObject& line : ran.files) {
        const QString outcome = line.value("outcome").toString();
        if (outcome == "failed") {
            QVERIFY(!line.value("message").toString().isEmpty());
            continue;
        }
        const QByteArray result = read(root.path() + "/" + line.value("output").toString());
        QCOMPARE(result.size(), line.value("bytes_out").toInteger());
        QVERIFY(fixtures::inspectJpeg(result).decoded);
        if (outcome == "reduced")
            QVERIFY(result.size() < line.value("bytes_in").toInteger());
        else // kept: the source's own bytes
            QCOMPARE(result, read(root.path() + "/" + line.value("source").toString()));
    }
}

void TestBatch::largerResults()
{
    QTemporaryDir root;
    makeMixedFolder(root.path());
    const QString small = root.path() + "/in/small.JPEG";
    const QByteArray original = read(small);
    // In place, a result that is not smaller leaves the source as it is.
    Ran ran = runBatch({ "--in-place", "-q", "100", "--json", small }, root.path());
    QCOMPARE(ran.status, 0);
    QCOMPARE(countOf(ran, "kept"), 1);
    QCOMPARE(read(small), original);
    // Asked for, the larger result replaces it.
    ran = runBatch({ "--in-place", "-q", "100", "--allow-larger", "--json", small }, root.path());
    QCOMPARE(ran.status, 0);
    QCOMPARE(countOf(ran, "reduced"), 1);
    QVERIFY(read(small).size() > original.size());
    QVERIFY(fixtures::inspectJpeg(read(small)).decoded);
}

void TestBatch::reducingAgain_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("again");
    QTest::newRow("in place, same quality") << true << 75 << 75;
    QTest::newRow("in place, higher quality") << true << 75 << 90;
    QTest::newRow("to a folder, same quality") << false << 60 << 60;
    QTest::newRow("to a folder, higher quality") << false << 60 << 95;
}

// A result reduced again at its quality or a higher one is kept byte for byte: five passes.
void TestBatch::reducingAgain()
{
    QFETCH(bool, inPlace);
    QFETCH(int, quality);
    QFETCH(int, again);
    QTemporaryDir root;
    const QByteArray source = photo(256, 192, 95);
    write(root.path() + "/p.jpg", source);
    QString file = "p.jpg";
    QByteArray first;
    for (int pass = 1; pass <= 5; ++pass) {
        const QString out = "out" + QString::number(pass);
        const Ran ran
            = runBatch((inPlace ? QStringList { "--in-place" } : QStringList { "-o", out })
                    + QStringList { "-q", QString::number(pass == 1 ? quality : again), "--json",
                        file },
                root.path());
        QCOMPARE(ran.status, 0);
        QCOMPARE(countOf(ran, pass == 1 ? "reduced" : "kept"), 1);
        if (!inPlace)
            file = out + '/' + QFileInfo(file).completeBaseName() + "_Reduced.jpg";
        const QByteArray bytes = read(root.path() + '/' + file);
        if (pass == 1)
            first = bytes;
        QCOMPARE(bytes, first);
    }
    QVERIFY(first.size() < source.size());
}

// A result whose EXIF exiftool rewrote is still kept as it is at its quality.
void TestBatch::exifRewrittenByExiftool()
{
    const QString exiftool = QStandardPaths::findExecutable("exiftool");
    if (exiftool.isEmpty())
        QSKIP("exiftool is not installed (Debian: libimage-exiftool-perl)");
    QTemporaryDir root;
    fixtures::JpegOptions options;
    options.width = 256;
    options.height = 192;
    options.quality = 95;
    options.markers = { { JPEG_APP0 + 1, fixtures::exifWithOrientation(1) } };
    write(root.path() + "/p.jpg", fixtures::makeJpeg(options));
    QCOMPARE(runBatch({ "--in-place", "-q", "70", "p.jpg" }, root.path()).status, 0);
    const QByteArray reduced = read(root.path() + "/p.jpg");
    QCOMPARE(QProcess::execute(exiftool,
                 { "-q", "-overwrite_original", "-Orientation#=6", "-Artist=Somebody",
                     "-Copyright=Nobody", "-XMP-dc:Title=Harbour", root.path() + "/p.jpg" }),
        0);
    const QByteArray edited = read(root.path() + "/p.jpg");
    QVERIFY(edited != reduced);
    QVERIFY(edited.contains("Somebody") && edited.contains("Harbour"));
    for (const QStringList& where : { QStringList { "--in-place" }, QStringList { "-o", "out" } }) {
        const Ran ran
            = runBatch(where + QStringList { "-q", "70", "--json", "p.jpg" }, root.path());
        QCOMPARE(ran.status, 0);
        QCOMPARE(countOf(ran, "kept"), 1);
        QCOMPARE(read(root.path() + (where.size() == 1 ? "/p.jpg" : "/out/p_Reduced.jpg")), edited);
    }
}

void TestBatch::filesFrom()
{
    QTemporaryDir root;
    makeMixedFolder(root.path());
    // NUL-separated on standard input: a name with a line break in it is one path.
    write(root.path() + "/in/two\nlines.jpg", photo(64, 64, 95));
    const Ran ran = runBatch({ "-o", "out", "--json", "--files-from", "-", "-0" }, root.path(),
        QByteArray("in/good.jpg\0in/two\nlines.jpg\0", 30));
    QCOMPARE(ran.status, 0);
    QCOMPARE(countOf(ran, "reduced"), 2);
    QCOMPARE(filesUnder(root.path() + "/out"),
        QStringList({ "good_Reduced.jpg", "two\nlines_Reduced.jpg" }));
    // A list file, one path a line, beside a path argument.
    write(root.path() + "/list.txt", "in/sub/good.jpg\r\n\nin/small.JPEG\n");
    const Ran fromFile = runBatch(
        { "-o", "out2", "--json", "--files-from", "list.txt", "in/good.jpg" }, root.path());
    QCOMPARE(fromFile.status, 1); // in/good.jpg and in/sub/good.jpg share a result path
    QCOMPARE(countOf(fromFile, "reduced"), 1);
    QCOMPARE(countOf(fromFile, "kept"), 1);
    QCOMPARE(countOf(fromFile, "failed"), 1);
}

void TestBatch::keepDates()
{
    QTemporaryDir root;
    makeMixedFolder(root.path());
    const QString source = root.path() + "/in/good.jpg";
    QFile file(source);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const QDateTime past = QDateTime::fromSecsSinceEpoch(1'000'000'000);
    QVERIFY(file.setFileTime(past, QFileDevice::FileModificationTime));
    QVERIFY(file.setFileTime(past.addDays(1), QFileDevice::FileAccessTime));
    file.close();
    QCOMPARE(runBatch({ "-o", "out", "--keep-dates", source }, root.path()).status, 0);
    const QFileInfo result(root.path() + "/out/good_Reduced.jpg");
    QCOMPARE(result.lastModified(), past);
    QCOMPARE(result.lastRead(), past.addDays(1));
    QCOMPARE(runBatch({ "--in-place", "--keep-dates", source }, root.path()).status, 0);
    QCOMPARE(QFileInfo(source).lastModified(), past);
}

void TestBatch::lossless_data()
{
    QTest::addColumn<bool>("progressive");
    QTest::addColumn<int>("lumaH");
    QTest::addColumn<bool>("smaller"); // libjpeg's progressive files have optimised tables
    QTest::newRow("baseline 4:2:0") << false << 2 << true;
    QTest::newRow("progressive 4:4:4") << true << 1 << false;
}

// Re-packed, a picture decodes to exactly its source's pixels and keeps its metadata.
void TestBatch::lossless()
{
    QFETCH(bool, progressive);
    QFETCH(int, lumaH);
    QFETCH(bool, smaller);
    QTemporaryDir root;
    fixtures::JpegOptions options;
    options.width = 200;
    options.height = 150;
    options.progressive = progressive;
    options.lumaH = options.lumaV = lumaH;
    options.markers
        = { { JPEG_APP0 + 1, fixtures::exifWithOrientation(6) }, { JPEG_COM, "a comment" } };
    const QByteArray source = fixtures::makeJpeg(options);
    write(root.path() + "/p.jpg", source);
    const Ran ran
        = runBatch({ "-o", "out", "--lossless", "--allow-larger", "--json", "p.jpg" }, root.path());
    QCOMPARE(ran.status, 0);
    QCOMPARE(countOf(ran, "reduced"), 1);
    const QByteArray result = read(root.path() + "/out/p_Reduced.jpg");
    QCOMPARE(result.size() < source.size(), smaller);
    QCOMPARE(result.size(), ran.files.at(0).value("bytes_out").toInteger());
    const fixtures::JpegInspection before = fixtures::inspectJpeg(source);
    const fixtures::JpegInspection after = fixtures::inspectJpeg(result);
    QVERIFY(after.decoded);
    QCOMPARE(after.warnings, 0);
    QCOMPARE(after.pixels, before.pixels);
    QCOMPARE(after.markers.size(), before.markers.size());
    for (qsizetype i = 0; i < before.markers.size(); ++i) {
        QCOMPARE(after.markers.at(i).code, before.markers.at(i).code);
        QCOMPARE(after.markers.at(i).data, before.markers.at(i).data);
    }
    // A lossless re-pack takes no quality.
    QCOMPARE(runBatch({ "-o", "out", "--lossless", "-q", "50", "p.jpg" }, root.path()).status, 2);
}

void TestBatch::strip_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("larger"); // a source whose result is larger than itself
    QTest::addColumn<QList<int>>("markers"); // APPn (but APP0 and APP14) and COM kept
    QTest::addColumn<bool>("gpsLeft");
    QTest::addColumn<int>("orientation"); // 0: no EXIF
    const QList<int> every { JPEG_APP0 + 1, JPEG_APP0 + 1, JPEG_APP0 + 2, JPEG_APP0 + 2,
        JPEG_APP0 + 13, JPEG_COM };
    const QList<int> icc { JPEG_APP0 + 2, JPEG_APP0 + 2 };
    // An encoded result ends its metadata with the converter's mark, which holds none; a re-pack
    // carries only the source's.
    const auto marked = [](QList<int> kept) { return kept << jpeg::ownMarkSegment; };
    QTest::newRow("default keeps all") << QStringList {} << false << marked(every) << true << 6;
    QTest::newRow("gps") << QStringList { "--strip", "gps" } << false << marked(every) << false
                         << 6;
    QTest::newRow("all") << QStringList { "--strip", "all" } << false << marked(icc) << false << 0;
    QTest::newRow("gps, lossless")
        << QStringList { "--strip", "gps", "--lossless" } << false << every << false << 6;
    QTest::newRow("all, lossless")
        << QStringList { "--strip", "all", "--lossless" } << false << icc << false << 0;
    // Keeping the source because its result is larger would keep its location too.
    QTest::newRow("gps, in place, larger result")
        << QStringList { "--strip", "gps", "--in-place", "-q", "100" } << true << marked(every)
        << false << 6;
}

// Each choice of --strip, checked on the markers of the file written.
void TestBatch::strip()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, larger);
    QFETCH(QList<int>, markers);
    QFETCH(bool, gpsLeft);
    QFETCH(int, orientation);
    QTemporaryDir root;
    fixtures::JpegOptions options;
    options.width = larger ? 128 : 200;
    options.height = larger ? 96 : 150;
    options.quality = larger ? 30 : 95;
    options.arithmetic = larger;
    const QList<QByteArray> icc = fixtures::iccSegments(2, 300);
    options.markers = { { JPEG_APP0 + 1, fixtures::exifWithGps(true, { 0x010F, 0x0112, 0x8825 }) },
        { JPEG_APP0 + 1, fixtures::xmpWithGps() }, { JPEG_APP0 + 2, icc.at(0) },
        { JPEG_APP0 + 2, icc.at(1) }, { JPEG_APP0 + 13, fixtures::iptcBlock() },
        { JPEG_COM, "a comment" } };
    const QByteArray source = fixtures::makeJpeg(options);
    write(root.path() + "/p.jpg", source);
    const bool inPlace = arguments.contains("--in-place");
    const Ran ran = runBatch(arguments + (inPlace ? QStringList() : QStringList { "-o", "out" })
            + QStringList { "--json", "p.jpg" },
        root.path());
    QCOMPARE(ran.status, 0);
    QCOMPARE(countOf(ran, "reduced"), 1);
    const QByteArray result = read(root.path() + (inPlace ? "/p.jpg" : "/out/p_Reduced.jpg"));
    QCOMPARE(result.size() > source.size(), larger);

    const fixtures::JpegInspection after = fixtures::inspectJpeg(result);
    QVERIFY(after.decoded);
    QCOMPARE(after.warnings, 0);
    if (arguments.contains("--lossless"))
        QCOMPARE(after.pixels, fixtures::inspectJpeg(source).pixels);
    QList<int> codes;
    int foundOrientation = 0;
    bool gpsPointer = false;
    for (const fixtures::JpegMarker& marker : after.markers) {
        if (marker.code == JPEG_APP0 || marker.code == JPEG_APP0 + 14)
            continue;
        codes.append(marker.code);
        if (marker.code == JPEG_APP0 + 2)
            QCOMPARE(marker.data, icc.at(codes.count(JPEG_APP0 + 2) - 1));
        if (const auto ifd0 = fixtures::readExifIfd0(marker.data)) {
            for (const fixtures::ExifEntry& entry : ifd0->entries) {
                if (entry.tag == 0x0112)
                    foundOrientation = int(entry.value);
                gpsPointer = gpsPointer || entry.tag == 0x8825;
            }
        }
    }
    QCOMPARE(codes, markers);
    QCOMPARE(foundOrientation, orientation);
    QCOMPARE(gpsPointer, gpsLeft);
    QCOMPARE(result.contains(fixtures::gpsLatitudeBytes(true)), gpsLeft);
    QCOMPARE(result.contains("GPSLatitude"), gpsLeft);
    QCOMPARE(result.contains("Harbour"), markers.contains(JPEG_APP0 + 1)); // XMP's title
}

void TestBatch::shardsCoverTheListOnce()
{
    QTemporaryDir root;
    QDir(root.path()).mkpath("in/a/b");
    const QByteArray picture = photo(32, 32, 95);
    for (int i = 0; i < 30; ++i)
        write(root.path() + QStringLiteral("/in/%1/p%2.jpg").arg(i % 2 ? "a" : "a/b").arg(i),
            picture);
    QStringList seen;
    for (int k = 0; k < 4; ++k) {
        const Ran ran = runBatch({ "-o", "out", "--keep-structure", "--json", "--shard",
                                     QStringLiteral("%1/4").arg(k), "in" },
            root.path());
        QCOMPARE(ran.status, 0);
        QVERIFY(ran.files.size() < 30); // each part gets some, none all
        for (const QJsonObject& line : ran.files)
            seen.append(line.value("source").toString());
    }
    seen.sort();
    QCOMPARE(seen.size(), 30);
    QCOMPARE(QSet<QString>(seen.cbegin(), seen.cend()).size(), 30);
    QCOMPARE(filesUnder(root.path() + "/out").size(), 30);
}

// A batch stopped with SIGINT ends with exit 130, leaves only whole results and no temporary
// file; resumed with --skip-existing it reduces exactly the files that were not done.
void TestBatch::interruptedAndResumed()
{
    QTemporaryDir root;
    QDir(root.path()).mkpath("in");
    const QByteArray picture = photo(1600, 1200, 95);
    const int count = 40;
    for (int i = 0; i < count; ++i)
        write(root.path() + QStringLiteral("/in/p%1.jpg").arg(i, 2, 10, QLatin1Char('0')), picture);

    QProcess process;
    process.setWorkingDirectory(root.path());
    process.start(QStringLiteral(VELMORA_BATCH), { "-o", "out", "--json", "-j", "2", "in" });
    QVERIFY(process.waitForStarted());
    // Once the first file is reported, the others are in flight or waiting.
    QByteArray out;
    while (!out.contains('\n') && process.waitForReadyRead(60000))
        out += process.readAllStandardOutput();
    QVERIFY(out.contains('\n'));
    ::kill(pid_t(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(60000));
    out += process.readAllStandardOutput();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 130);
    const QList<QByteArray> lines = out.trimmed().split('\n');
    const QJsonObject summary = QJsonDocument::fromJson(lines.last()).object();
    QVERIFY(summary.value("interrupted").toBool());
    const int done = summary.value("reduced").toInt();
    QCOMPARE(done, int(lines.size()) - 1);
    QVERIFY2(done < count, "the batch ended before it was stopped");
    QCOMPARE(temporaryFiles(root.path()), QStringList());
    const QStringList written = filesUnder(root.path() + "/out");
    QCOMPARE(written.size(), done); // what was reported is there, nothing else
    QList<QDateTime> times;
    for (const QString& name : written) {
        QVERIFY(fixtures::inspectJpeg(read(root.path() + "/out/" + name)).decoded);
        times.append(QFileInfo(root.path() + "/out/" + name).lastModified());
    }

    const Ran resumed
        = runBatch({ "-o", "out", "--json", "--skip-existing", "-j", "2", "in" }, root.path());
    QCOMPARE(resumed.status, 0);
    checkSchema(resumed);
    QCOMPARE(countOf(resumed, "skipped"), done);
    QCOMPARE(countOf(resumed, "reduced"), count - done);
    QCOMPARE(filesUnder(root.path() + "/out").size(), count);
    for (qsizetype i = 0; i < written.size(); ++i) // the earlier results were left alone
        QCOMPARE(QFileInfo(root.path() + "/out/" + written.at(i)).lastModified(), times.at(i));
    QCOMPARE(temporaryFiles(root.path()), QStringList());
}

QTEST_GUILESS_MAIN(TestBatch)
#include "tst_batch.moc"
