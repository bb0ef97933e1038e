// Progressive scans beside the sequential scan: the converter's bytes and CPU time over each
// folder at each quality, the two encodes of every photo one after the other (interleaved, so
// that a busy machine disturbs both alike), each photo reencoded as a run does it (from its own
// coefficients where it can), metadata kept.
//
// Usage: bench_progressivegain FOLDER... [--qualities Q,...] [--rounds N] [--refine]

#include "jpeg/codec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <ctime>

using namespace jpeg;

namespace {
// Measures CPU time of the calling thread only, so time spent waiting or in other processes is not
// charged to an encode.
double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Holds the output bytes of the first round and the CPU seconds summed over all rounds, for one
// scan mode at one quality.
struct Totals {
    qint64 bytes = 0;
    double seconds = 0;
};
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList folders;
    QList<int> qualities { 75, 90 };
    int rounds = 1;
    bool refine = false;
    const QStringList args = app.arguments();
    // Any argument that is not a recognised option is taken as a folder, including --qualities or
    // --rounds when its value is missing.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--qualities" && i + 1 < args.size()) {
            qualities.clear();
            for (const QString& q : args[++i].split(','))
                qualities.append(q.toInt());
        } else if (args[i] == "--refine") {
            refine = true;
        } else if (args[i] == "--rounds" && i + 1 < args.size()) {
            // A missing or unparsable count gives 0 and is raised to 1, so the divisions by rounds
            // below never divide by zero.
            rounds = std::max(1, args[++i].toInt());
        } else {
            folders.append(args[i]);
        }
    }
    if (folders.isEmpty()) {
        QTextStream(stderr) << "usage: bench_progressivegain FOLDER... [--qualities Q,...] "
                               "[--rounds N] [--refine]\n";
        return 2;
    }
    QTextStream out(stdout);
    out << "folder\tquality\tphotos\tsequential bytes\tprogressive bytes\tbytes ratio\t"
           "sequential s\tprogressive s\ttime ratio\n";
    for (const QString& folder : folders) {
        const QDir dir(folder);
        const QStringList names
            = dir.entryList({ "*.jpg", "*.jpeg", "*.JPG", "*.JPEG" }, QDir::Files, QDir::Name);
        for (const int quality : qualities) {
            Totals sequential, progressive;
            // A file that cannot be opened adds nothing to the totals, but it is still counted in
            // the photos column.
            for (const QString& name : names) {
                QFile file(dir.filePath(name));
                if (!file.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray bytes = file.readAll();
                Options options;
                options.quality = quality;
                options.tuning.refineScans = refine;
                for (int round = 0; round < rounds; ++round)
                    for (const bool scans : { false, true }) {
                        options.tuning.progressive = scans;
                        Totals& totals = scans ? progressive : sequential;
                        const double start = threadSeconds();
                        const Result result = reencode(bytes, options);
                        totals.seconds += threadSeconds() - start;
                        // Bytes are added in the first round only, so each photo counts once. A
                        // result without bytes counts the input's own size.
                        if (round == 0)
                            totals.bytes += result.hasBytes() ? result.bytes.size() : bytes.size();
                    }
            }
            // Seconds are divided by rounds to give the time of one pass. Both ratios are
            // progressive over sequential, so a value below 1 means progressive is smaller or
            // faster.
            out << folder << '\t' << quality << '\t' << names.size() << '\t' << sequential.bytes
                << '\t' << progressive.bytes << '\t'
                << QString::number(double(progressive.bytes) / double(sequential.bytes), 'f', 4)
                << '\t' << QString::number(sequential.seconds / rounds, 'f', 2) << '\t'
                << QString::number(progressive.seconds / rounds, 'f', 2) << '\t'
                << QString::number(progressive.seconds / sequential.seconds, 'f', 3) << '\n';
            out.flush();
        }
    }
    return 0;
}
