/*
 * Builds the main window's controls at fixed design positions, gives them accessible text, and
 * connects each control's signal to a handler that passes the work to the file-list, sample,
 * settings and run code. Form_Load then restores the stored quality, window size, output folder
 * and save option. Most button handlers run their steps through an ErrorTrap built for their
 * procedure name. The pointer mode is shared state: the hourglass blocks clearing and removing
 * entries and stops mouse moves from changing the pointer, and together with the count of drop
 * scans it makes up isWorking. The slider, folder box and options write their values back to the
 * settings whenever they change.
 */
#include "app/form1.h"

#include "app/accessibility.h"
#include "app/apptitle.h"
#include "app/defaultoutputfolder.h"
#include "app/skin.h"
#include "app/startreducing.h"
#include "app/textprogressbar.h"
#include "app/twips.h"
#include "app/windowrunhost.h"
#include "core/addresses.h"
#include "core/errortrap.h"
#include "filelist/addfiles.h"
#include "filelist/browseforfolder.h"
#include "filelist/dropfiles.h"
#include "filelist/filelistmodel.h"
#include "filelist/filelistview.h"
#include "filelist/folderscan.h"
#include "files/pathexists.h"
#include "platform/cursorfile.h"
#include "platform/platform.h"
#include "samples/helpmessage.h"
#include "samples/samplefiles.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSlider>
#include <algorithm>
#include <cmath>

namespace {
const QString productName = QStringLiteral("Velmora");
const QString listHeader = QStringLiteral("JPG or JPEG Files - Drag and drop here");

// The box after a scan that left out links (see filesystem::Entry); empty when there were
// none.
QString linksNotFollowedMessage(const LinksNotFollowed& links)
{
    // Files come before folders. With 13 links the text says "13 links were left out", lists the
    // first 10 on their own lines and ends with "(and 3 more)"; a single link uses the singular
    // sentence.
    const QStringList all = links.files + links.folders;
    if (all.isEmpty())
        return {};
    constexpr qsizetype named = 10;
    QString text = all.size() == 1
        ? QStringLiteral("A link was left out: another user made it, to something that is "
                         "not theirs.\r")
        : QStringLiteral("%1 links were left out: another user made them, to things that are "
                         "not theirs.\r")
              .arg(all.size());
    for (const QString& link : all.mid(0, named))
        text += QLatin1Char('\r') + link;
    if (all.size() > named)
        text += QStringLiteral("\r(and %1 more)").arg(all.size() - named);
    return text;
}

// Builds the location text given to each ErrorTrap; only the procedure name changes from one
// handler to the next.
QString location(const char* procedure)
{
    return QStringLiteral("in Calderwin2021/08/31.Form1.%1 ").arg(QLatin1String(procedure));
}

QFont windowFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(9);
    font.setBold(true);
    return font;
}

// A stored size in twips, in pixels the screen can show: a window of no size never appears,
// and one larger than the screen may not either. A size between is taken as stored.
int shownSize(float stored, int available)
{
    // Worked cases: a stored 0 is raised to twips(100) and comes back as 100 pixels, while a
    // stored size beyond twips(available) is cut to the screen's room. If available is below 100,
    // the upper bound is also 100.
    constexpr int smallest = 100; // pixels: still a window one finds on the screen
    const float largest = float(twips(std::max(smallest, available)));
    return pixels(int(std::lround(std::clamp(stored, float(twips(smallest)), largest))));
}

QFont buttonFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(11.25);
    font.setBold(true);
    return font;
}
}

// Members are built in declaration order, so m_fileList exists before the views use it, and
// m_runHost exists before m_run takes a reference to it.
Form1::Form1(Platform& platform, QString programFolder, QWidget* parent)
    : QWidget(parent)
    , m_platform(platform)
    , m_settings(platform.settings)
    , m_programFolder(std::move(programFolder))
    , m_fileList(new FileListModel(this))
    , m_runHost(std::make_unique<WindowRunHost>(*this))
    , m_run(std::make_unique<StartReducing>(*m_runHost))
{
    // Order matters: describeControls and wireEvents both dereference the control pointers that
    // buildControls creates.
    buildControls();
    describeControls(*this);
    wireEvents();
}

Form1::~Form1() = default;

void Form1::buildControls()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint
        | Qt::MSWindowsFixedSizeDialogHint);
    // The window cannot be resized by the user; Form_Load later replaces this design size with the
    // stored width and height.
    setFixedSize(pixels(8040), pixels(8145));
    setFont(windowFont());
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    // Every button gets the larger bold button font, while the other controls inherit the window
    // font set above.
    auto button = [this](QWidget* parent, const char* name, const QString& caption, QRect rect) {
        auto* b = new QPushButton(caption, parent);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(rect);
        b->setFont(buttonFont());
        return b;
    };
    auto frame = [](QWidget* parent, const char* name, const QString& caption, QRect rect) {
        auto* f = new QGroupBox(caption, parent);
        f->setObjectName(QLatin1String(name));
        f->setGeometry(rect);
        return f;
    };

    PushButton5
        = button(this, "PushButton5", QStringLiteral("Help"), designRect(120, 120, 7800, 405));

    ListView1 = new FileListView(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setGeometry(designRect(120, 630, 7800, 2535));
    ListView1->setModel(m_fileList);
    ListView1->setDragImageFile(m_programFolder + QStringLiteral("/drag.ico"));
    ListView1->setToolTip(QStringLiteral(
        "Drag and drop files here. Double-click item to remove it. Move | line to right and out of "
        "window to reveal full names."));

    Frame3
        = frame(this, "Frame3", QStringLiteral("Save Option"), designRect(120, 4215, 7800, 1815));
    // Frame2 is a child of Frame3, so its rectangle is relative to Frame3, and Text1 and
    // PushButton9 are placed relative to Frame2.
    Frame2 = frame(Frame3, "Frame2", QString(), designRect(480, 510, 6840, 810));
    Text1 = new QLineEdit(Frame2);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(designRect(240, 300, 5670, 345));
    PushButton9
        = button(Frame2, "PushButton9", QStringLiteral("..."), designRect(6000, 300, 600, 345));
    Option2 = new QRadioButton(QStringLiteral("Save results in folder of original file"), Frame3);
    Option2->setObjectName(QStringLiteral("Option2"));
    Option2->setGeometry(designRect(240, 1410, 3735, 255));
    Option1 = new QRadioButton(QStringLiteral("Save results to this folder:"), Frame3);
    Option1->setObjectName(QStringLiteral("Option1"));
    Option1->setGeometry(designRect(240, 300, 2700, 285));
    // Exclusive, yet both may start unselected, as a stored pair of "False" asks.
    auto* options = new QButtonGroup(this);
    options->addButton(Option1);
    options->addButton(Option2);

    Frame1 = frame(this, "Frame1", QStringLiteral("Set"), designRect(120, 6090, 7800, 900));
    Slider1 = new QSlider(Qt::Horizontal, Frame1);
    Slider1->setObjectName(QStringLiteral("Slider1"));
    Slider1->setGeometry(designRect(120, 300, 6720, 495));
    // Quality runs from 1 to 100 and starts at 75 until Form_Load sets the stored value.
    Slider1->setRange(1, 100);
    Slider1->setSingleStep(1);
    Slider1->setPageStep(5);
    Slider1->setTickPosition(QSlider::TicksBelow);
    Slider1->setTickInterval(5);
    Slider1->setValue(75);
    PushButton1
        = button(Frame1, "PushButton1", QStringLiteral("?"), designRect(6960, 315, 720, 405));

    // The picture holder lies right of the client area and is never seen.
    Creator = new QLabel(this);
    Creator->setObjectName(QStringLiteral("Creator"));
    Creator->setGeometry(designRect(8880, 480, 375, 345));
    Creator->hide();

    // "Progress Bar" is also the caption RunAndWait::stop restores when it has no text of its own.
    ProgressBar1 = new TextProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(designRect(120, 7620, 7800, 405));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(true);
    ProgressBar1->setAlignment(Qt::AlignCenter);
    ProgressBar1->setText(QStringLiteral("Progress Bar"));

    PushButton2 = button(
        this, "PushButton2", QStringLiteral("Add JPG File(s)"), designRect(120, 3255, 3840, 405));
    PushButton4 = button(this, "PushButton4", QStringLiteral("Add All JPG File(s) In Folder"),
        designRect(4080, 3255, 3840, 405));
    PushButton6 = button(
        this, "PushButton6", QStringLiteral("Clear List"), designRect(120, 3765, 3840, 405));
    PushButton7 = button(this, "PushButton7", QStringLiteral("Load Sample/Example Files"),
        designRect(4080, 3765, 3840, 405));
    PushButton3 = button(
        this, "PushButton3", QStringLiteral("Start Reducing"), designRect(120, 7110, 7800, 405));

    // Tab order of the design; the frames, the bar and the holder take no focus.
    ProgressBar1->setFocusPolicy(Qt::NoFocus);
    const QList<QWidget*> tabOrder { Slider1, ListView1, PushButton1, PushButton2, PushButton4,
        PushButton6, PushButton7, PushButton3, Option1, Option2, PushButton5, Text1, PushButton9 };
    // Chains each stop to the next, so the 13 entries give 12 setTabOrder calls.
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder.at(i - 1), tabOrder.at(i));
    // The window opens with the focus on the first stop, not on the first control made.
    Slider1->setFocus();
}

void Form1::wireEvents()
{
    connect(PushButton1, &QPushButton::clicked, this, &Form1::PushButton1_Click);
    connect(PushButton2, &QPushButton::clicked, this, &Form1::PushButton2_Click);
    connect(PushButton3, &QPushButton::clicked, this, &Form1::PushButton3_Click);
    connect(PushButton4, &QPushButton::clicked, this, &Form1::PushButton4_Click);
    connect(PushButton5, &QPushButton::clicked, this, &Form1::PushButton5_Click);
    connect(PushButton6, &QPushButton::clicked, this, &Form1::PushButton6_Click);
    connect(PushButton7, &QPushButton::clicked, this, &Form1::PushButton7_Click);
    connect(PushButton9, &QPushButton::clicked, this, &Form1::PushButton9_Click);
    connect(Option1, &QRadioButton::clicked, this, &Form1::Option1_Click);
    connect(Option2, &QRadioButton::clicked, this, &Form1::Option2_Click);
    connect(Text1, &QLineEdit::textChanged, this, &Form1::Text1_Change);
    connect(Slider1, &QSlider::valueChanged, this, &Form1::Slider1_Change);
    // A double-click anywhere and the Delete key both remove the selected entry, and pointer moves
    // over the list reset the pointer like moves over the background.
    connect(ListView1, &FileListView::doubleClickedAnywhere, this, &Form1::ListView1_DblClick);
    connect(ListView1, &FileListView::deletePressed, this, &Form1::ListView1_KeyDown);
    connect(ListView1, &FileListView::pointerMoved, this, &Form1::Form_MouseMove);
    // Queued: the drop returns to the file manager at once, and the scan runs afterwards.
    connect(ListView1, &FileListView::pathsDropped, this, &Form1::ListView1_OLEDragDrop,
        Qt::QueuedConnection);

    // Mouse moves over the background, the frames and the buttons set the pointer.
    setMouseTracking(true);
    for (QWidget* watched :
        std::initializer_list<QWidget*> { Frame1, Frame2, Frame3, PushButton1, PushButton2,
            PushButton3, PushButton4, PushButton5, PushButton6, PushButton7, PushButton9 }) {
        watched->setMouseTracking(true);
        watched->installEventFilter(this);
    }
    // Each control has its own mouse events: a move over a button must not also count as a
    // move over the window behind it.
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        control->setAttribute(Qt::WA_NoMousePropagation);
    // These controls live inside the frames, so the direct-children loop above does not reach
    // them.
    for (QWidget* control : { static_cast<QWidget*>(Text1), static_cast<QWidget*>(PushButton9),
             static_cast<QWidget*>(Frame2), static_cast<QWidget*>(Option1),
             static_cast<QWidget*>(Option2), static_cast<QWidget*>(Slider1),
             static_cast<QWidget*>(PushButton1) })
        control->setAttribute(Qt::WA_NoMousePropagation);
}

// Each step is handed to the trap together with its number. The size steps must run before the
// window is centred, because centring uses the final size.
void Form1::Form_Load()
{
    ErrorTrap trap(m_platform.messages, location("Form_Load"));
    trap.step(100, [&] { applySkin(*this, m_programFolder); });
    trap.step(102, [&] { setWindowTitle(productName); });
    trap.step(104, [&] { setWindowIcon(QIcon(QStringLiteral(":/velmora/velmora.png"))); });
    trap.step(106, [&] { m_applicationTitle = applicationTitleFor(productName); });
    // The hand cursor is loaded only when its file exists; otherwise m_handCursor stays empty and
    // the Custom mode falls back to the default pointer.
    if (trap.test(108, [&] { return PathExists(m_programFolder + QStringLiteral("/HAND-M.CUR")); }))
        trap.step(110, [&] {
            m_handCursor = loadCursorFile(m_programFolder + QStringLiteral("/HAND-M.CUR"));
        });
    trap.step(112, [&] { openHomePageByChance(); });
    // The snapshot is checked up to twice: if it is still empty after the first recording, the
    // samples are recorded again.
    for (int line : { 114, 116 }) {
        if (trap.test(line, [&] { return m_settings.snapshot().isEmpty(); }))
            trap.step(line, [&] { RecordSampleFiles(m_settings, m_programFolder); });
    }
    // If the stored value differs from 75, this fires valueChanged and so Slider1_Change, which
    // writes the quality straight back.
    trap.step(118, [&] { Slider1->setValue(m_settings.quality()); });
    const QScreen* shownOn = screen();
    // The window is not shown yet and may have no screen, so its own geometry stands in for the
    // available room.
    const QRect room = shownOn ? shownOn->availableGeometry() : geometry();
    trap.step(120, [&] {
        // The stored width defaults to the current width in twips, so a missing setting keeps the
        // design size, clamped to the screen.
        setFixedWidth(shownSize(m_settings.formWidth(float(twips(width()))), room.width()));
    });
    trap.step(122, [&] {
        setFixedHeight(shownSize(m_settings.formHeight(float(twips(height()))), room.height()));
    });
    // This is called explicitly because valueChanged does not fire when the stored quality equals
    // the slider's current 75, and the frame would then keep its "Set" title.
    trap.step(124, [&] { Slider1_Change(); });
    trap.step(126, [&] { m_fileList->setHeaderText(listHeader); });
    trap.step(128, [&] { ListView1->setColumnWidth(0, pixels(7000)); });
    // setText fires textChanged, so Text1_Change stores the folder again, including the default
    // when none was stored.
    trap.step(130, [&] { Text1->setText(m_settings.outputFolder(DefaultOutputFolder())); });
    // Option1 is applied before Option2. If both are stored true, the exclusive group leaves only
    // Option2 checked, and its click handler stores the pair as false and true.
    trap.step(132, [&] { setOptionValue(Option1, m_settings.option1()); });
    trap.step(134, [&] { setOptionValue(Option2, m_settings.option2()); });

    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

void Form1::setOptionValue(QRadioButton* option, bool value)
{
    // Setting an option to true selects it and runs its click handler; false changes nothing.
    if (!value)
        return;
    // setChecked does not emit clicked, so the handler that stores the options is called directly.
    option->setChecked(true);
    if (option == Option1)
        Option1_Click();
    else
        Option2_Click();
}

void Form1::openHomePageByChance()
{
    // For example, a draw of 0.0615 gives floor(6.15) + 1 = 7 and opens the page; any other drawn
    // number leaves it closed.
    const int drawn = int(std::floor(m_platform.chance.draw() * 100)) + 1;
    if (drawn == 7)
        m_platform.desktop.openUrl(addresses::homePage);
}

void Form1::setPointerMode(int mode)
{
    m_pointerMode = mode;
    // Any mode other than Hourglass or Custom shows the default pointer. Custom without a loaded
    // hand cursor does the same.
    switch (mode) {
    case Hourglass:
        setCursor(Qt::WaitCursor);
        break;
    case Custom:
        if (m_handCursor)
            setCursor(*m_handCursor);
        else
            unsetCursor();
        break;
    default:
        unsetCursor();
        break;
    }
}

void Form1::Form_MouseMove()
{
    // The hourglass is kept: mouse moves never replace it while the window is busy.
    if (m_pointerMode != Hourglass)
        setPointerMode(Arrow);
}

void Form1::PushButton_MouseMove()
{
    if (m_pointerMode != Hourglass)
        setPointerMode(Custom);
}

void Form1::mouseMoveEvent(QMouseEvent* event)
{
    Form_MouseMove();
    QWidget::mouseMoveEvent(event);
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    // Buttons switch the pointer to the hand, and frames switch it back to the arrow. The event is
    // then passed on unchanged.
    if (event->type() == QEvent::MouseMove) {
        if (qobject_cast<QPushButton*>(watched))
            PushButton_MouseMove();
        else
            Form_MouseMove();
    }
    return QWidget::eventFilter(watched, event);
}

void Form1::closeEvent(QCloseEvent* event)
{
    // The close is always accepted; main's handler on unloaded decides between exiting at once and
    // a normal quit.
    event->accept();
    emit unloaded();
}

QString Form1::qualityCaption(int quality)
{
    // For example, 75 gives "Set JPG Quality To 75%".
    return QStringLiteral("Set JPG Quality To ") + QString::number(quality) + QStringLiteral("%");
}

// The change handlers run inside Qt's signal delivery, which a failure must never cross: when the
// store cannot be written the choice still applies to this session, it is just not remembered.
template <typename Write> static void rememberChoice(Write&& write)
{
    try {
        write();
    } catch (const std::exception&) {
    }
}

void Form1::Slider1_Change()
{
    Frame1->setTitle(qualityCaption(Slider1->value()));
    rememberChoice([&] { m_settings.setQuality(Slider1->value()); });
}

void Form1::Text1_Change()
{
    rememberChoice([&] { m_settings.setOutputFolder(Text1->text()); });
}

void Form1::Option1_Click()
{
    // Both options store the state of both buttons, so the stored pair always matches what is on
    // screen, whichever one was clicked.
    rememberChoice([&] { m_settings.setOptions(Option1->isChecked(), Option2->isChecked()); });
}

void Form1::Option2_Click()
{
    rememberChoice([&] { m_settings.setOptions(Option1->isChecked(), Option2->isChecked()); });
}

void Form1::PushButton1_Click()
{
    ErrorTrap trap(m_platform.messages, location("PushButton1_Click"));
    trap.step(100, [&] {
        m_platform.messages.show(MessageStyle::Information,
            QStringLiteral(
                "The percentage that you set here does not represent the percentage of the "
                "original filesize, it represents the maximum quality allowed by a JPG.\r\r"
                "In other words, filesize could potentially increase depending on how high "
                "you set this slider.\r\r"
                "Please feel free to experiment with this slider until you find results "
                "that are satisfactory."),
            m_applicationTitle);
    });
}

void Form1::PushButton9_Click()
{
    ErrorTrap trap(m_platform.messages, location("PushButton9_Click"));
    QString folder;
    // The picker starts at the folder last chosen here, which is kept apart from the folder
    // PushButton4 remembers.
    trap.step(100, [&] { folder = m_settings.lastFolderDot(); });
    trap.step(102, [&] {
        folder = BrowseForFolder(
            m_platform.folders, this, QStringLiteral("Please select folder:"), folder);
    });
    // An empty result, such as a cancelled picker, changes neither the setting nor the box.
    if (folder.isEmpty())
        return;
    trap.step(104, [&] { m_settings.setLastFolderDot(folder); });
    trap.step(106, [&] {
        const QString separator = QDir::separator();
        // Adds the separator only when it is missing; on a system whose separator is '/',
        // "/home/a/out" becomes "/home/a/out/".
        Text1->setText(folder.endsWith(separator) ? folder : folder + separator);
    });
}

void Form1::PushButton5_Click()
{
    ErrorTrap trap(m_platform.messages, location("PushButton5_Click"));
    trap.step(100, [&] {
        m_platform.messages.show(MessageStyle::Information, helpMessage(), m_applicationTitle);
    });
}

// The file list's commands.
void Form1::PushButton2_Click()
{
    ErrorTrap trap(m_platform.messages, location("PushButton2_Click"));
    OpenFilesResult chosen;
    trap.step(
        100, [&] { chosen = m_platform.files.openFiles(this, addFilesTitle, addFilesFilter); });
    // When too many files are chosen, only the box is shown and nothing is added to the list.
    if (chosen.tooManyFiles) {
        m_platform.messages.show(
            MessageStyle::Information, tooManyFilesMessage, m_applicationTitle);
        return;
    }
    if (chosen.paths.isEmpty())
        return;
    trap.step(102, [&] { m_fileList->append(entriesForSelection(chosen.paths)); });
}

void Form1::PushButton4_Click()
{
    ErrorTrap trap(m_platform.messages, location("PushButton4_Click"));
    QString extension;
    trap.step(100, [&] { extension = m_settings.extension(); });
    trap.step(102, [&] {
        // The box offers the last extension used; an empty answer or a cancel stops before
        // anything is stored.
        extension = m_platform.input.ask(
            QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all txt "
                           "files, doc for all doc files, etc.)"),
            m_applicationTitle, extension);
    });
    if (extension.isEmpty())
        return;
    trap.step(104, [&] { m_settings.setExtension(extension); });
    QString folder;
    trap.step(106, [&] { folder = m_settings.lastFolder(); });
    trap.step(108, [&] {
        folder = BrowseForFolder(
            m_platform.folders, this, QStringLiteral("Please select folder:"), folder);
    });
    if (folder.isEmpty())
        return;
    trap.step(110, [&] { m_settings.setLastFolder(folder); });
    trap.step(112, [&] { setPointerMode(Hourglass); });
    LinksNotFollowed notFollowed;
    trap.step(114, [&] {
        // The extension becomes a pattern: "jpg" gives "*.jpg", and "*" gives "*.*". The hourglass
        // set before this call blocks Clear List and entry removal while the scan runs.
        notFollowed = AddFolderFiles(folder, QStringLiteral("*.") + extension, *m_fileList,
            m_platform.messages, resultsFolder());
    });
    trap.step(116, [&] { setPointerMode(Arrow); });
    trap.step(118, [&] { reportLinksNotFollowed(notFollowed); });
}

ResultsFolder Form1::resultsFolder() const
{
    // Results replace their originals unless they go to the folder of the box.
    if (!Option1->isChecked())
        return {};
    // With Option1 checked, results go to the folder in the box, each named with this suffix.
    return { Text1->text(), QStringLiteral("_Reduced.jpg") };
}

// One box for a whole scan: a shared folder may hold many such links.
void Form1::reportLinksNotFollowed(const LinksNotFollowed& links)
{
    const QString text = linksNotFollowedMessage(links);
    // A scan with no left-out links shows no box.
    if (!text.isEmpty())
        m_platform.messages.show(MessageStyle::Information, text, m_applicationTitle);
}

void Form1::PushButton6_Click()
{
    ErrorTrap trap(m_platform.messages, location("PushButton6_Click"));
    // Clearing is refused while the pointer shows the hourglass.
    if (isBusy())
        return;
    trap.step(100, [&] { m_fileList->clear(); });
}

void Form1::PushButton7_Click()
{
    ErrorTrap trap(m_platform.messages, location("PushButton7_Click"));
    trap.step(100, [&] {
        LoadSampleFiles(*m_fileList, m_settings, m_platform.messages, m_platform.desktop,
            m_programFolder, m_applicationTitle);
    });
}

void Form1::removeSelectedEntry()
{
    // Nothing happens while busy, when the list is empty or when no row is selected.
    if (isBusy() || m_fileList->count() == 0)
        return;
    const int row = ListView1->selectedRow();
    if (row < 0)
        return;
    m_fileList->remove(row);
    // The list would move the selection to a neighbour; the program selects nothing.
    ListView1->clearSelection();
}

void Form1::ListView1_DblClick()
{
    removeSelectedEntry();
}

void Form1::ListView1_KeyDown()
{
    removeSelectedEntry();
}

void Form1::ListView1_OLEDragDrop(const QStringList& paths)
{
    // Counted: a second drop can arrive while the first one's folders are scanned.
    ++m_dropScans;
    // The guard lowers the count even if AddDroppedPaths throws. While the count is above zero,
    // isWorking makes a close end the program at once.
    const auto scanned = qScopeGuard([this] { --m_dropScans; });
    reportLinksNotFollowed(
        AddDroppedPaths(paths, *m_fileList, m_platform.messages, resultsFolder()));
}

bool Form1::isRunning() const
{
    // Running state and the Start command both belong to StartReducing; the window only forwards
    // them.
    return m_run->isRunning();
}

void Form1::PushButton3_Click()
{
    m_run->PushButton3_Click();
}
