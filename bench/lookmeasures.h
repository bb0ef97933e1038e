#pragma once

#include "jpeg/picture.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <limits>
#include <vector>

// How an encoded picture looks beside the decoded original it was made from. A measure that was
// not taken is NaN.
struct Look {
    static constexpr double none = std::numeric_limits<double>::quiet_NaN();
    double lumaSsim = none; // Gaussian-window SSIM of BT.601 luma
    double chromaPsnr = none; // mean PSNR of Cb and Cr, dB
    double ssimulacra2 = none; // higher is better, 100 = identical
    double butteraugli = none; // 3-norm; lower is better
    double butteraugliMax = none; // largest distance of any pixel
};

// The measures that bytes are matched on.
enum class Measure { LumaSsim, Ssimulacra2, Butteraugli, ButteraugliMax };
constexpr std::array<Measure, 4> allMeasures { Measure::LumaSsim, Measure::Ssimulacra2,
    Measure::Butteraugli, Measure::ButteraugliMax };

double valueOf(const Look& look, Measure measure);
const char* nameOf(Measure measure);
bool higherIsBetter(Measure measure);
// The axis along which bytes are interpolated: about linear in log(bytes) between two qualities.
double axisOf(Measure measure, double value);

// External programs for the perceptual measures; an empty path leaves that measure out.
struct MetricTools {
    QString ssimulacra2; // ssimulacra2 ORIGINAL DISTORTED, prints the score
    QString butteraugli; // butteraugli_main ORIGINAL DISTORTED, prints max and "3-norm: x"
};

// Measures encodings of one picture against it, one at a time. The picture is written once as a
// PPM into folder, which is the meter's own; each encoding is decoded by libjpeg-turbo (as a
// viewer would, without EXIF rotation) and handed to the tools as a PPM too.
class LookMeter {
public:
    LookMeter(
        const jpeg::DecodedPicture& original, const QString& folder, const MetricTools& tools);
    // perceptual = false takes only the in-process measures (luma SSIM, chroma PSNR).
    Look measure(const QByteArray& jpeg, bool perceptual) const;
    QString originalPpm() const { return m_originalPpm; }

private:
    using Plane = std::vector<float>;
    int m_width;
    int m_height;
    std::array<Plane, 3> m_planes;
    QString m_folder;
    QString m_originalPpm;
    MetricTools m_tools;
};

// Writes an RGB picture as a binary PPM. False on failure.
bool writePpm(const jpeg::DecodedPicture& picture, const QString& path);
