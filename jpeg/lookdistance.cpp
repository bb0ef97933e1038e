/*
 * Measures how different a decoded picture looks from an original. LookReference's constructor
 * turns the original into three opponent planes, builds up to four scales by halving them, and
 * keeps each measured plane's 7 x 7 window means and means of squares. errors() converts the
 * distorted picture the same way and halves it in step with the stored scales. It computes
 * per-pixel SSIM from the kept and the fresh window statistics, and pools each channel's error map
 * into a mean and a 4-norm averaged over the scales it was measured at. lookDistanceOf maps the
 * six pooled errors through the fitted log-linear formula, and distance() chains the two.
 */
#include "jpeg/lookdistance.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace jpeg {

namespace {
    using Plane = std::vector<float>;
    // An upper bound only: the constructor stops earlier once halving would leave a side under 8
    // pixels.
    constexpr int scaleCount = 4;
    constexpr int windowRadius = 3; // SSIM over 7 x 7 pixels
    // SSIM's constants for values of about 0 to 1.
    constexpr float c1 = 0.0001f, c2 = 0.0009f;

    // log distance = bias + sum of weight x log(error + floor), fitted by bench/lookcheck to
    // butteraugli's maximum distance on the tuning photos at qualities 50 to 95: the 4-norms of
    // luma and blue-yellow (the means, and red-green, only traded one channel against another).
    constexpr double fitBias = 2.4851;
    // Indexed like Errors, mean then 4-norm for each channel in turn, so only the luma 4-norm
    // (index 1) and the blue-yellow 4-norm (index 5) carry weight.
    constexpr std::array<double, 6> fitWeights { 0, 0.3191, 0, 0, 0, 0.0431 };

    // Converts an 8-bit sRGB value to linear light with the sRGB transfer curve, read from a table
    // built once on the first call. value must be 0 to 255; for example, 128 gives about 0.216.
    float linear(int value)
    {
        static const std::array<float, 256> table = [] {
            std::array<float, 256> t {};
            for (int i = 0; i < 256; ++i) {
                const double v = i / 255.0;
                t[i] = float(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
            }
            return t;
        }();
        return table[value];
    }

    // The cube root of a positive number: a first guess from the exponent's bits, then two of
    // Newton's steps (within a few parts in a million; std::cbrt takes several times longer).
    float cubeRoot(float x)
    {
        float y = std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) / 3 + 709921077u);
        // Newton's step for y^3 - x = 0, which is y minus (y^3 - x) / 3y^2; the second step
        // tightens the first.
        y -= (y * y * y - x) / (3 * y * y);
        y -= (y * y * y - x) / (3 * y * y);
        return y;
    }

    // The picture's three opponent planes: cube roots of cone responses to linear light (the
    // opsin absorbance of JPEG XL's XYB, with its bias), then (L + M) / 2, the red-green and the
    // blue-yellow differences, shifted and scaled to about the luma plane's range.
    std::array<Plane, 3> opponentPlanes(const DecodedPicture& picture)
    {
        // Added to every cone response before the cube root, with its own cube root subtracted
        // after, so black (r = g = b = 0) maps to exactly 0 in l, m and s.
        constexpr float bias = 0.0037930732552754493f;
        static const float cubeRootOfBias = cubeRoot(bias);
        // Multiplied as size_t so a large picture's pixel count cannot overflow int.
        const size_t n = size_t(picture.width) * size_t(picture.height);
        std::array<Plane, 3> planes { Plane(n), Plane(n), Plane(n) };
        const int components = picture.components();
        for (size_t i = 0; i < n; ++i) {
            // Pixels are interleaved, components bytes per pixel.
            const std::uint8_t* p = &picture.pixels[i * components];
            float r, g, b;
            if (components == 1) {
                r = g = b = linear(p[0]);
            } else if (components == 3) {
                r = linear(p[0]);
                g = linear(p[1]);
                b = linear(p[2]);
            } else { // inverted CMYK
                // Each inverted ink is scaled by the inverted black in integer arithmetic, which
                // stays within the table's 0 to 255. For example, 200 and 128 give 25600 / 255 =
                // 100.
                r = linear(p[0] * p[3] / 255);
                g = linear(p[1] * p[3] / 255);
                b = linear(p[2] * p[3] / 255);
            }
            const float l = cubeRoot(0.30f * r + 0.622f * g + 0.078f * b + bias) - cubeRootOfBias;
            const float m = cubeRoot(0.23f * r + 0.692f * g + 0.078f * b + bias) - cubeRootOfBias;
            const float s = cubeRoot(0.24342269f * r + 0.20476744f * g + 0.55180987f * b + bias)
                - cubeRootOfBias;
            const float y = 0.5f * (l + m);
            planes[0][i] = y;
            // Red-green is multiplied by 7 (14 x 0.5) and both colour differences are offset by
            // 0.5. This keeps the means SSIM compares positive instead of near zero, where (2ab +
            // c1) / (a^2 + b^2 + c1) swings on tiny differences.
            planes[1][i] = 14.0f * 0.5f * (l - m) + 0.5f;
            planes[2][i] = s - y + 0.5f;
        }
        return planes;
    }

    // The mean over a (2r+1)^2 window, cut at the edges, into out; across is scratch space.
    void boxMean(const float* in, float* out, int width, int height, Plane& across)
    {
        // Two running-sum passes: rows into across, then columns from across into out, so the cost
        // per pixel does not grow with windowRadius.
        across.resize(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y) {
            const float* row = in + size_t(y) * width;
            float* to = &across[size_t(y) * width];
            float sum = 0;
            // count holds how many values are in sum, so a mean cut at an edge divides by the
            // window's true size. With radius 3, x = 0 averages columns 0 to 3 (4 values), and x =
            // 3 averages 0 to 6 (7 values).
            int count = 0;
            for (int x = 0; x <= std::min(windowRadius, width - 1); ++x, ++count)
                sum += row[x];
            for (int x = 0; x < width; ++x) {
                to[x] = sum / float(count);
                if (x + windowRadius + 1 < width) {
                    sum += row[x + windowRadius + 1];
                    ++count;
                }
                if (x - windowRadius >= 0) {
                    sum -= row[x - windowRadius];
                    --count;
                }
            }
        }
        // The same running sum down the columns, kept for a whole row at once in sums.
        std::vector<float> sums(size_t(width), 0.0f);
        int count = 0;
        for (int y = 0; y <= std::min(windowRadius, height - 1); ++y, ++count)
            for (int x = 0; x < width; ++x)
                sums[x] += across[size_t(y) * width + x];
        for (int y = 0; y < height; ++y) {
            float* row = out + size_t(y) * width;
            const float inverse = 1.0f / float(count);
            for (int x = 0; x < width; ++x)
                row[x] = sums[x] * inverse;
            if (y + windowRadius + 1 < height) {
                const float* add = &across[size_t(y + windowRadius + 1) * width];
                for (int x = 0; x < width; ++x)
                    sums[x] += add[x];
                ++count;
            }
            if (y - windowRadius >= 0) {
                const float* drop = &across[size_t(y - windowRadius) * width];
                for (int x = 0; x < width; ++x)
                    sums[x] -= drop[x];
                --count;
            }
        }
    }

    Plane halved(const Plane& in, int width, int height)
    {
        // Each output pixel averages a 2 x 2 block, and an odd last row or column is dropped: 65 x
        // 33 gives 32 x 16.
        const int w = width / 2, h = height / 2;
        Plane out(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float* top = &in[size_t(2 * y) * width + 2 * x];
                const float* bottom = top + width;
                out[size_t(y) * w + x] = 0.25f * (top[0] + top[1] + bottom[0] + bottom[1]);
            }
        return out;
    }

    // The colour planes are compared from the second scale on: the eye resolves colour at half
    // the detail it resolves brightness.
    bool measured(size_t scale, int channel)
    {
        return channel == 0 || scale > 0;
    }
}

LookReference::LookReference(const DecodedPicture& original)
    : m_width(original.width)
    , m_height(original.height)
{
    // An empty original leaves m_scales empty, and that makes errors() return all NaN.
    if (original.isEmpty())
        return;
    Scale scale { original.width, original.height, opponentPlanes(original), {}, {} };
    Plane scratch;
    for (size_t s = 0; s < scaleCount; ++s) {
        for (int c = 0; c < 3; ++c) {
            if (!measured(s, c))
                continue;
            const Plane& plane = scale.planes[c];
            // The window mean of squares lets errors() derive each window's variance as mean of
            // squares minus squared mean.
            Plane squares(plane.size());
            for (size_t i = 0; i < plane.size(); ++i)
                squares[i] = plane[i] * plane[i];
            scale.means[c].resize(plane.size());
            scale.squares[c].resize(plane.size());
            boxMean(plane.data(), scale.means[c].data(), scale.width, scale.height, scratch);
            boxMean(squares.data(), scale.squares[c].data(), scale.width, scale.height, scratch);
        }
        // Read before the move, because scale is reused for the next level.
        const int w = scale.width, h = scale.height;
        m_scales.push_back(std::move(scale));
        // For example, a 100 x 60 original keeps 100 x 60, 50 x 30 and 25 x 15, then stops because
        // 15 / 2 = 7 is under 8.
        if (w / 2 < 8 || h / 2 < 8)
            break;
        const Scale& last = m_scales.back();
        // The next level is halved from the one just stored; its means and squares are filled on
        // the next pass of the loop.
        scale = Scale { w / 2, h / 2, {}, {}, {} };
        for (int c = 0; c < 3; ++c)
            scale.planes[c] = halved(last.planes[c], w, h);
    }
}

LookReference::Errors LookReference::errors(const DecodedPicture& distorted) const
{
    Errors errors;
    // NaN from the start, so every early return gives NaN, which lookDistanceOf carries through to
    // a NaN distance.
    errors.fill(std::numeric_limits<double>::quiet_NaN());
    if (m_scales.empty() || distorted.width != m_width || distorted.height != m_height
        || distorted.isEmpty())
        return errors;
    errors.fill(0);
    // How many scales fed each channel: luma every scale, colour one fewer.
    std::array<int, 3> scalesOf {};
    std::array<Plane, 3> planes = opponentPlanes(distorted);
    const size_t n = planes[0].size();
    // Sized for the full-size scale and reused at the smaller ones, where only the first w x h
    // values are used.
    Plane squares(n), products(n), meanB(n), squareB(n), cross(n), scratch(n);
    for (size_t s = 0; s < m_scales.size(); ++s) {
        const Scale& scale = m_scales[s];
        const int w = scale.width, h = scale.height;
        // Halved from the previous scale's size, as the constructor did, so index i is the same
        // pixel in a and b.
        if (s > 0)
            for (int c = 0; c < 3; ++c)
                planes[c] = halved(planes[c], m_scales[s - 1].width, m_scales[s - 1].height);
        for (int c = 0; c < 3; ++c) {
            if (!measured(s, c))
                continue;
            const Plane& a = scale.planes[c];
            const Plane& b = planes[c];
            const size_t count = a.size();
            for (size_t i = 0; i < count; ++i) {
                squares[i] = b[i] * b[i];
                products[i] = a[i] * b[i];
            }
            boxMean(b.data(), meanB.data(), w, h, scratch);
            boxMean(squares.data(), squareB.data(), w, h, scratch);
            boxMean(products.data(), cross.data(), w, h, scratch);
            const float* ma = scale.means[c].data();
            const float* sa = scale.squares[c].data();
            double sum = 0, sum4 = 0;
            for (int y = 0; y < h; ++y) {
                // Each row is summed in float and then added to the double totals, which limits
                // rounding over a large plane.
                float rowSum = 0, rowSum4 = 0;
                for (size_t i = size_t(y) * w, end = i + size_t(w); i < end; ++i) {
                    // Variances and covariance from window means: the mean of products minus the
                    // product of means.
                    const float va = sa[i] - ma[i] * ma[i], vb = squareB[i] - meanB[i] * meanB[i];
                    const float covariance = cross[i] - ma[i] * meanB[i];
                    const float ssim = (2 * ma[i] * meanB[i] + c1) * (2 * covariance + c2)
                        / ((ma[i] * ma[i] + meanB[i] * meanB[i] + c1) * (va + vb + c2));
                    // Rounding can put SSIM slightly above 1; the clamp keeps each error
                    // non-negative. Identical windows give 0.
                    const float error = std::max(0.0f, 1.0f - ssim);
                    rowSum += error;
                    rowSum4 += (error * error) * (error * error);
                }
                sum += rowSum;
                sum4 += rowSum4;
            }
            errors[2 * c] += sum / double(count);
            // The 4-norm is (mean of e^4)^(1/4), so it weighs the worst spots more. For errors 0
            // and 0.2, the mean is 0.1 but the 4-norm is (0.0016 / 2)^(1/4), about 0.168.
            errors[2 * c + 1] += std::pow(sum4 / double(count), 0.25);
            ++scalesOf[c];
        }
    }
    for (int c = 0; c < 3; ++c) {
        // max(1, ...) keeps the division defined. When the original is under 16 pixels on a side,
        // there is only one scale, so the colour channels are never measured and stay 0.
        errors[2 * c] /= std::max(1, scalesOf[c]);
        errors[2 * c + 1] /= std::max(1, scalesOf[c]);
    }
    return errors;
}

double LookReference::distance(const DecodedPicture& distorted) const
{
    return lookDistanceOf(errors(distorted));
}

double lookDistanceOf(const LookReference::Errors& errors)
{
    // With all six errors 0, log = 2.4851 + (0.3191 + 0.0431) x ln(0.0001), about -0.851, so
    // identical pictures map to about 0.43, not 0.
    double log = fitBias;
    for (size_t i = 0; i < errors.size(); ++i)
        log += fitWeights[i] * std::log(errors[i] + lookErrorFloor);
    return std::exp(log);
}

} // namespace jpeg
