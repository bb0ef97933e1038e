/*
 * Drives the main window, Form1, against a FakePlatform that records message boxes, settings
 * values and writes, dialog answers, random draws and opened URLs. Each test builds a fresh window
 * over a temporary program folder and calls Form_Load before touching any control. It then works
 * the controls and reads back both the widgets and what the fake recorded. The tests cover
 * load-time defaults, restored and malformed stored values, clamping of the stored size, retried
 * settings writes and the chance-based home page. They also cover pointer modes, the list's tool
 * tip, folder scans and a real reduction whose quantisation tables are compared with a child run
 * of the program.
 */
#include "app/form1.h"
#include "app/textprogressbar.h"
#include "filelist/filelistmodel.h"
#include "filelist/filelistview.h"
#include "samples/helpmessage.h"
#include "support/childrun.h"
#include "support/fakeplatform.h"
#include "support/fixtures.h"
#include "support/hostile.h"

#include <QAccessible>
#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <unistd.h>

namespace {
// The quantisation tables of a JPEG, as its DQT segments before the first scan hold them.
QByteArray quantisationOf(const QByteArray& jpeg)
{
    // Walks the marker segments from offset 2, just past the start-of-image marker, and appends
    // the payload of every define-quantisation-table segment until the start-of-scan marker. The
    // result is empty when there is no such segment or the bytes do not start like a JPEG, which
    // is why the caller checks the expected tables are non-empty.
    QByteArray tables;
    // The walk stops when fewer than four bytes remain or the next position does not begin with
    // 0xFF, so a broken segment chain ends the scan instead of reading past the array.
    for (qsizetype at = 2; at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF;) {
        const uchar marker = uchar(jpeg[at + 1]);
        if (marker == 0xDA)
            break;
        // The two length bytes are big-endian and count themselves but not the marker. For
        // example, a table segment at offset 2 with length 67 contributes 65 payload bytes
        // starting at offset 6, and the next marker is read at offset 71.
        const int length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
        if (marker == 0xDB)
            tables += jpeg.mid(at + 4, length - 2);
        at += 2 + length;
    }
    return tables;
}

// What a second copy of the program makes of source at a quality, into folder.
QByteArray reductionAt(const QString& source, int quality, const QString& folder)
{
    // Everything the child run needs, the list file and the output, lives in the given folder, so
    // two calls with different folders never see each other's results.
    QDir().mkpath(folder);
    childrun::writeList(folder + "/list", { source });
    // The child must show exactly one box reading "Done."; any other answer yields an empty array,
    // and its quantisation tables are then empty too.
    const QStringList shown = childrun::run(
        { "run", "--folder", folder, "--quality", QString::number(quality), folder + "/list" },
        folder);
    if (shown != QStringList { "Done." })
        return {};
    // The result is named from the source's complete base name, so a source called "100%.jpg" is
    // read back as "100%_Reduced.jpg" in the folder.
    return fixtures::readFile(folder + '/' + QFileInfo(source).completeBaseName() + "_Reduced.jpg");
}
}

// Each private slot is one Qt Test case; a slot ending in _data supplies the rows that the slot of
// the same name reads with QFETCH, once per row.
class TestForm1 : public QObject {
    Q_OBJECT

    // A program folder with the files the window looks for beside the program.
    static void layProgramFolder(const QString& folder, bool withResources)
    {
        // Both sample files are written whichever way the folder is laid out; only the cursor file
        // and the style sheet depend on withResources.
        QDir().mkpath(folder + "/Samples");
        fixtures::writeFile(folder + "/Samples/a.jpg", "a");
        fixtures::writeFile(folder + "/Samples/b.jpg", "b");
        if (withResources) {
            const QString resources = fixtures::sourceDir() + "/resources";
            // The hand cursor file is copied from the source tree, so firstStartUsesDefaults can
            // expect hasHandCursor, and missingCursorAndSkinOnlyChangeTheLook can leave it out.
            QVERIFY(QFile::copy(resources + "/HAND-M.CUR", folder + "/HAND-M.CUR"));
            QDir().mkpath(folder + "/x");
            // The style rule selects the window by its object name, so a loaded sheet shows up as
            // a non-empty styleSheet on the form.
            fixtures::writeFile(folder + "/x/o.cjs", "QWidget#Form1 { background: #123456; }");
        }
    }

private slots:
    // With empty settings, the window shows the default quality, picks Option1, starts at 536 by
    // 543 and records each choice it shows, but not the window size.
    void firstStartUsesDefaults()
    {
        QTemporaryDir dir;
        layProgramFolder(dir.path(), true);
        FakePlatform fake;
        Form1 form(fake.platform, dir.path());
        form.Form_Load();

        // value(0) gives an empty message when nothing was shown, so the failure text names the
        // first box only when there is one.
        QVERIFY2(fake.messages.shown.isEmpty(), qPrintable(fake.messages.shown.value(0).text));
        QCOMPARE(form.windowTitle(), QStringLiteral("Velmora"));
        QCOMPARE(form.applicationTitle(), QStringLiteral("Velmora"));
        QCOMPARE(form.Slider1->value(), 75);
        QCOMPARE(form.Frame1->title(), QStringLiteral("Set JPG Quality To 75%"));
        QVERIFY(form.Option1->isChecked());
        QVERIFY(!form.Option2->isChecked());
        QVERIFY(form.Text1->text().endsWith(QDir::separator()));
        QCOMPARE(form.size(), QSize(536, 543));
        QCOMPARE(form.fileList().count(), 0);
        QCOMPARE(form.fileList().headerData(0, Qt::Horizontal).toString(),
            QStringLiteral("JPG or JPEG Files - Drag and drop here"));
        QVERIFY(form.hasHandCursor());
        QVERIFY(!form.styleSheet().isEmpty());

        const auto& stored = fake.settings.values;
        // Load writes every control's value back, plus Snapshot, even on a first start; the window
        // size keys are written only on other paths, so their absence here is checked too.
        for (const char* key : { "Slider1", "Text1", "Option1", "Option2", "Snapshot" })
            QVERIFY2(stored.contains(key), key);
        QVERIFY(!stored.contains("Form1Width"));
        QVERIFY(!stored.contains("Form1Height"));
        QCOMPARE(stored.value("Slider1"), QStringLiteral("75"));
        // Booleans are stored as the strings "True" and "False", not as numbers.
        QCOMPARE(stored.value("Option1"), QStringLiteral("True"));
        QCOMPARE(stored.value("Option2"), QStringLiteral("False"));
        QCOMPARE(stored.value("Text1"), form.Text1->text());
    }

    // Without the cursor file and the skin, load still shows no box; the Custom pointer falls back
    // to the plain arrow shape.
    void missingCursorAndSkinOnlyChangeTheLook()
    {
        QTemporaryDir dir;
        layProgramFolder(dir.path(), false);
        FakePlatform fake;
        Form1 form(fake.platform, dir.path());
        form.Form_Load();
        QVERIFY(fake.messages.shown.isEmpty());
        QVERIFY(!form.hasHandCursor());
        QVERIFY(form.styleSheet().isEmpty());
        form.setPointerMode(Form1::Custom);
        QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);
    }

    void restoresStoredValues()
    {
        QTemporaryDir dir;
        layProgramFolder(dir.path(), false);
        FakePlatform fake;
        // Option1 is stored as "0" to show that a non-"True" form is read as false and written
        // back normalised.
        fake.settings.values = { { "Slider1", "40" }, { "Option1", "0" }, { "Option2", "True" },
            { "Text1", "/srv/out/" }, { "Snapshot", "x" } };
        Form1 form(fake.platform, dir.path());
        form.Form_Load();
        QVERIFY(fake.messages.shown.isEmpty());
        QCOMPARE(form.Slider1->value(), 40);
        QCOMPARE(form.Frame1->title(), QStringLiteral("Set JPG Quality To 40%"));
        QVERIFY(!form.Option1->isChecked());
        QVERIFY(form.Option2->isChecked());
        QCOMPARE(form.Text1->text(), QStringLiteral("/srv/out/"));
        QCOMPARE(fake.settings.values.value("Snapshot"), QStringLiteral("x")); // not recorded again
        QCOMPARE(fake.settings.values.value("Option1"), QStringLiteral("False"));
    }

    // Both stored options are false; nothing forces one of the radio buttons on, so neither is
    // checked after load.
    void bothOptionsFalseLeavesNeitherSelected()
    {
        QTemporaryDir dir;
        FakePlatform fake;
        fake.settings.values = { { "Option1", "False" }, { "Option2", "False" } };
        Form1 form(fake.platform, dir.path());
        form.Form_Load();
        QVERIFY(!form.Option1->isChecked());
        QVERIFY(!form.Option2->isChecked());
    }

    // A bad stored value shows one box naming the load sequence and its line; every later step
    // still runs.
    void badStoredSliderShowsTheBoxAndGoesOn()
    {
        QTemporaryDir dir;
        FakePlatform fake;
        fake.settings.values
            = { { "Slider1", "abc" }, { "Option1", "False" }, { "Option2", "True" } };
        Form1 form(fake.platform, dir.path());
        form.Form_Load();
        // The stored text "abc" cannot become a slider value, which raises the single error box.
        QCOMPARE(fake.messages.shown.size(), 1);
        QCOMPARE(fake.messages.shown[0].text,
            QStringLiteral("Type mismatch\r\nin Calderwin2021/08/31.Form1.Form_Load at line 118\r\r"
                           "Please email screenshot of this message to support@example.com"));
        QCOMPARE(fake.messages.shown[0].style, MessageStyle::Error);
        // The slider keeps its default of 75 because the bad value was never applied.
        QCOMPARE(form.Slider1->value(), 75);
        QVERIFY(form.Option2->isChecked()); // steps after the failure ran
        QCOMPARE(form.fileList().headerData(0, Qt::Horizontal).toString(),
            QStringLiteral("JPG or JPEG Files - Drag and drop here"));
    }

    // A stored size the screen cannot show is brought within it: the window always appears,
    // whole, on the screen. Sizes the screen can show are taken as stored.
    void storedSizeIsClampedToTheScreen_data()
    {
        // The rows imply 15 stored units per pixel: 6000 by 4500 shows as 400 by 300 and 7500 as
        // 500, while 6007.4 and 4492.6 round to 400 and 300. Zero and negative sizes become 100,
        // and values past the screen fill the available width or height.
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::addColumn<int>("shownWidth"); // -1: the screen's available width or height
        QTest::addColumn<int>("shownHeight");
        QTest::newRow("negative") << "-100000"
                                  << "-100000" << 100 << 100;
        QTest::newRow("zero") << "0"
                              << "0" << 100 << 100;
        QTest::newRow("largest int") << "2147483647"
                                     << "2147483647" << -1 << -1;
        QTest::newRow("largest single") << "3.4e38"
                                        << "-3.4e38" << -1 << 100;
        QTest::newRow("wider than the screen") << "1000000"
                                               << "7500" << -1 << 500;
        QTest::newRow("as stored") << "6000"
                                   << "4500" << 400 << 300;
        QTest::newRow("a fraction of a pixel") << "6007.4"
                                               << "4492.6" << 400 << 300;
    }
    void storedSizeIsClampedToTheScreen()
    {
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(int, shownWidth);
        QFETCH(int, shownHeight);
        QTemporaryDir dir;
        FakePlatform fake;
        fake.settings.values = { { "Form1Width", width }, { "Form1Height", height } };
        Form1 form(fake.platform, dir.path());
        form.Form_Load();
        QVERIFY2(fake.messages.shown.isEmpty(), qPrintable(fake.messages.shown.value(0).text));
        // availableGeometry leaves out the space the desktop reserves, so the containment check
        // below means the whole window is usable, not merely on the screen.
        const QRect room = form.screen()->availableGeometry();
        QCOMPARE(form.width(), shownWidth < 0 ? room.width() : shownWidth);
        QCOMPARE(form.height(), shownHeight < 0 ? room.height() : shownHeight);
        QVERIFY(room.contains(form.geometry()));
    }

    // A failing sample recording is tried a second time, with a second box.
    void failedRecordingIsRetriedOnce()
    {
        QTemporaryDir dir;
        FakePlatform fake;
        // With failWrites set, every settings write fails, so each step of load that records a
        // value takes the failure path.
        fake.settings.failWrites = true;
        Form1 form(fake.platform, dir.path());
        form.Form_Load();
        QStringList lines;
        for (const ShownMessage& m : fake.messages.shown)
            lines << m.text.section("at line ", 1).section('\r', 0, 0);
        QCOMPARE(lines, (QStringList { "114", "116" }));

        // A store that cannot be written never ends the program: the choices still apply.
        QTest::keyClicks(form.Text1, "/x");
        form.Slider1->setValue(30);
        form.Option2->click();
        QVERIFY(form.Text1->text().endsWith("/x"));
        QCOMPARE(form.Frame1->title(), QStringLiteral("Set JPG Quality To 30%"));
        QVERIFY(form.Option2->isChecked());
        // Still two boxes: the writes triggered by the edits above fail without showing anything
        // further.
        QCOMPARE(fake.messages.shown.size(), 2);
    }

    void homePageOpensOnlyOnSeven_data()
    {
        // Each row is named for the number its draw becomes, and the values fit int(draw * 100) +
        // 1. So 0.065 gives 7, 0.059 gives 6, and 0.07 already gives 8, which pins both edges of
        // the only value that opens the page.
        QTest::addColumn<double>("draw");
        QTest::addColumn<bool>("opened");
        QTest::newRow("7") << 0.065 << true;
        QTest::newRow("6") << 0.059 << false;
        QTest::newRow("8") << 0.07 << false;
        QTest::newRow("1") << 0.0 << false;
    }
    void homePageOpensOnlyOnSeven()
    {
        QFETCH(double, draw);
        QFETCH(bool, opened);
        QTemporaryDir dir;
        FakePlatform fake;
        fake.chance.next = draw;
        Form1 form(fake.platform, dir.path());
        form.Form_Load();
        // A page opened by the window reaches the fake desktop as one recorded URL.
        QCOMPARE(fake.desktop.urls.size(), opened ? 1 : 0);
    }

    // The hourglass is never replaced by the hand or the arrow.
    void pointerConventions()
    {
        QTemporaryDir dir;
        layProgramFolder(dir.path(), true);
        FakePlatform fake;
        Form1 form(fake.platform, dir.path());
        form.Form_Load();
        // The move is sent straight to the widget at local point (2, 2), so the test needs no real
        // pointer and no exposed window.
        auto moveOver = [](QWidget* widget) {
            QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)),
                Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(widget, &move);
        };
        moveOver(form.PushButton3);
        // Over the run button the pointer becomes Custom, the hand; over the window's own
        // background it returns to Arrow.
        QCOMPARE(form.pointerMode(), int(Form1::Custom));
        moveOver(&form);
        QCOMPARE(form.pointerMode(), int(Form1::Arrow));
        // Once the hourglass is set, moving over a button or a frame must leave both the mode and
        // the visible wait shape unchanged.
        form.setPointerMode(Form1::Hourglass);
        moveOver(form.PushButton5);
        QCOMPARE(form.pointerMode(), int(Form1::Hourglass));
        moveOver(form.Frame3);
        QCOMPARE(form.pointerMode(), int(Form1::Hourglass));
        QCOMPARE(form.cursor().shape(), Qt::WaitCursor);
    }

    // The list's own tool tip, the only hint that a double-click removes an entry, shows
    // wherever the pointer is over the list, entries included.
    void listToolTipOverEntriesAndSpace_data()
    {
        QTest::addColumn<bool>("overEntry");
        QTest::newRow("over an entry") << true;
        QTest::newRow("below the entries") << false;
    }
    void listToolTipOverEntriesAndSpace()
    {
        QFETCH(bool, overEntry);
        QTemporaryDir dir;
        FakePlatform fake;
        Form1 form(fake.platform, dir.path());
        form.Form_Load();
        // The entry is appended to the model directly, skipping the add-files dialog, so the view
        // has exactly one row.
        form.fileList().append(QStringLiteral("/home/anna/Pictures/beach.jpg"));
        form.show();
        // The view must be exposed for visualRect and indexAt to report real geometry.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QString hint = form.ListView1->toolTip();
        QVERIFY(hint.startsWith("Drag and drop files here. Double-click item to remove it."));

        QWidget* viewport = form.ListView1->viewport();
        const QRect entry = form.ListView1->visualRect(form.fileList().index(0));
        // The empty-space point lies 20 pixels below the only entry, which is below every row the
        // list has.
        const QPoint at
            = overEntry ? entry.center() : QPoint(entry.center().x(), entry.bottom() + 20);
        // This guards the choice of point: without it, a row at the wrong place could let the
        // empty-space case test an entry instead.
        QVERIFY(overEntry == form.ListView1->indexAt(at).isValid());
        // The help event goes to the viewport, where the view receives pointer events, with the
        // matching global position.
        QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &help);
        QCOMPARE(QToolTip::text(), hint);
        // Hiding the tip keeps it from lingering into the next row or test.
        QToolTip::hideText();
    }

    // Closing the window in the middle of a scan ends the program at once, whether the scan
    // came from the folder button, which shows the hourglass, or from a drop, which does not.
    void closingDuringAScanEndsAtOnce_data()
    {
        QTest::addColumn<bool>("dropped");
        QTest::newRow("folder button") << false;
        QTest::newRow("drop") << true;
    }
    void closingDuringAScanEndsAtOnce()
    {
        QFETCH(bool, dropped);
        QTemporaryDir dir;
        const QString tree = dir.path() + "/Pictures";
        // Files at three depths make the scan walk several folders, each a chance for queued
        // events to run.
        for (const char* name : { "/a.jpg", "/2023/b.jpg", "/2023/June/c.jpg" })
            fixtures::writeFile(tree + name, "x");
        FakePlatform fake;
        Form1 form(fake.platform, dir.path());
        form.Form_Load();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(!form.isWorking());

        // The close arrives with the first events the scan lets through.
        bool closed = false, atOnce = false;
        // The handler notes whether the window still reported work when it unloaded; that is what
        // shows the close came during the scan and not after it.
        connect(&form, &Form1::unloaded, this, [&] {
            closed = true;
            atOnce = form.isWorking();
        });
        // A zero-delay single shot is queued now and runs the first time the scan lets events
        // through.
        QTimer::singleShot(0, &form, [&] { form.close(); });
        if (dropped) {
            form.ListView1_OLEDragDrop({ tree });
        } else {
            // The folder button asks first for an extension and then for a folder; both answers
            // are queued before the click.
            fake.input.answers << "jpg";
            fake.folders.answers << tree;
            form.PushButton4_Click();
        }
        QVERIFY(closed);
        QVERIFY(atOnce);
        QCOMPARE(form.fileList().count(), 3); // here nothing ends the process: the scan went on
        // Once the scan returns, the window no longer reports work.
        QVERIFY(!form.isWorking());
    }

    // The window's scans, from the folder button and from a drop, leave out the folder the
    // results go to (whatever path leads there) and the earlier results beside the sources when
    // that folder is the scanned one; results that replace their originals change nothing.
    void scansLeaveOutTheResults_data()
    {
        // A results folder under Pictures, reached directly or through the link, drops what lies
        // inside it. With the results folder set to Pictures, a_Reduced.jpg is dropped as a result
        // beside its source, while Smaller/b_Reduced.jpg stays. In place, all three files are
        // listed.
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<QString>("results"); // below the temporary folder; empty: in place
        QTest::addColumn<QStringList>("expected"); // below Pictures/
        const QStringList all { "a.jpg", "a_Reduced.jpg", "Smaller/b_Reduced.jpg" };
        for (const bool dropped : { false, true }) {
            const char* how = dropped ? "drop" : "folder button";
            QTest::addRow("%s, a subfolder", how)
                << dropped << "Pictures/Smaller/" << QStringList { "a.jpg", "a_Reduced.jpg" };
            QTest::addRow("%s, a subfolder through a link", how)
                << dropped << "to-smaller" << QStringList { "a.jpg", "a_Reduced.jpg" };
            QTest::addRow("%s, the scanned folder", how)
                << dropped << "Pictures" << QStringList { "a.jpg", "Smaller/b_Reduced.jpg" };
            QTest::addRow("%s, in place", how) << dropped << QString() << all;
        }
    }
    void scansLeaveOutTheResults()
    {
        QFETCH(bool, dropped);
        QFETCH(QString, results);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        const QString tree = dir.path() + "/Pictures";
        for (const char* name : { "/a.jpg", "/a_Reduced.jpg", "/Smaller/b_Reduced.jpg" })
            fixtures::writeFile(tree + name, "x");
        // The link gives a second path to Smaller, so the row using it checks that the window
        // compares real folders, not path text.
        QVERIFY(QFile::link(tree + "/Smaller", dir.path() + "/to-smaller"));
        FakePlatform fake;
        Form1 form(fake.platform, dir.path());
        form.Form_Load();
        form.Text1->setText(dir.path() + "/" + results);
        (results.isEmpty() ? form.Option2 : form.Option1)->setChecked(true);
        if (dropped) {
            form.ListView1_OLEDragDrop({ tree });
        } else {
            fake.input.answers << "jpg";
            fake.folders.answers << tree;
            form.PushButton4_Click();
        }
        QStringList listed;
        for (const QString& entry : form.fileList().entries())
            listed << entry.mid(tree.size() + 1);
        // Both sides are sorted because the scan lists a folder in the order the file system
        // gives.
        listed.sort();
        expected.sort();
        QCOMPARE(listed, expected);
        QVERIFY(fake.messages.shown.isEmpty());
    }

    // Links another user made to what is not theirs are left out of a scan, and one box after
    // it names them.
    void scanNamesTheLinksNotFollowed_data()
    {
        QTest::addColumn<bool>("dropped");
        QTest::newRow("folder button") << false;
        QTest::newRow("drop") << true;
    }
    void scanNamesTheLinksNotFollowed()
    {
        QFETCH(bool, dropped);
        // Only root can give a link an owner other than itself, so the case is skipped for other
        // users.
        if (::geteuid() != 0)
            QSKIP("links of other users can be made only as root");
        QTemporaryDir dir;
        const QString shared = dir.path() + "/shared";
        fixtures::writeFile(shared + "/own.jpg", "x");
        fixtures::writeFile(dir.path() + "/private/album/a.jpg", "x");
        QStringList planted;
        // Twelve file links and then one folder link make 13 planted links, each pointing into the
        // private tree. Each is handed by lchown to an owner other than the one running the test.
        for (int i = 0; i < 12; ++i) {
            // Each name is numbered with two zero-padded digits, so each planted path is distinct.
            planted << shared + QStringLiteral("/link%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
            QVERIFY(QFile::link(dir.path() + "/private/album/a.jpg", planted.last()));
            QCOMPARE(::lchown(QFile::encodeName(planted.last()).constData(), 65534, 65534), 0);
        }
        planted << shared + "/album";
        QVERIFY(QFile::link(dir.path() + "/private/album", planted.last()));
        QCOMPARE(::lchown(QFile::encodeName(planted.last()).constData(), 65534, 65534), 0);
        FakePlatform fake;
        Form1 form(fake.platform, dir.path());
        form.Form_Load();
        if (dropped) {
            form.ListView1_OLEDragDrop({ shared });
        } else {
            fake.input.answers << "jpg";
            fake.folders.answers << shared;
            form.PushButton4_Click();
        }
        // Only the real file is listed: no file link is followed, and neither is the album folder
        // link, so the a.jpg behind it is never listed.
        QCOMPARE(form.fileList().entries(), QStringList { shared + "/own.jpg" });
        QCOMPARE(fake.messages.shown.size(), 1);
        const QString text = fake.messages.shown.first().text;
        QCOMPARE(fake.messages.shown.first().style, MessageStyle::Information);
        QVERIFY2(text.startsWith("13 links were left out: another user made them, to things "
                                 "that are not theirs.\r\r"),
            qPrintable(text));
        // Ten are named, one a line, and the rest counted.
        const auto named = std::count_if(planted.cbegin(), planted.cend(),
            [&](const QString& link) { return text.contains("\r" + link + "\r"); });
        QCOMPARE(named, 10);
        QVERIFY(text.endsWith("\r(and 3 more)"));
        // Both start paths leave the pointer on the plain arrow when the scan ends.
        QCOMPARE(form.pointerMode(), int(Form1::Arrow));
    }

    // A run started from the window: the file comes from the add-files button, the quality from
    // the slider, and the result is what a reduction at that quality makes of it, even with a "%"
    // in the file's name, which the progress bar shows as it is.
    void runFromTheWindow_data()
    {
        QTest::addColumn<int>("quality");
        // The rows take the slider's two ends and a middle value; none is 75, the slider's
        // starting value.
        QTest::newRow("lowest") << 1;
        QTest::newRow("40") << 40;
        QTest::newRow("highest") << 100;
    }
    void runFromTheWindow()
    {
        QFETCH(int, quality);
        QTemporaryDir dir;
        // The "%" in the name checks both that the progress bar shows it unchanged and that the
        // result is found under "100%_Reduced.jpg".
        const QString source = dir.path() + "/Pictures/100%.jpg";
        fixtures::writeFile(source, hostile::photo(320, 240, true));
        const QString out = dir.path() + "/Smaller";
        QVERIFY(QDir().mkpath(out));
        FakePlatform fake;
        Form1 form(fake.platform, dir.path());
        form.Form_Load();
        form.Text1->setText(out + '/');
        QVERIFY(form.Option1->isChecked());
        form.Slider1->setValue(quality);
        // The queued answer is what the fake file dialog returns when the add-files button asks.
        fake.files.answers.enqueue({ { source }, false });
        QTest::mouseClick(form.PushButton2, Qt::LeftButton);
        QCOMPARE(form.fileList().entries(), QStringList { source });

        // The bar's texts, read as the window shows them, as often as the run lets events run.
        QStringList barTexts;
        // A 1 ms timer samples the bar whenever the run lets events through, keeping each distinct
        // text once.
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (!barTexts.contains(form.ProgressBar1->text()))
                barTexts << form.ProgressBar1->text();
        });
        watch.start(1);
        QTest::mouseClick(form.PushButton3, Qt::LeftButton);
        // The run ends with its box, so the test waits up to two minutes for the first box to
        // appear.
        QTRY_VERIFY_WITH_TIMEOUT(!fake.messages.shown.isEmpty(), 120'000);
        watch.stop();
        QCOMPARE(fake.messages.shown.size(), 1);
        QCOMPARE(fake.messages.shown[0].text, QStringLiteral("Done."));
        QVERIFY2(std::any_of(barTexts.cbegin(), barTexts.cend(),
                     [](const QString& text) { return text.contains("100%.jpg"); }),
            qPrintable(barTexts.join(" | ")));
        // After the run, the bar is back to its resting text.
        QCOMPARE(form.ProgressBar1->text(), QStringLiteral("Progress Bar"));

        const QByteArray result = fixtures::readFile(out + "/100%_Reduced.jpg");
        // Two child runs make the reference results, one at this row's quality and one at 75, each
        // in its own folder so their outputs do not collide.
        const QByteArray expected = reductionAt(source, quality, dir.path() + "/at quality");
        const QByteArray atDefault = reductionAt(source, 75, dir.path() + "/at 75");
        QVERIFY(!quantisationOf(expected).isEmpty());
        // Only the quantisation tables are compared, since they are set by the quality while other
        // bytes of the file need not match.
        QCOMPARE(quantisationOf(result), quantisationOf(expected));
        // The comparison tells this quality from the slider's first value.
        QVERIFY(quantisationOf(atDefault) != quantisationOf(expected));
    }

    void optionAndTextChangesAreStored()
    {
        // Writes made during load are cleared, so each later count holds only what the controls
        // themselves store.
        QTemporaryDir dir;
        FakePlatform fake;
        Form1 form(fake.platform, dir.path());
        form.Form_Load();
        fake.settings.writes.clear();
        form.Option2->click();
        QCOMPARE(fake.settings.values.value("Option1"), QStringLiteral("False"));
        QCOMPARE(fake.settings.values.value("Option2"), QStringLiteral("True"));
        // Clearing the field stores a value of its own, so the write log is emptied again after
        // it.
        form.Text1->clear();
        fake.settings.writes.clear();
        QTest::keyClicks(form.Text1, "/ab");
        // Typing "/ab" is three keystrokes, and each stores the field at once, so there are three
        // writes and the last holds the whole text.
        QCOMPARE(fake.settings.writes.size(), 3);
        QCOMPARE(
            fake.settings.writes.last(), qMakePair(QStringLiteral("Text1"), QStringLiteral("/ab")));
        // Moving the slider both retitles the frame and stores the new quality.
        form.Slider1->setValue(100);
        QCOMPARE(form.Frame1->title(), QStringLiteral("Set JPG Quality To 100%"));
        QCOMPARE(fake.settings.values.value("Slider1"), QStringLiteral("100"));
    }

    void outputFolderButton()
    {
        QTemporaryDir dir;
        FakePlatform fake;
        fake.settings.values.insert("LastFolderDot", "/old");
        Form1 form(fake.platform, dir.path());
        form.Form_Load();
        const QString before = form.Text1->text();
        // No answer is queued, so the fake folder dialog is cancelled: neither the field nor the
        // stored last folder change.
        form.PushButton9_Click(); // cancelled
        QCOMPARE(form.Text1->text(), before);
        QCOMPARE(fake.settings.values.value("LastFolderDot"), QStringLiteral("/old"));
        fake.folders.answers << "/srv/out"
                             << "/";
        form.PushButton9_Click();
        // Index 1 is the second dialog, after the cancelled one. It opens at the stored last
        // folder, which shows the value is read from the settings on each click.
        QCOMPARE(fake.folders.asked.at(1).initialFolder, QStringLiteral("/old"));
        QCOMPARE(fake.folders.asked.at(1).title, QStringLiteral("Please select folder:"));
        // The chosen folder gains a trailing separator in the field, but is stored without it as
        // the last folder.
        QCOMPARE(form.Text1->text(), QStringLiteral("/srv/out/"));
        QCOMPARE(fake.settings.values.value("LastFolderDot"), QStringLiteral("/srv/out"));
        QCOMPARE(fake.settings.values.value("Text1"), QStringLiteral("/srv/out/"));
        form.PushButton9_Click();
        // Choosing the root gives "/", not "//": no separator is added when the path already ends
        // in one.
        QCOMPARE(form.Text1->text(), QStringLiteral("/"));
    }

    // Every control a keyboard reaches is named and described for screen readers, and the tab
    // order follows the window's layout.
    void controlsAreAccessible()
    {
        QTemporaryDir dir;
        FakePlatform fake;
        Form1 form(fake.platform, dir.path());
        form.Form_Load();
        // The expected tab order, top to bottom as the window is laid out.
        const QList<QWidget*> order { form.Slider1, form.ListView1, form.PushButton1,
            form.PushButton2, form.PushButton4, form.PushButton6, form.PushButton7,
            form.PushButton3, form.Option1, form.Option2, form.PushButton5, form.Text1,
            form.PushButton9 };
        for (qsizetype i = 0; i < order.size(); ++i) {
            QWidget* widget = order.at(i);
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            QVERIFY2(accessible, qPrintable(widget->objectName()));
            QVERIFY2(
                !accessible->text(QAccessible::Name).isEmpty(), qPrintable(widget->objectName()));
            QVERIFY2(!accessible->text(QAccessible::Description).isEmpty(),
                qPrintable(widget->objectName()));
            QVERIFY(widget->focusPolicy() & Qt::TabFocus);
            if (i + 1 == order.size())
                continue;
            // The focus chain also holds widgets that take no tab focus or are hidden, such as
            // frames and labels, so those are skipped before comparing.
            QWidget* next = widget->nextInFocusChain();
            while (!(next->focusPolicy() & Qt::TabFocus) || !next->isVisibleTo(&form))
                next = next->nextInFocusChain();
            QCOMPARE(next, order.at(i + 1));
        }
        // On load, focus starts at the slider, the first control in the order.
        QCOMPARE(form.focusWidget(), form.Slider1);
    }

    void helpAndQualityMessages()
    {
        QTemporaryDir dir;
        FakePlatform fake;
        Form1 form(fake.platform, dir.path());
        form.Form_Load();
        // The help button is clicked before the quality explanation, so the boxes are checked in
        // that order.
        form.PushButton5_Click();
        form.PushButton1_Click();
        QCOMPARE(fake.messages.shown.size(), 2);
        QCOMPARE(fake.messages.shown[0].text,
            QStringLiteral(
                "If you are having problems using this software, please make sure the files you "
                "are "
                "trying to reduce are actual JPG files.\r\n\r\nSometimes users will have PNG files "
                "that are accidently named with a .jpg extension.\r\n\r\nUse "
                "https://fotoforensics.com/ "
                "for example to check."));
        QCOMPARE(fake.messages.shown[0].style, MessageStyle::Information);
        QCOMPARE(fake.messages.shown[0].title, QStringLiteral("Velmora"));
        QVERIFY(
            fake.messages.shown[1].text.startsWith("The percentage that you set here does not"));
        // The second message breaks paragraphs with two bare carriage returns each, unlike the
        // first, which uses carriage return and line feed.
        QCOMPARE(fake.messages.shown[1].text.count("\r\r"), 2);
        QVERIFY(!fake.messages.shown[1].text.contains('\n'));
    }
};

// QTEST_MAIN builds a full application object, which the widgets in these tests need.
QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
