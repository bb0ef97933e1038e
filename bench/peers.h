#pragma once

#include <QList>
#include <QString>
#include <functional>

// One photograph of the set, as its JPEG header describes it.
struct Photo {
    QString path;
    QString name; // the file name
    int width = 0;
    int height = 0;
    int components = 3;
    qint64 bytes = 0;
    double megapixels() const { return double(width) * height / 1e6; }
    qint64 decodedBytes() const { return qint64(width) * height * components; }
};

// The JPEG files of a folder (not its subfolders), by name.
QList<Photo> photosIn(const QString& folder);

// One timed pass of one tool over the whole set.
struct Pass {
    QString tool;
    QString command; // what was run, for the report
    double seconds = 0; // wall clock
    double cpuSeconds = 0; // user + system, of every thread and process it used
    QString folder; // where its results are
    std::function<QString(const Photo&)> outputName = [](const Photo& photo) { return photo.name; };
    QString outputOf(const Photo& photo) const
    {
        return folder + QLatin1Char('/') + outputName(photo);
    }
};

// Runs a shell command line and times it. The folder is made empty first.
Pass runShellPass(const QString& tool, const QString& command, const QString& folder);

// libjpeg-turbo's own decode and encode (TurboJPEG, 4:2:0, at the quality), in this process on
// `threads` threads, from files already in memory; the results are written afterwards, untimed.
Pass runTurboJpegPass(
    const QList<Photo>& photos, int quality, int threads, bool progressive, const QString& folder);

// Reads every file once, so every tool finds them in the page cache.
void warmUp(const QList<Photo>& photos);

// User plus system CPU seconds of this process and of its waited-for children.
double cpuSecondsOfSelf();
double cpuSecondsOfChildren();

// Quotes a path for /bin/sh.
QString shellQuoted(const QString& text);
