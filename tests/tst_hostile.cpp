/*
 * Feeds hostile inputs to the reduction run through RunCaseTest's reduceEntries, which takes list
 * entries, an in-place flag and an output folder and returns the boxes shown. Each case writes its
 * file under m_case and records a Mark of the original. It then runs, and checkOutcome holds the
 * boxes, the result's JPEG structure and the state of the original to the expected Outcome. The
 * cases cover lying sizes under a memory bound, every content and name case, data after the first
 * picture, special files made on disk, earlier results inside a scanned folder, and names that are
 * not UTF-8. lyingSizesAllocateNothing is declared first because peak resident size only grows.
 */
#include "filelist/filelistmodel.h"
#include "filelist/folderscan.h"
#include "files/pathhelpers.h"
#include "jpeg/decode.h"
#include "platform/pathbytes.h"
#include "run/processpolicy.h"
#include "run/reductionrun.h"
#include "support/fakerunhost.h"
#include "support/fixtures.h"
#include "support/hostile.h"
#include "support/multipicture.h"
#include "support/outcomes.h"
#include "support/runcasetest.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QTest>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace jpeg;

using hostile::Outcome;
using outcomes::markOf;
// Registering the enum lets it serve as a QTest column type and pass through QFETCH.
Q_DECLARE_METATYPE(hostile::Outcome)

namespace {
// Files that are made on disk rather than written as bytes.
enum class Special {
    Fifo,
    DanglingLink,
    DeviceLink,
    PictureLink,
    SparseTail,
    ReadOnly,
    UnreadableFile,
    UnreadableFolder,
    NotUtf8Name,
};
}
Q_DECLARE_METATYPE(Special)

namespace {

// Root is tested on the effective user id, since root ignores permission bits and so changes the
// outcome of the unreadable cases.
bool isRoot()
{
    return ::geteuid() == 0;
}

// Qt decodes the bytes with auto-transform on, so an orientation tag swaps width and height as a
// viewer would show the picture.
QSize displayedSize(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read().size();
}

// On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes; the figure is a peak
// that never falls within the process.
long long peakMegabytes()
{
    struct rusage usage { };
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// One hostile file placed for a run, and what it looked like before.
struct Placed {
    QString original; // the list entry
    QByteArray source; // its content (empty for the files made on disk)
    QString outFolder;
    bool inPlace = false;
    // Taken after the file is placed and before the run, so a later comparison shows whether the
    // run touched the original.
    outcomes::Mark before;
    // The folder holding the original, used to check that an in-place run leaves nothing else
    // beside it.
    QString folder() const { return QFileInfo(original).absolutePath(); }
    QString fileName() const { return QFileInfo(original).fileName(); }
};

// The run's one error box saying that the file was left as it is, and why; then "Done.".
void checkLeftAsItIs(const QList<ShownMessage>& shown, FileOutcome::Kind kind, const QString& file)
{
    // Exactly two boxes. The first must begin with the kind's message, a blank line, the file path
    // and a line break, for example the message followed by "\r\n\r\n/tmp/c/in/picture.jpg\r\n";
    // any text after that is not checked.
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0].style, MessageStyle::Error);
    const QString start = StartReducing::leftAsItIsMessage(kind) + "\r\n\r\n" + file + "\r\n";
    QVERIFY2(shown[0].text.startsWith(start), qPrintable(shown[0].text));
    QCOMPARE(shown[1].text, QStringLiteral("Done."));
}

// The answer the run gave for one file, checked against the expected outcome.
void checkOutcome(Outcome outcome, const Placed& placed, const QList<ShownMessage>& shown)
{
    if (outcome == Outcome::Reduced) {
        QCOMPARE(texts(shown), QStringList { "Done." });
        // In place, the result is the original path itself; otherwise it is the reduced name in
        // the output folder.
        const QString result = placed.inPlace
            ? placed.original
            : placed.outFolder + '/' + outcomes::reducedName(placed.fileName());
        const QByteArray bytes = fixtures::readFile(result);
        // What followed the source's picture follows the result's.
        const qsizetype sourceEnd = fixtures::firstPictureEnd(placed.source);
        // The tail is compared only when the source has a first picture whose end can be found;
        // files made on disk carry no source bytes.
        if (sourceEnd > 0)
            QCOMPARE(bytes.mid(fixtures::firstPictureEnd(bytes)), placed.source.mid(sourceEnd));
        const hostile::JpegCheck check = hostile::checkJpeg(bytes);
        QVERIFY2(check.clean(), qPrintable(QStringLiteral("%1 warnings").arg(check.warnings)));
        const QByteArray& source = placed.source;
        // The expected width, height, component count and kept segments are derived from the
        // source bytes, not stored per case.
        const hostile::Expected expected = hostile::expectedFor(source);
        QCOMPARE(check.width, expected.width);
        QCOMPARE(check.height, expected.height);
        QCOMPARE(check.components, expected.components);
        QVERIFY(outcomes::sameSegments(check.kept, expected.kept));
        // Qt decodes only pictures of at most a million pixels. For example, 1000 by 1000 is
        // compared and 1001 by 1000 is not. The product is taken in 64 bits so large claimed sizes
        // cannot overflow.
        if (qint64(expected.width) * expected.height <= 1'000'000)
            QCOMPARE(displayedSize(bytes), displayedSize(source));
        if (placed.inPlace) {
            // A replaced original may change content and times but must keep its permission bits.
            // Its folder must hold only that file, so nothing of the write is left behind.
            QCOMPARE(markOf(placed.original).mode, placed.before.mode);
            QCOMPARE(outcomes::entriesOf(placed.folder()), QStringList { placed.fileName() });
        } else {
            // Writing to a folder leaves the whole mark of the original unchanged and puts exactly
            // one result in the output folder.
            QCOMPARE(markOf(placed.original), placed.before);
            QCOMPARE(outcomes::entriesOf(placed.outFolder),
                QStringList { outcomes::reducedName(placed.fileName()) });
        }
        return;
    }
    if (outcome == Outcome::Invalid) {
        // An invalid picture gives one box naming the list entry and then "Done.".
        QCOMPARE(texts(shown),
            (QStringList { StartReducing::invalidPictureMessage(placed.original), "Done." }));
    } else if (outcome == Outcome::NotAJpeg || outcome == Outcome::MoreThanOnePicture) {
        checkLeftAsItIs(shown,
            outcome == Outcome::NotAJpeg ? FileOutcome::Kind::NotAJpegInPlace
                                         : FileOutcome::Kind::MoreThanOnePicture,
            placed.original);
    } else {
        // Every outcome not handled above expects a save error box and then "Done.".
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0].style, MessageStyle::Error);
        QVERIFY2(shown[0].text.startsWith("Cannot save the image. GDI+ Error:"),
            qPrintable(shown[0].text));
        QCOMPARE(shown[1].text, QStringLiteral("Done."));
    }
    // For every outcome other than Reduced, the original's mark is unchanged and, when writing to
    // a folder, nothing was written there.
    QCOMPARE(markOf(placed.original), placed.before);
    if (!placed.inPlace)
        QVERIFY(outcomes::entriesOf(placed.outFolder).isEmpty());
}
}

class TestHostile : public RunCaseTest {
    Q_OBJECT

    void addRows(const QList<hostile::Case>& cases)
    {
        for (const hostile::Case& c : cases) {
            for (const bool inPlace : { false, true }) {
                QTest::addRow("%s / %s", qPrintable(c.row), inPlace ? "in place" : "to folder")
                    << c.fileName << c.bytes << (inPlace ? c.inPlace : c.toFolder) << inPlace;
            }
        }
    }

private slots:
    // First, while the process is still small: files whose headers or sizes lie cost no memory
    // in proportion to the lie. The peak resident size is the process's, so this runs before
    // the photo-sized cases.
    void lyingSizesAllocateNothing()
    {
        // Qt's bound on one image as the programs set it, well above what these files claim.
        applyProcessPolicies();
        QStringList entries;
        auto place = [&](const QString& name, const QByteArray& bytes) {
            entries << m_case + "/in/" + name;
            fixtures::writeFile(entries.last(), bytes);
        };
        // Only content cases whose row label mentions claims or scans are placed; the count check
        // below fails if the case list stops giving exactly seven.
        for (const hostile::Case& c : hostile::contentCases(false)) {
            if (c.row.contains("claim") || c.row.contains("scans"))
                place(c.row + ".jpg", c.bytes);
        }
        QCOMPARE(entries.size(), 7);
        // A valid picture followed by 2 GiB that take no disk space.
        place("sparse tail.jpg", fixtures::makeJpeg({}));
        QFile sparse(entries.last());
        // Resizing adds 2 GiB (2 << 30 bytes) without writing data, so the file's size lies about
        // its content while costing no disk space.
        QVERIFY(sparse.resize(sparse.size() + (qint64(2) << 30)));

        const long long before = peakMegabytes();
        for (const bool inPlace : { false, true }) {
            const QList<ShownMessage> shown = reduceEntries(entries, inPlace, m_case + "/out");
            QStringList expected;
            // Every entry, the sparse file included, is refused with its own invalid-picture box,
            // in list order, before "Done.".
            for (const QString& entry : std::as_const(entries))
                expected << StartReducing::invalidPictureMessage(entry);
            QCOMPARE(texts(shown), expected << "Done.");
        }
        const long long grown = peakMegabytes() - before;
        qInfo("peak resident size grew by %lld MB", grown);
        // Growth is measured across both modes at once, and a bound of 128 MB is far below the
        // sizes the files claim.
        QVERIFY2(grown < 128, qPrintable(QString::number(grown)));
        QVERIFY(outcomes::entriesOf(m_case + "/out").isEmpty());
        // The sparse file keeps its full size, showing the run left the refused original alone.
        QCOMPARE(QFileInfo(entries.last()).size(), sparse.size());
    }

    // Every hostile content and every awkward name, in both output modes.
    void everyCaseHasItsAnswer_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<bool>("inPlace");
        addRows(hostile::contentCases());
        addRows(hostile::nameCases());
    }
    void everyCaseHasItsAnswer()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        QFETCH(Outcome, outcome);
        QFETCH(bool, inPlace);
        Placed placed;
        placed.original = m_case + "/in/" + fileName;
        placed.source = bytes;
        placed.outFolder = m_case + "/out";
        placed.inPlace = inPlace;
        fixtures::writeFile(placed.original, bytes);
        // The mark is taken once the file is written and before the run, for checkOutcome to
        // compare against.
        placed.before = markOf(placed.original);
        if (outcome == Outcome::LoaderDecides) {
            // For damage whose answer depends on the decoder, the expected outcome is whatever
            // decodePicture makes of the same bytes, and the choice is logged.
            outcome = decodePicture(bytes) ? Outcome::Reduced : Outcome::Invalid;
            qInfo("the loader %s this damage", outcome == Outcome::Reduced ? "accepts" : "refuses");
        }
        checkOutcome(
            outcome, placed, reduceEntries({ placed.original }, inPlace, placed.outFolder));
    }

    // A file that holds more than its picture keeps the rest byte for byte after the result's
    // picture, with what points into it corrected; one whose pointers do not match the file is
    // left as it is, with a box. A motion photo's name, as phones give it.
    void picturesAfterThePicture_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("kept"); // false: left as it is
        QTest::addColumn<bool>("inPlace");
        using fixtures::MotionPhotoOptions;
        // Each options value differs from the default in one field. The last gives a video length
        // of a million bytes, more than the file holds, so that row expects the file left as it
        // is.
        MotionPhotoOptions elements, length, padding, pastTheEnd;
        elements.elements = true;
        length.primaryLength = true;
        padding.padding = 100;
        pastTheEnd.videoLength = 1'000'000;
        const QList<std::tuple<const char*, QByteArray, bool>> rows {
            { "motion photo", fixtures::motionPhoto(), true },
            { "motion photo, directory as elements", fixtures::motionPhoto(elements), true },
            { "motion photo giving the picture's length", fixtures::motionPhoto(length), true },
            { "motion photo, padding before the video", fixtures::motionPhoto(padding), true },
            { "multi-picture, big-endian index", fixtures::multiPictureFile(true), true },
            { "multi-picture, little-endian index", fixtures::multiPictureFile(false), true },
            { "zero padding", fixtures::makeJpeg({}) + QByteArray(512, '\0'), true },
            { "video longer than the file", fixtures::motionPhoto(pastTheEnd), false },
            { "index pointing into the first picture", fixtures::multiPictureFile(true, true),
                false },
        };
        for (const auto& [row, bytes, kept] : rows) {
            for (const bool inPlace : { false, true })
                QTest::addRow("%s / %s", row, inPlace ? "in place" : "to folder")
                    << bytes << kept << inPlace;
        }
    }
    void picturesAfterThePicture()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, kept);
        QFETCH(bool, inPlace);
        // The name follows the pattern phones give motion photos, so the run sees such a file as
        // it would from a phone.
        const QString source = m_case + "/in/PXL_20240501_101010123.MP.jpg";
        fixtures::writeFile(source, bytes);
        const outcomes::Mark before = markOf(source);
        const QList<ShownMessage> shown = reduceEntries({ source }, inPlace, m_case + "/out");
        if (!kept) {
            checkLeftAsItIs(shown, FileOutcome::Kind::MoreThanOnePicture, source);
            QCOMPARE(markOf(source), before);
            QVERIFY(outcomes::entriesOf(m_case + "/out").isEmpty());
            return;
        }
        QCOMPARE(texts(shown), QStringList { "Done." });
        const QByteArray result = fixtures::readFile(
            inPlace ? source : m_case + "/out/PXL_20240501_101010123.MP_Reduced.jpg");
        // The result's first picture must decode cleanly and be smaller than the source's.
        // Everything after it must equal, byte for byte, what followed the source's picture.
        const qsizetype end = fixtures::firstPictureEnd(result);
        QVERIFY(hostile::checkJpeg(result.left(end)).clean());
        QVERIFY(end < fixtures::firstPictureEnd(bytes));
        QCOMPARE(result.mid(end), bytes.mid(fixtures::firstPictureEnd(bytes)));
        // The video is as many bytes from the end as the XMP says.
        const qint64 offset = fixtures::microVideoOffsetOf(bytes);
        QCOMPARE(fixtures::microVideoOffsetOf(result), offset);
        // When the metadata gives a video offset, the last offset bytes of the result must begin
        // like the video the fixture built.
        if (offset > 0)
            QVERIFY(result.right(offset).startsWith(fixtures::mp4Like(offset).left(12)));
        // A stored length of the primary picture must be rewritten to the new picture's end.
        if (fixtures::primaryLengthOf(bytes) > 0)
            QCOMPARE(fixtures::primaryLengthOf(result), end);
        // A multi-picture index must still list two pictures: the first with the new picture's
        // size, the second pointing at the unchanged second picture.
        if (fixtures::pictureEntries(bytes)) {
            const auto entries = fixtures::pictureEntries(result);
            QVERIFY(entries && entries->size() == 2);
            QCOMPARE(entries->at(0).size, end);
            QCOMPARE(result.mid(entries->at(1).at, entries->at(1).size), fixtures::secondPicture());
        }
    }

    // Files that are not plain files, or that this user may not read. Root reads whatever the
    // permission bits say, so as root those files are reduced (and a replaced original keeps
    // its bits); tst_faults runs the same files as another user.
    void specialFiles_data()
    {
        QTest::addColumn<Special>("special");
        QTest::addColumn<Outcome>("toFolder");
        QTest::addColumn<Outcome>("inPlace");
        // The unreadable rows expect Reduced under root and Invalid for any other user.
        const Outcome readable = isRoot() ? Outcome::Reduced : Outcome::Invalid;
        QTest::newRow("fifo") << Special::Fifo << Outcome::Invalid << Outcome::Invalid;
        QTest::newRow("dangling link")
            << Special::DanglingLink << Outcome::Invalid << Outcome::Invalid;
        QTest::newRow("link to a device")
            << Special::DeviceLink << Outcome::Invalid << Outcome::Invalid;
        QTest::newRow("link to a picture")
            << Special::PictureLink << Outcome::Reduced << Outcome::Reduced;
        QTest::newRow("2 GiB sparse tail after a picture")
            << Special::SparseTail << Outcome::Invalid << Outcome::Invalid;
        // In place, a read-only original is replaced as asked, and stays read-only.
        QTest::newRow("read-only original")
            << Special::ReadOnly << Outcome::Reduced << Outcome::Reduced;
        QTest::newRow("unreadable file") << Special::UnreadableFile << readable << readable;
        QTest::newRow("unreadable folder") << Special::UnreadableFolder << readable << readable;
        // A name's bytes survive the list: the file is found under its own name.
        QTest::newRow("name that is not UTF-8")
            << Special::NotUtf8Name << Outcome::Reduced << Outcome::Reduced;
    }
    void specialFiles()
    {
        QFETCH(Special, special);
        QFETCH(Outcome, toFolder);
        QFETCH(Outcome, inPlace);
        // The first content case serves as the picture for every special file.
        const QByteArray picture = hostile::contentCases(false).at(0).bytes;
        for (const bool replace : { false, true }) {
            // Each mode uses its own input folder, so the folder run leaves nothing behind for the
            // in-place run. In place, the output folder gets a separate name that no check reads.
            const QString in = m_case + (replace ? "/in-place/" : "/in/");
            const QString out = m_case + "/out" + (replace ? "-unused" : "");
            QVERIFY(QDir().mkpath(in));
            QVERIFY(QDir().mkpath(out));
            Placed placed;
            placed.original = in + "picture.jpg";
            placed.outFolder = out;
            placed.inPlace = replace;
            QString lockedFolder;
            switch (special) {
            case Special::Fifo:
                QCOMPARE(::mkfifo(QFile::encodeName(placed.original).constData(), 0644), 0);
                break;
            case Special::DanglingLink:
                QVERIFY(QFile::link(in + "nowhere.jpg", placed.original));
                break;
            case Special::DeviceLink:
                QVERIFY(QFile::link("/dev/zero", placed.original));
                break;
            case Special::PictureLink:
                // The link's target lies outside the input folder, so following the link leaves
                // that folder.
                fixtures::writeFile(in + "../elsewhere/target.jpg", picture);
                QVERIFY(QFile::link(in + "../elsewhere/target.jpg", placed.original));
                placed.source = picture;
                break;
            case Special::SparseTail:
                fixtures::writeFile(placed.original, picture);
                QVERIFY(QFile::resize(placed.original, picture.size() + (qint64(2) << 30)));
                break;
            case Special::ReadOnly:
                fixtures::writeFile(placed.original, picture);
                QVERIFY(QFile::setPermissions(
                    placed.original, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
                placed.source = picture;
                break;
            case Special::UnreadableFile:
                fixtures::writeFile(placed.original, picture);
                // No permission bits at all, so only root can read the file.
                QVERIFY(QFile::setPermissions(placed.original, {}));
                placed.source = picture;
                break;
            case Special::UnreadableFolder:
                lockedFolder = in + "locked";
                placed.original = lockedFolder + "/picture.jpg";
                fixtures::writeFile(placed.original, picture);
                placed.source = picture;
                break;
            case Special::NotUtf8Name:
                placed.original = in + pathFromBytes("caf\xE9.jpg");
                fixtures::writeFile(placed.original, picture);
                placed.source = picture;
                break;
            }
            // The mark is taken before the folder is locked, because once locked, a user other
            // than root cannot look up the file in it.
            placed.before = markOf(placed.original);
            if (!lockedFolder.isEmpty())
                QVERIFY(QFile::setPermissions(lockedFolder, {}));
            const auto shown = reduceEntries({ placed.original }, replace, out);
            // Permissions are given back before any check, so checkOutcome can read the folder and
            // the temporary tree can be removed.
            if (!lockedFolder.isEmpty())
                QVERIFY(QFile::setPermissions(
                    lockedFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            checkOutcome(replace ? inPlace : toFolder, placed, shown);
            // A failure in the first mode ends the case, so the second mode does not add failures
            // that follow from the first.
            if (QTest::currentTestFailed())
                return;
            if (special == Special::PictureLink)
                QVERIFY(QFileInfo(placed.original).isSymLink()); // its target was replaced
        }
    }

    // A list that holds earlier results too (a scan not told where results go lists them) has
    // each reduced once, in list order, from what its file holds when its turn comes.
    void outputFolderInsideTheScannedFolder()
    {
        const QString scan = m_case + "/in";
        // Distinct sizes tell each result apart: 40 by 30 for a, 50 by 20 for b, and 10 by 10 for
        // the older result already in out.
        fixtures::JpegOptions a, b, older;
        a.width = 40;
        a.height = 30;
        b.width = 50;
        b.height = 20;
        older.width = older.height = 10;
        fixtures::writeFile(scan + "/a.jpg", fixtures::makeJpeg(a));
        fixtures::writeFile(scan + "/b.jpg", fixtures::makeJpeg(b));
        fixtures::writeFile(scan + "/out/a_Reduced.jpg", fixtures::makeJpeg(older));

        FileListModel list;
        FakeMessages messages;
        AddFolderFiles(scan, "*.jpg", list, messages);
        // Level by level; within a folder, in the order the file system lists it.
        QCOMPARE(list.count(), 3);
        // The two top-level files may come in either order; the older result in the subfolder
        // comes last.
        QVERIFY(list.entries().mid(0, 2).contains(scan + "/a.jpg"));
        QVERIFY(list.entries().mid(0, 2).contains(scan + "/b.jpg"));
        QCOMPARE(list.text(2), scan + "/out/a_Reduced.jpg");
        QCOMPARE(
            texts(reduceEntries(list.entries(), false, scan + "/out")), QStringList { "Done." });

        // Exactly three files: a.jpg's result replaced the older a_Reduced.jpg rather than taking
        // a new name. That replaced file was then reduced under a name with a second _Reduced.
        QCOMPARE(outcomes::entriesOf(scan + "/out"),
            (QStringList { "a_Reduced.jpg", "a_Reduced_Reduced.jpg", "b_Reduced.jpg" }));
        auto sizeOf = [&](const QString& name) {
            const hostile::JpegCheck check
                = hostile::checkJpeg(fixtures::readFile(scan + "/out/" + name));
            return check.clean() ? QSize(check.width, check.height) : QSize();
        };
        QCOMPARE(sizeOf("a_Reduced.jpg"), QSize(40, 30));
        QCOMPARE(sizeOf("b_Reduced.jpg"), QSize(50, 20));
        // By its turn, a_Reduced.jpg held a.jpg's result, not the older 10 x 10 one.
        QCOMPARE(sizeOf("a_Reduced_Reduced.jpg"), QSize(40, 30));
    }

    // A name that is not UTF-8 beside the name Qt would make of it (each such byte as U+FFFD):
    // listed by a scan or named, each file is read and written under its own name.
    void namesThatAreNotUtf8_data()
    {
        // Three names in three kinds of bad bytes, each scanned or named and each in both modes,
        // make twelve rows.
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("scanned");
        QTest::addColumn<bool>("inPlace");
        const QList<QPair<const char*, QByteArray>> names { { "latin-1", "caf\xE9.jpg" },
            { "broken utf-8", "x\xFF.jpg" }, { "cut short", "y\xE2\x82.jpg" } };
        for (const auto& [row, name] : names) {
            for (const bool scanned : { false, true }) {
                for (const bool inPlace : { false, true })
                    QTest::addRow("%s, %s, %s", row, scanned ? "scanned" : "named",
                        inPlace ? "in place" : "to folder")
                        << name << scanned << inPlace;
            }
        }
    }
    void namesThatAreNotUtf8()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, scanned);
        QFETCH(bool, inPlace);
        const QString in = m_case + "/in/";
        const QString out = m_case + "/out";
        const QString own = in + pathFromBytes(name);
        // The second file is named as Qt would display the first name. The check below requires
        // the two to differ as bytes on disk, so both files can exist side by side.
        const QString other = in + readablePath(pathFromBytes(name));
        QVERIFY(pathToBytes(other) != pathToBytes(own));
        fixtures::JpegOptions ownSize, otherSize;
        ownSize.width = 40;
        ownSize.height = 30;
        otherSize.width = 24;
        otherSize.height = 48;
        // Different sizes show which file the run actually read for each result.
        fixtures::writeFile(own, fixtures::makeJpeg(ownSize));
        fixtures::writeFile(other, fixtures::makeJpeg(otherSize));
        const QByteArray otherBefore = fixtures::readFile(other);

        QStringList entries { own };
        if (scanned) {
            FileListModel list;
            FakeMessages messages;
            AddFolderFiles(in, "*.jpg", list, messages);
            // A scan must list both files, each under its own name, not merge them into one.
            QCOMPARE(list.count(), 2);
            QVERIFY(list.entries().contains(own));
            QVERIFY(list.entries().contains(other));
            entries = list.entries();
        }
        QCOMPARE(texts(reduceEntries(entries, inPlace, out)), QStringList { "Done." });

        auto sizeOf = [](const QString& path) {
            const hostile::JpegCheck check = hostile::checkJpeg(fixtures::readFile(path));
            return check.clean() ? QSize(check.width, check.height) : QSize();
        };
        const QString ownResult
            = inPlace ? own : out + '/' + outcomes::reducedName(FileNameOf(own));
        const QString otherResult
            = inPlace ? other : out + '/' + outcomes::reducedName(FileNameOf(other));
        QCOMPARE(sizeOf(ownResult), QSize(40, 30));
        // In place, nothing is written to the output folder; otherwise there is one result per
        // entry.
        QCOMPARE(outcomes::entriesOf(out).size(), inPlace ? 0 : entries.size());
        if (scanned) {
            QCOMPARE(sizeOf(otherResult), QSize(24, 48));
        } else {
            QCOMPARE(fixtures::readFile(other), otherBefore);
            // In place, the other file's result path is that file itself, which exists, so only
            // output to a folder requires that no result was made for it.
            QVERIFY(!markOf(otherResult).exists || inPlace);
        }
    }
};

// The test runs without a GUI application object, since it shows no windows.
QTEST_GUILESS_MAIN(TestHostile)
#include "tst_hostile.moc"
