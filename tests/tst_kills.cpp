// Second copies of the program: killed at any moment of an in-place run, or running at the same
// time as another copy.
#include "app/startreducing.h"
#include "files/writejournal.h"
#include "support/childrun.h"
#include "support/fixtures.h"
#include "support/hostile.h"
#include "support/outcomes.h"
#include "support/runcasetest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>

using childrun::writeList;
using hostile::photo;
using outcomes::entriesOf;
using outcomes::isReductionOf;

namespace {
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

// Whether children may be started in namespaces of their own (process ids, host name): root's.
bool namespacesAllowed()
{
    QProcess probe;
    probe.start(QStringLiteral("unshare"),
        { "--pid", "--fork", "--mount-proc", "--uts", "hostname", "elsewhere.invalid" });
    return probe.waitForFinished(60'000) && probe.exitStatus() == QProcess::NormalExit
        && probe.exitCode() == 0;
}

// A process id that no process here has: a child that has it in a namespace of its own looks
// dead from here.
int freeProcessId()
{
    const int most = fixtures::readFile("/proc/sys/kernel/pid_max").trimmed().toInt();
    for (int pid = most - 1; pid > 1000; --pid) {
        if (::kill(pid, 0) != 0 && errno == ESRCH)
            return pid;
    }
    return 0;
}

// The wrapper that starts the runner as process `pid` of a process id namespace of its own,
// under a host name of its own when it is on another host.
QStringList inNamespace(int pid, bool anotherHost)
{
    QString script = QStringLiteral(
        "echo $(($1 - 1)) > /proc/sys/kernel/ns_last_pid || exit 97; shift; \"$@\"; true");
    QStringList wrapper { "unshare", "--pid", "--fork", "--kill-child", "--mount-proc" };
    if (anotherHost) {
        script.prepend("hostname elsewhere.invalid || exit 98; ");
        wrapper << "--uts";
    }
    return wrapper + QStringList { "sh", "-c", script, "sh", QString::number(pid) };
}

}

class TestKills : public RunCaseTest {
    Q_OBJECT

    std::unique_ptr<QProcess> startChild(const QStringList& arguments,
        std::function<void()> modify = {}, const QStringList& wrapper = {})
    {
        return childrun::start(arguments, m_cases.temporaryFolder(), modify, wrapper);
    }
    QStringList journals() const { return outcomes::journalsIn(m_cases.stateFolder()); }
    QStringList runChild(const QStringList& arguments, std::function<void()> modify = {})
    {
        return childrun::run(arguments, m_cases.temporaryFolder(), modify);
    }
    // A child writing a 1 MiB result over file, killed by the kernel as the file passes 64 KiB.
    auto startWriteKilledAt64KiB(const QString& file)
    {
        return startChild({ "write", file, QString::number(1 << 20) }, [] {
            const rlimit limit { 65536, 65536 };
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGXFSZ, SIG_DFL);
        });
    }

private slots:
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

        auto child = startWriteKilledAt64KiB(original);
        QVERIFY(child->waitForFinished(60'000));
        QCOMPARE(child->exitStatus(), QProcess::CrashExit);

        QCOMPARE(fixtures::readFile(original), before);
        const QStringList left = outcomes::temporariesIn(m_case + "/in");
        QCOMPARE(left.size(), 2);
        QVERIFY(left.contains(lookalike));
        const QString cut = left[0] == lookalike ? left[1] : left[0];
        QCOMPARE(QFileInfo(cut).size(), 65536); // cut off mid-write
        QVERIFY(QFileInfo(cut).fileName().startsWith("photo.jpg.velmora-"));
        QCOMPARE(outcomes::journalsIn(m_cases.temporaryFolder() + ".state").size(), 1);

        WriteJournal::removeStale();
        QCOMPARE(outcomes::temporariesIn(m_case + "/in"), QStringList { lookalike });
        QCOMPARE(fixtures::readFile(original), before);
        QVERIFY(QFile::remove(lookalike));
    }

    // The temporary file beside an original has the original's mode and extended attributes
    // before its first byte: a run killed mid-write leaves nothing more readable than the
    // original was.
    void temporaryFileIsNoMoreReadableThanTheOriginal_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("0600") << 0600;
        QTest::newRow("0640") << 0640;
        QTest::newRow("0444") << 0444;
    }
    void temporaryFileIsNoMoreReadableThanTheOriginal()
    {
        QFETCH(int, mode);
        const QString original = m_case + "/in/photo.jpg";
        const QByteArray before = photo(64, 48);
        fixtures::writeFile(original, before);
        const QByteArray path = QFile::encodeName(original);
        QCOMPARE(::chmod(path.constData(), mode_t(mode)), 0);
        const bool noted = ::setxattr(path.constData(), "user.velmora.note", "kept", 4, 0) == 0;

        auto child = startWriteKilledAt64KiB(original);
        QVERIFY(child->waitForFinished(60'000));
        QCOMPARE(child->exitStatus(), QProcess::CrashExit);
        const QStringList left = outcomes::temporariesIn(m_case + "/in");
        QCOMPARE(left.size(), 1);
        QCOMPARE(QFileInfo(left[0]).size(), 65536);
        struct stat info { };
        QCOMPARE(::lstat(QFile::encodeName(left[0]).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 07777), mode);
        if (noted) {
            char value[16] = {};
            QCOMPARE(::lgetxattr(QFile::encodeName(left[0]).constData(), "user.velmora.note", value,
                         sizeof value),
                ssize_t(4));
            QCOMPARE(QByteArray(value), QByteArray("kept"));
        }

        WriteJournal::removeStale();
        QCOMPARE(outcomes::temporariesIn(m_case + "/in"), QStringList());
        QCOMPARE(fixtures::readFile(original), before);
    }

    // A journal acts only on what the writer makes: an absolute path, free of "." and ".."
    // steps, whose whole last name is one of its temporary names. A damaged or crafted journal
    // that names a user's file, a relative path, a name that goes on after the temporary tail
    // (a line break) or a path with ".." steps removes none of them.
    void journalRemovesOnlyTheWritersLeftovers()
    {
        const QString in = m_case + "/in/";
        const QString tail = QStringLiteral(".velmora-AbC123");
        const QStringList kept { in + "photo.jpg", in + "photo.jpg" + tail + "\n",
            in + "sub/dots.jpg" + tail, in + "relative.jpg" + tail };
        for (const QString& path : kept)
            fixtures::writeFile(path, "a user's file");
        const QString leftover = in + "left.jpg" + tail;
        fixtures::writeFile(leftover, "left by a killed run");
        QByteArray lines;
        for (const QString& entry : { kept[0], kept[1], in + "sub/../sub/dots.jpg" + tail,
                 "relative.jpg" + tail, leftover })
            lines += QFile::encodeName(entry) + '\0';
        // Named as this host's journals are, of a process that cannot exist (above any process
        // id), and not locked: as a killed run leaves it.
        QString journal;
        {
            const WriteJournal live;
            const QString name = QFileInfo(live.path()).fileName(); // journal-HOST-PID-TAIL
            QVERIFY2(name.startsWith("journal-"), qPrintable(live.path()));
            journal = QFileInfo(live.path()).path() + '/' + name.section('-', 0, 1)
                + "-2147483647-killed";
        }
        fixtures::writeFile(journal, lines);

        const QString workingFolder = QDir::currentPath();
        QVERIFY(QDir::setCurrent(in)); // where the relative line would lead
        WriteJournal::removeStale();
        QVERIFY(QDir::setCurrent(workingFolder));
        for (const QString& path : kept)
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        QVERIFY(!QFileInfo::exists(leftover));
        QVERIFY(!QFileInfo::exists(journal));
        for (const QString& path : kept)
            QFile::remove(path);
    }

    // A journal whose run is alive elsewhere (in another process id namespace, where its
    // process id means nothing here, or on another host sharing the home folder) is left alone.
    // Once that run is gone, only a start on the same host removes what it left: on another host
    // a free lock does not tell that the run is gone.
    void journalOfARunElsewhere_data()
    {
        QTest::addColumn<bool>("anotherHost");
        QTest::newRow("another process id namespace") << false;
        QTest::newRow("another host") << true;
    }
    void journalOfARunElsewhere()
    {
        QFETCH(bool, anotherHost);
        if (!namespacesAllowed())
            QSKIP("starting a child in namespaces of its own needs root");
        const QString original = m_case + "/in/photo.jpg";
        fixtures::writeFile(original, photo(64, 48));
        const QString held = original + ".velmora-Held00";
        auto child
            = startChild({ "hold", original }, {}, inNamespace(freeProcessId(), anotherHost));
        QVERIFY(child->waitForReadyRead(60'000));
        QCOMPARE(child->readLine().trimmed(), QByteArray("ready"));
        QVERIFY(QFileInfo::exists(held));
        QCOMPARE(journals().size(), 1);

        WriteJournal::removeStale();
        QVERIFY2(QFileInfo::exists(held), "a running writer's temporary file was removed");
        QCOMPARE(journals().size(), 1);

        child->closeWriteChannel(); // it ends as a killed run does, leaving both
        QVERIFY(child->waitForFinished(60'000));
        QCOMPARE(child->exitCode(), 0);
        WriteJournal::removeStale();
        QCOMPARE(QFileInfo::exists(held), anotherHost);
        QCOMPARE(journals().size(), anotherHost ? 1 : 0);
        // What another host left is for that host to remove.
        QFile::remove(held);
        for (const QString& journal : journals())
            QFile::remove(m_cases.stateFolder() + "/velmora/" + journal);
    }

    // A run that gets the process id of a killed one (a container started afresh, say) removes
    // what that one left at its start, rather than taking its journal over.
    void rerunWithTheSameProcessId()
    {
        if (!namespacesAllowed())
            QSKIP("starting a child in namespaces of its own needs root");
        const QString original = m_case + "/in/photo.jpg";
        const QByteArray before = photo(64, 48);
        fixtures::writeFile(original, before);
        const QString held = original + ".velmora-Held00";
        const int pid = freeProcessId();
        auto killed = startChild({ "hold", original }, {}, inNamespace(pid, false));
        QVERIFY(killed->waitForReadyRead(60'000));
        killed->closeWriteChannel();
        QVERIFY(killed->waitForFinished(60'000));
        QVERIFY(QFileInfo::exists(held));

        writeList(m_case + "/list", { original });
        auto rerun
            = startChild({ "run", "--in-place", m_case + "/list" }, {}, inNamespace(pid, false));
        QVERIFY(rerun->waitForFinished(300'000));
        QCOMPARE(outcomes::childMessages(rerun->readAllStandardOutput()), QStringList { "Done." });
        QVERIFY(isReductionOf(fixtures::readFile(original), before));
        QVERIFY2(!QFileInfo::exists(held), "the killed run's temporary file was left");
        QCOMPARE(journals(), QStringList());
    }

    // The system refuses threads (a process limit, as containers set): the run goes on with the
    // threads it got and ends, rather than waiting for ever for work that never began.
    void threadsRefused()
    {
        if (::geteuid() != 0)
            QSKIP("a process limit of the child's own needs a user id of its own: root only");
        const uid_t user = fixtures::unusedUserId();
        QTemporaryDir shared(QStringLiteral("/tmp/velmora-user-XXXXXX")); // reachable by the user
        QVERIFY(shared.isValid());
        const QString root = shared.path();
        for (const char* folder : { "/tmp", "/tmp.state", "/in", "/out" })
            QVERIFY(QDir().mkpath(root + folder));
        for (const char* folder : { "", "/in" })
            QCOMPARE(::chmod(QFile::encodeName(root + folder).constData(), 0755), 0);
        for (const char* folder : { "/tmp", "/tmp.state", "/out" })
            QCOMPARE(::chmod(QFile::encodeName(root + folder).constData(), 0777), 0);
        QStringList entries;
        for (int i = 0; i < 12; ++i) {
            entries << root + QStringLiteral("/in/photo %1.jpg").arg(i);
            fixtures::writeFile(entries.last(), photo(64 + i, 48));
            QCOMPARE(::chmod(QFile::encodeName(entries.last()).constData(), 0644), 0);
        }
        writeList(root + "/list", entries);
        QCOMPARE(::chmod(QFile::encodeName(root + "/list").constData(), 0644), 0);

        // Three threads: the main one and two more; a run asks for one to write and eight to
        // reduce.
        auto child = childrun::start(
            { "run", "--folder", root + "/out", "--workers", "8", root + "/list" }, root + "/tmp",
            [user] {
                const rlimit limit { 3, 3 };
                if (::setrlimit(RLIMIT_NPROC, &limit) != 0 || ::setgroups(0, nullptr) != 0
                    || ::setgid(user) != 0 || ::setuid(user) != 0)
                    ::_exit(127);
            });
        // Well within the test's own time limit: twelve small files take a second on one thread.
        const bool ended = child->waitForFinished(120'000);
        if (!ended) {
            child->kill();
            child->waitForFinished();
        }
        QVERIFY2(ended, "the run did not end");
        QCOMPARE(child->exitCode(), 0);
        const QStringList shown = outcomes::childMessages(child->readAllStandardOutput());
        QCOMPARE(shown, QStringList { "Done." });
        for (int i = 0; i < 12; ++i) {
            const QString result = root + QStringLiteral("/out/photo %1_Reduced.jpg").arg(i);
            QVERIFY2(QFileInfo::exists(result), qPrintable(result));
        }
        QCOMPARE(outcomes::journalsIn(root + "/tmp.state"), QStringList());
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

        // VELMORA_KILLS_SEED replays a failing round's kill moments (as nearly as the machine's
        // timing allows).
        bool seeded = false;
        const quint32 seed = qEnvironmentVariable("VELMORA_KILLS_SEED").toUInt(&seeded);
        const quint32 used = seeded ? seed : QRandomGenerator::global()->generate();
        qInfo("seed %u (VELMORA_KILLS_SEED=%u replays it)", used, used);
        QRandomGenerator random(used);
        int runs = 0, kills = 0, checked = 0, untouched = 0, reduced = 0, lost = 0;
        int killsMidWrite = 0, temporariesLeft = 0;
        for (int round = 0; round < 40; ++round) {
            restore();
            auto child = startChild(arguments);
            ++runs;
            const pid_t pid = pid_t(child->processId());
            const QDeadlineTimer until(runMs * 3 / 2);
            bool writing = false;
            if (round % 2 == 0) {
                // Anywhere in the run.
                child->waitForFinished(int(random.bounded(int(runMs * 6 / 5 + 1))));
            } else {
                // The moment the process holds a file of the originals' folder open for
                // writing, whatever its name.
                while (!writing && !until.hasExpired() && child->state() == QProcess::Running) {
                    writing = writesInto(pid, in);
                    if (!writing)
                        QThread::usleep(200);
                }
            }
            if (child->state() == QProcess::Running) {
                ::kill(pid, SIGKILL);
                ++kills;
                killsMidWrite += writing;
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
            WriteJournal::removeStale();
            QCOMPARE(outcomes::temporariesIn(in), QStringList());
            QCOMPARE(outcomes::journalsIn(m_cases.temporaryFolder() + ".state"), QStringList());
            QCOMPARE(outcomes::runFilesIn(m_cases.temporaryFolder()), QStringList());
        }
        qInfo("seed %u: %d runs, %d kills (%d while a file there was open for writing), %d "
              "originals checked: "
              "%d untouched, %d reduced, %d lost; %d temporary files left by kills, all removed",
            used, runs, kills, killsMidWrite, checked, untouched, reduced, lost, temporariesLeft);
        QCOMPARE(lost, 0);
        QVERIFY(kills > 0);
        // The case that matters most was met: a kill in the middle of replacing an original.
        QVERIFY(killsMidWrite > 0);
        QVERIFY(temporariesLeft > 0);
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
        // Should one copy write the shared name after the other chose it, the other leaves that
        // file as it is and says so: it changed under it.
        const QStringList shownByOne = outcomes::childMessages(one->readAllStandardOutput());
        const QStringList shownByTwo = outcomes::childMessages(two->readAllStandardOutput());
        const QString changed = StartReducing::leftAsItIsMessage(FileOutcome::Kind::Changed);
        QCOMPARE(shownByOne.last(), QStringLiteral("Done."));
        QCOMPARE(shownByTwo.last(), QStringLiteral("Done."));
        QVERIFY(shownByOne.size() + shownByTwo.size() <= 3);
        for (const QStringList& shown : { shownByOne, shownByTwo }) {
            if (shown.size() == 2)
                QVERIFY2(shown[0].startsWith(changed), qPrintable(shown[0]));
        }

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
};

QTEST_GUILESS_MAIN(TestKills)
#include "tst_kills.moc"
