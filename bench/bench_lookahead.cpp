// Times the look-ahead that keeps a run's workers busy, over many small pictures (where its own
// work weighs most), at several worker counts beside two workers measured in the same run. The
// window thread's CPU time per file is the look-ahead's cost: it should not grow with the
// number of workers.
//
//   bench_lookahead [FILES] [WORKERS...]     (2000; 2 16 256 1024)
#include "run/lookahead.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>

namespace {
double threadSeconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct Timing {
    double seconds = 0, windowThread = 0;
};

// Every file taken in list order, as a run takes them, each waited for on this thread.
Timing takeAll(const QStringList& files, int workers)
{
    LookAhead lookAhead(workers, qint64(1) << 31, [&](int row) -> std::optional<LookAhead::Job> {
        if (row >= files.size())
            return std::nullopt;
        return LookAhead::Job { files.at(row), { .quality = 75 } };
    });
    QElapsedTimer clock;
    clock.start();
    const double cpu = threadSeconds();
    for (int row = 0; row < files.size(); ++row) {
        const QFuture<FileResult> work = lookAhead.take(row, { files.at(row), 75 });
        // Waiting in the event loop, as the run does: the thread sleeps until an event comes.
        QFutureWatcher<FileResult> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(work);
        if (!work.isFinished())
            loop.exec();
        if (work.result().kind != FileResult::Kind::Converted) {
            std::fprintf(stderr, "%s was not reduced\n", qPrintable(files.at(row)));
            std::exit(1);
        }
    }
    return { clock.nsecsElapsed() / 1e9, threadSeconds() - cpu };
}
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const int count = arguments.isEmpty() ? 2000 : arguments.first().toInt();
    QList<int> workerCounts;
    for (const QString& argument : arguments.mid(1))
        workerCounts << argument.toInt();
    if (workerCounts.isEmpty())
        workerCounts = { 2, 16, 256, 1024 };

    QTemporaryDir folder;
    QImage picture(64, 48, QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixelColor(x, y, QColor((x * 7) % 256, (y * 5) % 256, (x + y) % 256));
    QStringList files;
    for (int i = 0; i < count; ++i) {
        files << folder.path() + QStringLiteral("/p%1.jpg").arg(i);
        picture.save(files.last(), "JPG", 95);
    }

    const Timing peer = takeAll(files, 2);
    std::printf("%d files of 64x48; the peer is the same look-ahead with 2 workers\n", count);
    std::printf("%8s %10s %22s %10s %14s\n", "workers", "seconds", "window thread ms/file",
        "x time", "x window CPU");
    for (const int workers : std::as_const(workerCounts)) {
        const Timing timing = workers == 2 ? peer : takeAll(files, workers);
        std::printf("%8d %10.2f %22.3f %10.2f %14.2f\n", workers, timing.seconds,
            1000 * timing.windowThread / count, timing.seconds / peer.seconds,
            timing.windowThread / peer.windowThread);
        std::fflush(stdout);
    }
    return 0;
}
