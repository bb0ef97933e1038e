/*
 * Finds the JPEG photos of a folder and times tools that re-encode them. A pass either runs a
 * shell command line as a child process and charges it the CPU time of waited-for children, or
 * re-encodes every photo in process with TurboJPEG on worker threads and charges it this process's
 * CPU time. Both kinds empty their output folder first and return wall-clock and CPU seconds in a
 * Pass, whose outputOf locates each result.
 */
#include "bench/peers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTextStream>
#include <atomic>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <turbojpeg.h>
#include <vector>

namespace {
struct TjFree {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjFree>;

struct TjBufferFree {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

// Adds user and system time, each given as whole seconds plus microseconds.
double secondsOf(const rusage& usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void makeEmpty(const QString& folder)
{
    // Removes the folder with its contents and recreates it empty, so no output of an earlier pass
    // can remain.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
}

// Decodes and re-encodes one file; empty on failure.
QByteArray turboReencode(
    void* decompressor, void* compressor, const QByteArray& jpeg, int quality, int flags)
{
    auto* data = reinterpret_cast<const unsigned char*>(jpeg.constData());
    const auto size = static_cast<unsigned long>(jpeg.size());
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(decompressor, data, size, &width, &height, &subsampling, &colorspace))
        return {};
    // Three bytes per pixel for TJPF_RGB; pitch 0 lets TurboJPEG use width·3. Every output is
    // 4:2:0, whatever the source subsampling.
    std::vector<unsigned char> pixels(size_t(width) * height * 3);
    if (tjDecompress2(decompressor, data, size, pixels.data(), width, 0, height, TJPF_RGB, 0))
        return {};
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const int failed = tjCompress2(compressor, pixels.data(), width, 0, height, TJPF_RGB, &out,
        &outSize, TJSAMP_420, quality, flags);
    // Owns the buffer TurboJPEG allocated. It is freed on failure too, and on success only after
    // the copy into the returned QByteArray.
    const std::unique_ptr<unsigned char, TjBufferFree> owned(out);
    if (failed)
        return {};
    return QByteArray(reinterpret_cast<const char*>(out), qsizetype(outSize));
}
}

QList<Photo> photosIn(const QString& folder)
{
    QList<Photo> photos;
    const TjHandle handle(tjInitDecompress());
    const QDir dir(folder);
    const QStringList names = dir.entryList({ QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"),
                                                QStringLiteral("*.JPG"), QStringLiteral("*.JPEG") },
        QDir::Files, QDir::Name);
    // A file whose header does not parse, including one that could not be read, is skipped. The
    // rest keep their name order.
    for (const QString& name : names) {
        Photo photo;
        photo.path = dir.absoluteFilePath(name);
        photo.name = name;
        const QByteArray bytes = readAll(photo.path);
        photo.bytes = bytes.size();
        int subsampling = 0, colorspace = 0;
        if (tjDecompressHeader3(handle.get(), reinterpret_cast<const unsigned char*>(bytes.data()),
                static_cast<unsigned long>(bytes.size()), &photo.width, &photo.height, &subsampling,
                &colorspace))
            continue;
        // The component count behind decodedBytes: 1 for gray, 4 for CMYK or YCCK, 3 otherwise.
        photo.components = colorspace == TJCS_GRAY               ? 1
            : colorspace == TJCS_CMYK || colorspace == TJCS_YCCK ? 4
                                                                 : 3;
        photos << photo;
    }
    return photos;
}

Pass runShellPass(const QString& tool, const QString& command, const QString& folder)
{
    makeEmpty(folder);
    Pass pass;
    pass.tool = tool;
    pass.command = command;
    pass.folder = folder;
    QProcess shell;
    shell.setProcessChannelMode(QProcess::ForwardedChannels);
    // RUSAGE_CHILDREN counts only children that have been waited for, so the second reading comes
    // after waitForFinished.
    const double cpuBefore = cpuSecondsOfChildren();
    QElapsedTimer clock;
    clock.start();
    shell.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), command });
    shell.waitForFinished(-1);
    pass.seconds = double(clock.nsecsElapsed()) / 1e9;
    pass.cpuSeconds = cpuSecondsOfChildren() - cpuBefore;
    // A failure is only reported on stderr; the timings are returned as usual.
    if (shell.exitStatus() != QProcess::NormalExit || shell.exitCode() != 0)
        QTextStream(stderr) << tool << ": the command failed (exit " << shell.exitCode() << ")\n";
    return pass;
}

Pass runTurboJpegPass(
    const QList<Photo>& photos, int quality, int threads, bool progressive, const QString& folder)
{
    makeEmpty(folder);
    // All inputs are read before the clock starts, so disk reads are not timed.
    std::vector<QByteArray> inputs;
    for (const Photo& photo : photos)
        inputs.push_back(readAll(photo.path));
    std::vector<QByteArray> outputs(inputs.size());
    const int flags = progressive ? TJFLAG_PROGRESSIVE : 0;

    Pass pass;
    pass.tool = progressive ? QStringLiteral("libjpeg-turbo progressive, in-process")
                            : QStringLiteral("libjpeg-turbo, in-process");
    pass.command = QStringLiteral("tjDecompress2 + tjCompress2(q%1, 4:2:0%2) on %3 threads")
                       .arg(quality)
                       .arg(progressive ? QStringLiteral(", TJFLAG_PROGRESSIVE") : QString())
                       .arg(threads);
    pass.folder = folder;
    // Shared work counter: each worker claims the next index with next++, so every photo is
    // re-encoded exactly once and faster workers take more of them.
    std::atomic<size_t> next { 0 };
    const double cpuBefore = cpuSecondsOfSelf();
    QElapsedTimer clock;
    clock.start();
    {
        std::vector<std::jthread> workers;
        for (int i = 0; i < threads; ++i) {
            workers.emplace_back([&] {
                // Each worker makes its own handles, so no TurboJPEG handle is used by two
                // threads.
                const TjHandle decompressor(tjInitDecompress());
                const TjHandle compressor(tjInitCompress());
                for (size_t index = next++; index < inputs.size(); index = next++)
                    outputs[index] = turboReencode(
                        decompressor.get(), compressor.get(), inputs[index], quality, flags);
            });
        }
    }
    pass.seconds = double(clock.nsecsElapsed()) / 1e9;
    // RUSAGE_SELF sums every thread of the process, so this covers all workers together.
    pass.cpuSeconds = cpuSecondsOfSelf() - cpuBefore;
    for (size_t index = 0; index < outputs.size(); ++index) {
        QFile file(pass.outputOf(photos[qsizetype(index)]));
        // A failed re-encode leaves no file for that photo.
        if (!outputs[index].isEmpty() && file.open(QIODevice::WriteOnly))
            file.write(outputs[index]);
    }
    return pass;
}

void warmUp(const QList<Photo>& photos)
{
    for (const Photo& photo : photos)
        readAll(photo.path);
}

double cpuSecondsOfSelf()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return secondsOf(usage);
}

double cpuSecondsOfChildren()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return secondsOf(usage);
}

QString shellQuoted(const QString& text)
{
    QString quoted = text;
    // Each ' becomes '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}
