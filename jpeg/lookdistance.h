#pragma once

#include "jpeg/picture.h"

#include <array>
#include <vector>

namespace jpeg {

// How different a picture looks from its original, in butteraugli's units: about 1.0 where a
// difference starts to show in a flicker test at 1:1, larger where it shows more. Our own
// measure, cheap enough to steer a quality search: both pictures in an opponent space of cube
// roots of cone responses (JPEG XL's XYB), each channel compared by windowed SSIM at four scales,
// the error maps pooled by their mean and their 4-norm, and the six pooled errors mapped onto
// butteraugli's maximum distance by a fit over photos (bench/lookcheck).
class LookReference {
public:
    // The original: RGB, gray or CMYK; its planes and local statistics are kept for the
    // comparisons that follow.
    explicit LookReference(const DecodedPicture& original);

    // Per channel (luma-like, red-green, blue-yellow), the error maps' mean then their 4-norm,
    // averaged over the scales. A picture of another size gives nothing but NaN.
    using Errors = std::array<double, 6>;
    Errors errors(const DecodedPicture& distorted) const;
    double distance(const DecodedPicture& distorted) const;

    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    struct Scale {
        int width = 0, height = 0;
        std::array<std::vector<float>, 3> planes, means, squares;
    };
    int m_width = 0, m_height = 0;
    std::vector<Scale> m_scales;
};

// The distance the errors map to: exp(bias + sum of weight x log(error + lookErrorFloor)). The
// floor keeps an error of nothing (a gray picture's colour) from weighing.
constexpr double lookErrorFloor = 1e-4;
double lookDistanceOf(const LookReference::Errors& errors);

} // namespace jpeg
