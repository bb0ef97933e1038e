/*
 * Scores a re-encoded JPEG against the picture it came from. LookMeter converts the original to
 * BT.601 luma and chroma planes once. Each measure call decodes the JPEG and compares planes in
 * process: Gaussian SSIM on luma and PSNR on Cb and Cr. When asked, and when a tool path is set,
 * it also writes the decoded picture as decoded.ppm beside original.ppm in the meter's folder and
 * parses the external tools' output. The Measure helpers pick a value out of a Look, name it, give
 * its direction and map it onto an interpolation axis.
 */
#include "bench/lookmeasures.h"

#include "jpeg/decode.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <cmath>

using namespace jpeg;

namespace {
using Plane = std::vector<float>;

// Luma and the two chroma planes (BT.601, full range) of an RGB picture.
std::array<Plane, 3> planesOf(const DecodedPicture& picture)
{
    // Pixels are read as interleaved RGB triples, so pixel i starts at element 3*i. Chroma is
    // offset by 128, so a gray pixel (r = g = b) lands exactly at 128 in both Cb and Cr.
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
    // Built on the first call only: weights exp(-(i-5)²/4.5) for i = 0..10, divided by their sum
    // so they add up to 1.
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
    // Once blurred in place below, these five maps hold the local means of a, b, a², b² and a·b.
    // Variance then follows as E[x²]−E[x]², and covariance as E[xy]−E[x]E[y].
    std::array<Plane, 5> maps { Plane(n), Plane(n), Plane(n), Plane(n), Plane(n) };
    for (size_t i = 0; i < n; ++i) {
        maps[0][i] = a[i];
        maps[1][i] = b[i];
        maps[2][i] = a[i] * a[i];
        maps[3][i] = b[i] * b[i];
        maps[4][i] = a[i] * b[i];
    }
    Plane row(n);
    // The blur is separable: a horizontal pass into row, then a vertical pass back into map. Only
    // pixels at least 5 from every edge get a full 11-tap window, and only those are written and
    // later read; border values stay raw and unused.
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
    // c1 = (0.01·255)² and c2 = (0.03·255)². The mean runs over interior pixels only, so a picture
    // 10 pixels or less in either direction leaves count at 0 and the result is NaN.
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

// Uses peak 255 over the whole plane. A mean squared error of 1 gives about 48.13 dB. Identical
// planes hit the 1e-9 floor, so a million-pixel plane gives about 198 dB instead of infinity.
double psnr(const Plane& a, const Plane& b)
{
    double error = 0;
    for (size_t i = 0; i < a.size(); ++i)
        error += (a[i] - b[i]) * (a[i] - b[i]);
    return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / std::max(error, 1e-9));
}

// Runs a tool on two files; its standard output, or nothing when it failed.
QString runTool(const QString& program, const QString& original, const QString& distorted)
{
    QProcess process;
    process.start(program, { original, distorted });
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}
}

// chromaPsnr has no Measure. A value outside the enum falls out of the switch and gives NaN.
double valueOf(const Look& look, Measure measure)
{
    switch (measure) {
    case Measure::LumaSsim:
        return look.lumaSsim;
    case Measure::Ssimulacra2:
        return look.ssimulacra2;
    case Measure::Butteraugli:
        return look.butteraugli;
    case Measure::ButteraugliMax:
        return look.butteraugliMax;
    }
    return Look::none;
}

const char* nameOf(Measure measure)
{
    switch (measure) {
    case Measure::LumaSsim:
        return "luma SSIM";
    case Measure::Ssimulacra2:
        return "SSIMULACRA2";
    case Measure::Butteraugli:
        return "butteraugli 3-norm";
    case Measure::ButteraugliMax:
        return "butteraugli max";
    }
    return "";
}

bool higherIsBetter(Measure measure)
{
    return measure == Measure::LumaSsim || measure == Measure::Ssimulacra2;
}

// SSIM maps to −log(1−s), so 0.99 gives about 4.61 and 0.999 about 6.91, spreading out the crowded
// top end. Butteraugli distances map to their log. The 1e-9 floor keeps the log finite at SSIM 1
// or distance 0.
double axisOf(Measure measure, double value)
{
    switch (measure) {
    case Measure::LumaSsim:
        return -std::log(std::max(1e-9, 1 - value));
    case Measure::Ssimulacra2:
        return value;
    case Measure::Butteraugli:
    case Measure::ButteraugliMax:
        return std::log(std::max(1e-9, value));
    }
    return value;
}

// Writes only an RGB picture: a P6 header with width, height and maxval 255, then the pixel buffer
// as raw bytes. Returns true only when both writes complete.
bool writePpm(const DecodedPicture& picture, const QString& path)
{
    QFile file(path);
    if (picture.colorSpace != DecodedPicture::ColorSpace::Rgb || !file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray header
        = QStringLiteral("P6\n%1 %2\n255\n").arg(picture.width).arg(picture.height).toLatin1();
    const auto size = static_cast<qint64>(picture.pixels.size());
    return file.write(header) == header.size()
        && file.write(reinterpret_cast<const char*>(picture.pixels.data()), size) == size;
}

LookMeter::LookMeter(
    const DecodedPicture& original, const QString& folder, const MetricTools& tools)
    : m_width(original.width)
    , m_height(original.height)
    , m_planes(planesOf(original))
    , m_folder(folder)
    , m_originalPpm(folder + QStringLiteral("/original.ppm"))
    , m_tools(tools)
{
    // Only the tools read original.ppm, so it is written only when at least one tool path is set.
    if (!m_tools.ssimulacra2.isEmpty() || !m_tools.butteraugli.isEmpty())
        writePpm(original, m_originalPpm);
}

Look LookMeter::measure(const QByteArray& jpeg, bool perceptual) const
{
    Look look;
    const auto decoded = decodePicture(jpeg);
    // Returns a Look with every field NaN when the decode fails, the result is not RGB or the size
    // differs, since the plane comparisons need planes of equal size.
    if (!decoded || decoded->colorSpace != DecodedPicture::ColorSpace::Rgb
        || decoded->width != m_width || decoded->height != m_height)
        return look;
    const auto planes = planesOf(*decoded);
    look.lumaSsim = ssim(m_planes[0], planes[0], m_width, m_height);
    look.chromaPsnr = (psnr(m_planes[1], planes[1]) + psnr(m_planes[2], planes[2])) / 2;
    if (!perceptual || (m_tools.ssimulacra2.isEmpty() && m_tools.butteraugli.isEmpty()))
        return look;
    // Each call uses this same file name, so calls on one meter, or on meters sharing a folder,
    // must not overlap.
    const QString distorted = m_folder + QStringLiteral("/decoded.ppm");
    if (!writePpm(*decoded, distorted))
        return look;
    bool ok = false;
    if (!m_tools.ssimulacra2.isEmpty()) {
        const double score
            = runTool(m_tools.ssimulacra2, m_originalPpm, distorted).trimmed().toDouble(&ok);
        if (ok)
            look.ssimulacra2 = score;
    }
    if (!m_tools.butteraugli.isEmpty()) {
        const QString out = runTool(m_tools.butteraugli, m_originalPpm, distorted);
        // Butteraugli prints its max on the first line and a "3-norm: x" line. Each is parsed on
        // its own, so one can be set while the other stays NaN.
        const double max = out.section('\n', 0, 0).trimmed().toDouble(&ok);
        if (ok)
            look.butteraugliMax = max;
        static const QRegularExpression norm(QStringLiteral("3-norm:\\s*([0-9.eE+-]+)"));
        const auto match = norm.match(out);
        if (match.hasMatch())
            look.butteraugli = match.captured(1).toDouble();
    }
    QFile::remove(distorted);
    return look;
}
