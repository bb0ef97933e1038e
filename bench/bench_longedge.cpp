// Times velmora-batch --long-edge against vipsthumbnail and ImageMagick's convert -resize on the
// same photos in the same run, each one file at a time on one thread, and prints the ratios.
// Each writes JPEG at quality 75 to a folder of its own; the output bytes are printed beside.
//
//   bench_longedge [LONG_EDGE] [FOLDER]     (2048; bench/photos)
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

namespace {
struct Timing {
    QString name;
    double seconds = -1; // -1: the program is not installed or failed
    // The total size of the files left in the output folder after every command has run.
    qint64 bytes = 0;
};

// Sums the sizes of the files directly in folder, not in its subfolders. A missing or empty folder
// gives 0.
qint64 bytesIn(const QString& folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files);
    while (it.hasNext())
        total += it.nextFileInfo().size();
    return total;
}

// Runs each command in turn with the environment given, timing them together.
Timing timeRuns(const QString& name, const QList<QStringList>& commands, const QString& out,
    const QStringList& environment = {})
{
    // Seconds start at -1, so every early return below reports the program as not installed or
    // failed.
    Timing timing { name };
    QDir().mkpath(out);
    // The program counts as present if it is found on PATH or if the first word is itself an
    // executable path.
    if (QStandardPaths::findExecutable(commands.first().first()).isEmpty()
        && !QFileInfo(commands.first().first()).isExecutable())
        return timing;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Each entry is split at its first '=': "A=b=c" sets A to "b=c".
    for (const QString& pair : environment)
        env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    // One clock spans all the commands. A program run once per photo pays its start-up for every
    // file, while a program given every photo at once pays it only once.
    QElapsedTimer clock;
    clock.start();
    for (const QStringList& command : commands) {
        QProcess process;
        process.setProcessEnvironment(env);
        // The programs' error output goes straight to the terminal. Their standard output is
        // buffered by QProcess and never read.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(command.first(), command.mid(1));
        // The first failure or nonzero exit abandons the remaining commands and keeps seconds at
        // -1, so a partial run is never printed as a time.
        if (!process.waitForFinished(-1) || process.exitCode() != 0) {
            std::fprintf(stderr, "%s failed\n", qPrintable(command.join(' ')));
            return timing;
        }
    }
    timing.seconds = clock.nsecsElapsed() / 1e9;
    // Bytes are counted after the last command, from whatever the folder then holds.
    timing.bytes = bytesIn(out);
    return timing;
}
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    // A non-numeric first argument gives 0, which the check below rejects.
    const int edge = arguments.value(0, QStringLiteral("2048")).toInt();
    const QString folder
        = arguments.value(1, QStringLiteral(VELMORA_SOURCE_DIR) + QStringLiteral("/bench/photos"));
    QStringList photos;
    double megapixels = 0;
    // Only lower-case ".jpg" names match, taken in name order. The megapixels come from the size
    // QImageReader reports for each file.
    for (const QFileInfo& info : QDir(folder).entryInfoList({ "*.jpg" }, QDir::Files, QDir::Name)) {
        photos << info.absoluteFilePath();
        const QSize size = QImageReader(info.absoluteFilePath()).size();
        megapixels += double(size.width()) * size.height() / 1e6;
    }
    // An empty folder and a long edge of 0 or less both end here with the same message.
    if (photos.isEmpty() || edge <= 0) {
        std::fprintf(
            stderr, "no photos in %s (bench/fetch-photos.sh fetches them)\n", qPrintable(folder));
        return 1;
    }
    QTemporaryDir scratch;
    // With edge 2048 this gives "2048x2048>". The '>' asks for pictures to be shrunk only, never
    // enlarged.
    const QString box = QStringLiteral("%1x%1>").arg(edge);
    // Builds one command per photo, each writing to out under the photo's own file name. It serves
    // convert, which is run once per file.
    const auto each = [&](const QString& program,
                          const std::function<QStringList(const QString&, const QString&)>& args,
                          const QString& out) {
        QList<QStringList> commands;
        for (const QString& photo : photos)
            commands << (QStringList { program }
                + args(photo, out + '/' + QFileInfo(photo).fileName()));
        return commands;
    };
    QList<Timing> timings;
    const QString velmoraOut = scratch.path() + "/velmora";
    // velmora-batch is timed first because its seconds divide every ratio printed below. The empty
    // suffix keeps the outputs under the photos' names, and -j 1 asks for a single worker.
    timings << timeRuns(QStringLiteral("velmora-batch -j 1 --long-edge %1").arg(edge),
        { QStringList { QStringLiteral(VELMORA_BATCH_PROGRAM), "-j", "1", "-q", "75", "--long-edge",
              QString::number(edge), "-o", velmoraOut, "--suffix", "" }
            + photos },
        velmoraOut);
    // vipsthumbnail takes every file in one process, as velmora-batch does.
    const QString vipsOut = scratch.path() + "/vips";
    // VIPS_CONCURRENCY=1 holds vips to one thread. "%s" in the -o pattern takes each input's base
    // name.
    timings << timeRuns(QStringLiteral("vipsthumbnail -s %1 (sRGB light)").arg(box),
        { QStringList {
              "vipsthumbnail", "-s", box, "-o", vipsOut + "/%s.jpg[Q=75,optimize_coding]" }
            + photos },
        vipsOut, { "VIPS_CONCURRENCY=1" });
    const QString vipsLinearOut = scratch.path() + "/vipslinear";
    timings << timeRuns(QStringLiteral("vipsthumbnail -s %1 --linear").arg(box),
        { QStringList { "vipsthumbnail", "--linear", "-s", box, "-o",
              vipsLinearOut + "/%s.jpg[Q=75,optimize_coding]" }
            + photos },
        vipsLinearOut, { "VIPS_CONCURRENCY=1" });
    const QString magickOut = scratch.path() + "/magick";
    // The picture is converted to linear RGB before the resize and back to sRGB after it, so the
    // resampling happens in linear light. The two variables hold convert to one thread.
    timings << timeRuns(QStringLiteral("convert -resize %1 (linear light)").arg(box),
        each(
            "convert",
            [&](const QString& in, const QString& out) {
                return QStringList { in, "-colorspace", "RGB", "-resize", box, "-colorspace",
                    "sRGB", "-quality", "75", out };
            },
            magickOut),
        magickOut, { "MAGICK_THREAD_LIMIT=1", "OMP_NUM_THREADS=1" });

    std::printf("%lld photos, %.1f MP, long edge %d, one file at a time on one thread\n",
        qlonglong(photos.size()), megapixels, edge);
    std::printf("%-44s %9s %8s %10s %14s\n", "", "seconds", "MP/s", "MB out", "its s / ours");
    // If velmora-batch failed, every ratio prints as 0 and the exit code is 1.
    const double ours = timings.first().seconds;
    for (const Timing& t : std::as_const(timings)) {
        if (t.seconds < 0) {
            std::printf("%-44s not installed or failed\n", qPrintable(t.name));
            continue;
        }
        // MP/s uses the input megapixels. A ratio above 1 means the peer took longer than
        // velmora-batch.
        std::printf("%-44s %9.2f %8.1f %10.2f %14.2f\n", qPrintable(t.name), t.seconds,
            megapixels / t.seconds, t.bytes / 1e6, ours > 0 ? t.seconds / ours : 0.0);
    }
    return ours > 0 ? 0 : 1;
}
