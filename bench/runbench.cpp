// Throughput, responsiveness and memory of the reduction run on a folder of photographs, beside
// ImageMagick, jpegoptim, cjpeg/djpeg and libjpeg-turbo itself on the same files in the same run.
#include "app/startreducing.h"
#include "bench/benchhost.h"
#include "bench/lumassim.h"
#include "bench/peers.h"
#include "bench/stallprobe.h"
#include "files/pathhelpers.h"
#include "run/processpolicy.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sys/resource.h>

namespace {
// Shared by every function here; it is flushed after the header and after each round so progress
// shows while later passes are still running.
QTextStream out(stdout);

// One pass of the reduction run, with the probe's figures copied out after it ends; the stall
// figures are milliseconds.
struct RunPass {
    Pass pass;
    double longestStallMs = 0;
    double stallRunningMs = 0; // of which the window thread ran
    double stallWaitingMs = 0; // of which it waited for a CPU
    // Taken by the probe over every gap, not just the longest, so it can come from a different gap
    // than longestStallMs.
    double ownStallMs = 0; // the longest gap less its waits for a CPU
    QString stallWhile;
};

// The real run over the photos, Option1 mode into the folder, with its message boxes answered
// at once and a probe on the event loop.
RunPass runVelmora(const QList<Photo>& photos, const QString& folder, int quality, int workers)
{
    // Emptied and made again so each round starts with no outputs; judge later opens the files
    // named by outputName in this folder.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QStringList entries;
    for (const Photo& photo : photos)
        entries << photo.path;
    BenchHost host(entries, RunOptions { true, false, folder + QLatin1Char('/'), quality });
    StartReducing run(host, workers);
    // Each tick reads the host's progress text, so the report can name what was showing when the
    // longest gap began.
    StallProbe probe([&host] { return host.progressText(); });

    RunPass result;
    result.pass.tool = QStringLiteral("Velmora run");
    result.pass.command
        = QStringLiteral("StartReducing(host, %1).PushButton3_Click() to \"Done.\", Option1, "
                         "quality %2")
              .arg(workers)
              .arg(quality);
    result.pass.folder = folder;
    result.pass.outputName = [](const Photo& photo) {
        return QFileInfo(photo.name).completeBaseName() + QStringLiteral("_Reduced.jpg");
    };
    const double cpuBefore = cpuSecondsOfSelf();
    QElapsedTimer clock;
    probe.start();
    clock.start();
    runToEnd(run);
    // Wall time stops here, before the probe's last tick and before waiting on the pool, so
    // neither is counted in seconds.
    result.pass.seconds = double(clock.nsecsElapsed()) / 1e9;
    probe.stop();
    // A finished run hands its heap back to the system on the pool. Waiting for that makes the
    // next round start from fresh memory, as a person's next run does, instead of from the pages
    // this one left.
    QThreadPool::globalInstance()->waitForDone();
    // CPU time is read after waitForDone, so work still finishing on the pool after runToEnd
    // returns is counted, though it is outside seconds.
    result.pass.cpuSeconds = cpuSecondsOfSelf() - cpuBefore;
    result.longestStallMs = probe.longestGapMs();
    result.stallRunningMs = probe.longestGapRunningMs();
    result.stallWaitingMs = probe.longestGapWaitingMs();
    result.ownStallMs = probe.longestOwnGapMs();
    result.stallWhile = probe.shownBeforeLongestGap();
    // Anything other than a single "Done." is printed, cut to 300 characters, so a failed or
    // warned run shows in the output and not only as slower or missing files.
    if (host.shownMessages() != QStringList { QStringLiteral("Done.") })
        out << "  the run showed: " << host.shownMessages().join(QStringLiteral(" | ")).left(300)
            << "\n";
    return result;
}

QString describeStall(const RunPass& run)
{
    return QStringLiteral("%1 ms (the window thread ran %2 ms of it and waited %3 ms for a CPU), "
                          "from \"%4\"; without the waits for a CPU, the longest gap is %5 ms")
        .arg(run.longestStallMs, 0, 'f', 1)
        .arg(run.stallRunningMs, 0, 'f', 1)
        .arg(run.stallWaitingMs, 0, 'f', 1)
        .arg(run.stallWhile)
        .arg(run.ownStallMs, 0, 'f', 1);
}

// Totals for one pass over every photo, as printed in the table's out/in and SSIM columns.
struct Quality {
    qint64 outputBytes = 0;
    double meanSsim = 0;
    // A missing result is counted with the original's bytes and an SSIM of 1.0.
    int missing = 0; // results not there: counted as the untouched original
};

// Output bytes and mean luma SSIM of a pass's results against the decoded originals.
Quality judge(const Pass& pass, const QList<Photo>& photos)
{
    // The defaults are what a photo whose original cannot be opened contributes: no bytes, SSIM 0,
    // and not counted as missing.
    struct One {
        qint64 bytes = 0;
        double ssim = 0;
        bool missing = false;
    };
    const auto one = [&pass](const Photo& photo) {
        One result;
        QFile original(photo.path), output(pass.outputOf(photo));
        if (!original.open(QIODevice::ReadOnly))
            return result;
        const std::optional<LumaPlane> reference = decodeLuma(original.readAll());
        if (!output.open(QIODevice::ReadOnly)) {
            // No output file is taken as the photo left untouched: its own bytes and a perfect
            // SSIM.
            result = { photo.bytes, 1.0, true };
            return result;
        }
        const QByteArray bytes = output.readAll();
        const std::optional<LumaPlane> decoded = decodeLuma(bytes);
        std::optional<double> ssim;
        // If either side fails to decode, the SSIM is 0, pulling the mean down rather than
        // dropping the photo.
        if (reference && decoded)
            ssim = meanSsim(*reference, *decoded);
        result = { bytes.size(), ssim.value_or(0.0), false };
        return result;
    };
    // Runs one on the global thread pool and waits; the results come back in the order of photos.
    const QList<One> all = QtConcurrent::blockingMapped(photos, one);
    Quality quality;
    for (const One& each : all) {
        quality.outputBytes += each.bytes;
        // Each SSIM is divided by the photo count as it is added, so zeros count in the mean:
        // 0.98, 0.96, 1.0 (missing) and 0 give 2.94 / 4 = 0.735.
        quality.meanSsim += each.ssim / double(all.size());
        quality.missing += each.missing ? 1 : 0;
    }
    return quality;
}

// The same probe on an event loop with nothing to do: what the machine's other load alone
// costs the thread, to set beside the run's figure.
double idleStallMs(int milliseconds)
{
    StallProbe probe([] { return QString(); });
    QEventLoop loop;
    // The loop does nothing but quit after the given time; stop afterwards adds a last tick, as it
    // does for the run.
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    probe.start();
    loop.exec();
    probe.stop();
    return probe.longestGapMs();
}

double peakMemoryMb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is the peak resident size of the process so far, so it never falls between calls;
    // 1024 kilobytes make a megabyte.
    return double(usage.ru_maxrss) / 1024; // kilobytes on Linux
}

QString loadAverage()
{
    double load[3] = {};
    // getloadavg returns how many of the three samples it filled; any other count prints "?".
    if (getloadavg(load, 3) != 3)
        return QStringLiteral("?");
    return QStringLiteral("%1 %2 %3")
        .arg(load[0], 0, 'f', 2)
        .arg(load[1], 0, 'f', 2)
        .arg(load[2], 0, 'f', 2);
}
}

int main(int argc, char** argv)
{
    // As the program does at start-up.
    applyProcessPolicies();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Times the reduction run on a folder of JPEG photos beside its peers on the same files."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("folder"),
        QStringLiteral("The photos (default: bench/photos of the source tree)."));
    const QCommandLineOption qualityOption({ QStringLiteral("q"), QStringLiteral("quality") },
        QStringLiteral("Quality, 1 to 100."), QStringLiteral("n"), QStringLiteral("75"));
    const QCommandLineOption workersOption({ QStringLiteral("w"), QStringLiteral("workers") },
        QStringLiteral("Workers of the run and parallel peer processes (default: one per core)."),
        QStringLiteral("n"), QString::number(QThread::idealThreadCount()));
    const QCommandLineOption roundsOption({ QStringLiteral("r"), QStringLiteral("rounds") },
        QStringLiteral("Rounds; each tool's fastest round counts."), QStringLiteral("n"),
        QStringLiteral("2"));
    const QCommandLineOption largestOption({ QStringLiteral("l"), QStringLiteral("largest") },
        QStringLiteral("How many of the largest photos the stall run reduces."),
        QStringLiteral("n"), QStringLiteral("4"));
    const QCommandLineOption runOnlyOption(QStringLiteral("run-only"),
        QStringLiteral("Only the run, for profiling: no peers, no stall run, no SSIM."));
    parser.addOptions({ qualityOption, workersOption, roundsOption, largestOption, runOnlyOption });
    parser.process(app);

    const QString folder
        = parser.positionalArguments().value(0, QStringLiteral(VELMORA_SOURCE_DIR "/bench/photos"));
    // A value that is not a number reads as 0, so it becomes quality 1, and workers, rounds and
    // largest become 1.
    const int quality = std::clamp(parser.value(qualityOption).toInt(), 1, 100);
    const int workers = std::max(1, parser.value(workersOption).toInt());
    const int rounds = std::max(1, parser.value(roundsOption).toInt());
    const int largestCount = std::max(1, parser.value(largestOption).toInt());

    const QList<Photo> photos = photosIn(folder);
    if (photos.isEmpty()) {
        QTextStream(stderr) << "No JPEG photos in " << folder << " (see bench/fetch-photos.sh)\n";
        return 1;
    }
    double megapixels = 0;
    qint64 inputBytes = 0;
    for (const Photo& photo : photos) {
        megapixels += photo.megapixels();
        inputBytes += photo.bytes;
    }
    // Largest by decoded size, not file size; it sets the memory budget below.
    const Photo largest = *std::max_element(photos.begin(), photos.end(),
        [](const Photo& a, const Photo& b) { return a.decodedBytes() < b.decodedBytes(); });
    out << "Photos: " << photos.size() << " JPEG files, " << QString::number(megapixels, 'f', 1)
        << " megapixels, " << QString::number(double(inputBytes) / 1e6, 'f', 1) << " MB, in "
        << QDir(folder).absolutePath() << "\n"
        << "Quality " << quality << ", " << workers << " workers, " << QThread::idealThreadCount()
        << " cores, best of " << rounds << " round(s); load average " << loadAverage() << "\n";
    out.flush();

    QTemporaryDir temp;
    // Called once, before any timed pass.
    warmUp(photos);

    // Only the run's rounds, keeping the fastest by wall time; the idle probe runs a fixed 2
    // seconds.
    if (parser.isSet(runOnlyOption)) {
        RunPass run
            = runVelmora(photos, temp.filePath(QStringLiteral("velmora")), quality, workers);
        // Starts at 1 because the first round has already run.
        for (int round = 1; round < rounds; ++round) {
            RunPass again
                = runVelmora(photos, temp.filePath(QStringLiteral("velmora")), quality, workers);
            if (again.pass.seconds < run.pass.seconds)
                run = std::move(again);
        }
        out << "Velmora run: " << QString::number(run.pass.seconds, 'f', 2) << " s, "
            << QString::number(megapixels / run.pass.seconds, 'f', 1) << " MP/s, CPU "
            << QString::number(run.pass.cpuSeconds, 'f', 2) << " s, longest stall "
            << describeStall(run) << " (idle loop: " << QString::number(idleStallMs(2000), 'f', 1)
            << " ms), peak memory " << QString::number(peakMemoryMb(), 'f', 0) << " MB\n";
        return 0;
    }

    // Responsiveness and memory first, before any peer runs in this process.
    QList<Photo> biggest = photos;
    std::sort(biggest.begin(), biggest.end(),
        [](const Photo& a, const Photo& b) { return a.decodedBytes() > b.decodedBytes(); });
    // mid keeps at most largestCount; with fewer photos, all of them are kept.
    biggest = biggest.mid(0, largestCount);
    double biggestMegapixels = 0;
    for (const Photo& photo : biggest)
        biggestMegapixels += photo.megapixels();
    const RunPass stallRun
        = runVelmora(biggest, temp.filePath(QStringLiteral("largest")), quality, workers);
    // The idle probe runs as long as the stall run took, truncated to whole milliseconds, so the
    // two gaps compare over the same span.
    const double idleStall = idleStallMs(int(stallRun.pass.seconds * 1000));

    // Every tool's results go to a folder of its own; the list file feeds xargs.
    const QString list = temp.filePath(QStringLiteral("photos.list"));
    {
        // Paths are NUL-separated in the local file-name encoding, matching xargs -0, so names
        // with spaces or newlines pass whole.
        QFile file(list);
        file.open(QIODevice::WriteOnly);
        for (const Photo& photo : photos)
            file.write(QFile::encodeName(photo.path) + '\0');
    }
    const QString q = QString::number(quality);
    const QString p = QString::number(workers);
    const auto outFolder = [&](const QString& name) { return temp.filePath(name); };
    const auto xargs = QStringLiteral("xargs -0 -a ") + shellQuoted(list);
    const auto cjpeg = [&](const QString& options, const QString& name) {
        return xargs + QStringLiteral(" -P") + p
            + QStringLiteral(" -n1 sh -c 'djpeg \"$1\" | cjpeg -quality ") + q + QLatin1Char(' ')
            + options + QStringLiteral(" > \"$0/${1##*/}\"' ") + shellQuoted(outFolder(name));
    };

    // best holds each tool's fastest pass by name; order keeps the first-seen order, so the table
    // lists tools as they ran.
    std::map<QString, Pass> best;
    std::vector<QString> order;
    RunPass fullRun;
    double memoryAfterRun = 0;
    // A later pass replaces the kept one only when strictly faster; a tie keeps the earlier round.
    const auto keep = [&](const Pass& pass) {
        auto found = best.find(pass.tool);
        if (found == best.end()) {
            order.push_back(pass.tool);
            best.emplace(pass.tool, pass);
        } else if (pass.seconds < found->second.seconds) {
            found->second = pass;
        }
    };
    for (int round = 0; round < rounds; ++round) {
        const RunPass run
            = runVelmora(photos, outFolder(QStringLiteral("velmora")), quality, workers);
        // Memory is read right after the first full run, before any in-process libjpeg-turbo pass;
        // the stall run before it counts too, since the peak never falls.
        if (round == 0) {
            memoryAfterRun = peakMemoryMb();
            fullRun = run;
        } else {
            // Later rounds replace fullRun only when their longest stall is longer, but ownStallMs
            // keeps the maximum over all rounds, so it may come from a different round than the
            // rest of the stall figures.
            const double own = std::max(fullRun.ownStallMs, run.ownStallMs);
            if (run.longestStallMs > fullRun.longestStallMs)
                fullRun = run;
            fullRun.ownStallMs = own;
        }
        keep(run.pass);
        // The command-line program on the same engine: its start-up and the list it reads
        // are counted. Larger results are kept so every tool writes every photo.
        Pass batch = runShellPass(QStringLiteral("velmora-batch -j ") + p,
            QStringLiteral(VELMORA_BATCH_PROGRAM) + QStringLiteral(" -q ") + q
                + QStringLiteral(" -j ") + p + QStringLiteral(" --allow-larger --suffix= -o ")
                + shellQuoted(outFolder(QStringLiteral("batch")))
                + QStringLiteral(" -0 --files-from ") + shellQuoted(list)
                + QStringLiteral(" 2>/dev/null"),
            outFolder(QStringLiteral("batch")));
        // With an empty suffix, batch writes each output as its name without extension plus .jpg.
        batch.outputName = [](const Photo& photo) {
            return StripExtension(photo.name) + QStringLiteral(".jpg");
        };
        keep(batch);
        keep(runShellPass(QStringLiteral("ImageMagick mogrify"),
            xargs + QStringLiteral(" mogrify -quality ") + q + QStringLiteral(" -path ")
                + shellQuoted(outFolder(QStringLiteral("mogrify"))),
            outFolder(QStringLiteral("mogrify"))));
        keep(runShellPass(QStringLiteral("jpegoptim -m, ") + p + QStringLiteral(" processes"),
            xargs + QStringLiteral(" -P") + p + QStringLiteral(" -n1 jpegoptim -q -o -m") + q
                + QStringLiteral(" -d ") + shellQuoted(outFolder(QStringLiteral("jpegoptim"))),
            outFolder(QStringLiteral("jpegoptim"))));
        keep(runShellPass(QStringLiteral("djpeg | cjpeg -optimize"),
            cjpeg(QStringLiteral("-optimize"), QStringLiteral("cjpeg")),
            outFolder(QStringLiteral("cjpeg"))));
        keep(runShellPass(QStringLiteral("djpeg | cjpeg -progressive"),
            cjpeg(QStringLiteral("-optimize -progressive"), QStringLiteral("cjpegp")),
            outFolder(QStringLiteral("cjpegp"))));
        keep(runTurboJpegPass(photos, quality, workers, false, outFolder(QStringLiteral("turbo"))));
        keep(runTurboJpegPass(photos, quality, workers, true, outFolder(QStringLiteral("turbop"))));
        out << "round " << round + 1 << " done; load average " << loadAverage() << "\n";
        out.flush();
    }

    // The run's pass is the first one kept in round 0, so it heads order.
    const Pass& velmora = best.at(order.front());
    const double velmoraRate = megapixels / velmora.seconds;
    const double velmoraCpuRate = megapixels / velmora.cpuSeconds;
    // A negative width in arg left-aligns the tool name in 40 columns; the other columns are
    // right-aligned.
    out << "\n"
        << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9\n")
               .arg(QStringLiteral("tool"), -40)
               .arg(QStringLiteral("seconds"), 8)
               .arg(QStringLiteral("files/s"), 8)
               .arg(QStringLiteral("MP/s"), 7)
               .arg(QStringLiteral("MP/CPU-s"), 9)
               .arg(QStringLiteral("out/in"), 7)
               .arg(QStringLiteral("SSIM"), 7)
               .arg(QStringLiteral("run/tool"), 9)
               .arg(QStringLiteral("by CPU"), 7);
    for (const QString& tool : order) {
        const Pass& pass = best.at(tool);
        // judge reads the files now on disk, which the last round wrote, while the timings come
        // from each tool's fastest round.
        const Quality judged = judge(pass, photos);
        const double rate = megapixels / pass.seconds;
        const double cpuRate = megapixels / pass.cpuSeconds;
        out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
                   .arg(tool, -40)
                   .arg(pass.seconds, 8, 'f', 2)
                   .arg(double(photos.size()) / pass.seconds, 8, 'f', 2)
                   .arg(rate, 7, 'f', 1)
                   .arg(cpuRate, 9, 'f', 1)
                   .arg(double(judged.outputBytes) / double(inputBytes), 7, 'f', 3)
                   .arg(judged.meanSsim, 7, 'f', 4)
                   .arg(velmoraRate / rate, 9, 'f', 2)
                   .arg(velmoraCpuRate / cpuRate, 7, 'f', 2);
        if (judged.missing)
            out << "  (" << judged.missing << " left as they were)";
        out << "\n";
    }
    out << "\nCommands:\n";
    for (const QString& tool : order)
        out << "  " << tool << ": " << best.at(tool).command << "\n";

    const auto ratioTo
        = [&](const QString& tool) { return velmoraRate / (megapixels / best.at(tool).seconds); };
    const double mogrifyRatio = ratioTo(QStringLiteral("ImageMagick mogrify"));
    const double turboRatio = ratioTo(QStringLiteral("libjpeg-turbo, in-process"));
    // For a largest photo decoding to 50 MB and 8 workers, the budget is 2.5 × 50 × 8 + 150 = 1150
    // MB.
    const double budgetMb = 2.5 * double(largest.decodedBytes()) / (1024 * 1024) * workers + 150;
    const auto verdict
        = [](bool met) { return met ? QStringLiteral("met") : QStringLiteral("NOT met"); };
    out << "\nTargets:\n"
        << "  run vs mogrify: " << QString::number(mogrifyRatio, 'f', 2)
        << " x (>= 4): " << verdict(mogrifyRatio >= 4) << "\n"
        << "  run vs libjpeg-turbo on " << workers
        << " threads: " << QString::number(turboRatio, 'f', 2)
        << " x (>= 0.8): " << verdict(turboRatio >= 0.8) << "\n"
        << "  longest event-loop stall, run of the " << biggest.size() << " largest photos ("
        << QString::number(biggestMegapixels, 'f', 1) << " MP, "
        << QString::number(stallRun.pass.seconds, 'f', 2) << " s): " << describeStall(stallRun)
        << "; < 50: " << verdict(stallRun.longestStallMs < 50)
        << ", without the waits for a CPU: " << verdict(stallRun.ownStallMs < 50) << "\n"
        << "  the same probe on an idle event loop for as long: "
        << QString::number(idleStall, 'f', 1) << " ms\n"
        << "  longest event-loop stall, full runs: " << describeStall(fullRun) << "\n"
        << "  peak memory after the run's passes: " << QString::number(memoryAfterRun, 'f', 0)
        << " MB; largest picture " << largest.name << " " << largest.width << "x" << largest.height
        << " decodes to " << QString::number(double(largest.decodedBytes()) / (1024 * 1024), 'f', 1)
        << " MB; budget 2.5 x that x " << workers
        << " + 150 = " << QString::number(budgetMb, 'f', 0)
        << " MB: " << verdict(memoryAfterRun < budgetMb) << "\n"
        << "Load average at the end: " << loadAverage() << "\n";
    return 0;
}
