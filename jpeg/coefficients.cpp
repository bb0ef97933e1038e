#include "jpeg/coefficients.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace jpeg {

namespace {
    // The file's components described against the layout the optimising encoder writes for its
    // colour space, when each is at the layout's resolution or exactly twice it in either
    // direction.
    std::optional<JpegCoefficients> describe(const jpeg_decompress_struct& c)
    {
        const J_COLOR_SPACE space = c.jpeg_color_space;
        const int count = space == JCS_GRAYSCALE ? 1 : space == JCS_YCbCr ? 3 : 4;
        if ((space != JCS_GRAYSCALE && space != JCS_YCbCr && space != JCS_CMYK && space != JCS_YCCK)
            || c.num_components != count)
            return std::nullopt;
        JpegCoefficients picture;
        picture.width = static_cast<int>(c.image_width);
        picture.height = static_cast<int>(c.image_height);
        picture.layout = layoutFor(picture.width, picture.height, space);
        const BlockLayout& layout = picture.layout;
        picture.components.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            const jpeg_component_info& source = c.comp_info[i];
            const ComponentLayout& target = layout.components[i];
            // Resolution of the file's component over the layout's, across and down.
            const int across = source.h_samp_factor * layout.maxH,
                      acrossOf = c.max_h_samp_factor * target.h;
            const int down = source.v_samp_factor * layout.maxV,
                      downOf = c.max_v_samp_factor * target.v;
            auto& component = picture.components[static_cast<size_t>(i)];
            component.fx = across == acrossOf ? 1 : across == 2 * acrossOf ? 2 : 0;
            component.fy = down == downOf ? 1 : down == 2 * downOf ? 2 : 0;
            if (component.fx == 0 || component.fy == 0)
                return std::nullopt;
            component.widthInBlocks = static_cast<int>(source.width_in_blocks);
            component.heightInBlocks = static_cast<int>(source.height_in_blocks);
            // At the same resolution, the file's block grid is the layout's.
            if (component.fx == 1 && component.widthInBlocks != target.widthInBlocks)
                return std::nullopt;
            if (component.fy == 1 && component.heightInBlocks != target.heightInBlocks)
                return std::nullopt;
            component.layoutShaped = component.fx == 1 && component.fy == 1
                && source.h_samp_factor == target.h && source.v_samp_factor == target.v
                && c.max_h_samp_factor == layout.maxH && c.max_v_samp_factor == layout.maxV;
        }
        return picture;
    }

    // In floating point, which vectorises; an integer product would not without SSE4.1.
    void dequantize(const JCOEF* block, const std::array<float, 64>& steps, float* coefficients)
    {
        for (int k = 0; k < 64; ++k)
            coefficients[k] = static_cast<float>(block[k]) * steps[k];
    }

    // Averaging f samples into one is linear, and so are the transforms on either side of it: in
    // one direction, coefficient v of the file's d-th block adds halving[f - 1][d][v][p] of itself
    // to coefficient p of the layout's block (f = 1 keeps every coefficient where it is).
    struct Halving {
        float matrix[2][2][8][8] {};
        Halving()
        {
            auto basis = [](int x, int u) {
                return (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16);
            };
            for (int f = 1; f <= 2; ++f)
                for (int d = 0; d < f; ++d)
                    for (int v = 0; v < 8; ++v)
                        for (int p = 0; p < 8; ++p) {
                            double sum = 0;
                            for (int y = 0; y < 8; ++y)
                                for (int j = 0; j < f; ++j) {
                                    const int x = f * y + j - 8 * d; // the sample within block d
                                    if (x >= 0 && x < 8)
                                        sum += basis(y, p) * basis(x, v) / f;
                                }
                            matrix[f - 1][d][v][p] = static_cast<float>(sum);
                        }
        }
    };
    const Halving halving;

    // One bit per coefficient that is not zero: most of a chroma block is.
    std::uint64_t nonzeroCoefficients(const JCOEF* block)
    {
        std::uint64_t mask = 0;
#ifdef __SSE2__
        const __m128i zero = _mm_setzero_si128();
        for (int k = 0; k < 64; k += 16) {
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + k));
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + k + 8));
            const __m128i zeros
                = _mm_packs_epi16(_mm_cmpeq_epi16(low, zero), _mm_cmpeq_epi16(high, zero));
            mask |= static_cast<std::uint64_t>(~_mm_movemask_epi8(zeros) & 0xFFFF) << k;
        }
#else
        for (int k = 0; k < 64; ++k)
            mask |= static_cast<std::uint64_t>(block[k] != 0) << k;
#endif
        return mask;
    }

    // The layout's block at (row, column) of a component the file holds at a higher resolution:
    // the file's fx x fy blocks under it averaged down, worked out on their coefficients. A file's
    // chroma is mostly zeros, so each non-zero coefficient adds its own contribution. Blocks past
    // the file's edge (under the padding of the layout's last block) repeat its last ones.
    void averagedBlock(
        const JpegCoefficients::Component& component, int row, int column, float* coefficients)
    {
        std::fill_n(coefficients, 64, 0.0f);
        for (int dy = 0; dy < component.fy; ++dy)
            for (int dx = 0; dx < component.fx; ++dx) {
                const int sourceRow
                    = std::min(row * component.fy + dy, component.heightInBlocks - 1);
                const int sourceColumn
                    = std::min(column * component.fx + dx, component.widthInBlocks - 1);
                const JCOEF* block = component.block(sourceRow, sourceColumn);
                const auto& down = halving.matrix[component.fy - 1][dy];
                const auto& across = halving.matrix[component.fx - 1][dx];
                for (std::uint64_t left = nonzeroCoefficients(block); left; left &= left - 1) {
                    const int k = std::countr_zero(left);
                    const float value
                        = static_cast<float>(block[k] * static_cast<int>(component.steps[k]));
                    const float* columnWeights = across[k % 8];
                    for (int p = 0; p < 8; ++p) {
                        const float rowWeight = value * down[k / 8][p];
                        for (int q = 0; q < 8; ++q)
                            coefficients[p * 8 + q] += rowWeight * columnWeights[q];
                    }
                }
            }
    }
}

qint64 memoryToReencodeJpeg(const jpeg_decompress_struct& c, const DecodeLimits& limits)
{
    const qint64 pixels = static_cast<qint64>(c.image_width) * c.image_height;
    if (pixels > limits.maxPixels)
        return 0;
    // Whole-picture arrays, each component padded to whole MCUs, as libjpeg allocates them.
    auto roundUp
        = [](qint64 blocks, int factor) { return (blocks + factor - 1) / factor * factor; };
    qint64 decoderArrays = 0;
    for (int i = 0; i < c.num_components; ++i) {
        const jpeg_component_info& component = c.comp_info[i];
        decoderArrays += roundUp(component.width_in_blocks, component.h_samp_factor)
            * roundUp(component.height_in_blocks, component.v_samp_factor);
    }
    decoderArrays *= static_cast<qint64>(sizeof(JBLOCK));
    auto arraysOf = [&](const BlockLayout& layout) {
        qint64 blocks = 0;
        for (const ComponentLayout& component : layout.components)
            blocks += roundUp(component.widthInBlocks, component.h)
                * roundUp(component.heightInBlocks, component.v);
        return blocks * static_cast<qint64>(sizeof(JBLOCK));
    };
    // From the coefficients: the decoder's arrays, and the encoder's unless it writes into them.
    if (const std::optional<JpegCoefficients> picture = describe(c))
        return decoderArrays + (picture->layoutShaped() ? 0 : arraysOf(picture->layout));
    // Through pixels: a progressive file's arrays are held while its pixels are made, and the
    // pixels while the encoder fills its own arrays.
    const J_COLOR_SPACE space = c.jpeg_color_space;
    const bool gray = space == JCS_GRAYSCALE, cmyk = space == JCS_CMYK || space == JCS_YCCK;
    const qint64 pixelBytes = pixels * (gray ? 1 : cmyk ? 4 : 3);
    const BlockLayout layout
        = layoutFor(static_cast<int>(c.image_width), static_cast<int>(c.image_height),
            gray       ? JCS_GRAYSCALE
                : cmyk ? space
                       : JCS_YCbCr);
    return pixelBytes + std::max(c.progressive_mode ? decoderArrays : 0, arraysOf(layout));
}

bool JpegCoefficients::layoutShaped() const
{
    return std::all_of(components.begin(), components.end(),
        [](const Component& component) { return component.layoutShaped; });
}

std::optional<JpegCoefficients> readJpegCoefficients(std::unique_ptr<JpegDecompressor>& decoder,
    const DecodeLimits& limits, bool* refused, QString* why)
{
    bool ignored = false;
    bool& notAPicture = refused ? *refused : ignored;
    notAPicture = true;
    QString unused;
    QString& reason = why ? *why : unused;
    auto& cinfo = decoder->cinfo;
    reason = limits.pixelsRefusal(cinfo.image_width, cinfo.image_height);
    if (!reason.isEmpty())
        return std::nullopt;
    notAPicture = false;
    // Sampling factors and block counts are known once the frame header has been read.
    std::optional<JpegCoefficients> picture = describe(cinfo);
    if (!picture)
        return std::nullopt;

    // Reading the coefficients reads the whole file, up to its end marker: any damage shows
    // here. The arrays stay with the decoder, which is not finished: finishing frees them.
    jvirt_barray_ptr* arrays = nullptr;
    if (!decoder->run([&arrays](jpeg_decompress_struct& c) { arrays = jpeg_read_coefficients(&c); })
        || !arrays) {
        notAPicture = true;
        reason = failureOf(decoder->errors);
        return std::nullopt;
    }
    bool complete = true;
    for (size_t i = 0; i < picture->components.size(); ++i)
        picture->components[i].rows.resize(
            static_cast<size_t>(picture->components[i].heightInBlocks));
    if (!decoder->run([&](jpeg_decompress_struct& c) {
            for (size_t i = 0; i < picture->components.size(); ++i) {
                auto& component = picture->components[i];
                const JQUANT_TBL* table = c.comp_info[i].quant_table;
                if (!table) {
                    complete = false;
                    return;
                }
                std::copy_n(table->quantval, 64, component.steps.begin());
                component.array = arrays[i];
                // The arrays are whole in memory, so a row's address holds for their lifetime.
                for (int row = 0; row < component.heightInBlocks; ++row)
                    component.rows[static_cast<size_t>(row)] = c.mem->access_virt_barray(
                        reinterpret_cast<j_common_ptr>(&c), arrays[i], row, 1, FALSE)[0];
            }
        })
        || !complete)
        return std::nullopt;
    // A step of 0 would scale every coefficient to nothing: such a table is not a picture's.
    for (const auto& component : picture->components)
        if (std::find(component.steps.begin(), component.steps.end(), 0u) != component.steps.end())
            return std::nullopt;
    picture->decoder = std::move(decoder);
    return picture;
}

std::optional<JpegCoefficients> readJpegCoefficients(
    const QByteArray& jpeg, const DecodeLimits& limits, bool* refused, QString* why)
{
    if (refused)
        *refused = true;
    auto decoder = std::make_unique<JpegDecompressor>();
    if (!decoder->valid())
        return std::nullopt;
    decoder->limitScans(limits);
    if (!decoder->readHeader(jpeg)) {
        if (why)
            *why = failureOf(decoder->errors);
        return std::nullopt;
    }
    return readJpegCoefficients(decoder, limits, refused, why);
}

void forEachBlock(const JpegCoefficients& picture, int rowStep, const BlockSink& sink)
{
    const BlockLayout& layout = picture.layout;
    const int mcuRows = (picture.height + 8 * layout.maxV - 1) / (8 * layout.maxV);
    float coefficients[64];
    std::vector<std::array<float, 64>> steps(picture.components.size());
    for (size_t c = 0; c < steps.size(); ++c)
        for (int k = 0; k < 64; ++k)
            steps[c][k] = static_cast<float>(picture.components[c].steps[k]);
    for (int mcuRow = 0; mcuRow < mcuRows; mcuRow += rowStep) {
        for (size_t c = 0; c < layout.components.size(); ++c) {
            const ComponentLayout& target = layout.components[c];
            const auto& component = picture.components[c];
            const bool averaged = component.fx > 1 || component.fy > 1;
            for (int by = 0; by < target.v; ++by) {
                const int blockRow = mcuRow * target.v + by;
                if (blockRow >= target.heightInBlocks)
                    break;
                for (int bx = 0; bx < target.widthInBlocks; ++bx) {
                    if (averaged)
                        averagedBlock(component, blockRow, bx, coefficients);
                    else
                        dequantize(component.block(blockRow, bx), steps[c], coefficients);
                    sink(static_cast<int>(c), blockRow, bx, coefficients);
                }
            }
        }
    }
}

} // namespace jpeg
