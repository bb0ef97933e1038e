// The destination fails in the middle of a run: the disk fills up, the folder turns read-only,
// or the user may not read or write what the list names.
#include "run/reductionrun.h"
#include "support/childrun.h"
#include "support/fakerunhost.h"
#include "support/fixtures.h"
#include "support/hostile.h"
#include "support/jpegfixtures.h"
#include "support/outcomes.h"
#include "support/runcasetest.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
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

using childrun::writeList;
using hostile::photo;
using outcomes::entriesOf;
using outcomes::isReductionOf;

namespace {
// Every failed write is recognised by this start of the box text; the rest of the text varies from
// file to file.
const QString errorBoxStart = QStringLiteral("Cannot save the image. GDI+ Error:");

// The immutable flag on a folder stops every change inside it, root's too. Cleared on the way
// out whatever happened.
class Immutable {
public:
    // The folder is opened as a directory, read-only. If the open fails, m_fd stays negative and
    // set answers false.
    explicit Immutable(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY))
    {
    }
    // Only the immutable bit is cleared, and only if set succeeded, so a guard that never set the
    // flag leaves the folder's flags alone.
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
    // Reads the folder's current flags and adds the immutable bit. This needs a privilege and a
    // file system that has the flag. Otherwise set answers false and the folder stays writable.
    bool set()
    {
        int flags = 0;
        if (m_fd < 0 || ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) != 0)
            return false;
        flags |= FS_IMMUTABLE_FL;
        // m_set records whether the flag really changed, so the destructor undoes only what was
        // done.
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
    // mkpath runs first because mount needs an existing folder to mount on. Mounting needs
    // privileges, so callers check mounted() and skip when it is false.
    explicit SmallDisk(const QString& path)
        : m_path(path)
    {
        QDir().mkpath(path);
        m_mounted
            = ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, "size=1m") == 0;
    }
    ~SmallDisk()
    {
        // A lazy detach, so the unmount succeeds even if something still holds a file open on the
        // disk.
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
        // Free space is the available blocks times the block size. For example, an empty 1 MB disk
        // with 4096-byte blocks gives 256 × 4096 = 1048576 bytes.
        const qint64 free = qint64(info.f_bavail) * qint64(info.f_bsize);
        // The filler takes all but 4096 bytes, so in that example it is 1044480 bytes long.
        fixtures::writeFile(m_path + "/filler", QByteArray(free - 4096, 'f'));
    }

private:
    QString m_path;
    bool m_mounted = false;
};
}

class TestFaults : public RunCaseTest {
    Q_OBJECT

    std::unique_ptr<QProcess> startChild(
        const QStringList& arguments, std::function<void()> modify = {})
    {
        // Every child gets the case's temporary folder. modify is handed on to childrun, and this
        // file uses it to limit or change the child process.
        return childrun::start(arguments, m_cases.temporaryFolder(), modify);
    }
    QStringList runChild(const QStringList& arguments, std::function<void()> modify = {})
    {
        return childrun::run(arguments, m_cases.temporaryFolder(), modify);
    }

private slots:
    // The run needs no temporary folder: a missing, unusable or full one changes nothing, and
    // every file is reduced with its metadata (a phone photo keeps its orientation).
    void temporaryFolderPlaysNoPart_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("inPlace");
        // Each kind gives two rows, one for each destination mode: eight rows in all.
        for (const char* kind : { "missing", "a file", "read-only", "full" }) {
            QTest::addRow("%s / to folder", kind) << QString(kind) << false;
            QTest::addRow("%s / in place", kind) << QString(kind) << true;
        }
    }
    void temporaryFolderPlaysNoPart()
    {
        QFETCH(QString, kind);
        QFETCH(bool, inPlace);
        const QString temp = m_case + "/temp";
        std::unique_ptr<SmallDisk> disk;
        // Each kind makes $TMPDIR unusable in its own way: absent, a plain file, a folder without
        // write permission, or a full disk.
        if (kind == "missing") {
            // nothing there
        } else if (kind == "a file") {
            fixtures::writeFile(temp, "not a folder");
        } else if (kind == "read-only") {
            QVERIFY(QDir().mkpath(temp));
            // Read and execute for the owner only: the folder can be listed but nothing can be
            // created in it.
            QVERIFY(QFile::setPermissions(temp, QFile::ReadOwner | QFile::ExeOwner));
        } else {
            disk = std::make_unique<SmallDisk>(temp);
            if (!disk->mounted())
                QSKIP("mounting a small tmpfs needs privileges this test does not have");
            // Filled before the run, so any temporary file the run tried to create there would
            // fail.
            disk->fill();
        }
        // The listing is taken before the run, so the final comparison shows that nothing was
        // created in or left in the folder.
        const QStringList before = QDir(temp).entryList(QDir::AllEntries | QDir::Hidden);
        const QByteArray source = photo(320, 240, true);
        QStringList entries;
        for (const char* name : { "a.jpg", "b.jpeg" }) {
            fixtures::writeFile(m_case + "/in/" + name, source);
            entries << m_case + "/in/" + name;
        }
        // TMPDIR points at the unusable folder only for the run. It is restored afterwards so that
        // later cases see the old value.
        const QByteArray savedTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temp));
        FakeRunHost host;
        host.entries = entries;
        // The first two flags are opposites, so exactly one destination mode is chosen.
        host.runOptions = { !inPlace, inPlace, m_case + "/out/", 75 };
        StartReducing run(host, 2);
        runToEnd(run);
        qputenv("TMPDIR", savedTemp);
        // Write permission comes back so that the case folder can be removed afterwards.
        QFile::setPermissions(temp, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // The unusable temporary folder causes no box at all; "Done." is the only message.
        QCOMPARE(texts(host.fakeMessages.shown), QStringList { "Done." });
        const QStringList results = inPlace
            ? entries
            : QStringList { m_case + "/out/a_Reduced.jpg", m_case + "/out/b_Reduced.jpg" };
        // Returns the payload of the first APP1 segment, or an empty array when there is none.
        auto exifOf = [](const QByteArray& jpeg) {
            for (const fixtures::JpegMarker& marker : fixtures::inspectJpeg(jpeg).markers)
                if (marker.code == 0xE1) // APP1
                    return marker.data;
            return QByteArray();
        };
        // Guards against an empty-equals-empty pass: the fixture photo must carry an APP1 segment
        // for the comparison below to mean anything.
        QVERIFY(!exifOf(source).isEmpty());
        for (const QString& result : results) {
            const QByteArray bytes = fixtures::readFile(result);
            QVERIFY2(isReductionOf(bytes, source), qPrintable(result));
            QCOMPARE(exifOf(bytes), exifOf(source)); // orientation included
        }
        QCOMPARE(QDir(temp).entryList(QDir::AllEntries | QDir::Hidden), before);
    }

    // The journal of temporary files is a help for clean-up, not a condition for writing: with
    // no usable state folder (a file in its place, a read-only one, a full one) every file is
    // written all the same, and one box says that what a kill leaves will not be removed.
    void stateFolderPlaysNoPartInWriting_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char* kind : { "a file", "read-only", "full" })
            QTest::newRow(kind) << QString(kind);
    }
    void stateFolderPlaysNoPartInWriting()
    {
        QFETCH(QString, kind);
        const QString state = m_case + "/state";
        std::unique_ptr<SmallDisk> disk;
        std::unique_ptr<Immutable> immutable;
        if (kind == "a file") {
            fixtures::writeFile(state, "not a folder");
        } else if (kind == "read-only") {
            // The immutable flag is preferred because it stops root too. Permission bits are the
            // fallback when the flag cannot be set, and they only stop a non-root user.
            QVERIFY(QDir().mkpath(state + "/velmora"));
            immutable = std::make_unique<Immutable>(state + "/velmora");
            if (!immutable->set())
                QVERIFY(
                    QFile::setPermissions(state + "/velmora", QFile::ReadOwner | QFile::ExeOwner));
        } else {
            // The disk is mounted at the state home itself, so the whole state folder lives on it.
            disk = std::make_unique<SmallDisk>(state);
            if (!disk->mounted())
                QSKIP("mounting a small tmpfs needs privileges this test does not have");
            // The velmora folder is made before filling, so it exists but has no room for a
            // journal.
            QVERIFY(QDir().mkpath(state + "/velmora"));
            disk->fill();
            // Takes the page that fill left free, so not even one page is available.
            fixtures::writeFile(state + "/last page", QByteArray(4096, 'f'));
        }
        const QByteArray source = photo(320, 240, true);
        QStringList entries;
        for (const char* name : { "a.jpg", "b.jpeg" }) {
            fixtures::writeFile(m_case + "/in/" + name, source);
            entries << m_case + "/in/" + name;
        }
        const QByteArray savedState = qgetenv("XDG_STATE_HOME");
        // XDG_STATE_HOME decides where the journal would go; it is restored after the run.
        qputenv("XDG_STATE_HOME", QFile::encodeName(state));
        const QList<ShownMessage> shown = reduceEntries(entries, false, m_case + "/out");
        qputenv("XDG_STATE_HOME", savedState);
        // The immutable flag is cleared first, because permissions cannot be changed on an
        // immutable folder.
        immutable.reset();
        QFile::setPermissions(
            state + "/velmora", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // Exactly two boxes: the information box about the missing journal, then "Done.".
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0].style, MessageStyle::Information);
        // Only the text before the first "(" is compared, so the part in parentheses, which
        // depends on the second argument, does not matter.
        QVERIFY2(shown[0].text.startsWith(
                     StartReducing::noJournalMessage(state + "/velmora", {}).section('(', 0, 0)),
            qPrintable(shown[0].text));
        QCOMPARE(shown[1].text, QStringLiteral("Done."));
        for (const char* name : { "a_Reduced.jpg", "b_Reduced.jpg" })
            QVERIFY(isReductionOf(fixtures::readFile(m_case + "/out/" + name), source));
        // No journal may be left anywhere under the state folder, even when one could not be
        // written.
        QCOMPARE(outcomes::journalsIn(state), QStringList());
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
        // Rows without a small disk use a child process with a file-size limit instead, so they
        // need no privilege.
        if (smallDisk) {
            disk = std::make_unique<SmallDisk>(m_case + "/disk");
            if (!disk->mounted())
                QSKIP("mounting a small tmpfs needs privileges this test does not have");
        }
        // Originals in place on the small disk; results to a folder on it.
        const QString in = smallDisk && inPlace ? m_case + "/disk/" : m_case + "/in/";
        // On the small disk go the originals when in place, and the results when writing to a
        // folder; the other side stays on the ordinary disk.
        const QString out = smallDisk && !inPlace ? m_case + "/disk" : m_case + "/out";
        // QMap sorts its keys, so the list order is "large 1.jpg", "large 2.jpg", "tiny.jpg". A
        // space sorts before letters, and "l" before "t".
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
            // Filled after the originals are written, so they are already on the disk. Only a
            // result small enough for the last page can still be written.
            disk->fill();
            shown = texts(reduceEntries(entries, inPlace, out));
        } else {
            // The limit is set in the child, so it does not also limit the test process writing
            // its own files.
            writeList(m_case + "/list", entries);
            const QStringList mode
                = inPlace ? QStringList { "--in-place" } : QStringList { "--folder", out };
            // The handler runs in the child. With SIGXFSZ ignored, a write past 16384 bytes fails
            // with an error instead of killing the child.
            shown = runChild(QStringList { "run" } + mode + QStringList { m_case + "/list" }, [] {
                // Every write past 16 KB fails with EFBIG instead of ending the process.
                const rlimit limit { 16384, 16384 };
                ::setrlimit(RLIMIT_FSIZE, &limit);
                ::signal(SIGXFSZ, SIG_IGN);
            });
        }

        // In list order (the map's): the two large pictures fail, the tiny one fits.
        QCOMPARE(shown.size(), 3);
        // Both large files fail, each with its own box, and the run goes on to the tiny one.
        QVERIFY2(shown[0].startsWith(errorBoxStart), qPrintable(shown[0]));
        QVERIFY2(shown[1].startsWith(errorBoxStart), qPrintable(shown[1]));
        QCOMPARE(shown[2], QStringLiteral("Done."));
        // For each source: the tiny one must be reduced, and each large one must be unchanged with
        // no partial result.
        for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
            const QByteArray original = fixtures::readFile(in + it.key());
            const QString resultPath
                = inPlace ? in + it.key() : out + '/' + outcomes::reducedName(it.key());
            if (it.key() == "tiny.jpg") {
                QVERIFY(isReductionOf(fixtures::readFile(resultPath), it.value()));
                continue;
            }
            // Each large original is unchanged byte for byte, in place included.
            QCOMPARE(original, it.value());
            if (!inPlace)
                QVERIFY(!QFileInfo::exists(resultPath));
        }
        // Neither folder may keep a half-written temporary file from the failed writes.
        QCOMPARE(outcomes::temporariesIn(in), QStringList());
        QCOMPARE(outcomes::temporariesIn(out), QStringList());
    }

    // The destination stops taking files in the middle of a run.
    void destinationTurnsReadOnly_data()
    {
        // immutable chooses between setting the immutable flag and replacing the output folder by
        // a file.
        QTest::addColumn<bool>("immutable");
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("immutable folder / to folder") << true << false;
        QTest::newRow("immutable folder / in place") << true << true;
        // Replacing the folder by a file is tried only when writing to a folder.
        QTest::newRow("folder replaced by a file / to folder") << false << false;
    }
    void destinationTurnsReadOnly()
    {
        QFETCH(bool, immutable);
        QFETCH(bool, inPlace);
        const QString in = m_case + "/in/", out = m_case + "/out";
        QStringList entries;
        QList<QByteArray> sources;
        // Four originals, 100 to 103 pixels wide so their bytes differ. Only p1 gets the third
        // photo argument set to true.
        for (int i = 0; i < 4; ++i) {
            entries << in + QStringLiteral("p%1.jpg").arg(i);
            sources << photo(100 + i, 80, i == 1);
            fixtures::writeFile(entries.last(), sources.last());
        }
        const QString destination = inPlace ? in : out;
        // The guard is built before the run but set only from the progress callback. Its
        // destructor clears the flag even when the test fails or skips.
        Immutable guard(destination);

        FakeRunHost host;
        host.entries = entries;
        host.runOptions = { !inPlace, inPlace, out, 75 };
        // couldChange starts true, so a run that never reaches p1 is not reported as a skip.
        bool changed = false, couldChange = true;
        // The callback's text is checked against the progress line for p1, and changed makes the
        // switch happen only once.
        host.onProgress = [&](double, const QString& text) {
            // As the second file begins, after the first one's result is in place.
            if (changed || !text.startsWith("Processing: p1.jpg"))
                return;
            changed = true;
            if (immutable) {
                couldChange = guard.set();
            } else {
                // The rename moves p0's result along with the folder. The file then stands where
                // the output folder was.
                couldChange = QDir().rename(out, out + ".moved");
                fixtures::writeFile(out, "a file where the folder was");
            }
        };
        StartReducing run(host, 2);
        {
            const outcomes::Deadline deadline(300, QTest::currentDataTag());
            runToEnd(run);
        }
        // The skip comes after the run because setting the flag is only tried in the middle of it.
        if (!couldChange)
            QSKIP("the immutable flag cannot be set here (no privilege, or the file system has "
                  "none)");

        const QStringList shown = texts(host.fakeMessages.shown);
        // p0 succeeds without a box, p1 to p3 each get an error box, and "Done." comes last: four
        // messages.
        QCOMPARE(shown.size(), 4);
        for (int i = 0; i < 3; ++i)
            QVERIFY2(shown[i].startsWith(errorBoxStart), qPrintable(shown[i]));
        QCOMPARE(shown[3], QStringLiteral("Done."));

        // When the folder was moved, p0's result is found in out.moved.
        const QString results = immutable ? out : out + ".moved";
        for (int i = 0; i < 4; ++i) {
            const QByteArray original = fixtures::readFile(entries[i]);
            if (inPlace) {
                // In place, only p0 was reduced; the others still hold their original bytes.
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
        // In place, the four originals remain. An immutable output folder holds only p0's result.
        // A replaced folder is a plain file, which lists no entries.
        QCOMPARE(entriesOf(destination).size(), inPlace ? 4 : immutable ? 1 : 0);
    }

    // Root reads and writes whatever the permission bits say, so the files that this user may
    // not read or write are tried again as an unprivileged user.
    void anotherUserMeetsLockedFiles()
    {
        // Only root can chown files and switch to another user, so the test needs root.
        if (::geteuid() != 0)
            QSKIP("not root: the hostile tests already ran these files as this user");
        // The numeric id of the account named nobody in this test.
        constexpr uid_t nobody = 65534;
        // Made under /tmp so the unprivileged child can reach it; its own mode is set to 0755
        // below.
        QTemporaryDir shared(QStringLiteral("/tmp/velmora-user-XXXXXX")); // reachable by nobody
        QVERIFY(shared.isValid());
        const QString root = shared.path();
        // Sets both the owner and the group to the same id, then the mode; each call must succeed.
        auto owned = [&](const QString& path, mode_t mode, uid_t owner) {
            QCOMPARE(::chown(QFile::encodeName(path).constData(), owner, owner), 0);
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
        };
        for (const char* folder : { "/tmp", "/tmp.state", "/in", "/in/locked", "/out" })
            QVERIFY(QDir().mkpath(root + folder));
        owned(root, 0755, 0);
        owned(root + "/tmp", 0777, 0);
        owned(root + "/tmp.state", 0777, 0);
        // in belongs to nobody, so the child may create and rename files inside it.
        owned(root + "/in", 0755, nobody);
        const QByteArray picture = photo(64, 48, true);
        const QStringList files { "unreadable.jpg", "read-only.jpg", "good.jpg",
            "locked/inside.jpg" };
        for (const QString& name : files)
            fixtures::writeFile(root + "/in/" + name, picture);
        owned(root + "/in/unreadable.jpg", 0000, nobody);
        owned(root + "/in/read-only.jpg", 0444, nobody);
        owned(root + "/in/good.jpg", 0644, nobody);
        // A root-owned folder with no permissions: nobody cannot enter it, so inside.jpg cannot be
        // read.
        owned(root + "/in/locked", 0000, 0);
        // Owned by root with mode 0555, so nobody cannot create results in it.
        owned(root + "/out", 0555, 0); // not writable by nobody

        // Writes the list, runs one child as nobody, and returns the texts of its boxes.
        auto asNobody = [&](const QStringList& entries, bool inPlace) {
            writeList(root + "/list", entries);
            ::chmod(QFile::encodeName(root + "/list").constData(), 0644);
            const QStringList mode = inPlace ? QStringList { "--in-place" }
                                             : QStringList { "--folder", root + "/out" };
            // The child's temporary folder is root/tmp, which everyone may write to.
            return childrun::run(
                QStringList { "run" } + mode + QStringList { root + "/list" }, root + "/tmp", [] {
                    // Order matters: groups and gid are dropped while still root, then uid. If any
                    // call fails, the child exits at once with 127 instead of running as root.
                    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0
                        || ::setuid(nobody) != 0)
                        ::_exit(127);
                });
        };

        const QString in = root + "/in/";
        // unreadable.jpg and inside.jpg cannot be read, so each gets an invalid-picture box.
        // good.jpg is read but cannot be written.
        QStringList shown
            = asNobody({ in + "unreadable.jpg", in + "locked/inside.jpg", in + "good.jpg" }, false);
        QCOMPARE(shown.size(), 4);
        QCOMPARE(shown[0], StartReducing::invalidPictureMessage(in + "unreadable.jpg"));
        QCOMPARE(shown[1], StartReducing::invalidPictureMessage(in + "locked/inside.jpg"));
        QVERIFY2(shown[2].startsWith(errorBoxStart), qPrintable(shown[2])); // out is not writable
        QCOMPARE(shown[3], QStringLiteral("Done."));
        // The failed write must leave nothing behind in out.
        QVERIFY(entriesOf(root + "/out").isEmpty());

        // An earlier read-only result in the output folder is not replaced.
        owned(root + "/out", 0755, nobody);
        fixtures::writeFile(root + "/out/good_Reduced.jpg", "an earlier result");
        owned(root + "/out/good_Reduced.jpg", 0444, nobody);
        shown = asNobody({ in + "good.jpg" }, false);
        QCOMPARE(shown.size(), 2);
        QVERIFY2(shown[0].startsWith(errorBoxStart), qPrintable(shown[0]));
        QCOMPARE(
            fixtures::readFile(root + "/out/good_Reduced.jpg"), QByteArray("an earlier result"));

        // In place, a read-only original is replaced as asked, and stays read-only.
        shown = asNobody({ in + "read-only.jpg", in + "good.jpg", in + "unreadable.jpg" }, true);
        QCOMPARE(shown,
            (QStringList { StartReducing::invalidPictureMessage(in + "unreadable.jpg"), "Done." }));
        QVERIFY(isReductionOf(fixtures::readFile(in + "read-only.jpg"), picture));
        QCOMPARE(QFile::permissions(in + "read-only.jpg") & 0x7077,
            QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        QVERIFY(isReductionOf(fixtures::readFile(in + "good.jpg"), picture));
        QCOMPARE(fixtures::readFile(in + "unreadable.jpg"), picture);
        // No temporary file anywhere in the tree, no run file in the child's temporary folder, and
        // no journal in tmp.state.
        QCOMPARE(outcomes::temporariesIn(root), QStringList());
        QCOMPARE(outcomes::runFilesIn(root + "/tmp"), QStringList());
        QCOMPARE(outcomes::journalsIn(root + "/tmp.state"), QStringList());
        // Opens locked again so that QTemporaryDir can remove its contents.
        owned(root + "/in/locked", 0755, 0);
    }
};

QTEST_GUILESS_MAIN(TestFaults)
#include "tst_faults.moc"
