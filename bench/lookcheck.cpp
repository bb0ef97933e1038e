// The in-process look measure (jpeg/lookdistance.h) against butteraugli_main, the reference the
// perceptual sweep uses, on photos encoded by the converter at several qualities: the rank
// correlation and the mean error of the distance over each folder, on the whole picture and on
// the quality search's sample; then, with --auto, the bytes and look of a reencode for a look
// against fixed quality 75 and its speed against it.
//
// Usage: bench_lookcheck FOLDER... [--butteraugli PATH] [--cache FILE] [--fit]
//     [--qualities Q,...] [--auto LOOK,...]

#include "bench/lookmeasures.h"
#include "jpeg/codec.h"
#include "jpeg/decode.h"
#include "jpeg/lookdistance.h"
#include "jpeg/lookquality.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <sys/resource.h>

using namespace jpeg;

namespace {
// One encode of one photo at one quality: butteraugli's max and 3-norm, from the meter or the
// cache, plus the in-process error figures for the whole picture and for the sample.
struct Point {
    QString photo;
    int quality = 0;
    double butteraugliMax = 0, butteraugli = 0;
    LookReference::Errors whole {}, sample {};
};

// User plus system CPU time of the whole process over all its threads. Seconds and microseconds
// are summed separately: 1 s 600000 us plus 0 s 500000 us gives 1 + 1.1 = 2.1 s.
double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Ranks from 0, with tied values given the mean of their positions. For {5, 3, 5} the 3 gets rank
// 0 and the two 5s, at positions 1 and 2, each get 1.5.
std::vector<double> ranks(const std::vector<double>& values)
{
    std::vector<size_t> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(
        order.begin(), order.end(), [&](size_t a, size_t b) { return values[a] < values[b]; });
    std::vector<double> rank(values.size());
    for (size_t i = 0; i < order.size();) {
        size_t j = i;
        while (j + 1 < order.size() && values[order[j + 1]] == values[order[i]])
            ++j;
        for (size_t k = i; k <= j; ++k)
            rank[order[k]] = (double(i) + double(j)) / 2;
        i = j + 1;
    }
    return rank;
}

// Pearson's correlation. If either series has no variance, the result is 0/0, a NaN.
double pearson(const std::vector<double>& a, const std::vector<double>& b)
{
    const double n = double(a.size());
    const double ma = std::accumulate(a.begin(), a.end(), 0.0) / n;
    const double mb = std::accumulate(b.begin(), b.end(), 0.0) / n;
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return sab / std::sqrt(saa * sbb);
}

// Spearman's rank correlation is the Pearson correlation of the two rankings.
double spearman(const std::vector<double>& a, const std::vector<double>& b)
{
    return pearson(ranks(a), ranks(b));
}

// Least squares for log(butteraugli max) = bias + sum w_c log(4-norm error_c + floor), the
// form lookDistanceOf() computes; the means' weights stay 0 (with them the fit traded one
// channel against another, and a gray picture's colour errors of nothing swung the result).
std::array<double, 7> fit(const QList<Point>& points)
{
    // Luma's and blue-yellow's: with red-green's too the fit gave it a weight below 0, one
    // channel traded against another, which no eye does.
    constexpr std::array<int, 2> channels { 0, 2 };
    // There are three unknowns: the bias and two channel weights. Row i of a holds the normal
    // equations X^T X with X^T y in its last column.
    constexpr int n = 3;
    double a[n][n + 1] = {};
    for (const Point& p : points) {
        std::array<double, n> x { 1 };
        // The first x is 1, for the bias. For channel c, entry 2c+1 of the whole-picture errors is
        // read: 1 for luma and 5 for blue-yellow.
        for (int i = 0; i < 2; ++i)
            x[i + 1] = std::log(p.whole[2 * channels[i] + 1] + lookErrorFloor);
        // main keeps only points whose butteraugli max is above 0, so this log is finite.
        const double y = std::log(p.butteraugliMax);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j)
                a[i][j] += x[i] * x[j];
            a[i][n] += x[i] * y;
        }
    }
    // A tiny ridge on the diagonal keeps the system solvable when two columns are collinear, as
    // when every point has the same channel error.
    for (int i = 0; i < n; ++i)
        a[i][i] += 1e-6;
    // Gauss-Jordan elimination with partial pivoting. Each column clears all the other rows,
    // leaving a diagonal, so each unknown is its right-hand side divided by its diagonal entry.
    for (int i = 0; i < n; ++i) {
        int pivot = i;
        for (int r = i + 1; r < n; ++r)
            if (std::fabs(a[r][i]) > std::fabs(a[pivot][i]))
                pivot = r;
        std::swap(a[i], a[pivot]);
        for (int r = 0; r < n; ++r) {
            if (r == i)
                continue;
            const double f = a[r][i] / a[i][i];
            for (int c = i; c <= n; ++c)
                a[r][c] -= f * a[i][c];
        }
    }
    std::array<double, 7> w {};
    // w[0] is the bias, so each channel's weight sits one place after the index its error was read
    // from: 2 for luma and 6 for blue-yellow. The other entries stay 0.
    w[0] = a[0][n] / a[0][0];
    for (int i = 1; i < n; ++i)
        w[2 * channels[i - 1] + 2] = a[i][n] / a[i][i];
    return w;
}

// Prints Spearman correlations against butteraugli's max and 3-norm, then the mean absolute error.
// The log error is shown as a geometric mean ratio: a mean log error of 0.1 prints as 10.5 %.
void reportAgreement(const char* what, const QList<Point>& points, bool sample)
{
    std::vector<double> ours, max, norm;
    double error = 0, relative = 0;
    for (const Point& p : points) {
        const double d = lookDistanceOf(sample ? p.sample : p.whole);
        ours.push_back(d);
        max.push_back(p.butteraugliMax);
        norm.push_back(p.butteraugli);
        error += std::fabs(d - p.butteraugliMax);
        relative += std::fabs(std::log(d / p.butteraugliMax));
    }
    const double n = double(points.size());
    std::printf("  %-14s rank correlation with butteraugli max %.3f, with its 3-norm %.3f; "
                "mean error %.3f (%.1f %% in log)\n",
        what, spearman(ours, max), spearman(ours, norm), error / n,
        100 * (std::exp(relative / n) - 1));
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Only these three spellings match. The names come back relative to folder and sorted.
QStringList photosIn(const QString& folder)
{
    return QDir(folder).entryList({ "*.jpg", "*.jpeg", "*.JPG" }, QDir::Files, QDir::Name);
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList folders;
    // VELMORA_BUTTERAUGLI is read first, --butteraugli overrides it, and the search of PATH is
    // used only if both are empty.
    QString butteraugli = qEnvironmentVariable("VELMORA_BUTTERAUGLI");
    QString cachePath;
    bool fitting = false;
    QList<int> qualities { 40, 50, 60, 70, 80, 90 };
    QStringList autoLooks;
    const QStringList args = app.arguments().mid(1);
    // An option that needs a value takes it only if a word follows. Otherwise, a trailing
    // "--cache", for instance, is taken as a folder.
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == "--butteraugli" && i + 1 < args.size())
            butteraugli = args[++i];
        else if (a == "--cache" && i + 1 < args.size())
            cachePath = args[++i];
        else if (a == "--fit")
            fitting = true;
        else if (a == "--qualities" && i + 1 < args.size()) {
            qualities.clear();
            // A quality that does not parse becomes 0.
            for (const QString& q : args[++i].split(','))
                qualities.append(q.toInt());
        } else if (a == "--auto" && i + 1 < args.size())
            autoLooks = args[++i].split(',');
        else
            folders.append(a);
    }
    if (butteraugli.isEmpty())
        butteraugli = QStandardPaths::findExecutable("butteraugli_main");
    if (folders.isEmpty() || butteraugli.isEmpty()) {
        std::fprintf(stderr,
            "usage: %s FOLDER... [--butteraugli PATH] [--cache FILE] [--fit] "
            "[--qualities Q,...] [--auto LOOK,...]\n(butteraugli_main needed)\n",
            argv[0]);
        return 2;
    }
    // Butteraugli's figures by photo and quality, kept between runs: they depend on the
    // converter only.
    QMap<QString, std::pair<double, double>> cache;
    // Each cache line holds photo name, quality, butteraugli max and 3-norm, separated by tabs. A
    // line without exactly four fields is skipped. Keys hold the name without its folder, so two
    // folders with the same file name share entries.
    if (!cachePath.isEmpty()) {
        QFile file(cachePath);
        if (file.open(QIODevice::ReadOnly)) {
            QTextStream in(&file);
            while (!in.atEnd()) {
                const QStringList f = in.readLine().split('\t');
                if (f.size() == 4)
                    cache[f[0] + '\t' + f[1]] = { f[2].toDouble(), f[3].toDouble() };
            }
        }
    }
    // The whole cache is rewritten after every photo, so an interrupted run keeps what it had
    // measured.
    auto saveCache = [&] {
        if (cachePath.isEmpty())
            return;
        QFile file(cachePath);
        if (!file.open(QIODevice::WriteOnly))
            return;
        QTextStream out(&file);
        for (auto it = cache.begin(); it != cache.end(); ++it)
            out << it.key() << '\t' << it->first << '\t' << it->second << '\n';
    };

    QList<QList<Point>> byFolder;
    int identical = 0;
    double measureSeconds = 0, measuredMegapixels = 0;
    for (const QString& folder : folders) {
        QList<Point> points;
        for (const QString& name : photosIn(folder)) {
            const QByteArray file = readAll(folder + '/' + name);
            const auto original = decodePicture(file);
            // Only photos that decode to RGB are measured. Any other source is skipped without a
            // message.
            if (!original || original->colorSpace != DecodedPicture::ColorSpace::Rgb)
                continue;
            QTemporaryDir scratch;
            // The meter, the whole-picture reference and the sample are built once per photo and
            // reused for every quality.
            const LookMeter meter(*original, scratch.path(), { QString(), butteraugli });
            const LookReference whole(*original);
            const LookSample sample = LookSample::of(*original);
            const LookReference sampled(sample.pixels);
            for (int q : qualities) {
                // The metadata stays: leaving it out would refuse a photo with bytes after its
                // picture, and it changes no pixel.
                Options options;
                options.quality = q;
                const Result result = reencode(file, options);
                const auto decoded = decodePicture(result.bytes);
                if (!decoded)
                    continue;
                Point p;
                p.photo = name;
                p.quality = q;
                const QString key = name + '\t' + QString::number(q);
                // butteraugli runs only when the photo and quality are not yet in the cache.
                if (!cache.contains(key)) {
                    const ::Look look = meter.measure(result.bytes, true);
                    cache[key] = { look.butteraugliMax, look.butteraugli };
                }
                std::tie(p.butteraugliMax, p.butteraugli) = cache[key];
                // A transcode that kept the source's values exactly has nothing to measure.
                if (!(p.butteraugliMax > 0)) {
                    // The negated test also counts a NaN figure as identical.
                    ++identical;
                    continue;
                }
                // Only the whole-picture error is timed. Decoding and the sample's error fall
                // outside the clock.
                const double before = cpuSeconds();
                p.whole = whole.errors(*decoded);
                measureSeconds += cpuSeconds() - before;
                // Megapixels are added once per measured quality, so the figure printed per
                // megapixel averages over every quality.
                measuredMegapixels += double(original->width) * original->height / 1e6;
                p.sample = sampled.errors(sample.cut(*decoded));
                points.append(p);
            }
            saveCache();
            std::fprintf(stderr, "%s/%s\n", qPrintable(folder), qPrintable(name));
        }
        byFolder.append(points);
    }
    // The fit uses the first folder only. The other folders just report agreement.
    if (fitting && !byFolder.isEmpty()) {
        const auto w = fit(byFolder.first());
        std::printf("fit on %s: bias %.4f, weights", qPrintable(folders.first()), w[0]);
        for (int i = 1; i < 7; ++i)
            std::printf(" %.4f", w[i]);
        std::printf("\n");
    }
    for (int f = 0; f < folders.size(); ++f) {
        // The photo count is points divided by the number of qualities, in whole numbers. It runs
        // low when points were left out.
        std::printf("%s: %lld points (%lld photos x qualities", qPrintable(folders[f]),
            qlonglong(byFolder[f].size()), qlonglong(byFolder[f].size() / qualities.size()));
        for (int q : qualities)
            std::printf(" %d", q);
        std::printf(")\n");
        reportAgreement("whole picture", byFolder[f], false);
        reportAgreement("sample", byFolder[f], true);
    }
    std::printf("%d points left out: the result's pixels were the source's\n", identical);
    // The std::max floor avoids a division by zero when nothing was measured.
    std::printf("the measure on whole pictures: %.1f ms of CPU per megapixel\n",
        1000 * measureSeconds / std::max(1e-9, measuredMegapixels));

    // --quality auto against fixed 75: bytes, the reference's look, time.
    for (const QString& lookName : autoLooks) {
        // A look name that LookTarget does not know is skipped without a message.
        const auto target = LookTarget::named(lookName);
        if (!target)
            continue;
        for (const QString& folder : folders) {
            double autoSeconds = 0, fixedSeconds = 0, autoBytes = 0, fixedBytes = 0;
            double autoMax = 0, fixedMax = 0, autoNorm = 0, fixedNorm = 0, qualitySum = 0;
            int photos = 0, autoOver = 0, fixedOver = 0;
            for (const QString& name : photosIn(folder)) {
                const QByteArray file = readAll(folder + '/' + name);
                const auto original = decodePicture(file);
                if (!original || original->colorSpace != DecodedPicture::ColorSpace::Rgb)
                    continue;
                double t = cpuSeconds();
                // Default Options give the fixed-quality baseline, which the report labels 75.
                const Result fixed = reencode(file, Options {});
                fixedSeconds += cpuSeconds() - t;
                t = cpuSeconds();
                // Only the look target is set, and reencode picks the quality. The chosen quality
                // and the look distance it reached are printed.
                Options forLook;
                forLook.look = target->distance;
                const Result chosen = reencode(file, forLook);
                autoSeconds += cpuSeconds() - t;
                QTemporaryDir scratch;
                const LookMeter meter(*original, scratch.path(), { QString(), butteraugli });
                const ::Look fixedLook = meter.measure(fixed.bytes, true);
                const ::Look autoLook = meter.measure(chosen.bytes, true);
                ++photos;
                // Sizes are taken as fractions of each input, so every photo weighs the same in
                // the mean, whatever its size.
                fixedBytes += double(fixed.bytes.size()) / file.size();
                autoBytes += double(chosen.bytes.size()) / file.size();
                fixedMax += fixedLook.butteraugliMax;
                autoMax += autoLook.butteraugliMax;
                fixedNorm += fixedLook.butteraugli;
                autoNorm += autoLook.butteraugli;
                qualitySum += chosen.quality;
                // Counts the photos whose butteraugli max exceeds the target distance, both for
                // the chosen encode and for the fixed one.
                autoOver += autoLook.butteraugliMax > target->distance;
                fixedOver += fixedLook.butteraugliMax > target->distance;
                std::printf("  %-40s q %3d  ours %.2f  butteraugli max %.2f (q75 %.2f)  bytes "
                            "%.3f of q75's\n",
                    qPrintable(name), chosen.quality, chosen.lookDistance, autoLook.butteraugliMax,
                    fixedLook.butteraugliMax, double(chosen.bytes.size()) / fixed.bytes.size());
            }
            // For a folder with no RGB photos, a divisor of 1 makes every mean print as 0 instead
            // of NaN.
            const double n = std::max(1, photos);
            // The last figure is fixed-quality time over look time: 2 s against 5 s prints 0.40.
            std::printf("--look %s (%.1f) on %s, %d photos: mean quality %.1f; output/input bytes "
                        "%.3f (fixed 75: %.3f); butteraugli max %.2f (%.2f), 3-norm %.3f "
                        "(%.3f); over the target %d (%d); CPU time %.2f s against %.2f s: "
                        "%.2f of fixed 75's speed\n",
                qPrintable(lookName), target->distance, qPrintable(folder), photos, qualitySum / n,
                autoBytes / n, fixedBytes / n, autoMax / n, fixedMax / n, autoNorm / n,
                fixedNorm / n, autoOver, fixedOver, autoSeconds, fixedSeconds,
                fixedSeconds / std::max(1e-9, autoSeconds));
        }
    }
    return 0;
}
