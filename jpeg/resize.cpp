#include "jpeg/resize.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace jpeg {

PictureSize fittedSize(int width, int height, int maxWidth, int maxHeight)
{
    double scale = 1;
    if (maxWidth > 0 && width > maxWidth)
        scale = std::min(scale, double(maxWidth) / width);
    if (maxHeight > 0 && height > maxHeight)
        scale = std::min(scale, double(maxHeight) / height);
    if (scale >= 1)
        return { width, height };
    // Rounded, then held to the bounds: rounding may not take a side past its bound.
    const auto side = [scale](int length, int bound) {
        const int fitted = std::max(1, int(std::lround(length * scale)));
        return bound > 0 ? std::min(fitted, bound) : fitted;
    };
    return { side(width, maxWidth), side(height, maxHeight) };
}

namespace {
    constexpr double lobes = 3;

    double lanczos(double x)
    {
        x = std::abs(x);
        if (x < 1e-9)
            return 1;
        if (x >= lobes)
            return 0;
        const double pi = std::numbers::pi;
        return lobes * std::sin(pi * x) * std::sin(pi * x / lobes) / (pi * pi * x * x);
    }

    // For each output sample along one side, the input samples it takes and their weights.
    struct Taps {
        int count = 0; // taps per output sample, the same for all
        std::vector<int> first; // each output sample's first input sample, maybe before 0
        std::vector<float> weights; // count per output sample
    };

    Taps tapsFor(int in, int out)
    {
        const double scale = double(in) / out;
        // Shrinking widens the kernel by the scale, so that it filters out what the smaller
        // picture cannot hold; enlarging keeps it at its own width.
        const double stretch = std::max(1.0, scale);
        const double support = lobes * stretch;
        Taps taps;
        taps.count = int(std::ceil(2 * support)) + 1;
        taps.first.resize(out);
        taps.weights.resize(size_t(out) * taps.count);
        for (int o = 0; o < out; ++o) {
            const double centre = (o + 0.5) * scale - 0.5;
            const int first = int(std::floor(centre - support)) + 1;
            taps.first[o] = first;
            double sum = 0;
            float* w = taps.weights.data() + size_t(o) * taps.count;
            for (int k = 0; k < taps.count; ++k) {
                w[k] = float(lanczos((first + k - centre) / stretch));
                sum += w[k];
            }
            for (int k = 0; k < taps.count; ++k)
                w[k] = float(w[k] / sum);
        }
        return taps;
    }

    // One row across: line holds the input row with `pad` samples replicated on each side, so
    // that every tap reads inside it.
    template <int n>
    void filterAcross(const float* line, int pad, const Taps& taps, int width, float* out)
    {
        static_assert(n == 1 || n == 3 || n == 4);
        for (int x = 0; x < width; ++x) {
            const float* w = taps.weights.data() + size_t(x) * taps.count;
            const float* in = line + size_t(taps.first[x] + pad) * n;
            // In registers: a sum array of n in memory cost a store and a load for every tap.
            float s0 = 0, s1 = 0, s2 = 0, s3 = 0;
            for (int k = 0; k < taps.count; ++k, in += n) {
                s0 += w[k] * in[0];
                if constexpr (n > 1) {
                    s1 += w[k] * in[1];
                    s2 += w[k] * in[2];
                }
                if constexpr (n > 3)
                    s3 += w[k] * in[3];
            }
            float* o = out + size_t(x) * n;
            o[0] = s0;
            if constexpr (n > 1) {
                o[1] = s1;
                o[2] = s2;
            }
            if constexpr (n > 3)
                o[3] = s3;
        }
    }

    // sum += weight * row, in blocks of eight that the compiler turns into vector instructions.
    void accumulate(float* __restrict sum, const float* __restrict row, float weight, size_t count)
    {
        size_t i = 0;
        for (; i + 8 <= count; i += 8)
            for (size_t j = 0; j < 8; ++j)
                sum[i + j] += weight * row[i + j];
        for (; i < count; ++i)
            sum[i] += weight * row[i];
    }

    // sRGB's transfer function and its inverse; the inverse through a table fine enough that no
    // 8-bit result changes.
    constexpr int linearSteps = 1 << 16;

    const std::array<float, 256>& toLinear()
    {
        static const std::array<float, 256> table = [] {
            std::array<float, 256> values {};
            for (int v = 0; v < 256; ++v) {
                const double s = v / 255.0;
                values[v] = float(s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4));
            }
            return values;
        }();
        return table;
    }

    const std::vector<std::uint8_t>& fromLinear()
    {
        static const std::vector<std::uint8_t> table = [] {
            std::vector<std::uint8_t> values(linearSteps + 1);
            for (int i = 0; i <= linearSteps; ++i) {
                const double l = double(i) / linearSteps;
                const double s = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
                values[i] = std::uint8_t(std::clamp(std::lround(s * 255), 0L, 255L));
            }
            return values;
        }();
        return table;
    }
}

DecodedPicture resized(const DecodedPicture& picture, int width, int height)
{
    DecodedPicture out;
    out.width = width;
    out.height = height;
    out.colorSpace = picture.colorSpace;
    if (picture.isEmpty() || width <= 0 || height <= 0)
        return out;
    const int n = picture.components();
    const bool linearLight = picture.colorSpace != DecodedPicture::ColorSpace::Cmyk;
    std::array<float, 256> decode {};
    if (linearLight)
        decode = toLinear();
    else
        for (int v = 0; v < 256; ++v)
            decode[v] = v / 255.0f;

    // Across first, every input row into a row of the output's width; then down.
    const Taps across = tapsFor(picture.width, width);
    const Taps down = tapsFor(picture.height, height);
    const size_t outStride = size_t(width) * n;
    std::vector<float> rows(outStride * picture.height);
    const int pad = across.count + 1;
    std::vector<float> line(size_t(picture.width + 2 * pad) * n);
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* p = picture.pixels.data() + size_t(y) * picture.width * n;
        float* middle = line.data() + size_t(pad) * n;
        for (size_t i = 0; i < size_t(picture.width) * n; ++i)
            middle[i] = decode[p[i]];
        for (int x = 0; x < pad; ++x) {
            std::copy_n(middle, n, line.data() + size_t(x) * n);
            std::copy_n(
                middle + size_t(picture.width - 1) * n, n, middle + size_t(picture.width + x) * n);
        }
        float* row = rows.data() + size_t(y) * outStride;
        switch (n) {
        case 1:
            filterAcross<1>(line.data(), pad, across, width, row);
            break;
        case 3:
            filterAcross<3>(line.data(), pad, across, width, row);
            break;
        default:
            filterAcross<4>(line.data(), pad, across, width, row);
            break;
        }
    }

    out.pixels.resize(outStride * height);
    const std::vector<std::uint8_t>& encode = fromLinear();
    std::vector<float> sum(outStride);
    for (int y = 0; y < height; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        const float* w = down.weights.data() + size_t(y) * down.count;
        for (int k = 0; k < down.count; ++k) {
            const float weight = w[k];
            const int at = std::clamp(down.first[y] + k, 0, picture.height - 1);
            accumulate(sum.data(), rows.data() + size_t(at) * outStride, weight, outStride);
        }
        std::uint8_t* o = out.pixels.data() + size_t(y) * outStride;
        for (size_t i = 0; i < outStride; ++i) {
            // The filter's negative lobes may overshoot the range.
            const float v = std::clamp(sum[i], 0.0f, 1.0f);
            o[i] = linearLight ? encode[size_t(v * linearSteps + 0.5f)]
                               : std::uint8_t(std::lround(v * 255));
        }
    }
    return out;
}

} // namespace jpeg
