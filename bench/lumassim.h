#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <vector>

// The luma plane of a decoded JPEG: what SSIM compares.
struct LumaPlane {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> samples;
};

// Decodes a JPEG held in memory to its luma (Y) plane. Nothing for a file TurboJPEG cannot turn
// into gray (CMYK) or that is not a JPEG.
std::optional<LumaPlane> decodeLuma(const QByteArray& jpeg);

// Mean SSIM of two planes of the same size, over 8x8 windows on a 4-pixel grid (the windows
// overlap by half). 1 for identical planes; nothing when the sizes differ.
std::optional<double> meanSsim(const LumaPlane& a, const LumaPlane& b);
