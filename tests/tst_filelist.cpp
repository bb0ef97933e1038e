/*
 * Drives the main form's file list through a fake platform: the add-files dialog, folder scans,
 * URL drops, removing entries and carrying entries with the mouse. init builds a fresh Form1 for
 * each test, loads it and shows it, over a temporary program folder that holds the drag icon.
 * cleanup destroys the form before the fake platform and that folder. Helpers build drag data and
 * send raw mouse events. carryStep is also checked directly on a bare FileListModel, with the
 * CarryState and CarryOutcome it uses.
 */
#include "app/form1.h"
#include "filelist/browseforfolder.h"
#include "filelist/dragreorder.h"
#include "filelist/filelistmodel.h"
#include "filelist/filelistview.h"
#include "platform/pathbytes.h"
#include "support/fakeplatform.h"
#include "support/fixtures.h"

#include <QDir>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace {
// Wraps the URLs in mime data owned by the caller; the drop events below only borrow it.
std::unique_ptr<QMimeData> urlData(const QList<QUrl>& urls)
{
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

QList<QUrl> localUrls(const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    return urls;
}

// Sends a drag-enter, then a drop, of the data onto the list; answers whether the list
// accepted the drag.
bool dragAndDrop(FileListView* view, QMimeData* data)
{
    // The events go to the viewport, where an item view receives drags.
    QWidget* target = view->viewport();
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    // Lets queued work finish before the test reads the list.
    QCoreApplication::processEvents(); // the drop's work is queued behind it
    // The drop is sent even when the enter was refused, so a refused drag also checks that the
    // drop adds nothing.
    return enter.isAccepted();
}

void mouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    // Move events carry no button of their own; buttons still tells which buttons are held.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, target->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

QPoint rowCentre(FileListView* view, int row)
{
    // The centre of the row's rectangle, in viewport coordinates.
    return view->visualRect(view->model()->index(row, 0)).center();
}
}

class TestFileList : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_programFolder;
    // The fake platform supplies the dialogs, messages, settings and input that the tests queue
    // answers into and read back.
    std::unique_ptr<FakePlatform> m_fake;
    std::unique_ptr<Form1> m_form;

    FileListModel& list() { return m_form->fileList(); }
    FileListView* view() { return m_form->ListView1; }
    // Clears first, so the list holds exactly the given entries.
    void fill(const QStringList& entries)
    {
        list().clear();
        list().append(entries);
    }
    // ClearAndSelect with Rows makes this row the only selection and the current index, which is
    // what removal acts on.
    void select(int row)
    {
        view()->selectionModel()->setCurrentIndex(
            list().index(row), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

private slots:
    void init()
    {
        m_programFolder = std::make_unique<QTemporaryDir>();
        // Form1 is given the program folder holding drag.ico, the icon used as the drag cursor
        // while carrying.
        QFile::copy(
            fixtures::sourceDir() + "/resources/drag.ico", m_programFolder->path() + "/drag.ico");
        m_fake = std::make_unique<FakePlatform>();
        m_form = std::make_unique<Form1>(m_fake->platform, m_programFolder->path());
        m_form->Form_Load();
        m_form->show();
        // Boxes shown while loading are cleared, so each test counts only its own.
        m_fake->messages.shown.clear();
    }
    void cleanup()
    {
        m_form.reset();
        m_fake.reset();
        m_programFolder.reset();
    }

    void listLooks()
    {
        QCOMPARE(list().headerData(0, Qt::Horizontal).toString(),
            QString("JPG or JPEG Files - Drag and drop here"));
        QCOMPARE(view()->header()->count(), 1);
        QCOMPARE(list().count(), 0);
        QVERIFY(view()->toolTip().startsWith("Drag and drop files here. Double-click item"));
    }

    void addFilesDialog_data()
    {
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<bool>("tooMany");
        QTest::addColumn<QStringList>("expected");
        // Every row starts with this one entry, and the chosen files are added after it.
        const QStringList before { "/earlier/x.jpg" };
        QTest::newRow("cancel") << QStringList() << false << before;
        QTest::newRow("one file as returned") << QStringList { "/photos//a.jpg" } << false
                                              << (before + QStringList { "/photos//a.jpg" });
        QTest::newRow("several in order, normalised")
            << QStringList { "/photos/b.jpg", "/photos/a.jpg", "/earlier/x.jpg" } << false
            << (before + QStringList { "/photos/b.jpg", "/photos/a.jpg", "/earlier/x.jpg" });
        QTest::newRow("several in the root") << QStringList { "/a.jpg", "/b b.jpeg" } << false
                                             << (before + QStringList { "/a.jpg", "/b b.jpeg" });
        // The fake returns no files with the too-many flag; the list stays the same and one
        // information box is shown.
        QTest::newRow("too many") << QStringList() << true << before;
    }
    void addFilesDialog()
    {
        QFETCH(QStringList, chosen);
        QFETCH(bool, tooMany);
        QFETCH(QStringList, expected);
        fill({ "/earlier/x.jpg" });
        // The answer is queued before the click; the fake hands out one answer for each dialog.
        m_fake->files.answers.enqueue({ chosen, tooMany });
        m_form->PushButton2->click();
        QCOMPARE(list().entries(), expected);
        QCOMPARE(m_fake->files.titles,
            QStringList { "Add File(s) - Hold Ctrl to select multiple files" });
        QCOMPARE(
            m_fake->files.filters, QStringList { "JPG/JPEG Files (*.jpg;*.jpeg)|*.jpg;*.jpeg|" });
        if (tooMany) {
            QCOMPARE(m_fake->messages.shown.size(), 1);
            QCOMPARE(m_fake->messages.shown.first().text,
                QString("You've selected too many files to add.\r\rPlease try adding via the "
                        "\"Add All\" button."));
            QCOMPARE(m_fake->messages.shown.first().title, QString("Velmora"));
            QCOMPARE(m_fake->messages.shown.first().style, MessageStyle::Information);
        } else {
            QVERIFY(m_fake->messages.shown.isEmpty());
        }
    }

    void folderScanAsksAndRemembers()
    {
        // Cancelling the input box: nothing saved, no folder asked for.
        m_form->PushButton4->click();
        // No input answer was queued, which is taken as a cancel.
        QCOMPARE(m_fake->input.asked.size(), 1);
        QCOMPARE(m_fake->input.asked.first().prompt,
            QString("Enter file extension to load:\r\r(* for all files, txt for all txt files, "
                    "doc for all doc files, etc.)"));
        QCOMPARE(m_fake->input.asked.first().title, QString("Velmora"));
        QCOMPARE(m_fake->input.asked.first().defaultText, QString("jpg"));
        QVERIFY(!m_fake->settings.values.contains("Extension"));
        QVERIFY(m_fake->folders.asked.isEmpty());

        // An extension and a cancelled folder picker: the extension is kept all the same.
        m_fake->input.answers.enqueue("PNG");
        m_form->PushButton4->click();
        // The extension is saved as typed, before the folder is asked for, so it survives the
        // cancel.
        QCOMPARE(m_fake->settings.values.value("Extension"), QString("PNG"));
        QCOMPARE(m_fake->folders.asked.size(), 1);
        QCOMPARE(m_fake->folders.asked.first().title, QString("Please select folder:"));
        // With no folder remembered yet, the picker starts from an empty folder.
        QCOMPARE(m_fake->folders.asked.first().initialFolder, QString());
        QVERIFY(!m_fake->settings.values.contains("LastFolder"));
        QCOMPARE(list().count(), 0);

        // A whole scan: the window is busy throughout and the files are listed.
        QTemporaryDir tree;
        fixtures::writeFile(tree.path() + "/a.png", "x");
        // Matching ignores case, so b.PNG is found. The scan goes into subfolders, and c.jpg is
        // left out.
        fixtures::writeFile(tree.path() + "/sub/b.PNG", "x");
        fixtures::writeFile(tree.path() + "/sub/c.jpg", "x");
        m_fake->input.answers.enqueue("png");
        m_fake->folders.answers.enqueue(tree.path() + "/"); // a trailing separator is dropped
        QList<bool> busyDuringScan;
        QTimer probe;
        // A zero-interval timer fires whenever the event loop runs during the scan and records
        // isBusy each time. A non-empty record with no false shows the scan let events run and
        // stayed busy throughout.
        connect(&probe, &QTimer::timeout, this, [&] { busyDuringScan << m_form->isBusy(); });
        probe.start(0);
        m_form->PushButton4->click();
        probe.stop();
        // The default offered is "PNG", saved by the previous scan.
        QCOMPARE(m_fake->input.asked.last().defaultText, QString("PNG"));
        // The trailing separator is dropped before the folder is remembered.
        QCOMPARE(m_fake->settings.values.value("LastFolder"), tree.path());
        QCOMPARE(
            list().entries(), QStringList({ tree.path() + "/a.png", tree.path() + "/sub/b.PNG" }));
        QVERIFY(!busyDuringScan.isEmpty());
        QVERIFY(!busyDuringScan.contains(false));
        QCOMPARE(m_form->pointerMode(), int(Form1::Arrow));
        QVERIFY(m_fake->messages.shown.isEmpty());

        // The next scan starts at the remembered folder; "*" takes every file.
        m_fake->input.answers.enqueue("*");
        m_fake->folders.answers.enqueue(tree.path());
        m_form->PushButton4->click();
        QCOMPARE(m_fake->folders.asked.last().initialFolder, tree.path());
        // The list already held 2 files, and "*" adds all 3 in the tree, which makes 5. A scan
        // appends to the list rather than replacing it.
        QCOMPARE(list().count(), 5);
    }

    void browseForFolder_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("cancel") << ""
                                << "";
        QTest::newRow("plain") << "/home/u/Photos"
                               << "/home/u/Photos";
        QTest::newRow("trailing separators") << "/home/u/Photos//"
                                             << "/home/u/Photos";
        // The root alone keeps its separator, since stripping it would leave nothing.
        QTest::newRow("root keeps its separator") << "/"
                                                  << "/";
    }
    void browseForFolder()
    {
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        FakeFolderPicker picker;
        picker.answers.enqueue(answer);
        // The cancelled row gives an empty string back.
        QCOMPARE(BrowseForFolder(picker, nullptr, "Please select folder:", "/start"), expected);
        QCOMPARE(picker.asked.first().initialFolder, QString("/start"));
    }

    void dropsFilesAndFoldersInOrder()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        fixtures::writeFile(root + "/first.txt", "x");
        fixtures::writeFile(root + "/folder/in.jpg", "x");
        fixtures::writeFile(root + "/folder/~skip.jpg", "x");
        fixtures::writeFile(root + "/folder/.plain-hidden", "x");
        fixtures::writeFile(root + "/folder/deeper/no-extension", "x");
        fixtures::writeFile(root + "/other/z.bmp", "x");
        fill({ root + "/first.txt" });
        const QStringList dropped { root + "/first.txt", root + "/folder", root + "/vanished.jpg",
            root + "/other/", root + "/folder/in.jpg" };
        QVERIFY(dragAndDrop(view(), urlData(localUrls(dropped)).get()));
        // Each dropped item is added in drop order, duplicates included. A folder expands to its
        // files, deeper ones too, leaving out ~skip.jpg and .plain-hidden. A missing path is kept
        // as dropped, and a trailing separator on a folder does no harm.
        QCOMPARE(list().entries(),
            QStringList({ root + "/first.txt", root + "/first.txt", root + "/folder/in.jpg",
                root + "/folder/deeper/no-extension", root + "/vanished.jpg", root + "/other/z.bmp",
                root + "/folder/in.jpg" }));
        QVERIFY(m_fake->messages.shown.isEmpty());
        // The pointer is back to the arrow once the drop's work is done.
        QCOMPARE(m_form->pointerMode(), int(Form1::Arrow));
    }

    // A file manager sends a name's bytes percent-encoded; a name that is not UTF-8 reaches the
    // list as its own bytes (not as the name with U+FFFD beside it), and the list shows it
    // readably.
    void dropsNamesThatAreNotUtf8()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        // own's name holds a byte that is not UTF-8, and other's holds the replacement character.
        // Both exist, so the test can tell which one the drop chose.
        const QString own = root + "/" + pathFromBytes("caf\xE9.jpg");
        const QString other = root + "/caf\uFFFD.jpg";
        const QString folder = root + "/" + pathFromBytes("d\xFF");
        fixtures::writeFile(own, "x");
        fixtures::writeFile(other, "x");
        fixtures::writeFile(folder + "/" + pathFromBytes("y\xFF.jpg"), "x");
        auto data = std::make_unique<QMimeData>();
        const QByteArray base = QUrl::fromLocalFile(root).toEncoded();
        // The raw uri-list is set directly so the percent-encoded bytes arrive untouched.
        data->setData("text/uri-list", base + "/caf%E9.jpg\r\n" + base + "/d%FF\r\n");
        QVERIFY(dragAndDrop(view(), data.get()));
        // The folder expands to its inner file, and the bytes of both names are kept.
        QCOMPARE(list().entries(), QStringList({ own, folder + "/" + pathFromBytes("y\xFF.jpg") }));
        // Each invalid byte is displayed as U+FFFD, so row 0 looks like other although it names a
        // different file.
        QCOMPARE(list().data(list().index(0)).toString(), other);
        QCOMPARE(list().data(list().index(1)).toString(), root + "/d\uFFFD/y\uFFFD.jpg");
    }

    void refusesOtherData_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("text") << "text";
        QTest::newRow("web address") << "web";
        QTest::newRow("nothing") << "none";
    }
    void refusesOtherData()
    {
        QFETCH(QString, kind);
        const auto data = std::make_unique<QMimeData>();
        if (kind == "text")
            data->setText("/etc/hostname");
        else if (kind == "web")
            data->setUrls({ QUrl("https://example.org/a.jpg") });
        // Plain text, a non-local URL and empty data are all refused at drag-enter, and nothing is
        // added.
        QVERIFY(!dragAndDrop(view(), data.get()));
        QCOMPARE(list().count(), 0);
    }

    void removingEntries_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("removes");
        QTest::newRow("double-click") << "double" << 0 << true;
        QTest::newRow("Delete") << "key" << 0 << true;
        QTest::newRow("Shift+Delete") << "key" << int(Qt::ShiftModifier) << true;
        QTest::newRow("Ctrl+Delete") << "key" << int(Qt::ControlModifier) << true;
        QTest::newRow("Alt+Delete") << "key" << int(Qt::AltModifier) << true;
        QTest::newRow("Backspace") << "backspace" << 0 << false;
    }
    void removingEntries()
    {
        QFETCH(QString, how);
        QFETCH(int, modifiers);
        QFETCH(bool, removes);
        auto act = [&] {
            if (how == "double") {
                // Anywhere on the list: here below the last entry.
                const QPoint below = rowCentre(view(), list().count() - 1) + QPoint(0, 200);
                QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, below);
            } else {
                QTest::keyClick(view(), how == "key" ? Qt::Key_Delete : Qt::Key_Backspace,
                    Qt::KeyboardModifiers(modifiers));
            }
        };
        fill({ "/a.jpg", "/b.jpg", "/c.jpg" });
        // With nothing selected, every action is a no-op.
        act(); // nothing selected
        QCOMPARE(list().count(), 3);

        select(1);
        act();
        if (!removes) {
            QCOMPARE(list().count(), 3);
            return;
        }
        QCOMPARE(list().entries(), QStringList({ "/a.jpg", "/c.jpg" }));
        // The selection is left empty after a removal.
        QCOMPARE(view()->selectedRow(), -1); // the program selects nothing afterwards

        fill({});
        // Also a no-op on an empty list, with no box shown.
        act(); // an empty list
        QCOMPARE(list().count(), 0);
        QVERIFY(m_fake->messages.shown.isEmpty());
    }

    void nothingIsRemovedWhileBusy()
    {
        fill({ "/a.jpg", "/b.jpg" });
        select(0);
        // The hourglass marks the form as busy, and Delete, a double-click and PushButton6 are all
        // ignored while it is set.
        m_form->setPointerMode(Form1::Hourglass);
        QTest::keyClick(view(), Qt::Key_Delete);
        QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, rowCentre(view(), 0));
        m_form->PushButton6->click();
        QCOMPARE(list().count(), 2);

        m_form->setPointerMode(Form1::Arrow);
        select(0);
        QTest::keyClick(view(), Qt::Key_Delete);
        QCOMPARE(list().entries(), QStringList({ "/b.jpg" }));
        // PushButton6 empties the whole list.
        m_form->PushButton6->click();
        QCOMPARE(list().count(), 0);
        m_form->PushButton6->click(); // an empty list: nothing, and nothing reported
        QVERIFY(m_fake->messages.shown.isEmpty());
    }

    void carryStep_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("dragRow");
        QTest::addColumn<QList<int>>("targets");
        QTest::addColumn<int>("screenY");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("carriedRow"); // where the drag entry ends
        QTest::addColumn<int>("selected"); // selection of the last step, -1 none
        QTest::addColumn<int>("scrolled"); // scroll of the last step, -1 none
        const QStringList five { "A", "B", "C", "D", "E" };
        // Each step swaps the carried entry with the target, so B walks to the end. The last step
        // selects row 4 and nothing scrolls.
        QTest::newRow("slow move down") << five << 1 << QList<int> { 2, 3, 4 } << 330
                                        << QStringList { "A", "C", "D", "E", "B" } << 4 << 4 << -1;
        // One step swaps A and D rather than shifting the rows between them.
        QTest::newRow("jump from first to fourth")
            << five << 0 << QList<int> { 3 } << 330 << QStringList { "D", "B", "C", "A", "E" } << 3
            << 3 << -1;
        // Targeting the carried entry's own row changes nothing and selects nothing.
        QTest::newRow("over itself")
            << five << 2 << QList<int> { 2 } << 330 << five << 2 << -1 << -1;
        // The second step swaps back; only the last step's selection, row 2, is checked.
        QTest::newRow("there and back")
            << five << 2 << QList<int> { 3, 2 } << 330 << five << 2 << 2 << -1;
        // A target of -1 means no row under the pointer.
        QTest::newRow("empty space")
            << five << 2 << QList<int> { -1 } << 330 << five << 2 << -1 << -1;
        // The first step gives B, A, A with A carried at row 1. Target 2 then holds an equal
        // entry, so nothing moves or is selected.
        QTest::newRow("duplicates passed over")
            << QStringList { "A", "B", "A" } << 0 << QList<int> { 1, 2 } << 330
            << QStringList { "B", "A", "A" } << 1 << -1 << -1;
        // At 304 the pointer counts as high, and the list scrolls to the row above the target, row
        // 1; 305 is the first value that does not scroll.
        QTest::newRow("high, scrolls up") << five << 3 << QList<int> { 2 } << 304
                                          << QStringList { "A", "B", "D", "C", "E" } << 2 << 2 << 1;
        // Target row 0 has no row above it, so there is no scroll even when high.
        QTest::newRow("high, first entry: no scroll")
            << five << 1 << QList<int> { 0 } << 304 << QStringList { "B", "A", "C", "D", "E" } << 0
            << 0 << -1;
        QTest::newRow("row 305: no scroll")
            << five << 3 << QList<int> { 2 } << 305 << QStringList { "A", "B", "D", "C", "E" } << 2
            << 2 << -1;
        QTest::newRow("row 364: no scroll")
            << five << 1 << QList<int> { 2 } << 364 << QStringList { "A", "C", "B", "D", "E" } << 2
            << 2 << -1;
        // 365 is the first low value: the list scrolls to the row below the target, row 3.
        QTest::newRow("low, scrolls down")
            << five << 1 << QList<int> { 2 } << 365 << QStringList { "A", "C", "B", "D", "E" } << 2
            << 2 << 3;
        // The target is the last row, so there is nothing below to scroll to.
        QTest::newRow("low, last entry: no scroll")
            << five << 3 << QList<int> { 4 } << 365 << QStringList { "A", "B", "C", "E", "D" } << 4
            << 4 << -1;
    }
    void carryStep()
    {
        QFETCH(QStringList, entries);
        QFETCH(int, dragRow);
        QFETCH(QList<int>, targets);
        QFETCH(int, screenY);
        QFETCH(QStringList, expected);
        QFETCH(int, carriedRow);
        QFETCH(int, selected);
        QFETCH(int, scrolled);
        FileListModel model;
        model.append(entries);
        // The first field says the button is held. dragEntry follows its entry as rows swap and
        // turns invalid when the entry is removed.
        CarryState state { true, model.index(dragRow) };
        CarryOutcome outcome;
        // Only the last step's outcome is kept and checked.
        for (int target : targets)
            outcome = ::carryStep(model, state, target, screenY);
        QCOMPARE(model.entries(), expected);
        QCOMPARE(state.dragEntry.row(), carriedRow);
        QCOMPARE(outcome.selectRow, selected);
        QCOMPARE(outcome.scrollToRow, scrolled);
    }

    void carryStepNeedsButtonAndEntry()
    {
        FileListModel model;
        model.append(QStringList { "A", "B", "C" });
        // Without the button held, nothing moves; the same goes for a state with no entry.
        CarryState released { false, model.index(0) };
        ::carryStep(model, released, 2, 330);
        CarryState nothingCarried { true, {} };
        ::carryStep(model, nothingCarried, 2, 330);
        QCOMPARE(model.entries(), QStringList({ "A", "B", "C" }));

        // The carried entry leaves the list: it is forgotten.
        CarryState removed { true, model.index(1) };
        // Removing the carried row invalidates dragEntry, so the following step moves nothing.
        model.remove(1);
        QVERIFY(!removed.dragEntry.isValid());
        ::carryStep(model, removed, 0, 330);
        QCOMPARE(model.entries(), QStringList({ "A", "C" }));
        CarryState cleared { true, model.index(0) };
        model.clear();
        QVERIFY(!cleared.dragEntry.isValid());
    }

    void carryingWithTheMouse()
    {
        fill({ "A", "B", "C", "D", "E" });
        // A fixed screen Y of 330 lies within the 305 to 364 band, so no step scrolls.
        view()->setScreenYSource([] { return 330; });
        QWidget* viewport = view()->viewport();
        // Entries can be carried during a run too.
        m_form->setPointerMode(Form1::Hourglass);

        // The press shows the drag image as a bitmap cursor.
        mouse(viewport, QEvent::MouseButtonPress, rowCentre(view(), 1), Qt::LeftButton);
        QCOMPARE(viewport->cursor().shape(), Qt::BitmapCursor); // the drag image
        for (int row : { 2, 3, 4 })
            mouse(viewport, QEvent::MouseMove, rowCentre(view(), row), Qt::LeftButton);
        QCOMPARE(list().entries(), QStringList({ "A", "C", "D", "E", "B" }));
        QCOMPARE(view()->selectedRow(), 4);
        // The release restores the arrow cursor, and the form stays busy.
        mouse(viewport, QEvent::MouseButtonRelease, rowCentre(view(), 4), Qt::NoButton);
        QCOMPARE(viewport->cursor().shape(), Qt::ArrowCursor);
        QVERIFY(m_form->isBusy());

        // Moving without a button changes nothing.
        mouse(viewport, QEvent::MouseMove, rowCentre(view(), 0), Qt::NoButton);
        QCOMPARE(list().entries(), QStringList({ "A", "C", "D", "E", "B" }));

        // A press on empty space carries the entry remembered from the last carry.
        const QPoint empty = rowCentre(view(), 4) + QPoint(0, 200);
        // A press on empty space still carries B, the entry remembered from the last carry. Moving
        // it to row 0 swaps it with A.
        mouse(viewport, QEvent::MouseButtonPress, empty, Qt::LeftButton);
        mouse(viewport, QEvent::MouseMove, rowCentre(view(), 0), Qt::LeftButton);
        mouse(viewport, QEvent::MouseButtonRelease, rowCentre(view(), 0), Qt::NoButton);
        QCOMPARE(list().entries(), QStringList({ "B", "C", "D", "E", "A" }));

        // After the remembered entry was cleared away, nothing is carried.
        m_form->setPointerMode(Form1::Arrow);
        select(0);
        // Deleting B at row 0 makes the remembered entry invalid before the list is refilled.
        QTest::keyClick(view(), Qt::Key_Delete);
        fill({ "P", "Q", "R" });
        mouse(viewport, QEvent::MouseButtonPress, empty, Qt::LeftButton);
        mouse(viewport, QEvent::MouseMove, rowCentre(view(), 2), Qt::LeftButton);
        mouse(viewport, QEvent::MouseButtonRelease, rowCentre(view(), 2), Qt::NoButton);
        QCOMPARE(list().entries(), QStringList({ "P", "Q", "R" }));
    }
};

// QTEST_MAIN, unlike the other two suites, gives the widgets a full application.
QTEST_MAIN(TestFileList)
#include "tst_filelist.moc"
