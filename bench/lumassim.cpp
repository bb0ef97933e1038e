/*
 * Computes a fast luma SSIM for JPEG bytes. decodeLuma decodes straight to an 8-bit gray plane
 * with TurboJPEG, and meanSsim compares two such planes. meanSsim first sums each 4x4 block of
 * both planes once, then combines 2x2 neighbouring blocks into 8x8 windows stepping by 4 pixels,
 * so each block's sums serve up to four windows.
 */
#include "bench/lumassim.h"

#include <memory>
#include <turbojpeg.h>

namespace {
struct TjFree {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjFree>;

// Sums over one 4x4 block of both planes.
struct BlockSums {
    // The sums are 64-bit, and squares holds both planes together. A block's squares sum is at
    // most 16·2·255², and a window's is four times that.
    std::int64_t a = 0, b = 0, squares = 0, product = 0;
    BlockSums& operator+=(const BlockSums& other)
    {
        a += other.a;
        b += other.b;
        squares += other.squares;
        product += other.product;
        return *this;
    }
};

// Uses the same constants as the Gaussian SSIM, but with flat 8x8 weights. variances is the sum of
// both planes' variances, which is what the denominator σa²+σb² needs.
double windowSsim(const BlockSums& sums, double count)
{
    constexpr double c1 = (0.01 * 255) * (0.01 * 255);
    constexpr double c2 = (0.03 * 255) * (0.03 * 255);
    const double meanA = double(sums.a) / count;
    const double meanB = double(sums.b) / count;
    const double variances = double(sums.squares) / count - meanA * meanA - meanB * meanB;
    const double covariance = double(sums.product) / count - meanA * meanB;
    return (2 * meanA * meanB + c1) * (2 * covariance + c2)
        / ((meanA * meanA + meanB * meanB + c1) * (variances + c2));
}
}

std::optional<LumaPlane> decodeLuma(const QByteArray& jpeg)
{
    const TjHandle handle(tjInitDecompress());
    if (!handle)
        return std::nullopt;
    auto* data = reinterpret_cast<const unsigned char*>(jpeg.constData());
    const auto size = static_cast<unsigned long>(jpeg.size());
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    // CMYK and YCCK files are refused from the header alone, before any pixels are decoded.
    if (tjDecompressHeader3(handle.get(), data, size, &width, &height, &subsampling, &colorspace)
            != 0
        || colorspace == TJCS_CMYK || colorspace == TJCS_YCCK)
        return std::nullopt;
    LumaPlane plane { width, height, std::vector<std::uint8_t>(size_t(width) * height) };
    // The pitch is width, because TJPF_GRAY writes one byte per pixel.
    if (tjDecompress2(
            handle.get(), data, size, plane.samples.data(), width, 0, height, TJPF_GRAY, 0)
        != 0)
        return std::nullopt;
    return plane;
}

std::optional<double> meanSsim(const LumaPlane& a, const LumaPlane& b)
{
    if (a.width != b.width || a.height != b.height || a.samples.empty())
        return std::nullopt;
    // Pixels past the last multiple of 4 are left out. For example, a width of 30 gives 7 block
    // columns, uses 28 pixels and yields 6 windows across.
    const int columns = a.width / 4;
    const int rows = a.height / 4;
    if (columns < 2 || rows < 2)
        return a.samples == b.samples ? 1.0 : 0.0; // too small for a window: equal or not
    std::vector<BlockSums> blocks(size_t(columns) * rows);
    for (int y = 0; y < rows * 4; ++y) {
        const std::uint8_t* lineA = a.samples.data() + size_t(y) * a.width;
        const std::uint8_t* lineB = b.samples.data() + size_t(y) * b.width;
        BlockSums* blockRow = blocks.data() + size_t(y / 4) * columns;
        for (int x = 0; x < columns * 4; ++x) {
            const int pa = lineA[x], pb = lineB[x];
            BlockSums& sums = blockRow[x / 4];
            sums.a += pa;
            sums.b += pb;
            sums.squares += pa * pa + pb * pb;
            sums.product += pa * pb;
        }
    }
    double total = 0;
    for (int y = 0; y + 1 < rows; ++y) {
        for (int x = 0; x + 1 < columns; ++x) {
            BlockSums window = blocks[size_t(y) * columns + x];
            window += blocks[size_t(y) * columns + x + 1];
            window += blocks[size_t(y + 1) * columns + x];
            window += blocks[size_t(y + 1) * columns + x + 1];
            total += windowSsim(window, 64);
        }
    }
    // Every window counts equally; a 28x28 plane, for example, averages over 6·6 = 36 windows.
    return total / (double(rows - 1) * (columns - 1));
}
