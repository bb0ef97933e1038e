#pragma once

#include "bench/lookmeasures.h"

#include <QList>
#include <QMap>
#include <QString>

// The encoders of the rate-distortion sweep. Baseline is the curve the others are matched on.
enum class Encoder { Velmora, Baseline, Progressive, Mozjpeg, Jpegli };
const char* keyOf(Encoder encoder); // in the cache file
const char* labelOf(Encoder encoder); // in the report

// Every encoder but the baseline is measured at these qualities, and its ratios averaged. A
// quicker sweep may take fewer (--qualities).
inline QList<int> matchedQualities { 50, 55, 60, 65, 70, 75, 80, 85, 90 };
// The converter is also measured at these, beside libjpeg-turbo's baseline at the same number:
// the slider's promise is that look, at fewer bytes. Not in the matched means.
inline QList<int> sameNumberQualities { 95 };

struct Point {
    int quality = 0;
    qsizetype bytes = 0;
    Look look;
};
using Curve = QList<Point>; // by quality, ascending

struct PhotoResult {
    QString name;
    double megapixels = 0;
    QMap<Encoder, Curve> curves; // empty when the photo could not be read
};

// Bytes libjpeg-turbo's optimised baseline needs to look as good as value on the measure: along
// its curve by quality, where it first gets there, linear in log(bytes) against the measure's
// axis. Negative when the curve does not get there or starts above it.
double baselineBytesAt(const Curve& baseline, Measure measure, double value);

// Prints, for the photos of one folder: each photo's ratios and quality-75 comparison, the table
// of bytes at matched quality for every encoder and measure, the worst photos, and the points
// left out.
void printReport(const QString& folder, const QList<PhotoResult>& results, bool points);
