#include "reduce/jpegguard.h"
#include "reduce/reductionrun.h"
#include "reduce/runfolder.h"
#include "support/fakerunhost.h"
#include "support/fixtures.h"
#include "support/hostile.h"
#include "support/outcomes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using fixtures::JpegMarker;
using outcomes::entriesOf;

namespace {
const QString errorBoxStart = QStringLiteral("Cannot save the image. GDI+ Error:");

QByteArray photo(int width, int height, bool camera = false)
{
    fixtures::JpegOptions options;
    options.width = width;
    options.height = height;
    options.quality = 95;
    if (camera) {
        options.markers << JpegMarker { JPEG_APP0 + 1, fixtures::exifWithOrientation(6) };
        for (const QByteArray& segment : fixtures::iccSegments(2, 2000))
            options.markers << JpegMarker { JPEG_APP0 + 2, segment };
    }
    return fixtures::makeJpeg(options);
}

void writeList(const QString& path, const QStringList& entries)
{
    QByteArray bytes;
    for (const QString& entry : entries)
        bytes += QFile::encodeName(entry) + '\0';
    fixtures::writeFile(path, bytes);
}

// A reduced picture: decodes cleanly to the source's size with the source's segments.
bool isReductionOf(const QByteArray& result, const QByteArray& source)
{
    const hostile::JpegCheck check = hostile::checkJpeg(result);
    const hostile::Expected expected = hostile::expectedFor(source);
    return check.clean() && check.width == expected.width && check.height == expected.height
        && outcomes::sameSegments(check.kept, expected.kept);
}

// True when the process has a file below folder open for writing.
bool writesInto(pid_t pid, const QString& folder)
{
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    for (const QString& fd : QDir(proc + "fd").entryList(QDir::System | QDir::Files)) {
        if (!QFileInfo(proc + "fd/" + fd).symLinkTarget().startsWith(folder))
            continue;
        QFile info(proc + "fdinfo/" + fd);
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : info.readAll().split('\n')) {
            if (line.startsWith("flags:")
                && (line.mid(6).trimmed().toInt(nullptr, 8) & O_ACCMODE) != O_RDONLY)
                return true;
        }
    }
    return false;
}

QStringList texts(const QList<ShownMessage>& shown)
{
    QStringList result;
    for (const ShownMessage& message : shown)
        result << message.text;
    return result;
}

// The immutable flag on a folder stops every change inside it, root's too. Cleared on the way
// out whatever happened.
class Immutable {
public:
    explicit Immutable(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY))
    {
    }
    ~Immutable()
    {
        if (m_set) {
            int flags = 0;
            ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags);
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags);
        }
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
    bool set()
    {
        int flags = 0;
        if (m_fd < 0 || ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) != 0)
            return false;
        flags |= FS_IMMUTABLE_FL;
        m_set = ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags) == 0;
        return m_set;
    }

private:
    int m_fd;
    bool m_set = false;
};

// A small file system that can fill up; unmounted on the way out.
class SmallDisk {
public:
    explicit SmallDisk(const QString& path)
        : m_path(path)
    {
        QDir().mkpath(path);
        m_mounted
            = ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, "size=1m") == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return m_mounted; }
    // Fills the disk until one page is left.
    void fill()
    {
        struct statvfs info { };
        ::statvfs(QFile::encodeName(m_path).constData(), &info);
        const qint64 free = qint64(info.f_bavail) * qint64(info.f_bsize);
        fixtures::writeFile(m_path + "/filler", QByteArray(free - 4096, 'f'));
    }

private:
    QString m_path;
    bool m_mounted = false;
};
}

class TestFaults : public QObject {
    Q_OBJECT

    QTemporaryDir m_temp; // the temporary folder of the runs, the test's and the children's
    QString m_case;

    // Starts the headless runner; modify runs in the child before it starts.
    std::unique_ptr<QProcess> startChild(
        const QStringList& arguments, std::function<void()> modify = {})
    {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", m_temp.path());
        child->setProcessEnvironment(environment);
        if (modify)
            child->setChildProcessModifier(modify);
        child->start(QStringLiteral(VELMORA_RUNCHILD), arguments);
        child->waitForStarted();
        return child;
    }

    // Runs the headless runner to its end and gives the messages it showed.
    QStringList runChild(const QStringList& arguments, std::function<void()> modify = {})
    {
        auto child = startChild(arguments, modify);
        const outcomes::Deadline deadline(300, arguments.join(' '));
        child->waitForFinished(-1);
        return outcomes::childMessages(child->readAllStandardOutput());
    }

private slots:
    void initTestCase()
    {
        qputenv("TMPDIR", m_temp.path().toUtf8());
        QCOMPARE(QDir::tempPath(), m_temp.path());
    }

    void init()
    {
        m_case = m_temp.path() + "/case-" + QString::number(QRandomGenerator::global()->generate());
        QVERIFY(QDir().mkpath(m_case + "/in"));
        QVERIFY(QDir().mkpath(m_case + "/out"));
    }

    void cleanup()
    {
        QCOMPARE(outcomes::temporariesIn(m_case), QStringList());
        QCOMPARE(outcomes::runFoldersIn(m_temp.path()), QStringList());
    }

    // A process killed in the middle of writing a result (here by the kernel, the moment the
    // file passes a size limit) leaves its temporary file beside the original; the next start
    // removes it, and nothing else that merely looks like one.
    void killedInTheMiddleOfAWrite()
    {
        const QString original = m_case + "/in/photo.jpg";
        const QByteArray before = photo(64, 48);
        fixtures::writeFile(original, before);
        const QString lookalike = m_case + "/in/someone else's.velmora-AbC123";
        fixtures::writeFile(lookalike, "not ours");

        auto child = startChild({ "write", original, QString::number(1 << 20) }, [] {
            const rlimit limit { 65536, 65536 };
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGXFSZ, SIG_DFL);
        });
        QVERIFY(child->waitForFinished(60'000));
        QCOMPARE(child->exitStatus(), QProcess::CrashExit);

        QCOMPARE(fixtures::readFile(original), before);
        const QStringList left = outcomes::temporariesIn(m_case + "/in");
        QCOMPARE(left.size(), 2);
        QVERIFY(left.contains(lookalike));
        const QString cut = left[0] == lookalike ? left[1] : left[0];
        QCOMPARE(QFileInfo(cut).size(), 65536); // cut off mid-write
        QVERIFY(QFileInfo(cut).fileName().startsWith("photo.jpg.velmora-"));
        QCOMPARE(outcomes::runFoldersIn(m_temp.path()).size(), 1);

        RunFolder::removeStale();
        QCOMPARE(outcomes::temporariesIn(m_case + "/in"), QStringList { lookalike });
        QCOMPARE(fixtures::readFile(original), before);
        QVERIFY(QFile::remove(lookalike));
    }

    // In-place runs killed at random moments, and at moments when a result is being written:
    // every original is untouched or the whole reduced picture, and the next start leaves no
    // temporary file anywhere.
    void killedAtRandomMoments()
    {
        const QString in = m_case + "/in/";
        QStringList names;
        QMap<QString, QByteArray> pristine;
        for (int i = 0; i < 8; ++i) {
            const QString name = QStringLiteral("photo %1.jpg").arg(i);
            names << name;
            pristine[name] = photo(360 + 8 * i, 240 + 4 * i, i % 2 == 0);
        }
        QStringList entries;
        for (const QString& name : std::as_const(names))
            entries << in + name;
        const QString list = m_case + "/list";
        writeList(list, entries);
        const QStringList arguments { "run", "--in-place", "--workers", "2", "--quality", "60",
            list };
        auto restore = [&] {
            for (const QString& name : std::as_const(names)) {
                QFile::remove(in + name);
                fixtures::writeFile(in + name, pristine[name]);
            }
        };

        // One whole run shows how long a run takes here, to spread the kills over it.
        restore();
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(runChild(arguments), QStringList { "Done." });
        const qint64 runMs = std::max<qint64>(clock.elapsed(), 50);
        for (const QString& name : std::as_const(names))
            QVERIFY(isReductionOf(fixtures::readFile(in + name), pristine[name]));

        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        int runs = 0, kills = 0, checked = 0, untouched = 0, reduced = 0, lost = 0;
        int killsMidWrite = 0, temporariesLeft = 0;
        for (int round = 0; round < 40; ++round) {
            restore();
            auto child = startChild(arguments);
            ++runs;
            const pid_t pid = pid_t(child->processId());
            const QDeadlineTimer until(runMs * 3 / 2);
            if (round % 2 == 0) {
                // Anywhere in the run.
                child->waitForFinished(int(random.bounded(int(runMs * 6 / 5 + 1))));
            } else {
                // The moment the process holds a file of the originals' folder open for
                // writing, whatever its name.
                bool found = false;
                while (!found && !until.hasExpired() && child->state() == QProcess::Running) {
                    found = writesInto(pid, in);
                    if (!found)
                        QThread::usleep(200);
                }
                killsMidWrite += found;
            }
            if (child->state() == QProcess::Running) {
                ::kill(pid, SIGKILL);
                ++kills;
            }
            if (child->state() != QProcess::NotRunning)
                QVERIFY(child->waitForFinished(60'000));

            const QStringList temporaries = outcomes::temporariesIn(in);
            temporariesLeft += int(temporaries.size());
            for (const QString& entry : entriesOf(in)) {
                if (!temporaries.contains(in + entry))
                    QVERIFY2(pristine.contains(entry), qPrintable("unexpected file " + entry));
            }
            for (const QString& name : std::as_const(names)) {
                ++checked;
                const QByteArray now = fixtures::readFile(in + name);
                if (now == pristine[name])
                    ++untouched;
                else if (isReductionOf(now, pristine[name]))
                    ++reduced;
                else
                    ++lost;
            }
            // The next start cleans what the killed run left.
            RunFolder::removeStale();
            QCOMPARE(outcomes::temporariesIn(in), QStringList());
            QCOMPARE(outcomes::runFoldersIn(m_temp.path()), QStringList());
        }
        qInfo("seed %u: %d runs, %d kills (%d while a file there was open for writing), %d "
              "originals checked: "
              "%d untouched, %d reduced, %d lost; %d temporary files left by kills, all removed",
            seed, runs, kills, killsMidWrite, checked, untouched, reduced, lost, temporariesLeft);
        QCOMPARE(lost, 0);
        QVERIFY(kills > 0);
    }

    // Two copies of the program writing different lists into one folder at once.
    void twoCopiesIntoOneFolder()
    {
        QStringList first, second;
        QMap<QString, QSize> sizes;
        for (int i = 0; i < 6; ++i) {
            const QString a = m_case + QStringLiteral("/a/a%1.jpg").arg(i);
            const QString b = m_case + QStringLiteral("/b/b%1.jpg").arg(i);
            fixtures::writeFile(a, photo(200 + i, 150));
            fixtures::writeFile(b, photo(150, 200 + i));
            first << a;
            second << b;
            sizes[QStringLiteral("a%1_Reduced.jpg").arg(i)] = QSize(200 + i, 150);
            sizes[QStringLiteral("b%1_Reduced.jpg").arg(i)] = QSize(150, 200 + i);
        }
        // The same output name from both lists: one whole picture or the other.
        fixtures::writeFile(m_case + "/a/same.jpg", photo(170, 90));
        fixtures::writeFile(m_case + "/b/same.jpg", photo(90, 170));
        first.insert(3, m_case + "/a/same.jpg");
        second.insert(3, m_case + "/b/same.jpg");
        writeList(m_case + "/first", first);
        writeList(m_case + "/second", second);

        const QString out = m_case + "/out";
        auto one = startChild({ "run", "--folder", out, "--workers", "1", m_case + "/first" });
        auto two = startChild({ "run", "--folder", out, "--workers", "1", m_case + "/second" });
        {
            const outcomes::Deadline deadline(300, "two copies");
            one->waitForFinished(-1);
            two->waitForFinished(-1);
        }
        QCOMPARE(outcomes::childMessages(one->readAllStandardOutput()), QStringList { "Done." });
        QCOMPARE(outcomes::childMessages(two->readAllStandardOutput()), QStringList { "Done." });

        QCOMPARE(entriesOf(out).size(), 13);
        for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
            const hostile::JpegCheck check
                = hostile::checkJpeg(fixtures::readFile(out + '/' + it.key()));
            QVERIFY2(check.clean(), qPrintable(it.key()));
            QCOMPARE(QSize(check.width, check.height), it.value());
        }
        const hostile::JpegCheck same
            = hostile::checkJpeg(fixtures::readFile(out + "/same_Reduced.jpg"));
        QVERIFY(same.clean());
        const QSize size(same.width, same.height);
        QVERIFY(size == QSize(170, 90) || size == QSize(90, 170));
    }

    // The disk fills up in the middle of writing a result (a real full file system, or a
    // file-size limit where mounting one is not allowed): the file gets the error box, the
    // run goes on, and no original, result or temporary file is left half-written.
    void diskFullDuringWrites_data()
    {
        QTest::addColumn<bool>("smallDisk");
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("full file system / to folder") << true << false;
        QTest::newRow("full file system / in place") << true << true;
        QTest::newRow("file size limit / to folder") << false << false;
        QTest::newRow("file size limit / in place") << false << true;
    }
    void diskFullDuringWrites()
    {
        QFETCH(bool, smallDisk);
        QFETCH(bool, inPlace);
        std::unique_ptr<SmallDisk> disk;
        if (smallDisk) {
            disk = std::make_unique<SmallDisk>(m_case + "/disk");
            if (!disk->mounted())
                QSKIP("mounting a small tmpfs needs privileges this test does not have");
        }
        // Originals in place on the small disk; results to a folder on it.
        const QString in = smallDisk && inPlace ? m_case + "/disk/" : m_case + "/in/";
        const QString out = smallDisk && !inPlace ? m_case + "/disk" : m_case + "/out";
        QMap<QString, QByteArray> sources {
            { "tiny.jpg", photo(8, 8) },
            { "large 1.jpg", photo(640, 480, true) },
            { "large 2.jpg", photo(600, 400) },
        };
        QStringList entries;
        for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
            fixtures::writeFile(in + it.key(), it.value());
            entries << in + it.key();
        }

        QStringList shown;
        if (smallDisk) {
            disk->fill();
            FakeRunHost host;
            host.entries = entries;
            host.runOptions = { !inPlace, inPlace, out, 75 };
            ReductionRun run(host, 2);
            const outcomes::Deadline deadline(300, QTest::currentDataTag());
            run.PushButton3_Click();
            shown = texts(host.fakeMessages.shown);
        } else {
            writeList(m_case + "/list", entries);
            const QStringList mode
                = inPlace ? QStringList { "--in-place" } : QStringList { "--folder", out };
            shown = runChild(QStringList { "run" } + mode + QStringList { m_case + "/list" }, [] {
                // Every write past 16 KB fails with EFBIG instead of ending the process.
                const rlimit limit { 16384, 16384 };
                ::setrlimit(RLIMIT_FSIZE, &limit);
                ::signal(SIGXFSZ, SIG_IGN);
            });
        }

        // In list order (the map's): the two large pictures fail, the tiny one fits.
        QCOMPARE(shown.size(), 3);
        QVERIFY2(shown[0].startsWith(errorBoxStart), qPrintable(shown[0]));
        QVERIFY2(shown[1].startsWith(errorBoxStart), qPrintable(shown[1]));
        QCOMPARE(shown[2], QStringLiteral("Done."));
        for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
            const QByteArray original = fixtures::readFile(in + it.key());
            const QString resultPath
                = inPlace ? in + it.key() : out + '/' + outcomes::reducedName(it.key());
            if (it.key() == "tiny.jpg") {
                QVERIFY(isReductionOf(fixtures::readFile(resultPath), it.value()));
                continue;
            }
            QCOMPARE(original, it.value());
            if (!inPlace)
                QVERIFY(!QFileInfo::exists(resultPath));
        }
        QCOMPARE(outcomes::temporariesIn(in), QStringList());
        QCOMPARE(outcomes::temporariesIn(out), QStringList());
    }

    // The destination stops taking files in the middle of a run.
    void destinationTurnsReadOnly_data()
    {
        QTest::addColumn<bool>("immutable");
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("immutable folder / to folder") << true << false;
        QTest::newRow("immutable folder / in place") << true << true;
        QTest::newRow("folder replaced by a file / to folder") << false << false;
    }
    void destinationTurnsReadOnly()
    {
        QFETCH(bool, immutable);
        QFETCH(bool, inPlace);
        const QString in = m_case + "/in/", out = m_case + "/out";
        QStringList entries;
        QList<QByteArray> sources;
        for (int i = 0; i < 4; ++i) {
            entries << in + QStringLiteral("p%1.jpg").arg(i);
            sources << photo(100 + i, 80, i == 1);
            fixtures::writeFile(entries.last(), sources.last());
        }
        const QString destination = inPlace ? in : out;
        Immutable guard(destination);

        FakeRunHost host;
        host.entries = entries;
        host.runOptions = { !inPlace, inPlace, out, 75 };
        bool changed = false, couldChange = true;
        host.onProgress = [&](double, const QString& text) {
            // As the second file begins, after the first one's result is in place.
            if (changed || !text.startsWith("Processing: p1.jpg"))
                return;
            changed = true;
            if (immutable) {
                couldChange = guard.set();
            } else {
                couldChange = QDir().rename(out, out + ".moved");
                fixtures::writeFile(out, "a file where the folder was");
            }
        };
        ReductionRun run(host, 2);
        {
            const outcomes::Deadline deadline(300, QTest::currentDataTag());
            run.PushButton3_Click();
        }
        if (!couldChange)
            QSKIP("the immutable flag cannot be set here (no privilege, or the file system has "
                  "none)");

        const QStringList shown = texts(host.fakeMessages.shown);
        QCOMPARE(shown.size(), 4);
        for (int i = 0; i < 3; ++i)
            QVERIFY2(shown[i].startsWith(errorBoxStart), qPrintable(shown[i]));
        QCOMPARE(shown[3], QStringLiteral("Done."));

        const QString results = immutable ? out : out + ".moved";
        for (int i = 0; i < 4; ++i) {
            const QByteArray original = fixtures::readFile(entries[i]);
            if (inPlace) {
                QVERIFY(i == 0 ? isReductionOf(original, sources[i]) : original == sources[i]);
                continue;
            }
            QCOMPARE(original, sources[i]);
            const QString result = results + QStringLiteral("/p%1_Reduced.jpg").arg(i);
            QVERIFY(i == 0 ? isReductionOf(fixtures::readFile(result), sources[i])
                           : !QFileInfo::exists(result));
        }
        if (!immutable)
            QCOMPARE(fixtures::readFile(out), QByteArray("a file where the folder was"));
        QCOMPARE(entriesOf(destination).size(), inPlace ? 4 : immutable ? 1 : 0);
    }

    // Root reads and writes whatever the permission bits say, so the files that this user may
    // not read or write are tried again as an unprivileged user.
    void anotherUserMeetsLockedFiles()
    {
        if (::geteuid() != 0)
            QSKIP("not root: the hostile tests already ran these files as this user");
        constexpr uid_t nobody = 65534;
        QTemporaryDir shared(QStringLiteral("/tmp/velmora-user-XXXXXX")); // reachable by nobody
        QVERIFY(shared.isValid());
        const QString root = shared.path();
        auto owned = [&](const QString& path, mode_t mode, uid_t owner) {
            QCOMPARE(::chown(QFile::encodeName(path).constData(), owner, owner), 0);
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
        };
        for (const char* folder : { "/tmp", "/in", "/in/locked", "/out" })
            QVERIFY(QDir().mkpath(root + folder));
        owned(root, 0755, 0);
        owned(root + "/tmp", 0777, 0);
        owned(root + "/in", 0755, nobody);
        const QByteArray picture = photo(64, 48, true);
        const QStringList files { "unreadable.jpg", "read-only.jpg", "good.jpg",
            "locked/inside.jpg" };
        for (const QString& name : files)
            fixtures::writeFile(root + "/in/" + name, picture);
        owned(root + "/in/unreadable.jpg", 0000, nobody);
        owned(root + "/in/read-only.jpg", 0444, nobody);
        owned(root + "/in/good.jpg", 0644, nobody);
        owned(root + "/in/locked", 0000, 0);
        owned(root + "/out", 0555, 0); // not writable by nobody

        auto asNobody = [&](const QStringList& entries, bool inPlace) {
            writeList(root + "/list", entries);
            ::chmod(QFile::encodeName(root + "/list").constData(), 0644);
            auto child = std::make_unique<QProcess>();
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("TMPDIR", root + "/tmp");
            child->setProcessEnvironment(environment);
            child->setChildProcessModifier([] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                    ::_exit(127);
            });
            const QStringList mode = inPlace ? QStringList { "--in-place" }
                                             : QStringList { "--folder", root + "/out" };
            child->start(QStringLiteral(VELMORA_RUNCHILD),
                QStringList { "run" } + mode + QStringList { root + "/list" });
            const outcomes::Deadline deadline(300, "as nobody");
            child->waitForFinished(-1);
            return outcomes::childMessages(child->readAllStandardOutput());
        };

        const QString in = root + "/in/";
        QStringList shown
            = asNobody({ in + "unreadable.jpg", in + "locked/inside.jpg", in + "good.jpg" }, false);
        QCOMPARE(shown.size(), 4);
        QCOMPARE(shown[0], ReductionRun::invalidPictureMessage(in + "unreadable.jpg"));
        QCOMPARE(shown[1], ReductionRun::invalidPictureMessage(in + "locked/inside.jpg"));
        QVERIFY2(shown[2].startsWith(errorBoxStart), qPrintable(shown[2])); // out is not writable
        QCOMPARE(shown[3], QStringLiteral("Done."));
        QVERIFY(entriesOf(root + "/out").isEmpty());

        shown = asNobody({ in + "read-only.jpg", in + "good.jpg", in + "unreadable.jpg" }, true);
        QCOMPARE(shown.size(), 3);
        QVERIFY2(shown[0].startsWith(errorBoxStart), qPrintable(shown[0])); // not replaced
        QCOMPARE(shown[1], ReductionRun::invalidPictureMessage(in + "unreadable.jpg"));
        QCOMPARE(shown[2], QStringLiteral("Done."));
        QCOMPARE(fixtures::readFile(in + "read-only.jpg"), picture);
        QCOMPARE(QFile::permissions(in + "read-only.jpg") & 0x7077,
            QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        QVERIFY(isReductionOf(fixtures::readFile(in + "good.jpg"), picture));
        QCOMPARE(fixtures::readFile(in + "unreadable.jpg"), picture);
        QCOMPARE(outcomes::temporariesIn(root), QStringList());
        QCOMPARE(outcomes::runFoldersIn(root + "/tmp"), QStringList());
        owned(root + "/in/locked", 0755, 0);
    }
};

QTEST_GUILESS_MAIN(TestFaults)
#include "tst_faults.moc"
