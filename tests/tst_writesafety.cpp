// What a run writes over is decided when it writes, through the destination folder's handle: a
// result replaces only the file that was read (or the output that was there when its name was
// chosen), never what a link planted at its name leads to, never a file changed meanwhile, and
// never a result the same run wrote a moment before.
#include "run/reductionrun.h"
#include "support/fakerunhost.h"
#include "support/fixtures.h"
#include "support/hostile.h"
#include "support/outcomes.h"
#include "support/runcasetest.h"

#include <QDir>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

using hostile::photo;
using outcomes::entriesOf;
using outcomes::isReductionOf;

namespace {
const QString cannotSave = QStringLiteral("Cannot save the image. GDI+ Error:7");

// An error box for one file, then "Done.".
void checkOneErrorBox(const QList<ShownMessage>& shown, const QString& start)
{
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0].style, MessageStyle::Error);
    QVERIFY2(shown[0].text.startsWith(start), qPrintable(shown[0].text));
    QCOMPARE(shown[1].text, QStringLiteral("Done."));
}

// The entry itself, its links not followed.
struct stat entryOf(const QString& path)
{
    struct stat info { };
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info;
}

// Replaces the link at path by one to target, in one step.
bool repoint(const QString& path, const QString& target)
{
    return QFile::link(target, path + ".new")
        && ::rename(
               QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData())
        == 0;
}

QSize sizeOf(const QString& path)
{
    const hostile::JpegCheck check = hostile::checkJpeg(fixtures::readFile(path));
    return check.clean() ? QSize(check.width, check.height) : QSize();
}
}

class TestWriteSafety : public RunCaseTest {
    Q_OBJECT

private slots:
    // Another user of a shared output folder plants something at a result's name. The name is
    // an entry of the folder: what is not a regular file there is neither followed nor
    // replaced, and the file gets the error box.
    void plantedEntryAtTheOutputName_data()
    {
        QTest::addColumn<QString>("planted");
        for (const char* planted : { "link to a file", "link to a missing file", "folder", "fifo" })
            QTest::newRow(planted) << QString(planted);
    }
    void plantedEntryAtTheOutputName()
    {
        QFETCH(QString, planted);
        const QString source = m_case + "/in/picture.jpg", out = m_case + "/out";
        const QString name = out + "/picture_Reduced.jpg", victim = m_case + "/victim/file.txt";
        fixtures::writeFile(source, photo(64, 48));
        QVERIFY(QDir().mkpath(m_case + "/victim"));
        if (planted == "link to a file") {
            fixtures::writeFile(victim, "another user's text");
            QVERIFY(QFile::link(victim, name));
        } else if (planted == "link to a missing file") {
            QVERIFY(QFile::link(victim, name));
        } else if (planted == "folder") {
            QVERIFY(QDir().mkpath(name));
        } else {
            QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0644), 0);
        }
        const struct stat before = entryOf(name);

        checkOneErrorBox(reduceEntries({ source }, false, out), cannotSave);
        const struct stat after = entryOf(name);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(entriesOf(out), QStringList { "picture_Reduced.jpg" });
        if (planted.startsWith("link"))
            QCOMPARE(QFile::symLinkTarget(name), victim);
        if (planted == "link to a file")
            QCOMPARE(fixtures::readFile(victim), QByteArray("another user's text"));
        QCOMPARE(entriesOf(m_case + "/victim"),
            planted == "link to a file" ? QStringList { "file.txt" } : QStringList());
    }

    // In place, a listed link is re-pointed after its picture was read (the run reads ahead)
    // and before its result is written: the name no longer leads to the file read, so nothing
    // is written, neither to the file it leads to now nor to the one it led to. A link that is
    // left alone has its target replaced (tst_hostile's "link to a picture").
    void linkRePointedBeforeItsWrite()
    {
        const QString in = m_case + "/in/";
        const QByteArray big = hostile::photoSized(3000, 2000), small = photo(64, 48);
        const QByteArray theirs = photo(80, 60, true);
        fixtures::writeFile(in + "big.jpg", big);
        fixtures::writeFile(in + "small.jpg", small);
        fixtures::writeFile(m_case + "/theirs/picture.jpg", theirs);
        fixtures::writeFile(m_case + "/root's/notes.txt", "root's own text");
        QVERIFY(QFile::link(m_case + "/theirs/picture.jpg", in + "link.jpg"));

        bool repointed = false;
        const auto shown = reduceEntries({ in + "big.jpg", in + "small.jpg", in + "link.jpg" },
            true, QString(), [&](const QString& text) {
                // The link's picture was read while big.jpg was reduced.
                if (!repointed && text.startsWith("Processing: small.jpg"))
                    repointed = repoint(in + "link.jpg", m_case + "/root's/notes.txt");
            });
        QVERIFY(repointed);
        checkOneErrorBox(shown,
            StartReducing::leftAsItIsMessage(FileOutcome::Kind::Changed) + "\r\n\r\n" + in
                + "link.jpg");
        QCOMPARE(fixtures::readFile(m_case + "/root's/notes.txt"), QByteArray("root's own text"));
        QCOMPARE(fixtures::readFile(m_case + "/theirs/picture.jpg"), theirs);
        QCOMPARE(QFile::symLinkTarget(in + "link.jpg"), m_case + "/root's/notes.txt");
        QVERIFY(isReductionOf(fixtures::readFile(in + "big.jpg"), big));
        QVERIFY(isReductionOf(fixtures::readFile(in + "small.jpg"), small));
    }

    // A file is changed after the run has read it: an original edited or replaced, an earlier
    // result edited, or a result name taken by someone else while the picture was reduced. The
    // change is kept, and the file gets the error box.
    void changedBeforeItsWrite_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("whileReduced"); // else after its read-ahead, before its turn
        QTest::newRow("original replaced by a new file, before its turn")
            << true << "replace" << false;
        QTest::newRow("original rewritten, before its turn") << true << "rewrite" << false;
        QTest::newRow("original rewritten, while reduced") << true << "rewrite" << true;
        QTest::newRow("earlier result rewritten, while reduced") << false << "rewrite" << true;
        QTest::newRow("result name taken, while reduced") << false << "create" << true;
        // Only the change time tells these from the file that was read (or chosen).
        QTest::newRow("original edited at the same size, its time set back, before its turn")
            << true << "same size" << false;
        QTest::newRow("earlier result edited at the same size, its time set back, while reduced")
            << false << "same size" << true;
    }
    void changedBeforeItsWrite()
    {
        QFETCH(bool, inPlace);
        QFETCH(QString, change);
        QFETCH(bool, whileReduced);
        const QString in = m_case + "/in/", out = m_case + "/out";
        const QByteArray big = hostile::photoSized(3000, 2000), small = photo(64, 48);
        const QStringList names { "big.jpg", "small 1.jpg", "small 2.jpg" };
        for (const QString& name : names)
            fixtures::writeFile(in + name, name == "big.jpg" ? big : small);
        const QString changed = whileReduced ? names[0] : names[2];
        const QString target = inPlace ? in + changed : out + '/' + outcomes::reducedName(changed);
        if (!inPlace && change != "create")
            fixtures::writeFile(target, "an earlier result");
        QByteArray edit = photo(32, 24);
        if (change == "same size") {
            edit = fixtures::readFile(target);
            edit[edit.size() / 2] = char(edit[edit.size() / 2] ^ 0x55);
        }
        auto makeChange = [&] {
            if (change == "same size") {
                const struct stat before = entryOf(target);
                fixtures::writeFile(target, edit);
                const timespec times[2] = { before.st_atim, before.st_mtim };
                ::utimensat(AT_FDCWD, QFile::encodeName(target).constData(), times, 0);
            } else if (change == "replace") {
                fixtures::writeFile(target + ".new", edit);
                ::rename(QFile::encodeName(target + ".new").constData(),
                    QFile::encodeName(target).constData());
            } else {
                fixtures::writeFile(target, edit); // the same file, new content
            }
        };

        bool started = false;
        std::thread changer;
        QStringList entries;
        for (const QString& name : names)
            entries << in + name;
        const auto shown = reduceEntries(entries, inPlace, out, [&](const QString& text) {
            // While big.jpg is reduced (which takes far longer than the pause), or as small 1.jpg
            // begins, when small 2.jpg has been read long since.
            if (started)
                return;
            if (whileReduced && text.startsWith("Processing: big.jpg")) {
                started = true;
                changer = std::thread([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    makeChange();
                });
            } else if (!whileReduced && text.startsWith("Processing: small 1.jpg")) {
                started = true;
                makeChange();
            }
        });
        if (changer.joinable())
            changer.join();
        QVERIFY(started);
        checkOneErrorBox(shown, StartReducing::leftAsItIsMessage(FileOutcome::Kind::Changed));
        QCOMPARE(fixtures::readFile(target), edit);
        for (const QString& name : names) {
            if (name == changed)
                continue;
            const QString result = inPlace ? in + name : out + '/' + outcomes::reducedName(name);
            QVERIFY2(isReductionOf(fixtures::readFile(result), name == "big.jpg" ? big : small),
                qPrintable(name));
        }
    }

    // A result is never more readable than its source: a new one gets the source's permission
    // bits (and its owner's write bit, so a later run may replace it) masked by the umask, an
    // earlier one keeps only those of its own that the source has too.
    void resultIsNeverMoreReadableThanItsSource_data()
    {
        QTest::addColumn<unsigned>("source");
        QTest::addColumn<unsigned>("umask");
        QTest::addColumn<unsigned>("earlier"); // an earlier result's mode; 0: none
        QTest::addColumn<unsigned>("result");
        QTest::newRow("private") << 0600u << 022u << 0u << 0600u;
        QTest::newRow("private, over an earlier result") << 0600u << 022u << 0644u << 0600u;
        QTest::newRow("the group's") << 0640u << 022u << 0u << 0640u;
        QTest::newRow("everyone's, umask 077") << 0644u << 077u << 0u << 0600u;
        QTest::newRow("read-only") << 0444u << 022u << 0u << 0644u;
        QTest::newRow("executable") << 0755u << 022u << 0u << 0644u;
    }
    void resultIsNeverMoreReadableThanItsSource()
    {
        QFETCH(unsigned, source);
        QFETCH(unsigned, umask);
        QFETCH(unsigned, earlier);
        QFETCH(unsigned, result);
        const QString picture = m_case + "/in/picture.jpg", out = m_case + "/out";
        const QString name = out + "/picture_Reduced.jpg";
        fixtures::writeFile(picture, photo(64, 48));
        QCOMPARE(::chmod(QFile::encodeName(picture).constData(), source), 0);
        QVERIFY(QDir().mkpath(out));
        if (earlier != 0) {
            fixtures::writeFile(name, "an earlier result");
            QCOMPARE(::chmod(QFile::encodeName(name).constData(), earlier), 0);
        }
        const mode_t before = ::umask(umask);
        const QStringList shown = texts(reduceEntries({ picture }, false, out));
        ::umask(before);
        QCOMPARE(shown, QStringList { "Done." });
        QCOMPARE(entryOf(name).st_mode & 07777, result);
        QVERIFY(isReductionOf(fixtures::readFile(name), fixtures::readFile(picture)));
    }

    // Pictures of one run with the same result name (camera folders, a.jpg beside a.jpeg): a
    // result this run wrote is never replaced by a later entry made from another file, which gets
    // the next free number; the same file listed twice replaces its own result; a result left by
    // an earlier run is replaced, numbered or not.
    void sameResultNameTwiceInOneRun()
    {
        const QString in = m_case + "/in/", out = m_case + "/out/";
        const QList<std::pair<QString, QSize>> sources { { "100CAMERA/IMG_0001.jpg", { 40, 30 } },
            { "101CAMERA/IMG_0001.jpg", { 41, 30 } }, { "a.jpg", { 42, 30 } },
            { "a.jpeg", { 43, 30 } }, { "102CAMERA/IMG_0001.jpg", { 44, 30 } } };
        QStringList entries;
        for (const auto& [name, size] : sources) {
            fixtures::writeFile(in + name, photo(size.width(), size.height()));
            entries << in + name;
        }
        entries << in + "a.jpg"; // listed twice, as by two folder scans
        // Left by an earlier run.
        fixtures::writeFile(out + "a_Reduced.jpg", photo(8, 8));
        fixtures::writeFile(out + "IMG_0001_Reduced (2).jpg", photo(8, 8));

        QCOMPARE(texts(reduceEntries(entries, false, out)), QStringList { "Done." });
        QCOMPARE(entriesOf(out),
            (QStringList { "IMG_0001_Reduced (2).jpg", "IMG_0001_Reduced (3).jpg",
                "IMG_0001_Reduced.jpg", "a_Reduced (2).jpg", "a_Reduced.jpg" }));
        QCOMPARE(sizeOf(out + "IMG_0001_Reduced.jpg"), QSize(40, 30));
        QCOMPARE(sizeOf(out + "IMG_0001_Reduced (2).jpg"), QSize(41, 30));
        QCOMPARE(sizeOf(out + "IMG_0001_Reduced (3).jpg"), QSize(44, 30));
        QCOMPARE(sizeOf(out + "a_Reduced.jpg"), QSize(42, 30));
        QCOMPARE(sizeOf(out + "a_Reduced (2).jpg"), QSize(43, 30));

        // A second run replaces the first one's results under the same names.
        QCOMPARE(texts(reduceEntries(entries.mid(0, 2), false, out)), QStringList { "Done." });
        QCOMPARE(entriesOf(out).size(), 5);
        QCOMPARE(sizeOf(out + "IMG_0001_Reduced.jpg"), QSize(40, 30));
        QCOMPARE(sizeOf(out + "IMG_0001_Reduced (2).jpg"), QSize(41, 30));
    }
};

QTEST_GUILESS_MAIN(TestWriteSafety)
#include "tst_writesafety.moc"
