// Builds a tree of 100,000 files, then times the folder scan that fills the file list (with
// the list shown) beside `find DIR -type f` measured in the same run, and the list's scrolling,
// carrying and removal at that size.
#include "filelist/dragreorder.h"
#include "filelist/filelistmodel.h"
#include "filelist/filelistview.h"
#include "filelist/folderscan.h"
#include "platform/messages.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

namespace {
class SilentMessages final : public Messages {
public:
    MessageAnswer show(MessageStyle, const QString& text, const QString&) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        return MessageAnswer::Ok;
    }
};

int topFolders = 10;
int subFolders = 10;
int filesPerFolder = 1000; // 10 x 10 x 1000 = 100,000

void buildTree(const QString& root)
{
    for (int a = 0; a < topFolders; ++a) {
        for (int b = 0; b < subFolders; ++b) {
            const QString folder = QStringLiteral("%1/top%2/sub%3").arg(root).arg(a).arg(b);
            QDir().mkpath(folder);
            for (int f = 0; f < filesPerFolder; ++f) {
                QFile file(QStringLiteral("%1/picture %2.jpg").arg(folder).arg(f));
                if (!file.open(QIODevice::WriteOnly)) {
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
                    std::exit(1);
                }
            }
        }
    }
}

// Seconds that `find DIR -type f` takes to list the tree, and how many files it saw.
double timeFind(const QString& root, qsizetype& count)
{
    QElapsedTimer timer;
    timer.start();
    QProcess find;
    find.start(QStringLiteral("find"), { root, QStringLiteral("-type"), QStringLiteral("f") });
    find.waitForFinished(-1);
    const QByteArray out = find.readAllStandardOutput();
    const double seconds = timer.nsecsElapsed() / 1e9;
    count = out.count('\n');
    return seconds;
}

double timeScan(const QString& root, FileListModel& list, Messages& messages)
{
    list.clear();
    QElapsedTimer timer;
    timer.start();
    AddFolderFiles(root, QStringLiteral("*.jpg"), list, messages);
    return timer.nsecsElapsed() / 1e9;
}

void report(const char* what, double seconds, qsizetype items)
{
    std::printf("%-44s %8.3f s  %10.0f per second\n", what, seconds, items / seconds);
}
}

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // "many": the same 100,000 files spread over 10,000 small folders.
    if (argc > 1 && QByteArray(argv[1]) == "many") {
        topFolders = 100;
        subFolders = 100;
        filesPerFolder = 10;
    }
    QTemporaryDir dir;
    const QString root = dir.path();
    std::printf("building %d files in %s ...\n", topFolders * subFolders * filesPerFolder,
        qPrintable(root));
    buildTree(root);

    SilentMessages messages;
    FileListModel list;
    FileListView view;
    view.setModel(&list);
    view.resize(520, 170);
    view.show();
    QCoreApplication::processEvents();

    // Warm the file system's caches once, so that both sides read from memory.
    qsizetype found = 0;
    timeFind(root, found);

    qsizetype findCount = 0;
    const double findSeconds = timeFind(root, findCount);
    const double scanSeconds = timeScan(root, list, messages);
    const double findSeconds2 = timeFind(root, findCount);
    const double scanSeconds2 = timeScan(root, list, messages);
    const double bestFind = std::min(findSeconds, findSeconds2);
    const double bestScan = std::min(scanSeconds, scanSeconds2);
    if (list.count() != findCount) {
        std::fprintf(stderr, "scan listed %d files, find %lld\n", list.count(),
            static_cast<long long>(findCount));
        return 1;
    }
    std::printf("\n%lld files in %d folders\n", static_cast<long long>(findCount),
        1 + topFolders + topFolders * subFolders);
    report("find DIR -type f (peer)", bestFind, findCount);
    report("folder scan into the shown list", bestScan, list.count());
    std::printf("scan time / find time: %.2f\n\n", bestScan / bestFind);

    // Scrolling: jump to 2,000 random rows and repaint each time.
    QRandomGenerator random(7);
    constexpr int jumps = 2000;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < jumps; ++i) {
        view.scrollTo(list.index(int(random.bounded(list.count()))));
        view.viewport()->repaint();
    }
    report("scroll to a random row and repaint", timer.nsecsElapsed() / 1e9, jumps);

    // Carrying: 20,000 steps down the list, one row at a time, with the selection following.
    CarryState state { true, list.index(0) };
    constexpr int steps = 20000;
    timer.restart();
    for (int row = 1; row <= steps; ++row) {
        const CarryOutcome outcome = carryStep(list, state, row, 330);
        view.selectionModel()->setCurrentIndex(list.index(outcome.selectRow),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    report("carry an entry one row", timer.nsecsElapsed() / 1e9, steps);

    // Removal: 2,000 entries from the middle, one at a time, as double-clicks remove them.
    constexpr int removals = 2000;
    timer.restart();
    for (int i = 0; i < removals; ++i)
        list.remove(list.count() / 2);
    report("remove one entry from the middle", timer.nsecsElapsed() / 1e9, removals);

    // The same with the list laid out and painted again after each removal, as the window
    // does between two double-clicks.
    constexpr int shownRemovals = 200;
    timer.restart();
    for (int i = 0; i < shownRemovals; ++i) {
        list.remove(list.count() / 2);
        QCoreApplication::processEvents();
        view.viewport()->repaint();
    }
    report("remove one entry, lay out and repaint", timer.nsecsElapsed() / 1e9, shownRemovals);

    timer.restart();
    list.clear();
    report("clear the list (entries)", timer.nsecsElapsed() / 1e9,
        findCount - removals - shownRemovals);
    return 0;
}
