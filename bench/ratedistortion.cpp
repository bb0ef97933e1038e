// Rate-distortion sweep: the converter's encoder beside libjpeg-turbo (optimised baseline and
// progressive), mozjpeg and jpegli, over one or more folders of photographs (each reported on
// its own: the tuning half and the checking half). Every encoder's bytes at qualities 50..90 are
// set beside the bytes libjpeg-turbo's optimised baseline needs for the same look, interpolated
// along its own curve, on four measures: luma SSIM, SSIMULACRA2, butteraugli 3-norm and max.
// Then the converter's quality 75 is compared with libjpeg-turbo's, and both encoders are timed.
//
// Usage: velmora_ratedistortion FOLDER... [options], see usage() below.

#include "bench/jpegpeers.h"
#include "bench/lookmeasures.h"
#include "bench/rdreport.h"
#include "files/picturefile.h"
#include "jpeg/coefficients.h"
#include "jpeg/decode.h"
#include "jpeg/optimizedencoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtConcurrent>
#include <cmath>
#include <cstdio>
#include <optional>

using namespace jpeg;

namespace {
// Writes the option summary to standard error. main calls it for an unknown option, for a
// --qualities list with none of the matched qualities, or when no folder is given, and then exits
// with status 2.
void usage(const char* program)
{
    std::fprintf(stderr,
        "usage: %s FOLDER... [--cache FILE] [--luma-only] [--no-speed | --speed-only] [--points]\n"
        "    [--tune name=value,...] [--samples FOLDER [--samples-quality Q]]\n"
        "    [--qualities Q,...] [--ours Q,...] [--baseline Q,...] [--only TEXT,...]\n"
        "    [--ssimulacra2 PATH] [--butteraugli PATH] [--cjpegli PATH] [--sharp FOLDER]\n"
        "Each FOLDER is reported on its own. The tools default to $VELMORA_SSIMULACRA2,\n"
        "$VELMORA_BUTTERAUGLI, $VELMORA_CJPEGLI and $VELMORA_SHARP, else to ssimulacra2,\n"
        "butteraugli_main and cjpegli on the PATH; --sharp names a folder where `npm install\n"
        "sharp` ran. What is not found is left out. --qualities measures only those of 50..90,\n"
        "--only only the photos whose names contain one of the texts: quicker sweeps. --ours\n"
        "measures the converter alone at more qualities (default 95), beside libjpeg-turbo at\n"
        "the same number where its curve has it; --baseline sets the qualities of that curve\n"
        "(fewer of them: a quicker calibration, matched ratios only where it reaches).\n",
        program);
}

// libjpeg-turbo's optimised baseline at these qualities is the curve everything is matched on.
QList<int> baselineQualities { 30, 40, 50, 55, 60, 65, 70, 75, 80, 85, 90, 93, 95, 96, 98, 100 };

// Points found in an earlier run: peers' results do not depend on the converter's tuning. The
// photos' threads share it, and it is saved after every photo, so that a run cut short keeps
// what it measured.
class PointCache {
public:
    // Reads tab-separated lines of photo name, encoder key, quality, bytes, luma SSIM and chroma
    // PSNR, optionally followed by SSIMULACRA2, butteraugli 3-norm and max. A later line with the
    // same photo, encoder and quality replaces an earlier one. It takes no lock, so it has to run
    // before the photo threads start, as main calls it.
    void load(const QString& path)
    {
        QFile file(path);
        // A missing or unreadable file leaves the cache empty, so every peer point is measured
        // afresh.
        if (!file.open(QIODevice::ReadOnly))
            return;
        QTextStream in(&file);
        while (!in.atEnd()) {
            const QStringList f = in.readLine().split('\t');
            // Any field count other than six or nine marks a line this loader cannot read, and the
            // line is skipped rather than half-filled.
            if (f.size() != 6 && f.size() != 9)
                continue;
            // A malformed quality or bytes field parses as 0 here. The look starts empty, and the
            // six-field case keeps Look's own starting values for the three perceptual measures.
            Point point { f[2].toInt(), f[3].toLongLong(), {} };
            point.look.lumaSsim = f[4].toDouble();
            point.look.chromaPsnr = f[5].toDouble();
            if (f.size() == 9) {
                // number() turns the "-" that text() writes for a missing measure back into
                // Look::none, since "-" does not parse as a double.
                point.look.ssimulacra2 = number(f[6]);
                point.look.butteraugli = number(f[7]);
                point.look.butteraugliMax = number(f[8]);
            }
            m_points[key(f[0], f[1], point.quality)] = point;
        }
    }
    // Writes every point under the lock, so a thread saving after its photo sees no half-inserted
    // entry from the other thread. QSaveFile writes to a temporary file and replaces the old one
    // only on commit, so a run stopped mid-write keeps the previous complete cache.
    void save(const QString& path) const
    {
        const QMutexLocker lock(&m_lock);
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return;
        QTextStream out(&file);
        for (auto it = m_points.cbegin(); it != m_points.cend(); ++it) {
            const Point& p = it.value();
            // The key's first two sections are photo and encoder. All nine fields are written
            // every time, with missing measures as "-", so load always takes the nine-field branch
            // for a file saved here.
            out << it.key().section('\t', 0, 1) << '\t' << p.quality << '\t' << p.bytes << '\t'
                << text(p.look.lumaSsim) << '\t' << text(p.look.chromaPsnr) << '\t'
                << text(p.look.ssimulacra2) << '\t' << text(p.look.butteraugli) << '\t'
                << text(p.look.butteraugliMax) << '\n';
        }
        out.flush();
        file.commit();
    }
    std::optional<Point> find(const QString& photo, Encoder encoder, int quality) const
    {
        const QMutexLocker lock(&m_lock);
        // The encoder is keyed by its text from keyOf, not by its enum number, so renaming a keyOf
        // string leaves earlier cached lines unmatched.
        const auto it = m_points.constFind(key(photo, keyOf(encoder), quality));
        return it == m_points.cend() ? std::nullopt : std::optional<Point>(*it);
    }
    // Replaces any point already held for the same photo, encoder and quality.
    void insert(const QString& photo, Encoder encoder, const Point& point)
    {
        const QMutexLocker lock(&m_lock);
        m_points[key(photo, keyOf(encoder), point.quality)] = point;
    }

private:
    // For example "a.jpg", "baseline" and 75 give "a.jpg\tbaseline\t75". save splits this back
    // apart with section on the tab.
    static QString key(const QString& photo, const QString& encoder, int quality)
    {
        return photo + '\t' + encoder + '\t' + QString::number(quality);
    }
    static double number(const QString& text)
    {
        bool ok = false;
        const double value = text.toDouble(&ok);
        return ok ? value : Look::none;
    }
    // Ten significant digits in the shortest form, so 0.987654321012 is written as 0.987654321,
    // and NaN becomes "-".
    static QString text(double value)
    {
        return std::isnan(value) ? QStringLiteral("-") : QString::number(value, 'g', 10);
    }
    // Mutable so that the const find and save can lock it too.
    mutable QMutex m_lock;
    // A QMap keeps its keys sorted, so the saved file lists each photo's points together, encoder
    // by encoder.
    QMap<QString, Point> m_points;
};

// Picks the tool from the option's value, else from the environment variable, else from a search
// of the PATH for programName. An empty programName skips the search, and an empty result means
// the tool is left out.
QString toolPath(const QStringList& args, const QString& option, const char* variable,
    const QString& programName)
{
    const qsizetype at = args.indexOf(option);
    // at > 0 skips the program name in args[0]. The option must have a following argument,
    // otherwise the environment variable is used.
    QString path = at > 0 && at + 1 < args.size() ? args[at + 1] : qEnvironmentVariable(variable);
    if (path.isEmpty() && !programName.isEmpty())
        path = QStandardPaths::findExecutable(programName);
    return path;
}

// Applies comma-separated name=value items on top of the tuning passed in, so several --tune
// options add up. Float settings are written through the pointer map. table, hfcapq, capq and
// rpass are truncated to int, and the flags take any nonzero value as true. For example
// "lambda=0.8,prog=1" sets lambda to 0.8 and turns progressive on. An unknown name stops the
// program with qFatal.
Tuning parseTuning(const QString& text, Tuning tuning)
{
    for (const QString& item : text.split(',', Qt::SkipEmptyParts)) {
        const QString name = item.section('=', 0, 0);
        // A missing or unparsable value reads as 0, so "prog" with no "=" turns progressive off.
        const float value = item.section('=', 1).toFloat();
        // Rebuilt for each item. Its pointers go into this call's own copy of tuning, which is the
        // one returned.
        const QMap<QString, float*> floats { { "lambda", &tuning.lambda },
            { "lowlambda", &tuning.lowQualitySourceLambda }, { "chroma", &tuning.chromaLambda },
            { "gamma", &tuning.activityGamma }, { "floor", &tuning.activityFloor },
            { "slope", &tuning.tableSlope }, { "lowslope", &tuning.lowQualitySourceTableSlope },
            { "tpower", &tuning.tablePower }, { "margin", &tuning.lookMargin },
            { "tweight", &tuning.trellisWeight }, { "hffrom", &tuning.highFrequencyFrom },
            { "chscale", &tuning.chromaScale }, { "calib", &tuning.calibration },
            { "freq", &tuning.frequencyFalloff } };
        if (floats.contains(name))
            *floats[name] = value;
        else if (name == "table")
            tuning.table = int(value);
        else if (name == "rates")
            tuning.measuredRates = value != 0;
        else if (name == "align")
            tuning.alignToSource = value != 0;
        else if (name == "hfcapq")
            tuning.highFrequencyCapQuality = int(value);
        else if (name == "capq")
            tuning.capQuality = int(value);
        else if (name == "cap")
            tuning.capAtLibjpeg = value != 0;
        else if (name == "prog")
            tuning.progressive = value != 0;
        else if (name == "rpass")
            tuning.ratePasses = int(value);
        else if (name == "quad")
            tuning.quadrantWeights = value != 0;
        else if (name == "refine")
            tuning.refineScans = value != 0;
        else
            qFatal("unknown tuning %s", qPrintable(name));
    }
    return tuning;
}

// Everything a photo's sweep reads. The two pool threads share one instance and only read it.
struct Setup {
    Tuning tuning;
    MetricTools metrics;
    PeerTools peers;
    // Cleared by --luma-only. The meter is then asked for luma measures only, and complete() asks
    // for no perceptual ones.
    bool perceptual = true;
    // Set by --points, which makes printReport list every measured point of each photo.
    bool points = false;
    QString samples; // folder for the files of both encoders at samplesQuality, to look at
    int samplesQuality = 75;
};

// Every encoder's points on one photo; what the cache holds is taken from it.
PhotoResult sweepPhoto(const QDir& folder, const QString& name, const Setup& setup,
    const PointCache& cache, QList<std::pair<Encoder, Point>>& fresh)
{
    PhotoResult result;
    result.name = name;
    const auto bytes = readPictureFile(folder.filePath(name), qint64(1) << 30);
    const auto picture = bytes ? decodePicture(*bytes) : std::nullopt;
    // A photo that cannot be read or decoded, or is in any colour space other than RGB, returns
    // with no curves. printReport skips such results in its counts and tables.
    if (!picture || picture->colorSpace != DecodedPicture::ColorSpace::Rgb)
        return result;
    result.megapixels = picture->width * double(picture->height) / 1e6;
    // Holds the meter's files and the peers' outputs for this photo. It is removed when the
    // function returns, so each thread works in its own folder.
    const QTemporaryDir temporary;
    const LookMeter meter(*picture, temporary.path(), setup.metrics);
    const bool perceptual = setup.perceptual;
    // A cached look counts only when luma SSIM is there and, in perceptual mode, each configured
    // tool's measure is there too. Points cached by a --luma-only run are therefore measured again
    // once the tools are present.
    auto complete = [&](const Look& look) {
        return !std::isnan(look.lumaSsim)
            && (!perceptual
                || ((setup.metrics.ssimulacra2.isEmpty() || !std::isnan(look.ssimulacra2))
                    && (setup.metrics.butteraugli.isEmpty() || !std::isnan(look.butteraugli))));
    };
    auto cached = [&](Encoder encoder, int quality) {
        auto point = cache.find(name, encoder, quality);
        return point && complete(point->look) ? point : std::nullopt;
    };
    // Only peer points go into fresh and so into the cache. The converter's points depend on the
    // tuning and are measured on every run.
    auto measured = [&](Encoder encoder, int quality, const QByteArray& jpeg) {
        const Point point { quality, jpeg.size(), meter.measure(jpeg, perceptual) };
        if (encoder != Encoder::Velmora)
            fresh.append({ encoder, point });
        return point;
    };

    Curve& baseline = result.curves[Encoder::Baseline];
    // The baseline comes first because progressive takes its looks from it, and every ratio in the
    // report is read off this curve.
    for (int q : baselineQualities) {
        const auto point = cached(Encoder::Baseline, q);
        baseline << (point ? *point
                           : measured(Encoder::Baseline, q, encodeLibjpeg(*picture, q, false)));
    }
    // Progressive scans hold the same coefficients: the same look, other bytes.
    for (int q : matchedQualities) {
        // Progressive is taken from the cache without the complete() check, since its look is
        // never its own. It is copied below from the baseline point at the same quality, and only
        // its byte count is stored.
        auto point = cache.find(name, Encoder::Progressive, q);
        if (!point) {
            point = Point { q, encodeLibjpeg(*picture, q, true).size(), {} };
            fresh.append({ Encoder::Progressive, *point });
        }
        // Finds the baseline point at this quality, whose look the progressive file shares.
        const auto same = std::find_if(
            baseline.begin(), baseline.end(), [&](const Point& p) { return p.quality == q; });
        point->look = same->look;
        result.curves[Encoder::Progressive] << *point;
    }
    for (Encoder peer : { Encoder::Mozjpeg, Encoder::Jpegli }) {
        // Each peer runs only when its tool was found: cjpegli for jpegli, a sharp folder for
        // mozjpeg.
        const bool present = peer == Encoder::Jpegli ? !setup.peers.cjpegli.isEmpty()
                                                     : !setup.peers.sharpFolder.isEmpty();
        if (!present)
            continue;
        // Only the qualities missing from the cache are encoded, in one call per peer.
        QList<int> missing;
        for (int q : matchedQualities)
            if (!cached(peer, q))
                missing << q;
        QMap<int, QByteArray> files;
        if (!missing.isEmpty()) {
            // Both peers read the same PPM of the original. It is written only if absent, since
            // the meter or the other peer's pass may already have written it.
            if (!QFile::exists(meter.originalPpm()))
                writePpm(*picture, meter.originalPpm());
            files = peer == Encoder::Jpegli
                ? encodeJpegli(setup.peers, meter.originalPpm(), missing, temporary.path())
                : encodeMozjpeg(setup.peers, meter.originalPpm(), missing, temporary.path());
        }
        // A quality that is neither cached nor returned by the peer's tool is simply absent from
        // that curve.
        for (int q : matchedQualities) {
            if (const auto point = cached(peer, q))
                result.curves[peer] << *point;
            else if (files.contains(q))
                result.curves[peer] << measured(peer, q, files[q]);
        }
    }

    // The converter reads the source's header as well; its metadata segments are left out
    // here, so that only picture bytes are compared.
    auto sourceInfo = readJpegMetadata(*bytes);
    // Clearing the segments keeps metadata bytes out of the converter's output, so its sizes
    // compare with the peers' picture data.
    if (sourceInfo)
        sourceInfo->segments.clear();
    // Null when the header cannot be read, in which case the converter is given no source
    // information.
    const JpegSourceInfo* source = sourceInfo ? &*sourceInfo : nullptr;
    // As the converter does: from the file's coefficients when it can, else the pixels.
    const auto coefficients = readJpegCoefficients(*bytes);
    // Encodes from the source's coefficients when they can be read, otherwise from the decoded
    // pixels.
    auto ours = [&](int q) {
        return coefficients ? encodeOptimized(*coefficients, q, source, setup.tuning)
                            : encodeOptimized(*picture, q, source, setup.tuning);
    };
    // The converter's points cover the matched qualities and the extra --ours ones, and none of
    // them are cached.
    for (int q : matchedQualities + sameNumberQualities)
        result.curves[Encoder::Velmora] << measured(Encoder::Velmora, q, ours(q));
    // With --samples, both encoders' files at the sample quality are written out for viewing. For
    // example "IMG_1.jpg" at 75 gives "IMG_1-velmora75.jpg" and "IMG_1-libjpeg75.jpg". A file that
    // cannot be opened is skipped without notice.
    if (!setup.samples.isEmpty()) {
        const QString stem = QFileInfo(name).completeBaseName();
        auto save = [&](const QString& suffix, const QByteArray& data) {
            QFile file(QDir(setup.samples).filePath(stem + suffix));
            if (file.open(QIODevice::WriteOnly))
                file.write(data);
        };
        save(
            QStringLiteral("-velmora%1.jpg").arg(setup.samplesQuality), ours(setup.samplesQuality));
        save(QStringLiteral("-libjpeg%1.jpg").arg(setup.samplesQuality),
            encodeLibjpeg(*picture, setup.samplesQuality, false));
    }
    return result;
}

// Times the three encoders one photo after another on the calling thread at quality 75, summing
// megapixels and seconds over all photos. Each speed is total megapixels over total seconds, so 48
// MP in 1.6 s gives 30.0 MP/s. The last figure is the converter's time over the progressive time,
// so 1.50x means half as long again.
void timeEncoders(const QStringList& paths, const Tuning& tuning)
{
    // One core, quality 75, encode only (the pictures are decoded beforehand).
    double megapixels = 0, oursSeconds = 0, progSeconds = 0, baseSeconds = 0;
    for (const QString& path : paths) {
        const auto bytes = readPictureFile(path, qint64(1) << 30);
        const auto picture = bytes ? decodePicture(*bytes) : std::nullopt;
        // Unreadable files are skipped. Unlike in the sweep, pictures in any colour space are
        // timed.
        if (!picture)
            continue;
        megapixels += picture->width * double(picture->height) / 1e6;
        QElapsedTimer timer;
        timer.start();
        encodeLibjpeg(*picture, 75, false);
        baseSeconds += timer.nsecsElapsed() / 1e9;
        timer.restart();
        encodeLibjpeg(*picture, 75, true);
        progSeconds += timer.nsecsElapsed() / 1e9;
        // Read before the clock starts. Unlike in the sweep, the metadata segments are kept here.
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
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Options that take a value. One given last with nothing after it fails this test and, since
    // it starts with "--", ends in usage().
    const QStringList valued { "--tune", "--cache", "--samples", "--samples-quality",
        "--ssimulacra2", "--butteraugli", "--cjpegli", "--sharp", "--qualities", "--only", "--ours",
        "--baseline" };
    QStringList only;
    Setup setup;
    QString cachePath;
    bool speed = true;
    bool rateDistortion = true;
    QStringList folders;
    // Options and folders may come in any order. Each value option is applied when read, so later
    // ones override earlier ones, or add to them in the case of --tune.
    for (int i = 1; i < args.size(); ++i) {
        if (valued.contains(args[i]) && i + 1 < args.size()) {
            const QString value = args[++i];
            if (args[i - 1] == "--tune")
                setup.tuning = parseTuning(value, setup.tuning);
            else if (args[i - 1] == "--cache")
                cachePath = value;
            else if (args[i - 1] == "--samples")
                setup.samples = value;
            else if (args[i - 1] == "--samples-quality")
                setup.samplesQuality = value.toInt();
            else if (args[i - 1] == "--qualities") {
                // Keeps only qualities already in matchedQualities, sorted, so a later --qualities
                // can only narrow the set. For example "60,95,70" becomes 60, 70 when 95 is not a
                // matched quality.
                QList<int> chosen;
                for (const QString& q : value.split(',', Qt::SkipEmptyParts))
                    if (matchedQualities.contains(q.toInt()))
                        chosen << q.toInt();
                if (chosen.isEmpty()) {
                    usage(argv[0]);
                    return 2;
                }
                std::sort(chosen.begin(), chosen.end());
                // matchedQualities is read by sweepPhoto and the whole report, so this narrows
                // both.
                matchedQualities = chosen;
            } else if (args[i - 1] == "--baseline") {
                // Keeps qualities from 1 to 100, sorted because baselineBytesAt walks the curve in
                // order. An empty list keeps the default curve.
                QList<int> chosen;
                for (const QString& q : value.split(',', Qt::SkipEmptyParts))
                    if (q.toInt() >= 1 && q.toInt() <= 100)
                        chosen << q.toInt();
                std::sort(chosen.begin(), chosen.end());
                if (!chosen.isEmpty())
                    baselineQualities = chosen;
            } else if (args[i - 1] == "--ours") {
                // Replaces the default extra qualities and drops any that are already matched, so
                // no quality is measured twice. The test uses matchedQualities as they stand when
                // this option is read.
                sameNumberQualities.clear();
                for (const QString& q : value.split(',', Qt::SkipEmptyParts))
                    if (q.toInt() >= 1 && q.toInt() <= 100 && !matchedQualities.contains(q.toInt()))
                        sameNumberQualities << q.toInt();
            } else if (args[i - 1] == "--only")
                only = value.split(',', Qt::SkipEmptyParts);
        } else if (args[i] == "--no-speed")
            speed = false;
        else if (args[i] == "--speed-only")
            rateDistortion = false;
        else if (args[i] == "--luma-only")
            setup.perceptual = false;
        else if (args[i] == "--points")
            setup.points = true;
        else if (args[i].startsWith("--")) {
            // Any other option name is an error.
            usage(argv[0]);
            return 2;
        } else
            folders << args[i];
    }
    if (folders.isEmpty()) {
        usage(argv[0]);
        return 2;
    }

    // Metric tools are looked up only in perceptual mode; otherwise their paths stay empty.
    if (setup.perceptual) {
        setup.metrics.ssimulacra2
            = toolPath(args, "--ssimulacra2", "VELMORA_SSIMULACRA2", "ssimulacra2");
        setup.metrics.butteraugli
            = toolPath(args, "--butteraugli", "VELMORA_BUTTERAUGLI", "butteraugli_main");
    }
    setup.peers.cjpegli = toolPath(args, "--cjpegli", "VELMORA_CJPEGLI", "cjpegli");
    // sharp is a folder, not a program, so there is no PATH search and only --sharp or
    // VELMORA_SHARP can name it.
    setup.peers.sharpFolder = toolPath(args, "--sharp", "VELMORA_SHARP", {});
    // VELMORA_SOURCE_DIR is pasted as a string literal in front of the script's path within the
    // source tree.
    setup.peers.mozjpegScript = QStringLiteral(VELMORA_SOURCE_DIR "/bench/mozjpeg.js");
    // A sharp folder without node_modules/sharp, or no node on the PATH, leaves mozjpeg out.
    if (!setup.peers.sharpFolder.isEmpty()
        && (!QFileInfo::exists(setup.peers.sharpFolder + "/node_modules/sharp")
            || QStandardPaths::findExecutable("node").isEmpty())) {
        std::printf("mozjpeg: no node_modules/sharp in %s, or no node on the PATH\n",
            qPrintable(setup.peers.sharpFolder));
        setup.peers.sharpFolder.clear();
    }
    // A path that names no executable is cleared here, so the sweep treats that tool as left out,
    // and then the outcome is printed.
    auto announce = [](const char* what, QString& path, const char* hint) {
        if (!path.isEmpty() && !QFileInfo(path).isExecutable()) {
            std::printf("%s: %s is not a program\n", what, qPrintable(path));
            path.clear();
        }
        if (path.isEmpty())
            std::printf("%s: left out (%s)\n", what, hint);
        else
            std::printf("%s: %s\n", what, qPrintable(path));
    };
    // Only announced for a rate-distortion run, since --speed-only uses none of these tools.
    if (rateDistortion) {
        if (setup.perceptual) {
            announce("SSIMULACRA2", setup.metrics.ssimulacra2,
                "no ssimulacra2: --ssimulacra2 PATH or VELMORA_SSIMULACRA2");
            announce("butteraugli", setup.metrics.butteraugli,
                "no butteraugli_main: --butteraugli PATH or VELMORA_BUTTERAUGLI");
        } else
            std::printf("SSIMULACRA2, butteraugli: left out (--luma-only)\n");
        announce("jpegli", setup.peers.cjpegli, "no cjpegli: --cjpegli PATH or VELMORA_CJPEGLI");
        if (setup.peers.sharpFolder.isEmpty())
            std::printf("mozjpeg: left out (no sharp: --sharp FOLDER or VELMORA_SHARP)\n");
        else
            std::printf("mozjpeg: sharp in %s\n", qPrintable(setup.peers.sharpFolder));
    }

    // Printed so that each report carries the settings that produced it.
    if (rateDistortion)
        std::printf("tuning: lambda=%g chroma=%g chscale=%g gamma=%g floor=%g rates=%d rpass=%d "
                    "table=%d slope=%g tpower=%g margin=%g align=%d cap=%d capq=%d hffrom=%g "
                    "hfcapq=%d tweight=%g\n",
            setup.tuning.lambda, setup.tuning.chromaLambda, double(setup.tuning.chromaScale),
            setup.tuning.activityGamma, setup.tuning.activityFloor, int(setup.tuning.measuredRates),
            setup.tuning.ratePasses, setup.tuning.table, setup.tuning.tableSlope,
            setup.tuning.tablePower, setup.tuning.lookMargin, int(setup.tuning.alignToSource),
            int(setup.tuning.capAtLibjpeg), setup.tuning.capQuality,
            double(setup.tuning.highFrequencyFrom), setup.tuning.highFrequencyCapQuality,
            setup.tuning.trellisWeight);
    // Loaded once, before any thread runs, since load takes no lock.
    PointCache cache;
    if (!cachePath.isEmpty())
        cache.load(cachePath);
    // Two photos are swept at a time, and they share the cache through its lock.
    QThreadPool::globalInstance()->setMaxThreadCount(2);
    // Collects every photo that passes --only, from all folders, for the closing speed test.
    QStringList allPaths;
    for (const QString& path : folders) {
        const QDir folder(path);
        // Sorted by name, so the report rows come in file-name order.
        QStringList names
            = folder.entryList({ "*.jpg", "*.jpeg", "*.JPG" }, QDir::Files, QDir::Name);
        if (!only.isEmpty())
            names.removeIf([&](const QString& name) {
                return std::none_of(only.begin(), only.end(),
                    [&](const QString& text) { return name.contains(text); });
            });
        for (const QString& name : names)
            allPaths << folder.filePath(name);
        // With --speed-only the paths are still collected, but nothing is swept.
        if (!rateDistortion)
            continue;
        QElapsedTimer clock;
        clock.start();
        // blockingMapped returns results in the order of names, whatever order the threads finish
        // in.
        const QList<PhotoResult> results
            = QtConcurrent::blockingMapped(names, [&](const QString& name) {
                  QList<std::pair<Encoder, Point>> fresh;
                  PhotoResult result = sweepPhoto(folder, name, setup, cache, fresh);
                  // Each photo's fresh points go into the cache, and the whole cache is saved
                  // right away, so a run cut short keeps every finished photo.
                  for (const auto& [encoder, point] : fresh)
                      cache.insert(name, encoder, point);
                  if (!cachePath.isEmpty() && !fresh.isEmpty())
                      cache.save(cachePath);
                  // Progress goes to standard error, leaving standard output to the report.
                  std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(name));
                  return result;
              });
        std::printf("\n");
        printReport(path, results, setup.points);
        std::printf("(%.0f s for this folder)\n", clock.nsecsElapsed() / 1e9);
    }
    // Speed is measured after all folders' reports, over all their photos together.
    if (speed)
        timeEncoders(allPaths, setup.tuning);
    return 0;
}
