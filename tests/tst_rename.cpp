// The moment a result takes its name, with this program's own answers to the C library's rename
// and link calls: a file system that has no rename that refuses to replace, nor hard links (FUSE
// mounts, s3fs, some SMB shares), and a link swapped in at a result's name the moment it is
// there. The window's run and velmora-batch's both run in this process.
#include "batch/batchoptions.h"
#include "batch/batchplan.h"
#include "batch/batchrun.h"
#include "platform/consolemessages.h"
#include "support/fakerunhost.h"
#include "support/fixtures.h"
#include "support/hostile.h"
#include "support/outcomes.h"
#include "support/runcasetest.h"

#include <QDir>
#include <QEventLoop>
#include <QTest>
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

using hostile::photo;
using outcomes::isReductionOf;

namespace {
// What the file system lacks and what others do at a rename; set before a run starts and
// cleared after it, so the run's threads only read them.
struct Quirks {
    int noReplaceError = 0; // renameat2 with RENAME_NOREPLACE fails with it; 0: works
    int linkError = 0; // linkat fails with it; 0: works
    // renameat2 puts a file of its own at this path first, when it is the name asked for.
    QString takenMeanwhile;
    // After a rename onto a name ending in swapName, that name is made a link to swapTarget.
    QByteArray swapName, swapTarget;
} quirks;

// Clears the quirks at the end of a case, whatever happened.
struct QuirksCleared {
    ~QuirksCleared() { quirks = Quirks(); }
};

template <typename Function> Function real(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

using RenameAt = int (*)(int, const char*, int, const char*);
using RenameAt2 = int (*)(int, const char*, int, const char*, unsigned);
using LinkAt = int (*)(int, const char*, int, const char*, int);

void afterRename(int folder, const char* name)
{
    if (quirks.swapName.isEmpty() || !QByteArray(name).endsWith(quirks.swapName))
        return;
    const QByteArray link = QByteArray(name) + ".swap";
    if (::symlinkat(quirks.swapTarget.constData(), folder, link.constData()) == 0)
        real<RenameAt>("renameat")(folder, link.constData(), folder, name);
}

int failWith(int error)
{
    errno = error;
    return -1;
}

// Runs velmora-batch's list and run in this process, as its main() does; its exit status.
int runBatch(const QStringList& arguments)
{
    const ParsedCommandLine command = parseCommandLine(QStringList { "velmora-batch" } + arguments);
    if (command.action != ParsedCommandLine::Action::Run)
        return -1;
    ConsoleMessages messages;
    QString error;
    const std::optional<QList<BatchEntry>> entries = planBatch(command.options, messages, error);
    if (!entries)
        return -1;
    BatchRun batch(command.options, *entries);
    QEventLoop loop;
    QObject::connect(&batch, &BatchRun::finished, &loop, &QEventLoop::quit);
    const outcomes::Deadline deadline(300, QTest::currentDataTag());
    batch.start();
    loop.exec();
    return batch.exitStatus();
}

struct stat statOf(const QString& path)
{
    struct stat info { };
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info;
}
}

extern "C" int renameat2(
    int oldFolder, const char* oldName, int newFolder, const char* newName, unsigned flags) noexcept
{
    if ((flags & RENAME_NOREPLACE) && quirks.noReplaceError != 0) {
        if (!quirks.takenMeanwhile.isEmpty()
            && quirks.takenMeanwhile.endsWith(QLatin1Char('/') + QFile::decodeName(newName)))
            fixtures::writeFile(quirks.takenMeanwhile, "someone else's");
        return failWith(quirks.noReplaceError);
    }
    const int result = real<RenameAt2>("renameat2")(oldFolder, oldName, newFolder, newName, flags);
    if (result == 0)
        afterRename(newFolder, newName);
    return result;
}

extern "C" int renameat(
    int oldFolder, const char* oldName, int newFolder, const char* newName) noexcept
{
    const int result = real<RenameAt>("renameat")(oldFolder, oldName, newFolder, newName);
    if (result == 0)
        afterRename(newFolder, newName);
    return result;
}

extern "C" int linkat(
    int oldFolder, const char* oldName, int newFolder, const char* newName, int flags) noexcept
{
    if (quirks.linkError != 0)
        return failWith(quirks.linkError);
    return real<LinkAt>("linkat")(oldFolder, oldName, newFolder, newName, flags);
}

class TestRename : public RunCaseTest {
    Q_OBJECT

private slots:
    // A new result's name is taken only while nothing holds it, also where the file system
    // refuses RENAME_NOREPLACE (EINVAL, or EOPNOTSUPP) and has no hard links (EPERM): then the
    // name is created exclusively and the result renamed over it. A file someone else puts there
    // first stays.
    void newResultWithoutNoReplaceRename_data()
    {
        QTest::addColumn<int>("noReplaceError");
        QTest::addColumn<int>("linkError");
        QTest::addColumn<bool>("takenMeanwhile");
        QTest::addColumn<bool>("batch");
        for (const bool batch : { false, true }) {
            const char* face = batch ? "velmora-batch" : "window";
            QTest::addRow("no RENAME_NOREPLACE, no hard links / %s", face)
                << EINVAL << EPERM << false << batch;
            QTest::addRow("RENAME_NOREPLACE not supported, hard links / %s", face)
                << EOPNOTSUPP << 0 << false << batch;
            QTest::addRow("no RENAME_NOREPLACE, no hard links, name taken meanwhile / %s", face)
                << EINVAL << EOPNOTSUPP << true << batch;
        }
    }
    void newResultWithoutNoReplaceRename()
    {
        QFETCH(int, noReplaceError);
        QFETCH(int, linkError);
        QFETCH(bool, takenMeanwhile);
        QFETCH(bool, batch);
        const QString source = m_case + "/in/picture.jpg", out = m_case + "/out";
        const QString name = out + "/picture_Reduced.jpg";
        const QByteArray picture = photo(64, 48);
        fixtures::writeFile(source, picture);
        const QuirksCleared cleared;
        quirks.noReplaceError = noReplaceError;
        quirks.linkError = linkError;
        if (takenMeanwhile)
            quirks.takenMeanwhile = name;

        if (batch) {
            QCOMPARE(runBatch({ "-o", out, source }), takenMeanwhile ? 1 : 0);
        } else {
            const QStringList shown = texts(reduceEntries({ source }, false, out));
            QCOMPARE(shown.size(), takenMeanwhile ? 2 : 1);
            QCOMPARE(shown.last(), QStringLiteral("Done."));
            if (takenMeanwhile) // the error box, naming the file
                QVERIFY2(shown.first().startsWith(
                             StartReducing::leftAsItIsMessage(FileOutcome::Kind::Changed)
                             + "\r\n\r\n" + source),
                    qPrintable(shown.first()));
        }
        QCOMPARE(outcomes::entriesOf(out), QStringList { "picture_Reduced.jpg" });
        if (takenMeanwhile)
            QCOMPARE(fixtures::readFile(name), QByteArray("someone else's"));
        else
            QVERIFY(isReductionOf(fixtures::readFile(name), picture));
    }

    // --keep-dates sets the source's times on the result before the result takes its name: a
    // link put at the name the moment after leads to a file whose times stay as they are.
    void keepDatesReachNoLinkSwappedIn_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("to a folder") << false;
        QTest::newRow("in place") << true;
    }
    void keepDatesReachNoLinkSwappedIn()
    {
        QFETCH(bool, inPlace);
        const QString source = m_case + "/in/picture.jpg", victim = m_case + "/theirs.txt";
        fixtures::writeFile(source, photo(64, 48));
        fixtures::writeFile(victim, "another file");
        const timespec past[2] = { { 1'000'000'000, 0 }, { 1'000'000'000, 0 } };
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(source).constData(), past, 0), 0);
        const struct stat before = statOf(victim);
        const QuirksCleared cleared;
        quirks.swapName = inPlace ? "picture.jpg" : "picture_Reduced.jpg";
        quirks.swapTarget = QFile::encodeName(victim);

        QCOMPARE(
            runBatch(QStringList { "--keep-dates", "--allow-larger" }
                + (inPlace ? QStringList { "--in-place" } : QStringList { "-o", m_case + "/out" })
                + QStringList { source }),
            0);
        const QString name = inPlace ? source : m_case + "/out/picture_Reduced.jpg";
        QCOMPARE(QFile::symLinkTarget(name), victim); // the swap happened
        const struct stat after = statOf(victim);
        QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        QCOMPARE(after.st_atim.tv_sec, before.st_atim.tv_sec);
        QCOMPARE(fixtures::readFile(victim), QByteArray("another file"));
        // The link is someone else's doing: it goes before the case's leftovers are looked at.
        QVERIFY(QFile::remove(name));
    }
};

QTEST_GUILESS_MAIN(TestRename)
#include "tst_rename.moc"
