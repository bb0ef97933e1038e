// velmora-batch as a user runs it: the built program started with command lines, its exit
// status, its JSON lines and the files it leaves.
#include "files/atomicwrite.h"
#include "jpeg/ownmark.h"
#include "platform/pathbytes.h"
#include "support/fixtures.h"
#include "support/hostile.h"
#include "support/jpegfixtures.h"
#include "support/multipicture.h"
#include "support/smalldisk.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <functional>
#include <grp.h>
#include <jpeglib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {
// Waits until the process catches the signal, as /proc says: a signal sent before its handler is
// in place ends it instead, however long a fixed wait was on a loaded machine.
bool catchesSignal(const QProcess& process, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
    for (int tries = 0; tries < 600; ++tries) {
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("SigCgt:")
                    && (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1)
                    return true;
            }
            status.close();
        }
        QThread::msleep(50);
    }
    return false;
}

struct Ran {
    int status = -1;
    QByteArray out, err;
    QList<QJsonObject> files; // the per-file JSON lines
    QJsonObject summary;
};

// What a test changes about the process it starts: its state folder, its user, its limits.
struct Setup {
    QString stateFolder; // XDG_STATE_HOME; unchanged when empty
    std::function<void()> modify; // runs in the child just before it starts
};

Ran runProgram(const QString& program, const QStringList& arguments, const QString& folder,
    const QByteArray& input, const Setup& setup = {})
{
    QProcess process;
    process.setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY")); // it needs none
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (!setup.stateFolder.isEmpty())
        environment.insert(QStringLiteral("XDG_STATE_HOME"), setup.stateFolder);
    process.setProcessEnvironment(environment);
    if (setup.modify)
        process.setChildProcessModifier(setup.modify);
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    // Generous: forty large photos under the sanitizers on a loaded machine take minutes.
    const bool finished = process.waitForFinished(900000);
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    Ran ran;
    ran.status = finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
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

Ran runBatch(const QStringList& arguments, const QString& folder, const QByteArray& input = {},
    const Setup& setup = {})
{
    return runProgram(QStringLiteral(VELMORA_BATCH), arguments, folder, input, setup);
}

// Started through bash, whose $'\xHH' hands any bytes to the program: QProcess would turn a
// byte of an argument that is not UTF-8 into "?".
Ran runBatchWithBytes(
    const QList<QByteArray>& arguments, const QString& folder, const QByteArray& input = {})
{
    QByteArray script = "exec \"$0\"";
    for (const QByteArray& argument : arguments) {
        script += " $'";
        for (const char byte : argument)
            script += "\\x" + QByteArray::number(uchar(byte), 16).rightJustified(2, '0');
        script += "'";
    }
    return runProgram(QStringLiteral("bash"),
        { "-c", QString::fromLatin1(script), QStringLiteral(VELMORA_BATCH) }, folder, input);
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
        for (const char* key :
            { "bytes_in", "bytes_out", "width", "height", "quality", "milliseconds" })
            QVERIFY2(line.value(key).isDouble(), key);
        QVERIFY(QSet<QString>({ "reduced", "kept", "skipped", "failed" })
                    .contains(line.value("outcome").toString()));
        // With --quality auto a reduced file's line adds its look.
        QCOMPARE(line.size(), line.contains("look") ? 11 : 10);
        if (line.contains("look")) {
            QVERIFY(line.value("quality").isDouble() && line.value("look").isDouble());
            QCOMPARE(line.value("outcome").toString(), QStringLiteral("reduced"));
        }
    }
    for (const char* key : { "files", "reduced", "kept", "skipped", "failed", "left", "bytes_in",
             "bytes_out", "seconds", "megapixels", "exit_status" })
        QVERIFY2(ran.summary.value(key).isDouble(), key);
    QVERIFY(ran.summary.value("interrupted").isBool());
    QCOMPARE(ran.summary.value("files").toInt(),
        int(ran.files.size()) + ran.summary.value("left").toInt());
}

// A folder that a user of another id can reach and write in, with count small pictures in in/.
void makeSharedFolder(const QString& root, int count)
{
    QVERIFY(QDir(root).mkpath("in") && QDir(root).mkpath("out"));
    for (const char* folder : { "", "/in", "/out" })
        QCOMPARE(::chmod(QFile::encodeName(root + folder).constData(), 0777), 0);
    for (int i = 0; i < count; ++i) {
        const QString path = root + QStringLiteral("/in/p%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
        write(path, photo(48 + i % 16, 32, 95));
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    }
}

// The child runs as user id (no other groups) with at most `processes` threads of that user; it
// ends with 127 when it cannot. Only root can do this.
std::function<void()> asUser(uid_t id, rlim_t processes = RLIM_INFINITY)
{
    return [id, processes] {
        const rlimit limit { processes, processes };
        if ((processes != RLIM_INFINITY && ::setrlimit(RLIMIT_NPROC, &limit) != 0)
            || ::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0)
            ::_exit(127);
    };
}

int countOf(const Ran& ran, const QString& outcome)
{
    return int(std::count_if(ran.files.cbegin(), ran.files.cend(),
        [&](const QJsonObject& line) { return line.value("outcome").toString() == outcome; }));
}

unsigned modeOf(const QString& path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

bool setMode(const QString& path, unsigned mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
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
    void moreThanOnePictureAndOtherFormats_data();
    void moreThanOnePictureAndOtherFormats();
    void unreadableSaysWhy();
    void notAJpegSaysWhat_data();
    void notAJpegSaysWhat();
    void skipExistingAsksForTheSameOptions();
    void qualityForALook();
    void qualityForALookKeepsTheWriteChecks();
    void listMirroredBelowItsCommonFolder_data();
    void listMirroredBelowItsCommonFolder();
    void shardsCoverTheListOnce();
    void interruptedAndResumed();
    void resultModes_data();
    void resultModes();
    void folderLinkBelowTheOutputFolder_data();
    void folderLinkBelowTheOutputFolder();
    void fileAtTheResultName_data();
    void fileAtTheResultName();
    void causeOfAFailedWrite_data();
    void causeOfAFailedWrite();
    void namesThatAreNotUtf8_data();
    void namesThatAreNotUtf8();
    void outputFolderInsideTheScannedFolder_data();
    void outputFolderInsideTheScannedFolder();
    void linksOfOtherUsers();
    void secondSignalEndsAtOnce();
    void threadsRefused_data();
    void threadsRefused();
    void jobsAboveWhatTheMachineCanUse();
    void noJournal_data();
    void noJournal();
    void rootLeavesAUsersStateFolderAlone();
    void sizeLimits_data();
    void sizeLimits();
    void byteBudget_data();
    void byteBudget();
    void dryRun_data();
    void dryRun();
    void resizedInPlace_data();
    void resizedInPlace();
    void hardLinkedOriginalWithSizeLimits_data();
    void hardLinkedOriginalWithSizeLimits();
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
    QTest::newRow("long edge 0") << QStringList { "--long-edge", "0", "-o", "out", "in" }
                                 << "--long-edge must be a whole number";
    QTest::newRow("max size form")
        << QStringList { "--max-size", "1920", "-o", "out", "in" } << "--max-size takes WxH";
    QTest::newRow("max size 0") << QStringList { "--max-size", "0x100", "-o", "out", "in" }
                                << "--max-size takes WxH";
    QTest::newRow("max bytes unit")
        << QStringList { "--max-bytes", "3G", "-o", "out", "in" } << "--max-bytes takes a size";
    QTest::newRow("max bytes 0") << QStringList { "--max-bytes", "0k", "-o", "out", "in" }
                                 << "--max-bytes takes a size";
    QTest::newRow("lossless and a size") << QStringList { "--lossless", "--long-edge", "100", "-o",
        "out", "in" } << "--lossless keeps the picture as it is";
    QTest::newRow("dry run, still a usage error")
        << QStringList { "--dry-run", "--max-bytes", "x", "-o", "out", "in" } << "--max-bytes";
    QTest::newRow("missing list") << QStringList { "--files-from", "nolist", "-o", "out" }
                                  << "cannot read nolist";
    QTest::newRow("settle alone") << QStringList { "--settle", "1s", "-o", "out", "in" }
                                  << "--settle goes with --watch";
    QTest::newRow("settle form") << QStringList { "--watch", "--settle", "soon", "-o", "out", "in" }
                                 << "--settle takes a time";
    QTest::newRow("watch a file") << QStringList { "--watch", "-o", "out", "in", "in/good.jpg" }
                                  << "--watch takes folders";
    QTest::newRow("watch a list") << QStringList { "--watch", "--files-from", "-", "-o", "out" }
                                  << "--watch takes folders";
    QTest::newRow("watch, dry run")
        << QStringList { "--watch", "--dry-run", "-o", "out", "in" } << "--dry-run writes nothing";
    QTest::newRow("option misspelt") << QStringList { "--qualty", "70", "-o", "out", "in" }
                                     << "unknown option --qualty (did you mean --quality?)";
    QTest::newRow("option misspelt twice") << QStringList { "--keep-strcture", "-o", "out",
        "in" } << "unknown option --keep-strcture (did you mean --keep-structure?)";
    QTest::newRow("option like none")
        << QStringList { "--colour", "-o", "out", "in" } << "unknown option --colour (see --help)";
    QTest::newRow("missing path") << QStringList { "-o", "out", "in/none.jpg", "in/good.jpg" }
                                  << "no such file or folder: in/none.jpg";
    QTest::newRow("missing folder")
        << QStringList { "-o", "out", "in", "photos/" } << "no such file or folder: photos/";
    QTest::newRow("-o at a file") << QStringList { "-o", "in/good.jpg", "in" }
                                  << "-o names a file, not a folder: in/good.jpg";
    QTest::newRow("look unknown") << QStringList { "--look", "best", "-o", "out", "in" }
                                  << "--look takes high, good, web or a distance from 0.5 to 10";
    QTest::newRow("look too close")
        << QStringList { "--look", "0.1", "-o", "out", "in" } << "--look takes high, good, web";
    QTest::newRow("look with a quality") << QStringList { "-q", "70", "--look", "web", "-o", "out",
        "in" } << "--look goes with --quality auto, not a number";
    QTest::newRow("auto, lossless") << QStringList { "--quality", "auto", "--lossless", "-o", "out",
        "in" } << "--lossless takes no quality";
    QTest::newRow("look, lossless") << QStringList { "--look", "web", "--lossless", "-o", "out",
        "in" } << "--lossless takes no quality";
    QTest::newRow("quality misspelt auto")
        << QStringList { "-q", "aut", "-o", "out", "in" } << "from 1 to 100, or auto";
    QTest::newRow("base without structure") << QStringList { "--base", "in", "-o", "out", "in" }
                                            << "--base DIR goes with --keep-structure";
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
            "--keep-dates", "--lossless", "--strip", "--watch", "--settle", "--help", "--version" })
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
    // The folder's files are found below it however its path is spelled.
    QTest::newRow("doubled slash keeps the structure")
        << QStringList { "-o", "out", "--keep-structure", ".//in" }
        << QStringList { "good_Reduced.jpg", "small_Reduced.jpg", "sub/good_Reduced.jpg" } << 2 << 1
        << 1 << 1;
    QTest::newRow("three slashes and one at the end keep the structure")
        << QStringList { "-o", "out", "--keep-structure", ".///in//" }
        << QStringList { "good_Reduced.jpg", "small_Reduced.jpg", "sub/good_Reduced.jpg" } << 2 << 1
        << 1 << 1;
    // A folder named as "." or ".." is scanned whole, not taken for a hidden folder.
    QTest::newRow("folder named with . and ..")
        << QStringList { "-o", "out", "--keep-structure", "in/sub/..", "in/." }
        << QStringList { "good_Reduced.jpg", "small_Reduced.jpg", "sub/good_Reduced.jpg" } << 2 << 1
        << 1 << 1;
    // "*" is every file, as in the window: note.png is a JPEG under another name.
    QTest::newRow("ext *") << QStringList { "-o", "out", "--ext", "*", "--keep-structure", "in" }
                           << QStringList { "good_Reduced.jpg", "note_Reduced.jpg",
                                  "small_Reduced.jpg", "sub/good_Reduced.jpg" }
                           << 3 << 1 << 1 << 1;
    QTest::newRow("ext with a wildcard") << QStringList { "-o", "out", "--ext", "P?G", "in" }
                                         << QStringList { "note_Reduced.jpg" } << 1 << 0 << 0 << 0;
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
    const QList<int> every { JPEG_APP0 + 1, JPEG_APP0 + 1, JPEG_APP0 + 1, JPEG_APP0 + 2,
        JPEG_APP0 + 2, JPEG_APP0 + 13, JPEG_COM };
    // An encoded result ends its metadata with the converter's mark, which holds none; a re-pack
    // carries only the source's.
    const auto marked = [](QList<int> kept) { return kept << jpeg::ownMarkSegment; };
    QTest::newRow("default keeps all") << QStringList {} << false << marked(every) << true << 6;
    QTest::newRow("gps") << QStringList { "--strip", "gps" } << false << marked(every) << false
                         << 6;
    // Of the EXIF only the orientation stays, in one of its own: the photo still shows upright.
    const QList<int> iccAndOrientation { JPEG_APP0 + 1, JPEG_APP0 + 2, JPEG_APP0 + 2 };
    QTest::newRow("all") << QStringList { "--strip", "all" } << false << marked(iccAndOrientation)
                         << false << 6;
    QTest::newRow("gps, lossless")
        << QStringList { "--strip", "gps", "--lossless" } << false << every << false << 6;
    QTest::newRow("all, lossless") << QStringList { "--strip", "all", "--lossless" } << false
                                   << iccAndOrientation << false << 6;
    QTest::newRow("all, long edge") << QStringList { "--strip", "all", "--long-edge", "100" }
                                    << false << marked(iccAndOrientation) << false << 6;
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
    options.width = larger ? 1024 : 200;
    options.height = larger ? 768 : 150;
    options.quality = larger ? 30 : 95;
    options.arithmetic = larger;
    const QList<QByteArray> icc = fixtures::iccSegments(2, 300);
    options.markers = { { JPEG_APP0 + 1, fixtures::exifWithGps(true, { 0x010F, 0x0112, 0x8825 }) },
        { JPEG_APP0 + 1, fixtures::xmpWithGps() }, { JPEG_APP0 + 1, fixtures::xmpWithPlaces() },
        { JPEG_APP0 + 2, icc.at(0) }, { JPEG_APP0 + 2, icc.at(1) },
        { JPEG_APP0 + 13, fixtures::iptcWithPlaces() }, { JPEG_COM, "a comment" } };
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
    if (arguments.contains("--long-edge"))
        QCOMPARE(QSize(after.width, after.height), QSize(100, 75));
    QCOMPARE(gpsPointer, gpsLeft);
    QCOMPARE(result.contains(fixtures::gpsLatitudeBytes(true)), gpsLeft);
    QCOMPARE(result.contains("GPSLatitude"), gpsLeft);
    QCOMPARE(result.contains("Harbour"), markers.count(JPEG_APP0 + 1) == 3); // XMP's title
    // The places named in XMP and IPTC go with the coordinates; the IPTC caption stays.
    for (const QString& place : fixtures::placeNames())
        QVERIFY2(result.contains(place.toLatin1()) == gpsLeft, qPrintable(place));
    QCOMPARE(result.contains("Beach!"), markers.contains(JPEG_APP0 + 13));
}

void TestBatch::moreThanOnePictureAndOtherFormats_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message"); // empty: reduced
    const QByteArray motion = fixtures::motionPhoto();
    const QByteArray multi = fixtures::multiPictureFile(false);
    const QStringList inPlace { "--in-place" }, toFolder { "-o", "out" };
    QTest::newRow("motion photo, in place") << "MVIMG_1.jpg" << motion << inPlace << QString();
    QTest::newRow("motion photo, to a folder") << "MVIMG_1.jpg" << motion << toFolder << QString();
    QTest::newRow("multi-picture, in place") << "DSCF1.JPG" << multi << inPlace << QString();
    QTest::newRow("multi-picture, lossless")
        << "DSCF1.JPG" << multi << QStringList { "--in-place", "--lossless" } << QString();
    fixtures::MotionPhotoOptions lying;
    lying.microVideoOffset = motion.size();
    QTest::newRow("motion photo pointing into the picture, in place")
        << "PXL_1.MP.jpg" << fixtures::motionPhoto(lying) << inPlace
        << "it holds more than its picture (a motion photo's video, or further pictures), and its "
           "XMP places the video outside what follows the picture; left as it is";
    // The video and the pictures after the first carry metadata of their own.
    QTest::newRow("motion photo, --strip gps")
        << "PXL_1.MP.jpg" << motion << QStringList { "--in-place", "--strip", "gps" }
        << "whose metadata cannot be stripped; left as it is";
    const QByteArray bmp = fixtures::makeImageFile(fixtures::photoLike(40, 30), "bmp");
    const QString notJpeg = "not a JPEG, and in place only a JPEG is replaced; left as it is";
    QTest::newRow("bmp, in place") << "scan.bmp" << bmp << inPlace << notJpeg;
    QTest::newRow("animated gif, in place")
        << "wave.gif" << fixtures::makeGif(40, 30) << QStringList { "--in-place", "--allow-larger" }
        << notJpeg;
    QTest::newRow("bmp, to a folder") << "scan.bmp" << bmp << toFolder << QString();
    QTest::newRow("gif, to a folder, not smaller")
        << "wave.gif" << fixtures::makeGif(40, 30) << toFolder << QString();
    // Refused before Qt allocates what their headers claim.
    for (const hostile::Case& c : hostile::contentCases(false)) {
        if (c.row.startsWith("run-length bmp claiming"))
            QTest::newRow(qPrintable(c.row))
                << "claim.bmp" << c.bytes << toFolder << "bytes can hold";
        if (c.row.startsWith("bmp claiming 8000"))
            QTest::newRow(qPrintable(c.row)) << "claim.bmp" << c.bytes << toFolder << "truncated";
    }
}

// What follows a JPEG's picture is kept in both modes, or the file is left with the reason; a
// picture of another format is reduced only into a folder, and always into a JPEG.
void TestBatch::moreThanOnePictureAndOtherFormats()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QTemporaryDir root;
    const QString source = root.path() + "/" + name;
    write(source, bytes);
    const Ran ran = runBatch(arguments + QStringList { "--json", name }, root.path());
    checkSchema(ran);
    QCOMPARE(ran.files.size(), 1);
    const QJsonObject line = ran.files.first();
    if (!message.isEmpty()) {
        QCOMPARE(ran.status, 1);
        QCOMPARE(line.value("outcome").toString(), QStringLiteral("failed"));
        QVERIFY2(line.value("message").toString().contains(message),
            qPrintable(line.value("message").toString()));
        QCOMPARE(read(source), bytes);
        QCOMPARE(filesUnder(root.path() + "/out"), QStringList()); // nothing written
        return;
    }
    QCOMPARE(ran.status, 0);
    QCOMPARE(line.value("outcome").toString(), QStringLiteral("reduced"));
    const QByteArray result = read(root.path() + "/" + line.value("output").toString());
    QCOMPARE(result.size(), line.value("bytes_out").toInteger());
    const qsizetype end = fixtures::firstPictureEnd(result);
    const fixtures::JpegInspection picture = fixtures::inspectJpeg(result.left(end));
    QVERIFY(picture.decoded);
    QCOMPARE(picture.warnings, 0);
    if (bytes.startsWith("\xFF\xD8")) {
        const qsizetype sourceEnd = fixtures::firstPictureEnd(bytes);
        QVERIFY(end < sourceEnd);
        QCOMPARE(result.mid(end), bytes.mid(sourceEnd));
    } else {
        QCOMPARE(end, result.size()); // a JPEG, and nothing after it
        QCOMPARE(read(source), bytes);
    }
}

// A file this user may not read says so, in the system's words.
void TestBatch::unreadableSaysWhy()
{
    if (::geteuid() != 0)
        QSKIP("not root: this needs a second user (runs as root, with uid 65534)");
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    if (setpriv.isEmpty())
        QSKIP("setpriv is missing: the file cannot be read as another user");
    QTemporaryDir root;
    QVERIFY(QFile::setPermissions(root.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
            | QFile::WriteOther | QFile::ExeOther));
    write(root.path() + "/private.jpg", photo(64, 48, 95));
    QVERIFY(QFile::setPermissions(root.path() + "/private.jpg", QFile::ReadOwner));
    QProcess process;
    process.setWorkingDirectory(root.path());
    process.start(setpriv,
        { "--reuid=65534", "--regid=65534", "--clear-groups", QStringLiteral(VELMORA_BATCH),
            "--json", "-o", "out", "private.jpg" });
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 1);
    const QJsonObject line
        = QJsonDocument::fromJson(process.readAllStandardOutput().split('\n').first()).object();
    QCOMPARE(line.value("outcome").toString(), QStringLiteral("failed"));
    QCOMPARE(line.value("message").toString(), QStringLiteral("Permission denied"));
}

void TestBatch::notAJpegSaysWhat_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(fixtures::photoLike(32, 32).save(&buffer, "PNG"));
    const QString reduces = QStringLiteral(" picture: velmora-batch reduces JPEG files");
    QTest::newRow("png") << png << "a PNG" + reduces;
    QTest::newRow("tiff") << QByteArray("II*\0\x08\0\0\0\0\0", 10) << "a TIFF" + reduces;
    QTest::newRow("webp") << QByteArray("RIFF\x24\0\0\0WEBPVP8 ", 16) << "a WebP" + reduces;
    QTest::newRow("heic") << QByteArray("\0\0\0\x18"
                                        "ftypheic\0\0\0\0",
        16) << "a HEIF" + reduces;
    QTest::newRow("avif") << QByteArray("\0\0\0\x1c"
                                        "ftypavif\0\0\0\0",
        16) << "a AVIF" + reduces;
    QTest::newRow("text") << QByteArray("holiday notes\n") << "not a JPEG file";
    QTest::newRow("empty") << QByteArray() << "an empty file";
    // A JPEG cut short keeps the decoder's own cause.
    QTest::newRow("truncated jpeg")
        << photo(64, 48, 95).left(300) << "not a picture the codec reads: truncated";
}

// A file the codec does not take is named by what it is, in --json and on standard error.
void TestBatch::notAJpegSaysWhat()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QTemporaryDir root;
    write(root.path() + "/x.jpg", bytes);
    const Ran json = runBatch({ "-o", "out", "--json", "x.jpg" }, root.path());
    QCOMPARE(json.status, 1);
    QCOMPARE(json.files.size(), 1);
    QCOMPARE(json.files.first().value("outcome").toString(), QStringLiteral("failed"));
    QVERIFY2(json.files.first().value("message").toString().startsWith(message),
        qPrintable(json.files.first().value("message").toString()));
    const Ran plain = runBatch({ "-o", "out", "x.jpg" }, root.path());
    QCOMPARE(plain.status, 1);
    QVERIFY2(plain.err.contains(("velmora-batch: x.jpg: " + message).toUtf8()), plain.err);
}

// --skip-existing leaves a result only when it was made with the same options; what they were
// is kept in the result's extended attribute.
void TestBatch::skipExistingAsksForTheSameOptions()
{
    QTemporaryDir root;
    write(root.path() + "/a.jpg", photo(256, 192, 95));
    const QString result = root.path() + "/out/a_Reduced.jpg";
    struct Step {
        QStringList options;
        const char* outcome;
    };
    const QList<Step> steps {
        { { "-q", "70" }, "reduced" },
        { { "-q", "70" }, "skipped" },
        { { "-q", "60" }, "reduced" },
        { { "-q", "60", "--strip", "gps" }, "reduced" },
        { { "-q", "60", "--strip", "gps" }, "skipped" },
        { { "--lossless", "--strip", "gps" }, "reduced" },
        { { "--lossless", "--strip", "gps" }, "skipped" },
    };
    for (const Step& step : steps) {
        const Ran ran = runBatch(
            step.options + QStringList { "-o", "out", "--skip-existing", "--json", "a.jpg" },
            root.path());
        QCOMPARE(ran.status, 0);
        QCOMPARE(ran.files.size(), 1);
        QVERIFY2(ran.files.first().value("outcome").toString() == step.outcome,
            qPrintable(step.options.join(' ')));
    }
    char value[64] = {};
    QVERIFY(::getxattr(QFile::encodeName(result).constData(), "user.velmora.options", value,
                sizeof value - 1)
        > 0);
    QCOMPARE(QByteArray(value), QByteArray("lossless strip=gps"));
    // A result without the attribute (an earlier version's) is made again, and marked.
    QCOMPARE(::removexattr(QFile::encodeName(result).constData(), "user.velmora.options"), 0);
    const Ran unmarked = runBatch(
        { "--lossless", "--strip", "gps", "-o", "out", "--skip-existing", "--json", "a.jpg" },
        root.path());
    QCOMPARE(countOf(unmarked, "reduced"), 1);
    QVERIFY(::getxattr(QFile::encodeName(result).constData(), "user.velmora.options", value,
                sizeof value - 1)
        > 0);
}

// --quality auto: each picture's quality and look reported, a closer look takes more bytes; in
// a folder, in place, in shards, plain and --json, and resumed only with the same look.
void TestBatch::qualityForALook()
{
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath("in/sub"));
    for (int i = 0; i < 4; ++i)
        write(root.path() + QStringLiteral("/in/%1p%2.jpg").arg(i % 2 ? "sub/" : "").arg(i),
            photo(320 + 32 * i, 240, 95));
    QMap<QString, qint64> bytesFor;
    for (const char* look : { "high", "web" }) {
        const QString out = QStringLiteral("out-") + look;
        const Ran ran = runBatch(
            { "--quality", "auto", "--look", look, "-o", out, "--keep-structure", "--json", "in" },
            root.path());
        QCOMPARE(ran.status, 0);
        checkSchema(ran);
        QCOMPARE(countOf(ran, "reduced"), 4);
        for (const QJsonObject& line : ran.files) {
            const int quality = line.value("quality").toInt();
            QVERIFY2(quality >= 30 && quality <= 95, qPrintable(QString::number(quality)));
            QVERIFY(line.value("look").toDouble() > 0);
            QVERIFY(fixtures::inspectJpeg(read(root.path() + "/" + line.value("output").toString()))
                        .decoded);
            bytesFor[look] += line.value("bytes_out").toInteger();
        }
    }
    QVERIFY(bytesFor["web"] < bytesFor["high"]);

    // Plain: a line per file on standard output.
    const Ran plain = runBatch({ "--look", "good", "-o", "out-plain", "in/p0.jpg" }, root.path());
    QCOMPARE(plain.status, 0);
    QVERIFY2(QRegularExpression(
                 "^in/p0.jpg: quality \\d+, look \\d+\\.\\d\\d, \\d+\\.\\d kB -> \\d+\\.\\d kB\\n$")
                 .match(QString::fromUtf8(plain.out))
                 .hasMatch(),
        plain.out.constData());

    // Shards split the list as without it.
    int sharded = 0;
    for (const char* part : { "0/2", "1/2" }) {
        const Ran ran = runBatch({ "--quality", "auto", "-o", "out-shards", "--keep-structure",
                                     "--json", "--shard", part, "in" },
            root.path());
        QCOMPARE(ran.status, 0);
        sharded += countOf(ran, "reduced");
    }
    QCOMPARE(sharded, 4);
    QCOMPARE(filesUnder(root.path() + "/out-shards").size(), 4);

    // Resumed with the same look the results stay; with another they are made again.
    const Ran same = runBatch(
        { "--look", "web", "-o", "out-web", "--keep-structure", "--skip-existing", "--json", "in" },
        root.path());
    QCOMPARE(countOf(same, "skipped"), 4);
    const Ran other = runBatch(
        { "--look", "2", "-o", "out-web", "--keep-structure", "--skip-existing", "--json", "in" },
        root.path());
    QCOMPARE(countOf(other, "reduced"), 4);

    // In place: the source is replaced by its result.
    const QByteArray before = read(root.path() + "/in/p0.jpg");
    const Ran inPlace
        = runBatch({ "--quality", "auto", "--in-place", "--json", "in/p0.jpg" }, root.path());
    QCOMPARE(inPlace.status, 0);
    checkSchema(inPlace);
    QCOMPARE(countOf(inPlace, "reduced"), 1);
    QVERIFY(read(root.path() + "/in/p0.jpg").size() < before.size());
}

// The checks of every write hold with --quality auto: a source with other hard links is left
// as it is in place, and a link planted at a result's name is not written through.
void TestBatch::qualityForALookKeepsTheWriteChecks()
{
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath("in") && QDir(root.path()).mkpath("out")
        && QDir(root.path()).mkpath("elsewhere"));
    const QByteArray picture = photo(320, 240, 95);
    write(root.path() + "/in/a.jpg", picture);
    write(root.path() + "/in/b.jpg", picture);
    QCOMPARE(::link(QFile::encodeName(root.path() + "/in/a.jpg").constData(),
                 QFile::encodeName(root.path() + "/in/a-again.jpg").constData()),
        0);
    const Ran linked
        = runBatch({ "--quality", "auto", "--in-place", "--json", "in/a.jpg" }, root.path());
    QCOMPARE(linked.status, 1);
    QCOMPARE(countOf(linked, "failed"), 1);
    QCOMPARE(read(root.path() + "/in/a.jpg"), picture);

    write(root.path() + "/elsewhere/target.jpg", "keep me");
    QVERIFY(QFile::link(root.path() + "/elsewhere/target.jpg", root.path() + "/out/b_Reduced.jpg"));
    const Ran planted
        = runBatch({ "--look", "web", "-o", "out", "--json", "in/b.jpg" }, root.path());
    QCOMPARE(planted.status, 1);
    QCOMPARE(countOf(planted, "failed"), 1);
    QCOMPARE(read(root.path() + "/elsewhere/target.jpg"), QByteArray("keep me"));
    QVERIFY(QFileInfo(root.path() + "/out/b_Reduced.jpg").isSymLink());

    // Two sources of one result name: the later fails rather than replace the earlier's.
    QVERIFY(QDir(root.path()).mkpath("in/sub"));
    write(root.path() + "/in/sub/b.jpg", picture);
    const Ran collision = runBatch(
        { "--quality", "auto", "-o", "out2", "--json", "in/b.jpg", "in/sub/b.jpg" }, root.path());
    QCOMPARE(collision.status, 1);
    QCOMPARE(countOf(collision, "reduced"), 1);
    QCOMPARE(countOf(collision, "failed"), 1);
    QCOMPARE(filesUnder(root.path() + "/out2"), QStringList { "b_Reduced.jpg" });
}

void TestBatch::listMirroredBelowItsCommonFolder_data()
{
    QTest::addColumn<QByteArray>("list"); // paths below the test's folder, "@" for its path
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("outputs");
    QTest::addColumn<int>("failed");
    const QStringList mirrored { "2023/a_Reduced.jpg", "2024/may/b_Reduced.jpg" };
    QTest::newRow("relative paths") << QByteArray("photos/2023/a.jpg\nphotos/2024/may/b.jpg\n")
                                    << QStringList {} << mirrored << 0;
    QTest::newRow("absolute paths") << QByteArray("@/photos/2023/a.jpg\n@/photos/2024/may/b.jpg\n")
                                    << QStringList {} << mirrored << 0;
    QTest::newRow("spelt otherwise") << QByteArray("photos//2023/a.jpg\n./photos/2024/may/b.jpg\n")
                                     << QStringList {} << mirrored << 0;
    // One file alone is at its list's root: a chunk of a longer list needs --base.
    QTest::newRow("one file") << QByteArray("photos/2024/may/b.jpg\n") << QStringList {}
                              << QStringList { "b_Reduced.jpg" } << 0;
    QTest::newRow("one file, base")
        << QByteArray("photos/2024/may/b.jpg\n") << QStringList { "--base", "photos" }
        << QStringList { "2024/may/b_Reduced.jpg" } << 0;
    QTest::newRow("base above the folder named")
        << QByteArray() << QStringList { "--base", "@/photos/", "photos/2024" }
        << QStringList { "2024/may/b_Reduced.jpg" } << 0;
    QTest::newRow("a file not below the base")
        << QByteArray("photos/2023/a.jpg\nother/c.jpg\n") << QStringList { "--base", "photos" }
        << QStringList { "2023/a_Reduced.jpg" } << 1;
}

// With --keep-structure the files of a list are mirrored below the folder they share, as a
// folder's files are below it, or below --base.
void TestBatch::listMirroredBelowItsCommonFolder()
{
    QFETCH(QByteArray, list);
    QFETCH(QStringList, options);
    QFETCH(QStringList, outputs);
    QFETCH(int, failed);
    QTemporaryDir root;
    for (const char* folder : { "photos/2023", "photos/2024/may", "other" })
        QVERIFY(QDir(root.path()).mkpath(folder));
    for (const char* file : { "photos/2023/a.jpg", "photos/2024/may/b.jpg", "other/c.jpg" })
        write(root.path() + "/" + file, photo(64, 48, 95));
    list.replace('@', QFile::encodeName(root.path()));
    options.replaceInStrings(QStringLiteral("@"), root.path());
    QStringList arguments { "-o", "out", "--keep-structure", "--json" };
    if (!list.isEmpty())
        arguments += QStringList { "--files-from", "-" };
    const Ran ran = runBatch(arguments + options, root.path(), list);
    QCOMPARE(ran.status, failed ? 1 : 0);
    QCOMPARE(countOf(ran, "failed"), failed);
    QCOMPARE(filesUnder(root.path() + "/out"), outputs);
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

void TestBatch::resultModes_data()
{
    QTest::addColumn<unsigned>("source");
    QTest::addColumn<unsigned>("earlier"); // an earlier result's mode; 0: none
    QTest::addColumn<unsigned>("result");
    QTest::newRow("private source") << 0600u << 0u << 0600u;
    QTest::newRow("private source over an earlier result") << 0600u << 0644u << 0600u;
    QTest::newRow("group's source") << 0640u << 0u << 0640u;
    QTest::newRow("shared source over a private earlier result") << 0644u << 0600u << 0600u;
}

// A result is never more readable than its source, nor than the earlier result it replaces.
void TestBatch::resultModes()
{
    QFETCH(unsigned, source);
    QFETCH(unsigned, earlier);
    QFETCH(unsigned, result);
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath("out"));
    write(root.path() + "/p.jpg", photo(200, 150, 95));
    QVERIFY(setMode(root.path() + "/p.jpg", source));
    if (earlier != 0) {
        write(root.path() + "/out/p_Reduced.jpg", "an earlier result");
        QVERIFY(setMode(root.path() + "/out/p_Reduced.jpg", earlier));
    }
    const mode_t umask = ::umask(022); // the child's
    const Ran ran = runBatch({ "-o", "out", "--json", "p.jpg" }, root.path());
    ::umask(umask);
    QCOMPARE(ran.status, 0);
    QCOMPARE(countOf(ran, "reduced"), 1);
    QCOMPARE(modeOf(root.path() + "/out/p_Reduced.jpg"), result);
}

void TestBatch::folderLinkBelowTheOutputFolder_data()
{
    QTest::addColumn<QString>("source"); // below src/; its folders are mirrored below out/
    QTest::addColumn<QStringList>("options");
    QTest::newRow("at a mirrored folder") << "sub/a.jpg" << QStringList {};
    QTest::newRow("above a mirrored folder") << "sub/deeper/a.jpg" << QStringList {};
    QTest::newRow("at a mirrored folder, long edge")
        << "sub/a.jpg" << QStringList { "--long-edge", "100" };
    QTest::newRow("at a mirrored folder, max bytes")
        << "sub/a.jpg" << QStringList { "--max-bytes", "20k" };
}

// Another user plants a link to root's private folder in a shared output folder, where
// --keep-structure is to make a folder: nothing is made or written through it, and the file
// fails with the cause.
void TestBatch::folderLinkBelowTheOutputFolder()
{
    QFETCH(QString, source);
    QFETCH(QStringList, options);
    if (::geteuid() != 0)
        QSKIP("not root: this needs a second user (runs as root, with uid 65534)");
    QTemporaryDir root;
    const QString out = root.path() + "/out", rootOnly = root.path() + "/rootonly";
    QVERIFY(QDir(root.path()).mkpath("out") && QDir(root.path()).mkpath("rootonly/deeper"));
    QVERIFY(setMode(root.path(), 0755) && setMode(out, 01777) && setMode(rootOnly, 0700));
    write(rootOnly + "/a_Reduced.jpg", "root's own file");
    write(rootOnly + "/deeper/a_Reduced.jpg", "root's own file");
    QVERIFY(QDir(root.path()).mkpath(QFileInfo("src/" + source).path()));
    write(root.path() + "/src/" + source, photo(200, 150, 95));
    QProcess planter;
    planter.start("setpriv",
        { "--reuid=65534", "--regid=65534", "--clear-groups", "ln", "-s", rootOnly, out + "/sub" });
    QVERIFY(planter.waitForFinished());
    QCOMPARE(planter.exitCode(), 0);
    QCOMPARE(QFileInfo(out + "/sub").symLinkTarget(), rootOnly);

    const Ran ran = runBatch(
        QStringList { "-o", "out", "--keep-structure", "--json", "src" } + options, root.path());
    QCOMPARE(ran.status, 1);
    QCOMPARE(countOf(ran, "failed"), 1);
    QCOMPARE(ran.files.at(0).value("message").toString(),
        QStringLiteral("the output could not be written: Too many levels of symbolic links"));
    QCOMPARE(filesUnder(rootOnly), QStringList({ "a_Reduced.jpg", "deeper/a_Reduced.jpg" }));
    QCOMPARE(read(rootOnly + "/a_Reduced.jpg"), QByteArray("root's own file"));
    QCOMPARE(read(rootOnly + "/deeper/a_Reduced.jpg"), QByteArray("root's own file"));
    QCOMPARE(QFileInfo(out + "/sub").symLinkTarget(), rootOnly);
}

void TestBatch::fileAtTheResultName_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("there"); // a file at the result's name before the batch
    QTest::addColumn<bool>("replaced");
    // x.jpeg's result is named as the unrelated x.jpg beside it.
    QTest::newRow("no suffix, an unlisted picture") << QStringList { "-o", "photos", "--suffix", "",
        "photos/x.jpeg" } << "photos/x.jpg" << false;
    // Without a suffix an earlier result cannot be told from a picture of the user's.
    QTest::newRow("no suffix, another folder")
        << QStringList { "-o", "small", "--suffix", "", "photos/x.jpeg" } << "small/x.jpg" << false;
    // With one, the file at the name is taken for an earlier run's result, as in the window.
    QTest::newRow("default suffix")
        << QStringList { "-o", "photos", "photos/x.jpeg" } << "photos/x_Reduced.jpg" << true;
    QTest::newRow("a suffix") << QStringList { "-o", "small", "--suffix", ".s", "photos/x.jpeg" }
                              << "small/x.s.jpg" << true;
    // Made smaller or fitted to bytes, a result goes through the same checks.
    QTest::newRow("no suffix, long edge")
        << QStringList { "-o", "small", "--suffix", "", "--long-edge", "100", "photos/x.jpeg" }
        << "small/x.jpg" << false;
    QTest::newRow("no suffix, max bytes")
        << QStringList { "-o", "small", "--suffix", "", "--max-bytes", "20k", "photos/x.jpeg" }
        << "small/x.jpg" << false;
    QTest::newRow("default suffix, max size and bytes") << QStringList { "-o", "photos",
        "--max-size", "100x100", "--max-bytes", "20k", "photos/x.jpeg" }
                                                        << "photos/x_Reduced.jpg" << true;
}

// A file at a result's name that the batch did not write is replaced only when its name carries
// a suffix, which marks it as an earlier result; otherwise the file fails, naming it.
void TestBatch::fileAtTheResultName()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, there);
    QFETCH(bool, replaced);
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath("photos") && QDir(root.path()).mkpath("small"));
    write(root.path() + "/photos/x.jpeg", photo(200, 150, 95));
    const QByteArray theirs = photo(64, 48, 90);
    write(root.path() + "/" + there, theirs);

    const Ran ran = runBatch(arguments + QStringList { "--json" }, root.path());
    QCOMPARE(ran.status, replaced ? 0 : 1);
    QCOMPARE(countOf(ran, replaced ? "reduced" : "failed"), 1);
    QCOMPARE(ran.files.at(0).value("output").toString(), there);
    QCOMPARE(read(root.path() + "/" + there) == theirs, !replaced);
    if (!replaced)
        QCOMPARE(ran.files.at(0).value("message").toString(),
            "its result's name is taken by " + there + ", a file this run did not write");
    // A second batch replaces what the first one wrote, as a rerun into the same folder does.
    if (replaced)
        QCOMPARE(runBatch(arguments, root.path()).status, 0);
}

void TestBatch::causeOfAFailedWrite_data()
{
    QTest::addColumn<QString>("where"); // how the output folder fails
    QTest::addColumn<QString>("cause");
    QTest::newRow("name too long") << "long name"
                                   << "File name too long";
    QTest::newRow("read-only disk") << "read-only"
                                    << "Read-only file system";
    QTest::newRow("full disk") << "full"
                               << "No space left on device";
}

// A write that fails says why, in the JSON line and on standard error.
void TestBatch::causeOfAFailedWrite()
{
    QFETCH(QString, where);
    QFETCH(QString, cause);
    QTemporaryDir root;
    write(root.path() + "/p.jpg", photo(400, 300, 95));
    std::unique_ptr<SmallDisk> disk;
    QStringList arguments { "-o", "out" };
    if (where == "long name") {
        arguments << "--suffix" << QString(260, 'x'); // a name of more than 255 bytes
    } else {
        disk = std::make_unique<SmallDisk>(
            root.path() + "/out", "1m", where == "read-only" ? MS_RDONLY : 0);
        if (!disk->mounted())
            QSKIP("mounting a small tmpfs needs privileges this test does not have");
        if (where == "full") {
            struct statvfs info { };
            QCOMPARE(::statvfs(QFile::encodeName(root.path() + "/out").constData(), &info), 0);
            write(root.path() + "/out/filler",
                QByteArray(qint64(info.f_bavail) * qint64(info.f_bsize) - 4096, 'f'));
        }
    }
    const QString message = "the output could not be written: " + cause;
    const Ran json = runBatch(arguments + QStringList { "--json", "p.jpg" }, root.path());
    QCOMPARE(json.status, 1);
    QCOMPARE(json.files.size(), 1);
    QCOMPARE(json.files.at(0).value("message").toString(), message);
    const Ran plain = runBatch(arguments + QStringList { "p.jpg" }, root.path());
    QCOMPARE(plain.status, 1);
    QVERIFY2(plain.err.startsWith(("velmora-batch: p.jpg: " + message + "\n").toUtf8()),
        plain.err.constData());
    QCOMPARE(temporaryFiles(root.path()), QStringList());
}

void TestBatch::namesThatAreNotUtf8_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("inPlace");
    const QList<QPair<const char*, QByteArray>> names { { "latin-1", "caf\xE9.jpg" },
        { "broken utf-8", "x\xFF.jpg" } };
    for (const auto& [row, name] : names) {
        for (const char* how : { "argument", "list file", "NUL list", "scan" }) {
            for (const bool inPlace : { false, true })
                QTest::addRow("%s, %s, %s", row, how, inPlace ? "in place" : "to folder")
                    << name << QString(how) << inPlace;
        }
    }
}

// A name that is not UTF-8 beside the name Qt would make of it (each such byte as U+FFFD), from
// the command line, a list file (itself so named), standard input or a folder scan: each file
// is read and written under its own name, and the report gives that name's bytes.
void TestBatch::namesThatAreNotUtf8()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, how);
    QFETCH(bool, inPlace);
    QTemporaryDir root;
    const QString own = root.path() + "/in/" + pathFromBytes(name);
    const QString other = root.path() + "/in/" + readablePath(pathFromBytes(name));
    fixtures::writeFile(own, photo(200, 150, 95));
    fixtures::writeFile(other, photo(120, 160, 95));
    const QByteArray otherBefore = read(other);

    QList<QByteArray> arguments { "--json" };
    arguments += inPlace ? QList<QByteArray> { "--in-place" } : QList<QByteArray> { "-o", "out" };
    QByteArray input;
    if (how == "argument") {
        arguments << "in/" + name;
    } else if (how == "list file") {
        fixtures::writeFile(root.path() + "/" + pathFromBytes("l\xFF.txt"), "in/" + name + "\n");
        arguments << "--files-from"
                  << "l\xFF.txt";
    } else if (how == "NUL list") {
        arguments << "--files-from"
                  << "-"
                  << "-0";
        input = "in/" + name + '\0';
    } else {
        arguments << "in";
    }
    const Ran ran = runBatchWithBytes(arguments, root.path(), input);
    QVERIFY2(ran.status == 0, ran.err.constData());
    const bool scan = how == "scan";
    QCOMPARE(countOf(ran, "reduced"), scan ? 2 : 1);

    auto sizeOf = [](const QString& path) {
        const fixtures::JpegInspection jpeg = fixtures::inspectJpeg(fixtures::readFile(path));
        return jpeg.decoded ? QSize(jpeg.width, jpeg.height) : QSize();
    };
    auto resultOf = [&](const QString& source) {
        return inPlace ? source
                       : root.path() + "/out/" + source.mid(source.lastIndexOf('/') + 1).chopped(4)
                + "_Reduced.jpg";
    };
    QCOMPARE(sizeOf(resultOf(own)), QSize(200, 150));
    QList<QByteArray> reported;
    for (const QJsonObject& line : ran.files)
        reported << pathToBytes(line.value("source").toString());
    if (scan) {
        QCOMPARE(sizeOf(resultOf(other)), QSize(120, 160));
        QVERIFY(reported.contains("in/" + name));
    } else {
        QCOMPARE(read(other), otherBefore);
        QVERIFY(inPlace || !QFileInfo::exists(resultOf(other)));
        QCOMPARE(reported, QList<QByteArray> { "in/" + name });
    }
}

void TestBatch::outputFolderInsideTheScannedFolder_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("results"); // every file under p/ afterwards, but the sources
    const QStringList two { "a_Reduced.jpg", "sub/b_Reduced.jpg" };
    QTest::newRow("a subfolder") << QStringList { "-o", "p/small", "p" }
                                 << QStringList { "small/a_Reduced.jpg", "small/b_Reduced.jpg" };
    QTest::newRow("a subfolder, mirrored, resumed")
        << QStringList { "-o", "p/small", "--keep-structure", "--skip-existing", "p" }
        << QStringList { "small/a_Reduced.jpg", "small/sub/b_Reduced.jpg" };
    QTest::newRow("a subfolder named otherwise") << QStringList { "-o", "link-to-p//small/",
        "p" } << QStringList { "small/a_Reduced.jpg", "small/b_Reduced.jpg" };
    QTest::newRow("the scanned folder")
        << QStringList { "-o", "p", "p" } << QStringList { "a_Reduced.jpg", "b_Reduced.jpg" };
    QTest::newRow("the scanned folder, mirrored")
        << QStringList { "-o", "p", "--keep-structure", "p" } << two;
    QTest::newRow("the scanned folder, another suffix") << QStringList { "-o", "p", "--suffix",
        ".small", "p" } << QStringList { "a.small.jpg", "b.small.jpg" };
}

// Run three times over a folder that holds its output folder, a batch reduces the same
// sources each time and never its own results.
void TestBatch::outputFolderInsideTheScannedFolder()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, results);
    QTemporaryDir root;
    fixtures::writeFile(root.path() + "/p/a.jpg", photo(64, 48, 95));
    fixtures::writeFile(root.path() + "/p/sub/b.jpg", photo(48, 64, 95));
    QVERIFY(QFile::link(root.path() + "/p", root.path() + "/link-to-p"));
    for (int run = 0; run < 3; ++run) {
        const Ran ran = runBatch(arguments + QStringList { "--json" }, root.path());
        QVERIFY2(ran.status == 0, ran.out.constData());
        QCOMPARE(countOf(ran, "failed"), 0);
        QCOMPARE(countOf(ran, "reduced") + countOf(ran, "skipped"), 2);
        QStringList found = filesUnder(root.path() + "/p");
        found.removeAll("a.jpg");
        found.removeAll("sub/b.jpg");
        QCOMPARE(found, results);
    }
}

// In a folder that another user may write to, their links to what is not theirs are reported
// and left alone; the folder's own files and its owner's links are reduced.
void TestBatch::linksOfOtherUsers()
{
    if (::geteuid() != 0)
        QSKIP("files and links of other users can be made only as root");
    QTemporaryDir root;
    const QString base = root.path();
    const QByteArray secret = photo(64, 48, 95);
    fixtures::writeFile(base + "/rootonly/album/precious.jpg", secret);
    fixtures::writeFile(base + "/rootonly/album/other.jpg", secret);
    QVERIFY(QFile::setPermissions(base + "/rootonly/album/precious.jpg", QFile::ReadOwner));
    fixtures::writeFile(base + "/uploads/own.jpg", photo(64, 48, 95));
    fixtures::writeFile(base + "/theirs/their.jpg", photo(64, 48, 95));
    QCOMPARE(::chown(QFile::encodeName(base + "/theirs").constData(), 65534, 65534), 0);
    QCOMPARE(::chown(QFile::encodeName(base + "/theirs/their.jpg").constData(), 65534, 65534), 0);
    QCOMPARE(::chmod(QFile::encodeName(base + "/uploads").constData(), 01777), 0);
    const auto plant = [&](const QString& target, const QString& name) {
        QVERIFY(QFile::link(target, base + "/uploads/" + name));
        QCOMPARE(
            ::lchown(QFile::encodeName(base + "/uploads/" + name).constData(), 65534, 65534), 0);
    };
    plant(base + "/rootonly/album/precious.jpg", "cute.jpg");
    plant(base + "/rootonly/album", "more");
    plant(base + "/theirs", "mine"); // their own folder: followed
    QVERIFY(QFile::link(base + "/rootonly/album/other.jpg", base + "/uploads/root-made.jpg"));

    const Ran ran = runBatch({ "-o", "out", "--json", "uploads" }, base);
    QVERIFY2(ran.status == 0, ran.out.constData());
    QCOMPARE(filesUnder(base + "/out"),
        QStringList({ "own_Reduced.jpg", "root-made_Reduced.jpg", "their_Reduced.jpg" }));
    QStringList skipped;
    for (const QJsonObject& line : ran.files) {
        if (line.value("outcome").toString() == "skipped") {
            skipped << line.value("source").toString();
            QVERIFY(line.value("message").toString().contains("not followed"));
        }
    }
    skipped.sort();
    QCOMPARE(skipped, QStringList({ "uploads/cute.jpg", "uploads/more" }));

    // In place, without --json: the originals behind the links stay as they are, and each link
    // left alone is named on standard error.
    const QByteArray before = read(base + "/rootonly/album/precious.jpg");
    const Ran inPlace = runBatch({ "--in-place", "uploads" }, base);
    QCOMPARE(inPlace.status, 0);
    QCOMPARE(read(base + "/rootonly/album/precious.jpg"), before);
    QVERIFY2(inPlace.err.contains("velmora-batch: uploads/cute.jpg: not followed"),
        inPlace.err.constData());
    QVERIFY(inPlace.err.contains("velmora-batch: uploads/more: not followed"));
    QVERIFY(inPlace.err.contains("2 skipped"));
}

// The first SIGTERM asks for a clean stop; when that cannot come (here the list is still being
// read from a pipe that stays open), a second one ends the process at once.
void TestBatch::secondSignalEndsAtOnce()
{
    QTemporaryDir root;
    QProcess process;
    process.setWorkingDirectory(root.path());
    process.start(QStringLiteral(VELMORA_BATCH), { "--files-from", "-", "-o", "out" });
    QVERIFY(process.waitForStarted());
    process.write("in/a.jpg\n");
    QVERIFY(catchesSignal(process, SIGTERM));
    ::kill(pid_t(process.processId()), SIGTERM);
    QVERIFY(!process.waitForFinished(1000)); // still reading the list
    ::kill(pid_t(process.processId()), SIGTERM);
    const bool ended = process.waitForFinished(60000);
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    QVERIFY2(ended, "a second SIGTERM did not end the process");
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QVERIFY(!QFileInfo::exists(root.path() + "/out"));
}

// The system refuses threads (a process limit, as containers set): the batch goes on with the
// threads it got, says so once, and ends, on its own or at SIGTERM.
void TestBatch::threadsRefused_data()
{
    QTest::addColumn<bool>("stopped");
    QTest::newRow("to its end") << false;
    QTest::newRow("stopped with SIGTERM") << true;
}

void TestBatch::threadsRefused()
{
    QFETCH(bool, stopped);
    if (::geteuid() != 0)
        QSKIP("a process limit of the child's own needs a user id of its own: root only");
    QTemporaryDir root(QStringLiteral("/tmp/velmora-batch-XXXXXX")); // reachable by the user
    makeSharedFolder(root.path(), stopped ? 400 : 24);
    QCOMPARE(::chmod(QFile::encodeName(root.path()).constData(), 0777), 0);
    // Three threads: the main one and two more; the batch asks for one to write and eight to
    // reduce.
    QProcess process;
    process.setWorkingDirectory(root.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_STATE_HOME", root.path() + "/state");
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier(asUser(fixtures::unusedUserId(), 3));
    process.start(QStringLiteral(VELMORA_BATCH), { "-j", "8", "--json", "-o", "out", "in" });
    QVERIFY(process.waitForStarted());
    if (stopped) {
        // Once a file is reported, or when none is after half a minute.
        QByteArray out;
        while (!out.contains('\n') && process.waitForReadyRead(30000))
            out += process.readAllStandardOutput();
        ::kill(pid_t(process.processId()), SIGTERM);
    }
    // Well within the test's own time limit: 24 small files take under a second on one thread.
    const bool ended = process.waitForFinished(stopped ? 60000 : 120000);
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    QVERIFY2(ended, "the batch did not end");
    const QByteArray err = process.readAllStandardError();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), stopped ? 130 : 0);
    // One thread for the writes and one worker, as a rule; fewer where the process has threads
    // of its own (a sanitizer's).
    QVERIFY2(err.contains(" could be started ("), err.constData());
    QCOMPARE(err.count(" could be started ("), 1);
    if (!stopped)
        QCOMPARE(filesUnder(root.path() + "/out").size(), 24);
    QCOMPARE(temporaryFiles(root.path()), QStringList());
}

// -j above what the machine can use is brought down to four per core, with a note; the run
// itself is as with that number.
void TestBatch::jobsAboveWhatTheMachineCanUse()
{
    QTemporaryDir root;
    makeMixedFolder(root.path());
    const Ran ran = runBatch({ "-j", "100000", "-o", "out", "in/good.jpg" }, root.path());
    QCOMPARE(ran.status, 0);
    const int most = 4 * std::max(1, QThread::idealThreadCount());
    QVERIFY2(ran.err.startsWith(QStringLiteral("velmora-batch: -j 100000 is more than this "
                                               "machine can use: %1 files are reduced at once")
                                    .arg(most)
                                    .toUtf8()),
        ran.err.constData());
    QCOMPARE(filesUnder(root.path() + "/out"), QStringList { "good_Reduced.jpg" });
}

// The journal of temporary files is a help for clean-up, not a condition for writing: without a
// usable state folder every file is written, and one line says what is missing.
void TestBatch::noJournal_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a file in its place") << "a file";
    QTest::newRow("another user's (left by sudo -E)") << "another user's";
}

void TestBatch::noJournal()
{
    QFETCH(QString, kind);
    QTemporaryDir root(QStringLiteral("/tmp/velmora-batch-XXXXXX"));
    QCOMPARE(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    makeSharedFolder(root.path(), 6);
    Setup setup { root.path() + "/state", {} };
    if (kind == "a file") {
        write(setup.stateFolder, "not a folder");
    } else {
        if (::geteuid() != 0)
            QSKIP("running as another user needs root");
        QVERIFY(QDir().mkpath(setup.stateFolder + "/velmora")); // root's, 0755
        setup.modify = asUser(65534);
    }
    const Ran ran = runBatch({ "-o", "out", "in" }, root.path(), {}, setup);
    QCOMPARE(ran.status, 0);
    const QList<QByteArray> lines = ran.err.split('\n');
    QVERIFY2(lines.first().startsWith("velmora-batch: no journal can be kept in "
                 + QFile::encodeName(setup.stateFolder)),
        ran.err.constData());
    QCOMPARE(ran.err.count("journal"), 1);
    QCOMPARE(filesUnder(root.path() + "/out").size(), 6);
    QCOMPARE(temporaryFiles(root.path()), QStringList());
}

// Root running with a user's HOME (sudo -E) makes no state folder in that user's home: one of
// root's there would take every later run of that user its journal.
void TestBatch::rootLeavesAUsersStateFolderAlone()
{
    if (::geteuid() != 0)
        QSKIP("needs root");
    QTemporaryDir root(QStringLiteral("/tmp/velmora-batch-XXXXXX"));
    makeSharedFolder(root.path(), 3);
    const QString home = root.path() + "/home";
    QVERIFY(QDir().mkpath(home));
    QCOMPARE(::chown(QFile::encodeName(home).constData(), 65534, 65534), 0);
    const Setup asRoot { home + "/.local/state", {} };
    const Ran first = runBatch({ "-o", "out", "in" }, root.path(), {}, asRoot);
    QCOMPARE(first.status, 0);
    QVERIFY2(first.err.contains("no journal can be kept"), first.err.constData());
    QVERIFY(!QFileInfo::exists(home + "/.local"));

    const Ran second = runBatch(
        { "-o", "out/user", "in" }, root.path(), {}, { home + "/.local/state", asUser(65534) });
    QCOMPARE(second.status, 0);
    QVERIFY2(!second.err.contains("journal"), second.err.constData());
    QCOMPARE(QFileInfo(home + "/.local/state/velmora").ownerId(), 65534u);
    QCOMPARE(filesUnder(root.path() + "/out/user").size(), 3);
}

void TestBatch::sizeLimits_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QSize>("wide"); // the result of wide.jpg, stored 640 x 480
    QTest::addColumn<QSize>("turned"); // of turned.jpg, stored 320 x 240, shown on its side
    QTest::addColumn<QSize>("small"); // of small.jpg, 96 x 72: never enlarged
    QTest::newRow("long edge") << QStringList { "--long-edge", "200", "-o", "out" }
                               << QSize(200, 150) << QSize(200, 150) << QSize(96, 72);
    // turned.jpg shows as 240 x 320: within 200 x 100 as 75 x 100, stored as 100 x 75.
    QTest::newRow("max size") << QStringList { "--max-size", "200x100", "-o", "out" }
                              << QSize(133, 100) << QSize(100, 75) << QSize(96, 72);
    QTest::newRow("both, in place")
        << QStringList { "--max-size", "200x100", "--long-edge", "120", "--in-place" }
        << QSize(120, 90) << QSize(100, 75) << QSize(96, 72);
    QTest::newRow("shard 0/1, with bytes")
        << QStringList { "--long-edge", "200", "--max-bytes", "1M", "--shard", "0/1", "-o", "out" }
        << QSize(200, 150) << QSize(200, 150) << QSize(96, 72);
}

// Each result within the size as it displays, aspect kept, never enlarged; the JSON line gives
// the result's size and quality.
void TestBatch::sizeLimits()
{
    QFETCH(QStringList, arguments);
    QFETCH(QSize, wide);
    QFETCH(QSize, turned);
    QFETCH(QSize, small);
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath("in"));
    write(root.path() + "/in/wide.jpg", photo(640, 480, 95));
    fixtures::JpegOptions options;
    options.width = 320;
    options.height = 240;
    options.markers = { { JPEG_APP0 + 1, fixtures::exifWithOrientation(6) } };
    write(root.path() + "/in/turned.jpg", fixtures::makeJpeg(options));
    // Already small and saved at a low quality: its result at 75 is larger, so it is kept.
    write(root.path() + "/in/small.jpg", photo(96, 72, 30, true));
    const QByteArray smallSource = read(root.path() + "/in/small.jpg");
    const Ran ran = runBatch(arguments + QStringList { "--json", "in" }, root.path());
    QCOMPARE(ran.status, 0);
    checkSchema(ran);
    const bool inPlace = arguments.contains("--in-place");
    const QMap<QString, QSize> expected { { "wide", wide }, { "turned", turned },
        { "small", small } };
    for (const QJsonObject& line : std::as_const(ran.files)) {
        const QString name = QFileInfo(line.value("source").toString()).baseName();
        const QString output = line.value("output").toString();
        QCOMPARE(output, inPlace ? "in/" + name + ".jpg" : "out/" + name + "_Reduced.jpg");
        const fixtures::JpegInspection result
            = fixtures::inspectJpeg(read(root.path() + "/" + output));
        QVERIFY(result.decoded);
        QCOMPARE(QSize(result.width, result.height), expected.value(name));
        if (name == "small") {
            // Within the size: today's rule, the source kept as it is.
            QCOMPARE(line.value("outcome").toString(), "kept");
            QCOMPARE(read(root.path() + "/" + output), smallSource);
            continue;
        }
        QCOMPARE(line.value("outcome").toString(), "reduced");
        QCOMPARE(
            QSize(line.value("width").toInt(), line.value("height").toInt()), expected.value(name));
        QCOMPARE(line.value("quality").toInt(), 75);
        if (name == "turned")
            QCOMPARE(fixtures::readExifIfd0(result.markers.value(1).data)
                         .value_or(fixtures::ExifIfd0 {})
                         .entries.value(0)
                         .value,
                6u);
    }
    QCOMPARE(ran.files.size(), 3);
}

void TestBatch::byteBudget_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("budget"); // between what, of the sizes the probe finds
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("written"); // results written
    QTest::newRow("fits lower") << QStringList { "-o", "out" } << "lower" << 0 << 2;
    QTest::newRow("fits lower, in place") << QStringList { "--in-place" } << "lower" << 0 << 2;
    QTest::newRow("does not fit") << QStringList { "-o", "out" } << "between" << 1 << 1;
    QTest::newRow("does not fit, in place") << QStringList { "--in-place" } << "between" << 1 << 1;
    QTest::newRow("fits once smaller")
        << QStringList { "--long-edge", "320", "-o", "out" } << "between" << 0 << 2;
}

// Each result at most the budget, at the highest quality that fits; one that cannot fit fails,
// named, and nothing is written for it.
void TestBatch::byteBudget()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, budget);
    QFETCH(int, status);
    QFETCH(int, written);
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath("in"));
    write(root.path() + "/in/large.jpg", photo(1280, 960, 95));
    write(root.path() + "/in/medium.jpg", photo(320, 240, 95));
    const QByteArray large = read(root.path() + "/in/large.jpg");
    // What each comes to at quality 1 (a budget of one byte says it) and at 75.
    QMap<QString, qint64> atOne, at75;
    const Ran probe
        = runBatch({ "--dry-run", "--json", "--max-bytes", "1", "--in-place", "in" }, root.path());
    const Ran plain = runBatch({ "--dry-run", "--json", "--in-place", "in" }, root.path());
    static const QRegularExpression size(
        "^does not fit in 1 bytes: (\\d+) bytes even at quality 1$");
    for (const QJsonObject& line : probe.files)
        atOne[QFileInfo(line.value("source").toString()).baseName()]
            = size.match(line.value("message").toString()).captured(1).toLongLong();
    for (const QJsonObject& line : plain.files)
        at75[QFileInfo(line.value("source").toString()).baseName()]
            = line.value("bytes_out").toInteger();
    QVERIFY(atOne.value("medium") > 0 && atOne.value("medium") < atOne.value("large"));
    QVERIFY(at75.value("medium") < at75.value("large") / 2);
    // "lower": the large one fits only below 75; "between": the medium one fits, the large not.
    const qint64 bytes = budget == "lower" ? (atOne.value("large") + at75.value("large")) / 2
                                           : (atOne.value("medium") + atOne.value("large")) / 2;

    const Ran ran = runBatch(
        arguments + QStringList { "--max-bytes", QString::number(bytes), "--json", "in" },
        root.path());
    QCOMPARE(ran.status, status);
    checkSchema(ran);
    int reduced = 0;
    for (const QJsonObject& line : std::as_const(ran.files)) {
        const QString output = root.path() + "/" + line.value("output").toString();
        if (line.value("outcome").toString() == "failed") {
            QCOMPARE(line.value("message").toString(),
                QStringLiteral("does not fit in %1 bytes: %2 bytes even at quality 1")
                    .arg(bytes)
                    .arg(atOne.value("large")));
            QCOMPARE(line.value("quality").toInt(), 0);
            if (arguments.contains("--in-place"))
                QCOMPARE(read(output), large);
            else
                QVERIFY(!QFileInfo::exists(output));
            continue;
        }
        ++reduced;
        QCOMPARE(line.value("outcome").toString(), "reduced");
        QVERIFY(line.value("bytes_out").toInteger() <= bytes);
        QCOMPARE(QFileInfo(output).size(), line.value("bytes_out").toInteger());
        const int quality = line.value("quality").toInt();
        QVERIFY2(quality >= 1 && quality <= 75, qPrintable(QString::number(quality)));
        if (budget == "lower" && line.value("source").toString().contains("large"))
            QVERIFY(quality < 75);
    }
    QCOMPARE(reduced, written);
    QCOMPARE(temporaryFiles(root.path()), QStringList());
}

void TestBatch::dryRun_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("folder") << QStringList { "-o", "new/out", "--keep-structure" };
    QTest::newRow("in place") << QStringList { "--in-place" };
    QTest::newRow("in place, fitted")
        << QStringList { "--in-place", "--long-edge", "100", "--max-bytes", "6k" };
    QTest::newRow("folder, fitted, stripped, shard") << QStringList { "-o", "out", "--max-size",
        "150x150", "--max-bytes", "20k", "--strip", "all", "--shard", "0/1" };
    QTest::newRow("lossless") << QStringList { "-o", "out", "--lossless" };
}

// A dry run reports what the same batch reports, line for line, and writes nothing: no result,
// no folder, no temporary file, no journal.
void TestBatch::dryRun()
{
    QFETCH(QStringList, arguments);
    QTemporaryDir root;
    makeMixedFolder(root.path());
    write(root.path() + "/in/sub/large.jpg", photo(640, 480, 95));
    const QString state = root.path() + "/state";
    const auto snapshot = [&root] {
        QStringList files;
        QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info = it.nextFileInfo();
            files << QStringLiteral("%1 %2 %3")
                         .arg(info.filePath())
                         .arg(info.size())
                         .arg(info.lastModified().toMSecsSinceEpoch());
        }
        files.sort();
        return files;
    };
    const QStringList before = snapshot();
    const QStringList command = arguments + QStringList { "-j", "1", "in" };
    const Ran plainDry
        = runBatch(command + QStringList { "--dry-run" }, root.path(), {}, { state, {} });
    const Ran dry
        = runBatch(command + QStringList { "--dry-run", "--json" }, root.path(), {}, { state, {} });
    QCOMPARE(snapshot(), before);
    QVERIFY(!QFileInfo::exists(state));

    const Ran real = runBatch(command + QStringList { "--json" }, root.path(), {}, { state, {} });
    QCOMPARE(dry.status, real.status);
    checkSchema(dry);
    QCOMPARE(dry.files.size(), real.files.size());
    QVERIFY(dry.files.size() >= 4);
    for (qsizetype i = 0; i < dry.files.size(); ++i) {
        QJsonObject a = dry.files.at(i), b = real.files.at(i);
        a.remove("milliseconds");
        b.remove("milliseconds");
        QCOMPARE(a, b);
    }
    QJsonObject a = dry.summary, b = real.summary;
    QCOMPARE(a.take("dry_run").toBool(), true);
    for (const char* key : { "seconds", "megapixels" }) {
        a.remove(key);
        b.remove(key);
    }
    QCOMPARE(a, b);
    // Without --json: the same failures on standard error, and the summary says nothing was
    // written.
    QCOMPARE(plainDry.status, real.status);
    QVERIFY(plainDry.out.isEmpty());
    QVERIFY2(plainDry.err.contains("dry run: nothing was written\n"), plainDry.err.constData());
    QVERIFY(plainDry.err.contains("velmora-batch: in/bad.jpg: "));
}

void TestBatch::hardLinkedOriginalWithSizeLimits_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("long edge") << QStringList { "--long-edge", "100" };
    QTest::newRow("max bytes") << QStringList { "--max-bytes", "5k" };
}

// In place, an original with other hard links is still left as it is when it is to be made
// smaller.
void TestBatch::hardLinkedOriginalWithSizeLimits()
{
    QFETCH(QStringList, options);
    QTemporaryDir root;
    const QByteArray source = photo(400, 300, 95);
    write(root.path() + "/p.jpg", source);
    QCOMPARE(::link(QFile::encodeName(root.path() + "/p.jpg").constData(),
                 QFile::encodeName(root.path() + "/other.jpg").constData()),
        0);
    const Ran ran
        = runBatch(options + QStringList { "--in-place", "--json", "p.jpg" }, root.path());
    QCOMPARE(ran.status, 1);
    QCOMPARE(ran.files.value(0).value("message").toString(), "the original has other hard links");
    QCOMPARE(read(root.path() + "/p.jpg"), source);
    QCOMPARE(read(root.path() + "/other.jpg"), source);
}

void TestBatch::resizedInPlace_data()
{
    QTest::addColumn<int>("longEdge");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("made smaller: replaced, even with more bytes") << 600 << "reduced";
    QTest::newRow("within the size: kept, as without it") << 640 << "kept";
}

// In place a picture made smaller replaces its original whatever its bytes, since the size was
// asked for; one already within the size is never left larger than it was.
void TestBatch::resizedInPlace()
{
    QFETCH(int, longEdge);
    QFETCH(QString, outcome);
    QTemporaryDir root;
    // Arithmetic-coded at a low quality: any result at 95 in Huffman codes has more bytes.
    const QByteArray source = photo(640, 480, 20, true);
    write(root.path() + "/p.jpg", source);
    const Ran ran = runBatch(
        { "-q", "95", "--long-edge", QString::number(longEdge), "--in-place", "--json", "p.jpg" },
        root.path());
    QCOMPARE(ran.status, 0);
    QCOMPARE(ran.files.value(0).value("outcome").toString(), outcome);
    const QByteArray after = read(root.path() + "/p.jpg");
    const fixtures::JpegInspection result = fixtures::inspectJpeg(after);
    if (outcome == "kept") {
        QCOMPARE(after, source);
        return;
    }
    QCOMPARE(QSize(result.width, result.height), QSize(600, 450));
    QVERIFY(after.size() > source.size());
}

QTEST_GUILESS_MAIN(TestBatch)
#include "tst_batch.moc"
