// Soaks velmora-batch --watch: feeds FILES small pictures into FOLDERS folders of a watched tree
// at an even pace over SECONDS, and reports the lag from each file's close to its JSON line
// (median, 99th percentile, worst), the watcher's peak memory (VmHWM), resident memory at the
// start and the end of the feed, its open descriptors and its inotify watches. The peer is a
// plain batch over the same files in the same run: CPU time per file of each, and their ratio.
//
//   watchsoak [FILES] [SECONDS] [FOLDERS] [SETTLE_MS]     (100000 180 10000 300)
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
// Encodes a 48×32 pattern as a JPEG at quality 95; the seed shifts red and green, so the 16 seeds
// main uses give 16 different files.
QByteArray smallJpeg(int seed)
{
    QImage image(48, 32, QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(
                x, y, qRgb((x * 5 + seed) & 255, (y * 7 + seed * 3) & 255, (x * y) & 255));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return bytes;
}

// A field of /proc/PID/status in kB.
qint64 statusField(qint64 pid, const char* name)
{
    // Returns -1 when the status file cannot be opened or has no line starting with name, which
    // carries its colon, as in "VmRSS:".
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // For "VmHWM:   20480 kB" the text after the name is trimmed and its first space-separated
        // word, 20480, is returned.
        if (line.startsWith(name))
            return line.mid(qsizetype(qstrlen(name))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

int descriptorsOf(qint64 pid)
{
    // One entry per open descriptor; QDir::System keeps entries that are links to pipes, sockets
    // and other targets that are not files.
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                   .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
                   .size());
}

// Watches held by the process's inotify descriptors.
int watchesOf(qint64 pid)
{
    int watches = 0;
    const QString fds = QStringLiteral("/proc/%1/fdinfo").arg(pid);
    // An inotify descriptor's fdinfo has one "inotify wd:" line per watch and other descriptors
    // have none, so the sum is the watch count; an entry that cannot be opened adds nothing.
    for (const QString& fd : QDir(fds).entryList(QDir::Files)) {
        QFile info(fds + QLatin1Char('/') + fd);
        if (info.open(QIODevice::ReadOnly))
            watches += int(info.readAll().count("inotify wd:"));
    }
    return watches;
}

// User and system CPU seconds of a process, from /proc/PID/stat.
double cpuSecondsOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray all = file.readAll();
    // The name in parentheses may hold spaces, so fields start after the last ')' and its space.
    // fields[0] is then the state, and 11 and 12 are user and system time in clock ticks.
    const QList<QByteArray> fields = all.mid(all.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble())
        / double(::sysconf(_SC_CLK_TCK));
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // The vector is a sorted copy, and the index is p times the count, clamped to the last. With
    // 200 values, 0.99 picks index 198 and 1.0 the largest; an empty input gives 0.
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int files = args.size() > 1 ? args[1].toInt() : 100000;
    const double seconds = args.size() > 2 ? args[2].toDouble() : 180;
    // Without a folders argument it is a tenth of files, at least one: 100000 files give 10000
    // folders.
    const int folders = args.size() > 3 ? args[3].toInt() : std::max(1, files / 10);
    const int settle = args.size() > 4 ? args[4].toInt() : 300;
    const QString batch = QStringLiteral(VELMORA_BATCH_PROGRAM);

    // Holds the watched tree in/d0…, state, both runs' outputs and watch.err; QTemporaryDir
    // removes it when root goes out of scope.
    QTemporaryDir root;
    const QString base = root.path();
    for (int f = 0; f < folders; ++f)
        QDir().mkpath(base + QStringLiteral("/in/d%1").arg(f));
    QDir().mkpath(base + "/state");
    // Sixteen pictures are encoded once, so the feed loop only writes bytes.
    std::vector<QByteArray> pictures;
    for (int i = 0; i < 16; ++i)
        pictures.push_back(smallJpeg(i));

    QProcess watcher;
    watcher.setWorkingDirectory(base);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // State goes into the temporary tree; the plain batch later gets the same environment.
    environment.insert("XDG_STATE_HOME", base + "/state");
    watcher.setProcessEnvironment(environment);
    watcher.setStandardErrorFile(base + "/watch.err");
    // The relative paths in and out resolve against base; the settle time is passed as, for
    // example, "300ms".
    watcher.start(batch,
        { "--watch", "--json", "--settle", QString::number(settle) + "ms", "-o", "out",
            "--keep-structure", "in" });
    if (!watcher.waitForStarted())
        return 1;
    const qint64 pid = watcher.processId();
    // With 10000 folders this waits 1000 + 2000 = 3000 ms before the starting readings.
    QThread::msleep(1000 + 20 * quint64(folders) / 100); // its first scan of the empty tree
    const qint64 startRss = statusField(pid, "VmRSS:");
    const int startWatches = watchesOf(pid);

    // Keys are the relative paths, the form the JSON lines give as "source".
    QHash<QString, qint64> closedAt; // source -> nanoseconds of the clock at close
    closedAt.reserve(files);
    std::vector<double> lags;
    lags.reserve(size_t(files));
    QElapsedTimer clock;
    clock.start();
    // pending keeps a partial line between reads; only text up to a newline is parsed.
    QByteArray pending;
    int maxDescriptors = 0, failed = 0;
    const auto takeLines = [&] {
        pending += watcher.readAllStandardOutput();
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QJsonObject line = QJsonDocument::fromJson(pending.left(end)).object();
            pending.remove(0, end + 1);
            // A line without a fed source, one that did not parse included, is dropped with no
            // lag. A second line for the same source adds another lag, since its entry stays.
            const auto closed = closedAt.constFind(line["source"].toString());
            if (closed == closedAt.cend())
                continue;
            // Timed when the line is read, in ms after the close, so time spent waiting in the
            // pipe counts.
            lags.push_back(double(clock.nsecsElapsed() - *closed) / 1e6);
            // Any other outcome, a missing one included, counts as not reduced.
            if (line["outcome"].toString() != "reduced")
                ++failed;
        }
    };
    const auto sample = [&] { maxDescriptors = std::max(maxDescriptors, descriptorsOf(pid)); };
    qint64 lastSample = 0;
    for (int i = 0; i < files; ++i) {
        // An even pace: file i is closed at i * seconds / files.
        const qint64 due = qint64(double(i) * seconds * 1e9 / files);
        // Reading output in 1 ms waits while a file's turn approaches times lines near their
        // arrival rather than in a burst later.
        while (clock.nsecsElapsed() < due) {
            watcher.waitForReadyRead(1);
            takeLines();
        }
        // Round-robin over the folders: with 10000 folders, file 10001 is in/d1/p10001.jpg.
        const QString source = QStringLiteral("in/d%1/p%2.jpg").arg(i % folders).arg(i);
        QFile file(base + QLatin1Char('/') + source);
        // A file that cannot be opened or written ends the run with exit code 1.
        if (!file.open(QIODevice::WriteOnly)
            || file.write(pictures[size_t(i) % pictures.size()]) < 0)
            return 1;
        file.close();
        // Taken after close(), so each lag starts at the file's close.
        closedAt.insert(source, clock.nsecsElapsed());
        // Descriptors are sampled about once a second, here and in the tail.
        if (clock.elapsed() - lastSample > 1000) {
            sample();
            lastSample = clock.elapsed();
        }
    }
    // The real feed time, which exceeds seconds when writing falls behind the pace; files/s is
    // reported from it.
    const double fed = clock.nsecsElapsed() / 1e9;
    // Memory and watches are read just after the last close, before the tail.
    const qint64 fedRss = statusField(pid, "VmRSS:");
    const int fedWatches = watchesOf(pid);
    QElapsedTimer tail;
    tail.start();
    // Waits for a line per fed file, at most 600000 ms, reading in 100 ms waits.
    while (int(lags.size()) < files && tail.elapsed() < 600000) {
        watcher.waitForReadyRead(100);
        takeLines();
        if (clock.elapsed() - lastSample > 1000) {
            sample();
            lastSample = clock.elapsed();
        }
    }
    // Read before SIGTERM while the /proc entries exist; VmHWM is the peak resident size over the
    // whole run.
    const double watchCpu = cpuSecondsOf(pid);
    const qint64 hwm = statusField(pid, "VmHWM:");
    const qint64 endRss = statusField(pid, "VmRSS:");
    ::kill(pid_t(pid), SIGTERM);
    watcher.waitForFinished(120000);

    // The peer: one batch over the same tree, into another folder.
    QProcess plain;
    plain.setWorkingDirectory(base);
    plain.setProcessEnvironment(environment);
    // The batch's output is discarded; only its CPU and wall time count.
    plain.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer batchClock;
    batchClock.start();
    rusage before {};
    ::getrusage(RUSAGE_CHILDREN, &before);
    // Without --watch or --json, and into out2, so its results land apart from the watcher's out.
    plain.start(batch, { "-o", "out2", "--keep-structure", "in" });
    // No time limit.
    plain.waitForFinished(-1);
    rusage after {};
    ::getrusage(RUSAGE_CHILDREN, &after);
    // Whole seconds of user and system time, plus their microseconds.
    const auto cpu = [](const rusage& r) {
        return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec)
            + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    };
    // RUSAGE_CHILDREN also holds the watcher, reaped before the batch started: the difference is
    // the batch's.
    const double batchCpu = cpu(after) - cpu(before);

    // The rate uses the measured feed time, not the requested seconds.
    std::printf("files %d in %d folders, fed over %.1f s (%.0f files/s), settle %d ms\n", files,
        folders, fed, files / fed, settle);
    std::printf("lines seen %zu, not reduced %d\n", lags.size(), failed);
    // percentile at 1.0 picks the largest lag, the worst.
    std::printf("lag close -> line: median %.0f ms, 99th percentile %.0f ms, worst %.0f ms\n",
        percentile(lags, 0.5), percentile(lags, 0.99), percentile(lags, 1.0));
    std::printf("memory: VmHWM %lld kB; VmRSS %lld kB before the feed, %lld kB after it, %lld kB "
                "at the end\n",
        hwm, startRss, fedRss, endRss);
    std::printf("descriptors: at most %d open; inotify watches %d before, %d after the feed\n",
        maxDescriptors, startWatches, fedWatches);
    // The ratio is 0 when the batch used no measurable CPU, so there is no division by zero.
    std::printf("CPU per file: watch %.3f ms, one batch over the same files %.3f ms (%.2f s "
                "wall), ratio %.2f\n",
        1000 * watchCpu / files, 1000 * batchCpu / files, batchClock.elapsed() / 1000.0,
        batchCpu > 0 ? watchCpu / batchCpu : 0);
    QFile notes(base + "/watch.err");
    // Only the last 4000 bytes are printed, and nothing when the file is empty or missing.
    if (notes.open(QIODevice::ReadOnly) && notes.size() > 0)
        std::printf("the watch said:\n%s", notes.readAll().right(4000).constData());
    return 0;
}
