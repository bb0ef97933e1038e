/*
 * Turns each folder's per-photo curves into the printed report. ratiosOf sets every matched
 * point's bytes against the bytes libjpeg-turbo's optimised baseline needs for the same value of a
 * measure, which baselineBytesAt interpolates between the two baseline points that bracket it.
 * printReport averages those ratios per photo and then over photos, and prints the worst photo and
 * the converter's means by quality. Quality 75 is compared through worseThan's allowances,
 * printAgainstSameNumber sets each quality beside the baseline at the same number, and the closing
 * targets turn those figures into verdicts.
 */
#include "bench/rdreport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <jpeglib.h>
#include <numeric>
#include <optional>

using namespace jpeg;

namespace {
// The encoders set against the baseline, in row order. The baseline itself is the reference and
// has no row.
constexpr std::array<Encoder, 4> reported { Encoder::Velmora, Encoder::Progressive,
    Encoder::Mozjpeg, Encoder::Jpegli };

// One encoder's bytes over the baseline's at matched look, on one photo and measure.
struct Ratios {
    // A photo's ratio at each matched quality whose baseline bytes could be found.
    QMap<int, double> byQuality;
    int outside = 0; // points the baseline's curve does not reach
    // Each quality counts equally. With none matched the result is Look::none, which callers test
    // with isnan.
    double mean() const
    {
        if (byQuality.isEmpty())
            return Look::none;
        return std::accumulate(byQuality.begin(), byQuality.end(), 0.0) / byQuality.size();
    }
};

// Uses only points at matched qualities, so the converter's extra --ours points never enter a
// ratio. A point without this measure is skipped, and one the baseline's curve does not reach is
// counted as outside. For example, 80 000 bytes where the baseline needs 100 000 for the same
// SSIMULACRA2 gives 0.8.
Ratios ratiosOf(const PhotoResult& photo, Encoder encoder, Measure measure)
{
    Ratios ratios;
    const Curve& baseline = photo.curves.value(Encoder::Baseline);
    for (const Point& point : photo.curves.value(encoder)) {
        if (!matchedQualities.contains(point.quality))
            continue;
        const double value = valueOf(point.look, measure);
        if (std::isnan(value))
            continue;
        const double bytes = baselineBytesAt(baseline, measure, value);
        if (bytes > 0)
            ratios.byQuality[point.quality] = double(point.bytes) / bytes;
        else
            ++ratios.outside;
    }
    return ratios;
}

// Returns the first point at that quality, or nothing when the curve lacks it.
std::optional<Point> pointAt(const Curve& curve, int quality)
{
    for (const Point& point : curve)
        if (point.quality == quality)
            return point;
    return std::nullopt;
}

// A plain mean. An empty list gives Look::none, which cell prints as a dash.
double meanOf(const QList<double>& values)
{
    return values.isEmpty() ? Look::none
                            : std::accumulate(values.begin(), values.end(), 0.0) / values.size();
}

// Takes a copy and sorts it. An even count averages the middle two, so 0.8, 0.9, 1.0 and 1.2 give
// 0.95.
double medianOf(QList<double> values)
{
    if (values.isEmpty())
        return Look::none;
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A ratio, or a dash for a measure that was not taken.
QByteArray cell(double value, int width, int decimals = 3)
{
    // NaN gives a right-aligned dash; otherwise fixed decimals are padded on the left, so 0.8123
    // at width 6 becomes " 0.812". A number wider than width is not cut.
    return std::isnan(value) ? QByteArray(width - 1, ' ') + '-'
                             : QByteArray::number(value, 'f', decimals).rightJustified(width);
}
}

// These keys are what the cache file stores, so changing one leaves earlier cached points
// unmatched. The final return is reached only for a value outside the listed cases.
const char* keyOf(Encoder encoder)
{
    switch (encoder) {
    case Encoder::Velmora:
        return "velmora";
    case Encoder::Baseline:
        return "baseline";
    case Encoder::Progressive:
        return "progressive";
    case Encoder::Mozjpeg:
        return "mozjpeg";
    case Encoder::Jpegli:
        return "jpegli";
    }
    return "";
}

// Names printed in the report's rows and headings.
const char* labelOf(Encoder encoder)
{
    switch (encoder) {
    case Encoder::Velmora:
        return "Velmora";
    case Encoder::Baseline:
        return "libjpeg-turbo optimised baseline";
    case Encoder::Progressive:
        return "libjpeg-turbo progressive";
    case Encoder::Mozjpeg:
        return "mozjpeg (sharp)";
    case Encoder::Jpegli:
        return "jpegli (cjpegli -q)";
    }
    return "";
}

// Walks the baseline in its stored order, skipping points without this measure or with no bytes,
// until one reaches the value. If that is the first usable point, the value is at or below the
// poorest look on the curve: only an exact match gives its bytes, otherwise -1. Otherwise bytes
// are interpolated between it and the previous point, linearly on axisOf's scale and geometrically
// in bytes. For example, previous 100 000 bytes at axis 70 and this one 200 000 at 80, with the
// value at 75, give t = 0.5 and about 141 421 bytes. If no point reaches the value, the result is
// -1.
double baselineBytesAt(const Curve& baseline, Measure measure, double value)
{
    const bool higher = higherIsBetter(measure);
    // "Reaches" means at least the value for a measure where higher is better, and at most the
    // value for one where lower is better, as with butteraugli.
    auto reaches = [&](double v) { return higher ? v >= value : v <= value; };
    const Point* previous = nullptr;
    for (const Point& point : baseline) {
        const double v = valueOf(point.look, measure);
        if (std::isnan(v) || point.bytes <= 0)
            continue;
        if (reaches(v)) {
            if (!previous)
                return v == value ? double(point.bytes) : -1;
            const double from = axisOf(measure, valueOf(previous->look, measure));
            const double to = axisOf(measure, v);
            // Equal axis values would divide by zero, so t = 0 then returns the previous point's
            // bytes.
            const double t = to == from ? 0 : (axisOf(measure, value) - from) / (to - from);
            return std::exp(std::log(double(previous->bytes))
                + t * (std::log(double(point.bytes)) - std::log(double(previous->bytes))));
        }
        previous = &point;
    }
    return -1;
}

namespace {
// Where a look falls short of libjpeg-turbo's at quality 75 by more than the quality-75 target
// allows: luma SSIM lower, SSIMULACRA2 by over 0.5, butteraugli 3-norm and max by over 3 %,
// chroma PSNR by over 0.2 dB.
std::array<bool, 5> worseThan(const Look& a, const Look& b)
{
    // The order is luma SSIM, SSIMULACRA2, butteraugli 3-norm, butteraugli max, chroma PSNR, as
    // worse75 counts them. A comparison with a missing (NaN) measure is false, so a missing
    // measure never counts as worse.
    return { (a.lumaSsim < b.lumaSsim), (a.ssimulacra2 < b.ssimulacra2 - 0.5),
        (a.butteraugli > b.butteraugli * 1.03), (a.butteraugliMax > b.butteraugliMax * 1.03),
        (a.chromaPsnr < b.chromaPsnr - 0.2) };
}

// Each encoder at each quality against libjpeg-turbo's 75: how far its bytes go down before
// photos look worse, which puts the quality-75 target beside what the peers reach.
void printAgainstQuality75(const QList<PhotoResult>& results)
{
    // Each cell is a quality, the mean over photos of its bytes over the baseline's quality-75
    // bytes, and how many photos fail each allowance.
    std::printf("\neach encoder at each quality against libjpeg-turbo's quality 75: mean bytes "
                "ratio, photos worse than allowed (SSIM/SSIMU2/BA/BAmax/chroma PSNR)\n");
    // Progressive has no row here, since its looks are the baseline's own.
    for (Encoder encoder : { Encoder::Velmora, Encoder::Mozjpeg, Encoder::Jpegli }) {
        QByteArray line = QByteArray(labelOf(encoder)).leftJustified(28);
        bool any = false;
        for (int q : matchedQualities) {
            QList<double> ratios;
            int worse[5] = {};
            for (const auto& r : results) {
                const auto ours = pointAt(r.curves.value(encoder), q);
                // Always the baseline at 75; photos lacking either point are skipped.
                const auto theirs = pointAt(r.curves.value(Encoder::Baseline), 75);
                if (!ours || !theirs)
                    continue;
                ratios << double(ours->bytes) / theirs->bytes;
                const auto bad = worseThan(ours->look, theirs->look);
                for (int i = 0; i < 5; ++i)
                    worse[i] += bad[i];
            }
            if (ratios.isEmpty())
                continue;
            any = true;
            // Appends for example "  q60 0.812 0/3/1/0/2": 0.812 of the baseline's q75 bytes, with
            // three photos worse in SSIMULACRA2, one in butteraugli 3-norm and two in chroma PSNR.
            line += QStringLiteral("  q%1 %2 %3/%4/%5/%6/%7")
                        .arg(q)
                        .arg(meanOf(ratios), 0, 'f', 3)
                        .arg(worse[0])
                        .arg(worse[1])
                        .arg(worse[2])
                        .arg(worse[3])
                        .arg(worse[4])
                        .toUtf8();
        }
        // An encoder with no usable quality prints no line.
        if (any)
            std::printf("%s\n", line.constData());
    }
}
// The slider's promise: at each number, a look as good as libjpeg-turbo's at that number (mean
// SSIMULACRA2 and butteraugli 3-norm no worse; no photo worse by over 1 SSIMULACRA2 point or
// 5 % butteraugli), at fewer bytes. Returns whether it holds at every quality, and fills the
// mean bytes ratio at 75.
struct SameNumber {
    // Cleared by any printed quality whose look fails.
    bool lookHolds = true;
    // Cleared by any printed quality whose mean bytes ratio is not below 1.
    bool fewerBytes = true;
    // Stays Look::none when quality 75 was not measured, so the quality-75 target then reads as
    // not met.
    double bytes75 = Look::none;
    bool look75 = false;
};

// Takes the matched and --ours qualities in ascending order and pairs the converter with the
// baseline at the same number on each photo. A quality the baseline's curve lacks finds no pairs,
// so its row is skipped and leaves both verdicts untouched.
SameNumber printAgainstSameNumber(const QList<PhotoResult>& results)
{
    SameNumber verdict;
    std::printf("\nVelmora against libjpeg-turbo's optimised baseline at the same number (mean "
                "over photos): SSIMU2 ours-theirs, BA 3-norm ours/theirs, photos worse than "
                "allowed (SSIMU2 by over 1 / BA by over 5 %%), bytes ours/theirs; luma SSIM "
                "ours-theirs and BAmax ours/theirs beside\n");
    std::printf("  %-7s %8s %8s %10s %8s %10s %8s  %s\n", "quality", "SSIMU2", "BA", "worse",
        "bytes", "SSIM", "BAmax", "look / bytes");
    QList<int> qualities = matchedQualities + sameNumberQualities;
    std::sort(qualities.begin(), qualities.end());
    for (int q : qualities) {
        // Per measure, index 0 to 3 holds SSIMULACRA2, butteraugli 3-norm, luma SSIM and
        // butteraugli max. A measure enters only when both points have it, so the two means cover
        // the same photos.
        QList<double> ours[4], theirs[4], bytes;
        int worseSsimu2 = 0, worseBa = 0;
        for (const auto& r : results) {
            const auto a = pointAt(r.curves.value(Encoder::Velmora), q);
            const auto b = pointAt(r.curves.value(Encoder::Baseline), q);
            if (!a || !b || b->bytes <= 0)
                continue;
            const double av[4] = { a->look.ssimulacra2, a->look.butteraugli, a->look.lumaSsim,
                a->look.butteraugliMax };
            const double bv[4] = { b->look.ssimulacra2, b->look.butteraugli, b->look.lumaSsim,
                b->look.butteraugliMax };
            for (int i = 0; i < 4; ++i)
                if (!std::isnan(av[i]) && !std::isnan(bv[i])) {
                    ours[i] << av[i];
                    theirs[i] << bv[i];
                }
            // NaN comparisons are false, so a photo missing a measure is never counted worse for
            // it.
            worseSsimu2 += a->look.ssimulacra2 < b->look.ssimulacra2 - 1;
            worseBa += a->look.butteraugli > b->look.butteraugli * 1.05;
            bytes << double(a->bytes) / b->bytes;
        }
        if (bytes.isEmpty())
            continue;
        const double ssimu2 = meanOf(ours[0]) - meanOf(theirs[0]);
        const double ba = meanOf(ours[1]) / meanOf(theirs[1]);
        // Written as !(x < 0) and !(x > 1) so that a NaN mean, from a tool left out, does not fail
        // the look.
        const bool look = !(ssimu2 < 0) && !(ba > 1) && worseSsimu2 == 0 && worseBa == 0;
        const bool fewer = meanOf(bytes) < 1;
        verdict.lookHolds = verdict.lookHolds && look;
        verdict.fewerBytes = verdict.fewerBytes && fewer;
        // The quality-75 row feeds the quality-75 target in printReport.
        if (q == 75) {
            verdict.bytes75 = meanOf(bytes);
            verdict.look75 = look;
        }
        std::printf("  q%-6d %s %s %4d / %-3d %s %s %s  %s / %s\n", q,
            cell(ssimu2, 8, 2).constData(), cell(ba, 8, 3).constData(), worseSsimu2, worseBa,
            cell(meanOf(bytes), 8, 3).constData(),
            cell(meanOf(ours[2]) - meanOf(theirs[2]), 10, 5).constData(),
            cell(meanOf(ours[3]) / meanOf(theirs[3]), 8, 3).constData(), look ? "holds" : "FAILS",
            fewer ? "fewer" : "MORE");
    }
    return verdict;
}
} // namespace

// Prints one folder's report in this order: a line per photo, the mean ratio table, the worst
// photos, the converter by quality, the points left out, the quality-75 summary, the two
// comparison tables and the targets. Results without curves are left out of all counts.
void printReport(const QString& folder, const QList<PhotoResult>& results, bool points)
{
    int photos = 0;
    double megapixels = 0;
    for (const auto& r : results)
        if (!r.curves.isEmpty()) {
            ++photos;
            megapixels += r.megapixels;
        }
    std::printf("== %s: %d photos, %.1f megapixels\n", qPrintable(folder), photos, megapixels);
    std::printf("%-36s %5s  %-27s  %s\n", "photo", "MP", "Velmora: SSIM SSIMU2 BA BAmax",
        "q75 against libjpeg-turbo q75: SSIM, SSIMU2, BA, "
        "BAmax, chroma PSNR dB, bytes (! = worse than allowed)");

    // [encoder][measure]: each photo's mean ratio, and its name.
    QMap<Encoder, QMap<Measure, QList<std::pair<double, QString>>>> means;
    // Points per encoder and measure that the baseline's curve did not reach.
    QMap<Encoder, QMap<Measure, int>> outside;
    // Every photo's ratio for the converter, per measure and quality, for the by-quality table.
    QMap<Measure, QMap<int, QList<double>>> oursByQuality;
    QList<double> bytes75;
    int worse75[5] = {}; // luma SSIM, SSIMULACRA2, butteraugli, butteraugli max, chroma PSNR
    for (const auto& r : results) {
        if (r.curves.isEmpty())
            continue;
        for (Encoder encoder : reported) {
            if (!r.curves.contains(encoder))
                continue;
            for (Measure measure : allMeasures) {
                const Ratios ratios = ratiosOf(r, encoder, measure);
                outside[encoder][measure] += ratios.outside;
                if (!std::isnan(ratios.mean()))
                    means[encoder][measure].append({ ratios.mean(), r.name });
                if (encoder == Encoder::Velmora)
                    for (auto it = ratios.byQuality.cbegin(); it != ratios.byQuality.cend(); ++it)
                        oursByQuality[measure][it.key()] << it.value();
            }
        }
        // Each row holds the name padded to 36, the megapixels, the converter's mean ratio per
        // measure, then the quality-75 differences against the baseline with '!' after any past
        // its allowance, and the bytes ratio.
        QByteArray line = r.name.toUtf8().leftJustified(36) + ' '
            + QByteArray::number(r.megapixels, 'f', 2).rightJustified(5) + " ";
        for (Measure measure : allMeasures)
            line += cell(ratiosOf(r, Encoder::Velmora, measure).mean(), 6);
        const auto ours = pointAt(r.curves.value(Encoder::Velmora), 75);
        const auto theirs = pointAt(r.curves.value(Encoder::Baseline), 75);
        // Photos missing either quality-75 point get no comparison and no entry in bytes75.
        if (ours && theirs) {
            const Look &a = ours->look, &b = theirs->look;
            const auto bad = worseThan(a, b);
            for (int i = 0; i < 5; ++i)
                worse75[i] += bad[i];
            // Differences for luma SSIM, SSIMULACRA2 and chroma PSNR, and ratios for the two
            // butteraugli measures. For example, butteraugli 1.05 against 1.00 prints 1.050 with a
            // '!', past the 3 % allowance.
            const double values[5] = { a.lumaSsim - b.lumaSsim, a.ssimulacra2 - b.ssimulacra2,
                a.butteraugli / b.butteraugli, a.butteraugliMax / b.butteraugliMax,
                a.chromaPsnr - b.chromaPsnr };
            const int widths[5] = { 10, 7, 7, 7, 7 };
            const int decimals[5] = { 5, 2, 3, 3, 2 };
            line += "  ";
            for (int i = 0; i < 5; ++i)
                line += cell(values[i], widths[i], decimals[i]) + (bad[i] ? '!' : ' ');
            line += ' ' + QByteArray::number(double(ours->bytes) / theirs->bytes, 'f', 3);
            bytes75 << double(ours->bytes) / theirs->bytes;
        }
        std::printf("%s\n", line.constData());
        // With --points, every point of every curve is listed, the baseline's included.
        if (points)
            for (auto it = r.curves.cbegin(); it != r.curves.cend(); ++it)
                for (const Point& p : it.value())
                    std::printf("  %-12s q%-3d %8lld bytes  SSIM %.5f  SSIMU2 %6.2f  BA %.3f  "
                                "BAmax %.3f  chroma %.2f dB\n",
                        keyOf(it.key()), p.quality, (long long)p.bytes, p.look.lumaSsim,
                        p.look.ssimulacra2, p.look.butteraugli, p.look.butteraugliMax,
                        p.look.chromaPsnr);
    }

    QStringList qualities;
    for (int q : matchedQualities)
        qualities << QString::number(q);
    // With exactly nine matched qualities, the first and last are printed as a range; any other
    // count lists each quality. LIBJPEG_TURBO_VERSION comes from jpeglib.h and is printed as text.
    std::printf("\nbytes at matched quality, as a ratio to libjpeg-turbo %s's optimised baseline: "
                "mean over photos of the mean over qualities %s\n",
        QT_STRINGIFY(LIBJPEG_TURBO_VERSION),
        qPrintable(matchedQualities.size() == 9 ? QStringLiteral("%1 to %2")
                                                      .arg(matchedQualities.first())
                                                      .arg(matchedQualities.last())
                                                : qualities.join(", ")));
    std::printf("%-28s", "");
    for (Measure measure : allMeasures)
        std::printf(" %19s", nameOf(measure));
    std::printf("\n");
    // Each cell is the mean over photos of each photo's mean over qualities. Encoders with no
    // ratio at all have no row.
    for (Encoder encoder : reported) {
        if (!means.contains(encoder))
            continue;
        std::printf("%-28s", labelOf(encoder));
        for (Measure measure : allMeasures) {
            QList<double> values;
            for (const auto& [value, name] : means[encoder][measure])
                values << value;
            std::printf(" %s", cell(meanOf(values), 19).constData());
        }
        std::printf("\n");
    }
    std::printf("\nworst photo (its mean ratio):\n");
    for (Encoder encoder : reported) {
        if (!means.contains(encoder))
            continue;
        std::printf("  %s:", labelOf(encoder));
        for (Measure measure : allMeasures) {
            const auto& list = means[encoder][measure];
            if (list.isEmpty())
                continue;
            // Pairs compare by ratio first, so the largest ratio, meaning the most bytes for the
            // look, is the worst. Equal ratios fall back to the name.
            const auto worst = std::max_element(list.begin(), list.end());
            std::printf("  %s %s %.3f;", nameOf(measure), qPrintable(worst->second), worst->first);
        }
        std::printf("\n");
    }
    std::printf("\nVelmora by quality (mean over photos):\n  %-7s", "quality");
    for (Measure measure : allMeasures)
        std::printf(" %19s", nameOf(measure));
    std::printf("\n");
    // The converter's ratios by quality, each averaged over the photos that had one.
    for (int q : matchedQualities) {
        std::printf("  q%-6d", q);
        for (Measure measure : allMeasures)
            std::printf(" %s", cell(meanOf(oursByQuality[measure].value(q)), 19).constData());
        std::printf("\n");
    }
    // Lists only the encoder and measure pairs with some point outside the curve.
    std::printf("\npoints outside libjpeg-turbo's curve (left out):");
    for (Encoder encoder : reported)
        for (Measure measure : allMeasures)
            if (outside[encoder][measure])
                std::printf(
                    " %s/%s %d;", labelOf(encoder), nameOf(measure), outside[encoder][measure]);
    std::printf("\n");
    // Counts use worseThan's allowances over photos with both quality-75 points. The payload
    // figures are their bytes ratios, mean and median.
    std::printf("quality 75 against libjpeg-turbo's quality 75, photos worse than allowed: luma "
                "SSIM (lower) %d, SSIMULACRA2 (by over 0.5) %d, butteraugli 3-norm (by over 3 %%) "
                "%d, butteraugli max (by over 3 %%) %d, chroma PSNR (by over 0.2 dB) %d, of %lld; "
                "payload %.3f of libjpeg-turbo's (median %.3f)\n",
        worse75[0], worse75[1], worse75[2], worse75[3], worse75[4], (long long)bytes75.size(),
        meanOf(bytes75), medianOf(bytes75));
    printAgainstQuality75(results);
    const SameNumber sameNumber = printAgainstSameNumber(results);

    // The targets, for a folder of camera originals; the other groups read them as figures.
    auto meanRatio = [&](Encoder encoder, Measure measure) {
        QList<double> values;
        for (const auto& [value, name] : means.value(encoder).value(measure))
            values << value;
        return meanOf(values);
    };
    auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
    std::printf("\ntargets:\n");
    // A measure's target is met when the converter's mean ratio is at most 0.85 and below
    // mozjpeg's and jpegli's, and its worst photo is at most 0.95. The peer tests are written as
    // !(ours >= peer), so a peer left out (NaN) does not fail it, while a NaN of the converter's
    // own fails the 0.85 test.
    for (Measure measure : { Measure::Ssimulacra2, Measure::Butteraugli }) {
        const double ours = meanRatio(Encoder::Velmora, measure);
        const double mozjpeg = meanRatio(Encoder::Mozjpeg, measure);
        const double jpegli = meanRatio(Encoder::Jpegli, measure);
        double worst = Look::none;
        for (const auto& [value, name] : means.value(Encoder::Velmora).value(measure))
            worst = std::isnan(worst) ? value : std::max(worst, value);
        const bool met = ours <= 0.85 && !(ours >= mozjpeg) && !(ours >= jpegli) && worst <= 0.95;
        std::printf("  bytes at matched %s: %.3f (at most 0.85; mozjpeg %.3f, jpegli %.3f); worst "
                    "photo %.3f (at most 0.95): %s\n",
            nameOf(measure), ours, mozjpeg, jpegli, worst, verdict(met));
    }
    // Needs the mean bytes at 75 to be at most 0.90 and the look to hold there. With 75 not
    // measured, bytes75 is NaN and the target is not met.
    std::printf("  quality 75: payload %.3f of libjpeg-turbo's quality 75 (at most 0.90), its "
                "look %s: %s\n",
        sameNumber.bytes75, sameNumber.look75 ? "as good" : "WORSE",
        verdict(sameNumber.bytes75 <= 0.90 && sameNumber.look75));
    // Both verdicts cover every quality that printAgainstSameNumber printed.
    std::printf("  every quality measured: a look as good as libjpeg-turbo's at the same number "
                "%s, fewer bytes %s\n",
        verdict(sameNumber.lookHolds), verdict(sameNumber.fewerBytes));
}
