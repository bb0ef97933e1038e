// Rate-distortion sweep: the converter's encoder against libjpeg-turbo's optimised baseline and
// its progressive mode, over a folder of photographs at qualities 50..95. For every photo and
// quality it prints the converter's bytes as a ratio to the bytes libjpeg-turbo needs for the
// same luma SSIM (against the decoded original), interpolated along libjpeg-turbo's own curve.
// Finally it times both encoders at quality 75 on one core.
//
// Usage: velmora_ratedistortion FOLDER [--tune name=value,...] [--cache FILE] [--no-speed |
// --speed-only]

#include "files/picturefile.h"
#include "jpeg/coefficients.h"
#include "jpeg/decode.h"
#include "jpeg/libjpeghandles.h"
#include "jpeg/optimizedencoder.h"
#include "jpeg/scanlines.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTextStream>
#include <QtConcurrent>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace jpeg;

namespace {
using Plane = std::vector<float>;

enum class Peer { Baseline, Progressive };

QByteArray encodeLibjpeg(const DecodedPicture& picture, int quality, Peer peer)
{
    JpegCompressor jpeg;
    jpeg.useMemoryDestination();
    const bool done = jpeg.run([&](jpeg_compress_struct& c) {
        describeInput(c, picture);
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, quality, TRUE);
        c.optimize_coding = TRUE;
        c.dct_method = JDCT_ISLOW;
        if (peer == Peer::Progressive)
            jpeg_simple_progression(&c);
        jpeg_start_compress(&c, TRUE);
        writeScanlines(c, picture);
        jpeg_finish_compress(&c);
    });
    return done ? jpeg.output() : QByteArray();
}

// Luma and the two chroma planes (BT.601, full range) of an RGB picture.
std::array<Plane, 3> planesOf(const DecodedPicture& picture)
{
    const size_t n = static_cast<size_t>(picture.width) * picture.height;
    std::array<Plane, 3> planes { Plane(n), Plane(n), Plane(n) };
    for (size_t i = 0; i < n; ++i) {
        const float r = picture.pixels[3 * i], g = picture.pixels[3 * i + 1],
                    b = picture.pixels[3 * i + 2];
        planes[0][i] = 0.299f * r + 0.587f * g + 0.114f * b;
        planes[1][i] = -0.168736f * r - 0.331264f * g + 0.5f * b + 128;
        planes[2][i] = 0.5f * r - 0.418688f * g - 0.081312f * b + 128;
    }
    return planes;
}

// Gaussian-window SSIM (11 taps, sigma 1.5), the usual definition.
double ssim(const Plane& a, const Plane& b, int width, int height)
{
    static const std::array<float, 11> kernel = [] {
        std::array<float, 11> k {};
        float sum = 0;
        for (int i = 0; i < 11; ++i)
            sum += k[i] = std::exp(-(i - 5) * (i - 5) / (2 * 1.5f * 1.5f));
        for (auto& v : k)
            v /= sum;
        return k;
    }();
    const size_t n = a.size();
    std::array<Plane, 5> maps { Plane(n), Plane(n), Plane(n), Plane(n), Plane(n) };
    for (size_t i = 0; i < n; ++i) {
        maps[0][i] = a[i];
        maps[1][i] = b[i];
        maps[2][i] = a[i] * a[i];
        maps[3][i] = b[i] * b[i];
        maps[4][i] = a[i] * b[i];
    }
    Plane row(n);
    for (auto& map : maps) {
        for (int y = 0; y < height; ++y)
            for (int x = 5; x < width - 5; ++x) {
                float sum = 0;
                for (int k = 0; k < 11; ++k)
                    sum += kernel[k] * map[static_cast<size_t>(y) * width + x - 5 + k];
                row[static_cast<size_t>(y) * width + x] = sum;
            }
        for (int y = 5; y < height - 5; ++y)
            for (int x = 5; x < width - 5; ++x) {
                float sum = 0;
                for (int k = 0; k < 11; ++k)
                    sum += kernel[k] * row[static_cast<size_t>(y - 5 + k) * width + x];
                map[static_cast<size_t>(y) * width + x] = sum;
            }
    }
    const double c1 = 6.5025, c2 = 58.5225;
    double total = 0;
    long long count = 0;
    for (int y = 5; y < height - 5; ++y)
        for (int x = 5; x < width - 5; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            const double ma = maps[0][i], mb = maps[1][i];
            const double va = maps[2][i] - ma * ma, vb = maps[3][i] - mb * mb,
                         cov = maps[4][i] - ma * mb;
            total += (2 * ma * mb + c1) * (2 * cov + c2)
                / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++count;
        }
    return total / static_cast<double>(count);
}

double psnr(const Plane& a, const Plane& b)
{
    double error = 0;
    for (size_t i = 0; i < a.size(); ++i)
        error += (a[i] - b[i]) * (a[i] - b[i]);
    return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / std::max(error, 1e-9));
}

struct Point {
    int quality = 0;
    qsizetype bytes = 0;
    double ssim = 0;
    double chromaPsnr = 0;
};

Point measure(const QByteArray& jpeg, int quality, const std::array<Plane, 3>& reference, int width,
    int height)
{
    Point point { quality, jpeg.size(), 0, 0 };
    const auto decoded = decodePicture(jpeg);
    if (!decoded || decoded->colorSpace != DecodedPicture::ColorSpace::Rgb)
        return point;
    const auto planes = planesOf(*decoded);
    point.ssim = ssim(reference[0], planes[0], width, height);
    point.chromaPsnr = (psnr(reference[1], planes[1]) + psnr(reference[2], planes[2])) / 2;
    return point;
}

// Bytes the peer needs for a given SSIM: linear in log(bytes) against -log(1 - SSIM) between
// the two nearest points of its curve; negative when outside the curve.
double peerBytesAt(const QList<Point>& curve, double ssimWanted)
{
    auto x = [](double s) { return -std::log(std::max(1e-9, 1 - s)); };
    QList<Point> sorted = curve;
    std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.ssim < b.ssim; });
    for (qsizetype i = 0; i + 1 < sorted.size(); ++i) {
        const Point &lo = sorted[i], &hi = sorted[i + 1];
        if (ssimWanted >= lo.ssim && ssimWanted <= hi.ssim) {
            const double t
                = hi.ssim == lo.ssim ? 0 : (x(ssimWanted) - x(lo.ssim)) / (x(hi.ssim) - x(lo.ssim));
            return std::exp(std::log(double(lo.bytes))
                + t * (std::log(double(hi.bytes)) - std::log(double(lo.bytes))));
        }
    }
    return -1;
}

struct PhotoResult {
    QString name;
    double megapixels = 0;
    QList<Point> ours, baseline, progressive;
};

const QList<int> ourQualities { 50, 55, 60, 65, 70, 75, 80, 85, 90, 95 };
QList<int> peerQualities()
{
    QList<int> q;
    for (int i = 20; i < 80; i += 4)
        q << i;
    for (int i = 80; i <= 100; i += 2)
        q << i;
    return q;
}

Tuning parseTuning(const QString& text, Tuning tuning)
{
    for (const QString& item : text.split(',', Qt::SkipEmptyParts)) {
        const QString name = item.section('=', 0, 0);
        const float value = item.section('=', 1).toFloat();
        const QMap<QString, float*> floats { { "lambda", &tuning.lambda },
            { "chroma", &tuning.chromaLambda }, { "gamma", &tuning.activityGamma },
            { "floor", &tuning.activityFloor }, { "slope", &tuning.tableSlope },
            { "tpower", &tuning.tablePower }, { "margin", &tuning.lookMargin } };
        if (floats.contains(name))
            *floats[name] = value;
        else if (name == "table")
            tuning.table = int(value);
        else if (name == "rates")
            tuning.measuredRates = value != 0;
        else if (name == "align")
            tuning.alignToSource = value != 0;
        else
            qFatal("unknown tuning %s", qPrintable(name));
    }
    return tuning;
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr,
            "usage: %s FOLDER [--tune name=value,...] [--cache FILE] [--no-speed | --speed-only]\n",
            argv[0]);
        return 2;
    }
    const QDir folder(args[1]);
    Tuning tuning;
    QString cachePath;
    bool speed = true;
    bool rateDistortion = true;
    bool points = false;
    QString samples; // folder for the files of both encoders at samplesQuality, to look at
    int samplesQuality = 75;
    for (int i = 2; i < args.size(); ++i) {
        if (args[i] == "--tune" && i + 1 < args.size())
            tuning = parseTuning(args[++i], tuning);
        else if (args[i] == "--cache" && i + 1 < args.size())
            cachePath = args[++i];
        else if (args[i] == "--no-speed")
            speed = false;
        else if (args[i] == "--speed-only")
            rateDistortion = false;
        else if (args[i] == "--samples" && i + 1 < args.size())
            samples = args[++i];
        else if (args[i] == "--samples-quality" && i + 1 < args.size())
            samplesQuality = args[++i].toInt();
        else if (args[i] == "--points")
            points = true;
    }

    // Peer curves do not depend on the tuning: a cache file keeps them between sweeps.
    QMap<QString, QList<Point>> cache;
    if (!cachePath.isEmpty()) {
        QFile file(cachePath);
        if (file.open(QIODevice::ReadOnly)) {
            QTextStream in(&file);
            while (!in.atEnd()) {
                const QStringList f = in.readLine().split('\t');
                if (f.size() == 6)
                    cache[f[0] + '/' + f[1]].append(
                        { f[2].toInt(), f[3].toLongLong(), f[4].toDouble(), f[5].toDouble() });
            }
        }
    }

    const QStringList names
        = folder.entryList({ "*.jpg", "*.jpeg", "*.JPG" }, QDir::Files, QDir::Name);
    QThreadPool::globalInstance()->setMaxThreadCount(2);
    const QStringList measured = rateDistortion ? names : QStringList();
    const QList<PhotoResult> results = QtConcurrent::blockingMapped(
        measured, [&](const QString& name) {
            PhotoResult result;
            result.name = name;
            const auto bytes = readPictureFile(folder.filePath(name), qint64(1) << 30);
            const auto picture = bytes ? decodePicture(*bytes) : std::nullopt;
            if (!picture || picture->colorSpace != DecodedPicture::ColorSpace::Rgb)
                return result;
            result.megapixels = picture->width * double(picture->height) / 1e6;
            const auto reference = planesOf(*picture);
            // The converter reads the source's header as well; its metadata segments are left
            // out here, so that only picture bytes are compared.
            auto sourceInfo = readJpegMetadata(*bytes);
            if (sourceInfo)
                sourceInfo->segments.clear();
            const JpegSourceInfo* source = sourceInfo ? &*sourceInfo : nullptr;
            // As the converter does: from the file's coefficients when it can, else the pixels.
            const auto coefficients = readJpegCoefficients(*bytes);
            auto ours = [&](int q) {
                return coefficients ? encodeOptimized(*coefficients, q, source, tuning)
                                    : encodeOptimized(*picture, q, source, tuning);
            };
            if (!samples.isEmpty()) {
                const QString stem = QFileInfo(name).completeBaseName();
                auto save = [&](const QString& suffix, const QByteArray& data) {
                    QFile file(QDir(samples).filePath(stem + suffix));
                    if (file.open(QIODevice::WriteOnly))
                        file.write(data);
                };
                save(QStringLiteral("-velmora%1.jpg").arg(samplesQuality), ours(samplesQuality));
                save(QStringLiteral("-libjpeg%1.jpg").arg(samplesQuality),
                    encodeLibjpeg(*picture, samplesQuality, Peer::Baseline));
            }
            for (int q : ourQualities)
                result.ours << measure(ours(q), q, reference, picture->width, picture->height);
            for (Peer peer : { Peer::Baseline, Peer::Progressive }) {
                const QString key
                    = name + '/' + (peer == Peer::Baseline ? "baseline" : "progressive");
                QList<Point>& curve = peer == Peer::Baseline ? result.baseline : result.progressive;
                if (cache.contains(key)) {
                    curve = cache.value(key);
                    continue;
                }
                for (int q : peerQualities())
                    curve << measure(encodeLibjpeg(*picture, q, peer), q, reference, picture->width,
                        picture->height);
            }
            return result;
        });

    if (!cachePath.isEmpty()) {
        QFile file(cachePath);
        if (file.open(QIODevice::WriteOnly)) {
            QTextStream out(&file);
            // Curves of photos this run did not measure (another folder's) are kept.
            for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
                const QString name = it.key().section('/', 0, -2);
                if (measured.contains(name))
                    continue;
                for (const Point& p : it.value())
                    out << name << '\t' << it.key().section('/', -1) << '\t' << p.quality << '\t'
                        << p.bytes << '\t' << QString::number(p.ssim, 'g', 10) << '\t'
                        << p.chromaPsnr << '\n';
            }
            for (const auto& r : results)
                for (const auto& [kind, curve] : { std::pair { "baseline", &r.baseline },
                         std::pair { "progressive", &r.progressive } })
                    for (const Point& p : *curve)
                        out << r.name << '\t' << kind << '\t' << p.quality << '\t' << p.bytes
                            << '\t' << QString::number(p.ssim, 'g', 10) << '\t' << p.chromaPsnr
                            << '\n';
        }
    }

    if (rateDistortion) {
        std::printf(
            "bytes at matched luma SSIM, as a ratio to libjpeg-turbo %s (optimised baseline / "
            "progressive)\n",
            QT_STRINGIFY(LIBJPEG_TURBO_VERSION));
        std::printf("tuning: lambda=%g chroma=%g gamma=%g floor=%g rates=%d table=%d slope=%g "
                    "tpower=%g margin=%g align=%d\n",
            tuning.lambda, tuning.chromaLambda, tuning.activityGamma, tuning.activityFloor,
            int(tuning.measuredRates), tuning.table, tuning.tableSlope, tuning.tablePower,
            tuning.lookMargin, int(tuning.alignToSource));
        std::printf("%-40s %6s %7s %7s %7s  %s\n", "photo", "MP", "base", "prog", "worst",
            "q75: SSIM ours/libjpeg, chroma PSNR ours-libjpeg dB, bytes ours/libjpeg");
        QMap<int, QList<double>> byQuality, byQualityProg;
        QList<double> photoRatios, photoRatiosProg;
        QList<double> bytes75; // our bytes at quality 75 over libjpeg-turbo's at quality 75
        int q75Worse = 0, photos = 0;
        int outsideCurve = 0; // points whose SSIM a peer's curve does not reach: left out
        double chromaDiff = 0;
        for (const auto& r : results) {
            if (r.ours.isEmpty())
                continue;
            ++photos;
            double sum = 0, sumProg = 0, worst = 0;
            int n = 0, nProg = 0;
            for (const Point& p : r.ours) {
                const double base = peerBytesAt(r.baseline, p.ssim);
                const double prog = peerBytesAt(r.progressive, p.ssim);
                if (base <= 0 || prog <= 0)
                    ++outsideCurve;
                if (base > 0) {
                    const double ratio = p.bytes / base;
                    sum += ratio;
                    worst = std::max(worst, ratio);
                    byQuality[p.quality] << ratio;
                    ++n;
                }
                if (prog > 0) {
                    sumProg += p.bytes / prog;
                    byQualityProg[p.quality] << p.bytes / prog;
                    ++nProg;
                }
            }
            const Point ours75 = r.ours[ourQualities.indexOf(75)];
            const auto base75 = std::find_if(
                r.baseline.begin(), r.baseline.end(), [](auto& p) { return p.quality == 76; });
            // libjpeg's quality 75 itself, encoded here so the check does not depend on the curve.
            Point libjpeg75 = base75 != r.baseline.end() ? *base75 : Point {};
            const auto bytes = readPictureFile(folder.filePath(r.name), qint64(1) << 30);
            const auto picture = decodePicture(*bytes);
            libjpeg75 = measure(encodeLibjpeg(*picture, 75, Peer::Baseline), 75, planesOf(*picture),
                picture->width, picture->height);
            if (ours75.ssim < libjpeg75.ssim)
                ++q75Worse;
            chromaDiff += ours75.chromaPsnr - libjpeg75.chromaPsnr;
            const double ratio = n ? sum / n : 0, ratioProg = nProg ? sumProg / nProg : 0;
            photoRatios << ratio;
            photoRatiosProg << ratioProg;
            if (points) {
                for (const auto& [label, curve] :
                    { std::pair { "ours", &r.ours }, std::pair { "baseline", &r.baseline } })
                    for (const Point& p : *curve)
                        std::printf("  %s q%d %lld bytes SSIM %.5f\n", label, p.quality,
                            (long long)p.bytes, p.ssim);
            }
            std::printf("%-40s %6.2f %7.3f %7.3f %7.3f  %.6f/%.6f %+.2f  %.3f\n",
                qPrintable(r.name), r.megapixels, ratio, ratioProg, worst, ours75.ssim,
                libjpeg75.ssim, ours75.chromaPsnr - libjpeg75.chromaPsnr,
                double(ours75.bytes) / libjpeg75.bytes);
            bytes75 << double(ours75.bytes) / libjpeg75.bytes;
        }
        auto mean = [](const QList<double>& v) {
            return v.isEmpty() ? 0.0 : std::accumulate(v.begin(), v.end(), 0.0) / v.size();
        };
        std::printf("\nby quality (mean over photos): quality base prog\n");
        for (int q : ourQualities)
            std::printf("  q%-3d %7.3f %7.3f\n", q, mean(byQuality[q]), mean(byQualityProg[q]));
        std::printf(
            "\nmean ratio to optimised baseline: %.3f   to progressive: %.3f   worst photo: "
            "%.3f (baseline) %.3f (progressive)\n",
            mean(photoRatios), mean(photoRatiosProg),
            photoRatios.isEmpty() ? 0 : *std::max_element(photoRatios.begin(), photoRatios.end()),
            photoRatiosProg.isEmpty()
                ? 0
                : *std::max_element(photoRatiosProg.begin(), photoRatiosProg.end()));
        std::printf("points outside libjpeg-turbo's curves (left out): %d\n", outsideCurve);
        std::printf(
            "quality 75: our SSIM below libjpeg-turbo's quality 75 on %d of %d photos; chroma "
            "PSNR difference %+.2f dB on average; bytes %.3f of libjpeg-turbo's quality 75\n",
            q75Worse, photos, photos ? chromaDiff / photos : 0, mean(bytes75));
    }

    if (speed) {
        // One core, quality 75, encode only (the pictures are decoded beforehand).
        double megapixels = 0, oursSeconds = 0, progSeconds = 0, baseSeconds = 0;
        for (const QString& name : names) {
            const auto bytes = readPictureFile(folder.filePath(name), qint64(1) << 30);
            const auto picture = bytes ? decodePicture(*bytes) : std::nullopt;
            if (!picture)
                continue;
            megapixels += picture->width * double(picture->height) / 1e6;
            QElapsedTimer timer;
            timer.start();
            encodeLibjpeg(*picture, 75, Peer::Baseline);
            baseSeconds += timer.nsecsElapsed() / 1e9;
            timer.restart();
            encodeLibjpeg(*picture, 75, Peer::Progressive);
            progSeconds += timer.nsecsElapsed() / 1e9;
            const auto sourceInfo = readJpegMetadata(*bytes);
            const JpegSourceInfo* source = sourceInfo ? &*sourceInfo : nullptr;
            // The coefficients are read before the clock starts, as the pixels were decoded.
            const auto coefficients = readJpegCoefficients(*bytes);
            timer.restart();
            if (coefficients)
                encodeOptimized(*coefficients, 75, source, tuning);
            else
                encodeOptimized(*picture, 75, source, tuning);
            oursSeconds += timer.nsecsElapsed() / 1e9;
        }
        std::printf("\nencode speed at quality 75, one core: converter %.1f MP/s, libjpeg-turbo "
                    "progressive %.1f MP/s, optimised baseline %.1f MP/s (converter takes %.2fx "
                    "the progressive time)\n",
            megapixels / oursSeconds, megapixels / progSeconds, megapixels / baseSeconds,
            oursSeconds / progSeconds);
    }
    return 0;
}
