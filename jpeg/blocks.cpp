/*
 * Turns decoded pixels into the DCT blocks a JPEG encoder quantises. layoutFor fixes the
 * components, their sampling factors and block counts for a colour space. forEachBlock then works
 * through the picture one MCU row at a time: convertRows fills full-resolution float planes per
 * component, downsample averages the subsampled ones into a shared buffer, and each 8x8 block goes
 * through forwardDct to the sink. The layout's block counts bound the loops over planes sized from
 * the picture, so it should be made for the same width and height.
 */
#include "jpeg/blocks.h"

#include "jpeg/dct.h"

#include <algorithm>

namespace jpeg {

BlockLayout layoutFor(int width, int height, J_COLOR_SPACE colorSpace)
{
    BlockLayout layout;
    layout.colorSpace = colorSpace;
    // Gray has one component, YCbCr three, and every other colour space (CMYK and YCCK among them)
    // four.
    const int count = colorSpace == JCS_GRAYSCALE ? 1 : colorSpace == JCS_YCbCr ? 3 : 4;
    const bool luma = colorSpace == JCS_YCbCr || colorSpace == JCS_YCCK;
    for (int c = 0; c < count; ++c) {
        ComponentLayout component;
        // Luma (component 0) and YCCK's black (component 3) are sampled 2x2, so maxH = maxV = 2
        // and the two chroma components are halved each way; without luma every factor stays 1.
        if (luma && (c == 0 || c == 3))
            component.h = component.v = 2;
        component.table = luma && (c == 1 || c == 2) ? 1 : 0;
        layout.components.push_back(component);
        layout.maxH = std::max(layout.maxH, component.h);
        layout.maxV = std::max(layout.maxV, component.v);
    }
    for (auto& component : layout.components) {
        // Rounded up: at width 100 in YCbCr, luma gets (200 + 15) / 16 = 13 blocks and chroma (100
        // + 15) / 16 = 7.
        component.widthInBlocks = (width * component.h + 8 * layout.maxH - 1) / (8 * layout.maxH);
        component.heightInBlocks = (height * component.v + 8 * layout.maxV - 1) / (8 * layout.maxV);
    }
    return layout;
}

namespace {
    // Full-resolution samples of the components for rows of one MCU row, edges replicated.
    void convertRows(const DecodedPicture& picture, J_COLOR_SPACE colorSpace, int firstRow,
        int rows, int paddedWidth, std::vector<std::vector<float>>& out)
    {
        const int n = picture.components();
        const int width = picture.width;
        const bool ycck = colorSpace == JCS_YCCK;
        for (int r = 0; r < rows; ++r) {
            // Rows past the picture's bottom repeat its last row, so a partial last MCU row is
            // filled with edge samples.
            const int y = std::min(firstRow + r, picture.height - 1);
            const std::uint8_t* p = picture.pixels.data() + static_cast<size_t>(y) * width * n;
            const size_t at = static_cast<size_t>(r) * paddedWidth;
            if (colorSpace == JCS_YCbCr || ycck) {
                // YCCK codes Adobe's inverted CMYK: C, M, Y become R, G, B as 255 - value.
                const float flip = ycck ? 255.0f : 0.0f, sign = ycck ? -1.0f : 1.0f;
                float* luma = out[0].data() + at;
                float* blue = out[1].data() + at;
                float* red = out[2].data() + at;
                for (int x = 0; x < width; ++x, p += n) {
                    const float r8 = flip + sign * p[0], g8 = flip + sign * p[1],
                                b8 = flip + sign * p[2];
                    // Only luma is shifted by 128; Cb and Cr come out already centred on zero.
                    luma[x] = 0.299f * r8 + 0.587f * g8 + 0.114f * b8 - 128.0f;
                    blue[x] = -0.168736f * r8 - 0.331264f * g8 + 0.5f * b8;
                    red[x] = 0.5f * r8 - 0.418688f * g8 - 0.081312f * b8;
                }
                if (ycck) {
                    // The loop above advanced p over the whole row; this steps back to its start
                    // to read K, the fourth byte of each pixel.
                    p -= static_cast<size_t>(width) * n;
                    float* black = out[3].data() + at;
                    for (int x = 0; x < width; ++x)
                        black[x] = p[x * n + 3] - 128.0f;
                }
            } else {
                // Gray and CMYK: each byte becomes a sample less 128, with no colour transform.
                for (int c = 0; c < n; ++c) {
                    float* plane = out[c].data() + at;
                    for (int x = 0; x < width; ++x)
                        plane[x] = p[x * n + c] - 128.0f;
                }
            }
            // Each plane's columns from the picture's width to the padded width repeat the row's
            // last sample.
            for (auto& plane : out)
                std::fill(plane.begin() + at + width, plane.begin() + at + paddedWidth,
                    plane[at + width - 1]);
        }
    }

    // Box average of fx x fy samples, as libjpeg's downsampler (without its rounding bias).
    void downsample(const float* full, int paddedWidth, int rows, int fx, int fy, float* out)
    {
        // paddedWidth and rows are multiples of the factors here, since forEachBlock pads to whole
        // MCUs.
        const int width = paddedWidth / fx;
        const float scale = 1.0f / static_cast<float>(fx * fy);
        for (int y = 0; y < rows / fy; ++y) {
            float* target = out + static_cast<size_t>(y) * width;
            std::fill_n(target, width, 0.0f);
            for (int j = 0; j < fy; ++j) {
                const float* source = full + static_cast<size_t>(y * fy + j) * paddedWidth;
                for (int x = 0; x < width; ++x)
                    for (int i = 0; i < fx; ++i)
                        target[x] += source[x * fx + i];
            }
            // With fx = fy = 2 each output sample is the mean of a 2x2 square.
            for (int x = 0; x < width; ++x)
                target[x] *= scale;
        }
    }
}

void forEachBlock(
    const DecodedPicture& picture, const BlockLayout& layout, int rowStep, const BlockSink& sink)
{
    const int mcuWidth = 8 * layout.maxH, mcuHeight = 8 * layout.maxV;
    // For 4:2:0 an MCU is 16x16: a width of 100 pads to 112, and a height of 100 gives 7 MCU rows.
    const int paddedWidth = (picture.width + mcuWidth - 1) / mcuWidth * mcuWidth;
    const int mcuRows = (picture.height + mcuHeight - 1) / mcuHeight;
    const size_t count = layout.components.size();
    std::vector<std::vector<float>> full(
        count, std::vector<float>(static_cast<size_t>(paddedWidth) * mcuHeight));
    // One buffer serves every subsampled component in turn, each overwriting the last before its
    // blocks are taken.
    std::vector<float> reduced(static_cast<size_t>(paddedWidth) * mcuHeight);
    float samples[64], coefficients[64];

    for (int mcuRow = 0; mcuRow < mcuRows; mcuRow += rowStep) {
        convertRows(picture, layout.colorSpace, mcuRow * mcuHeight, mcuHeight, paddedWidth, full);
        for (size_t c = 0; c < count; ++c) {
            const ComponentLayout& component = layout.components[c];
            // At 4:2:0, chroma gets fx = fy = 2 and is read from a 56-sample-wide plane when the
            // padded width is 112; luma reads its full plane.
            const int fx = layout.maxH / component.h, fy = layout.maxV / component.v;
            const int width = paddedWidth / fx;
            const float* plane = full[c].data();
            if (fx > 1 || fy > 1) {
                downsample(full[c].data(), paddedWidth, mcuHeight, fx, fy, reduced.data());
                plane = reduced.data();
            }
            // A 2x2-sampled component yields two block rows per MCU row; at height 100 luma has 13
            // block rows, so the second block row of the last MCU row (block row 13) is skipped.
            for (int by = 0; by < component.v; ++by) {
                const int blockRow = mcuRow * component.v + by;
                if (blockRow >= component.heightInBlocks)
                    break;
                // Only widthInBlocks columns are taken, so padding beyond them (luma's last 8 of
                // 112 columns at width 100) is never coded.
                for (int bx = 0; bx < component.widthInBlocks; ++bx) {
                    for (int y = 0; y < 8; ++y)
                        std::copy_n(plane + static_cast<size_t>(by * 8 + y) * width + bx * 8, 8,
                            samples + y * 8);
                    forwardDct(samples, coefficients);
                    // coefficients is one local array reused for every block, so the sink must
                    // copy what it keeps before returning.
                    sink(static_cast<int>(c), blockRow, bx, coefficients);
                }
            }
        }
    }
}

} // namespace jpeg
