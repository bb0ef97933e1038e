/*
 * Encodes a decoded picture as a progressive JPEG by computing every quantised DCT coefficient
 * here and handing finished coefficient arrays to libjpeg's transcoding path, so quantisation goes
 * through quantizeBlock and not through libjpeg. encodeBestJpeg first plans the colour space,
 * sampling, table per component, block counts and quantisation steps. A first libjpeg run requests
 * and realises the virtual block arrays. computeCoefficients then fills them, and a second run
 * writes the segments and finishes the stream. The Plan is the shared state: its float steps must
 * equal the steps written to the stream, and its row pointers exist only after
 * jpeg_write_coefficients.
 */
#include "reduce/bestjpeg.h"

#include "reduce/jpegpixels.h"
#include "reduce/trellis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {
J_COLOR_SPACE streamColorSpace(const DecodedPicture& picture, const JpegSourceInfo* source)
{
    switch (picture.colorSpace) {
    case DecodedPicture::ColorSpace::Gray:
        return JCS_GRAYSCALE;
    case DecodedPicture::ColorSpace::Cmyk:
        // Without source information, CMYK is written as plain CMYK. YCCK is kept only when the
        // source stream used it.
        return source && source->colorSpace == JCS_YCCK ? JCS_YCCK : JCS_CMYK;
    case DecodedPicture::ColorSpace::Rgb:
        break;
    }
    return JCS_YCbCr;
}

// JPEG's example tables (Annex K), natural order.
constexpr std::array<int, 64> annexLuma { 16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58,
    60, 55, 14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109,
    103, 77, 24, 35, 55, 64, 81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98,
    112, 100, 103, 99 };
constexpr std::array<int, 64> annexChroma { 17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99,
    99, 99, 24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99 };

std::array<unsigned, 64> baseTable(int which, bool chroma)
{
    std::array<unsigned, 64> table {};
    for (int i = 0; i < 64; ++i) {
        // Chroma tables, and table choice 0, use the Annex K values. Other choices build luma
        // steps from the distance d of coefficient (i%8, i/8) to DC. For i=0, d=0 gives 14. For
        // i=9, d≈1.414 and d^2.2≈2.14, so 14×1.096 rounds to 15.
        if (chroma || which == 0) {
            table[i] = static_cast<unsigned>(chroma ? annexChroma[i] : annexLuma[i]);
        } else {
            const double d = std::hypot(i % 8, i / 8);
            table[i] = static_cast<unsigned>(std::lround(14.0 * (1.0 + 0.045 * std::pow(d, 2.2))));
        }
    }
    return table;
}

// One stream component. h and v are sampling factors, table is the quantisation table index (0 or
// 1), and the sizes are counted in 8×8 blocks. The rows pointers are filled only after
// jpeg_write_coefficients has realised the arrays.
struct ComponentPlan {
    int h = 1, v = 1; // sampling factors
    int table = 0;
    JDIMENSION widthInBlocks = 0, heightInBlocks = 0;
    jvirt_barray_ptr array = nullptr;
    JBLOCKARRAY rows = nullptr;
};

// arrays holds up to four virtual block arrays in component order, in the layout
// jpeg_write_coefficients expects.
struct Plan {
    J_COLOR_SPACE colorSpace = JCS_YCbCr;
    std::vector<ComponentPlan> components;
    int maxH = 1, maxV = 1;
    std::array<QuantTable, 2> tables;
    std::array<jvirt_barray_ptr, 4> arrays {};
};

// Full-resolution samples of the stream's components for one row of MCUs, edges replicated.
void convertStrip(const DecodedPicture& picture, J_COLOR_SPACE colorSpace, int firstRow, int rows,
    int paddedWidth, std::vector<std::vector<float>>& out)
{
    const int n = picture.components();
    for (int r = 0; r < rows; ++r) {
        // Rows past the bottom repeat the last picture row, and columns past the right edge repeat
        // the last column. Padded blocks are therefore filled with edge values, not zeros.
        const int y = std::min(firstRow + r, picture.height - 1);
        const std::uint8_t* row
            = picture.pixels.data() + static_cast<size_t>(y) * picture.width * n;
        for (int x = 0; x < paddedWidth; ++x) {
            const std::uint8_t* p = row + std::min(x, picture.width - 1) * n;
            const size_t at = static_cast<size_t>(r) * paddedWidth + x;
            switch (colorSpace) {
            case JCS_YCbCr:
            case JCS_YCCK: {
                // YCCK codes Adobe's inverted CMYK: C, M, Y become R, G, B as 255 - value.
                const bool ycck = colorSpace == JCS_YCCK;
                const float r8 = ycck ? 255.0f - p[0] : p[0];
                const float g8 = ycck ? 255.0f - p[1] : p[1];
                const float b8 = ycck ? 255.0f - p[2] : p[2];
                // JFIF RGB to YCbCr. Y is level-shifted by 128 into the signed range the DCT
                // expects, while Cb and Cr come out already centred on zero. White (255,255,255)
                // gives Y 127, Cb 0 and Cr 0.
                out[0][at] = 0.299f * r8 + 0.587f * g8 + 0.114f * b8 - 128.0f;
                out[1][at] = -0.168736f * r8 - 0.331264f * g8 + 0.5f * b8;
                out[2][at] = 0.5f * r8 - 0.418688f * g8 - 0.081312f * b8;
                if (ycck)
                    out[3][at] = p[3] - 128.0f;
                break;
            }
            default:
                for (int c = 0; c < n; ++c)
                    out[c][at] = p[c] - 128.0f;
                break;
            }
        }
    }
}

float blockLambda(const float* coefficients, const BestJpegTuning& tuning)
{
    if (tuning.activityGamma == 0)
        return tuning.lambda;
    float energy = 0;
    for (int k = 1; k < 64; ++k)
        energy += coefficients[k] * coefficients[k];
    const float variance = energy / 64;
    // Only the 63 AC coefficients count. When variance equals three times activityFloor, the ratio
    // is 1 and lambda is unchanged. A flat block (variance 0) gets lambda×(1/4)^gamma, which is
    // lambda/2 for gamma 0.5.
    return tuning.lambda
        * std::pow(
            (variance + tuning.activityFloor) / (4 * tuning.activityFloor), tuning.activityGamma);
}

// Computes every component's quantised coefficients into the planned arrays. With rates
// given per table, the trellis uses them; counts, when given, collect the symbols.
void computeCoefficients(const DecodedPicture& picture, const Plan& plan,
    const BestJpegTuning& tuning, const std::array<AcRate, 2>& rates, int rowStep,
    std::array<std::array<std::uint32_t, 256>, 2>* counts)
{
    const int mcuWidth = 8 * plan.maxH, mcuHeight = 8 * plan.maxV;
    // Rounded up to whole MCUs. For 100×100 YCbCr with 16×16 MCUs, the padded width is 112 and
    // there are 7 MCU rows.
    const int paddedWidth = (picture.width + mcuWidth - 1) / mcuWidth * mcuWidth;
    const int mcuRows = (picture.height + mcuHeight - 1) / mcuHeight;
    const size_t componentCount = plan.components.size();
    std::vector<std::vector<float>> full(
        componentCount, std::vector<float>(static_cast<size_t>(paddedWidth) * mcuHeight));
    std::vector<float> reduced(static_cast<size_t>(paddedWidth) * mcuHeight);
    float samples[64], coefficients[64];
    std::int16_t scratch[64];

    for (int mcuRow = 0; mcuRow < mcuRows; mcuRow += rowStep) {
        convertStrip(picture, plan.colorSpace, mcuRow * mcuHeight, mcuHeight, paddedWidth, full);
        for (size_t c = 0; c < componentCount; ++c) {
            const ComponentPlan& component = plan.components[c];
            // fx and fy are 1 for full-resolution components. For 4:2:0 chroma they are 2, so each
            // chroma sample is the mean of a 2×2 box and a 112-wide strip becomes 56 wide. The one
            // reduced buffer is reused for each component in turn.
            const int fx = plan.maxH / component.h, fy = plan.maxV / component.v;
            const int width = paddedWidth / fx, height = mcuHeight / fy;
            const float* plane = full[c].data();
            if (fx > 1 || fy > 1) {
                const float scale = 1.0f / static_cast<float>(fx * fy);
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) {
                        float sum = 0;
                        for (int j = 0; j < fy; ++j)
                            for (int i = 0; i < fx; ++i)
                                sum += full[c][static_cast<size_t>(y * fy + j) * paddedWidth
                                    + x * fx + i];
                        reduced[static_cast<size_t>(y) * width + x] = sum * scale;
                    }
                plane = reduced.data();
            }
            const QuantTable& table = plan.tables[component.table];
            const AcRate& rate = rates[component.table];
            for (int by = 0; by < component.v; ++by) {
                const JDIMENSION blockRow = static_cast<JDIMENSION>(mcuRow * component.v + by);
                // The last MCU row may hold fewer block rows than v. For luma of a 100-high
                // picture, heightInBlocks is 13, and row 13 (mcuRow 6, by 1) is skipped. It stays
                // as it was requested, pre-zeroed.
                if (blockRow >= component.heightInBlocks)
                    break;
                for (JDIMENSION bx = 0; bx < component.widthInBlocks; ++bx) {
                    for (int y = 0; y < 8; ++y)
                        std::copy_n(plane + static_cast<size_t>(by * 8 + y) * width + bx * 8, 8,
                            samples + y * 8);
                    forwardDct(samples, coefficients);
                    // In a counting pass the block goes into scratch, so the arrays are not
                    // written. Only the symbol counts of its table grow.
                    std::int16_t* out = counts ? scratch : component.rows[blockRow][bx];
                    quantizeBlock(
                        coefficients, table, rate, blockLambda(coefficients, tuning), out);
                    if (counts)
                        countAcSymbols(out, (*counts)[component.table]);
                }
            }
        }
    }
}

void setScript(jpeg_compress_struct& c, int script, std::vector<jpeg_scan_info>& scans)
{
    if (script == 0) {
        // Script 0 takes libjpeg's standard progressive script.
        jpeg_simple_progression(&c);
        return;
    }
    // DC of all components, then for each component its low and high AC bands.
    auto add = [&](std::initializer_list<int> components, int ss, int se) {
        jpeg_scan_info scan {};
        scan.comps_in_scan = static_cast<int>(components.size());
        int i = 0;
        for (int component : components)
            scan.component_index[i++] = component;
        scan.Ss = ss;
        scan.Se = se;
        scans.push_back(scan);
    };
    // For three components: an interleaved DC scan, then luma AC 1..5, then each chroma
    // component's full AC band, then luma AC 6..63. Ah and Al stay zero from the {}
    // initialisation, so no scan refines an earlier one.
    if (c.num_components == 3) {
        add({ 0, 1, 2 }, 0, 0);
        add({ 0 }, 1, 5);
        add({ 2 }, 1, 63);
        add({ 1 }, 1, 63);
        add({ 0 }, 6, 63);
    } else {
        for (int i = 0; i < c.num_components; ++i)
            add({ i }, 0, 0);
        for (int i = 0; i < c.num_components; ++i) {
            add({ i }, 1, 5);
            add({ i }, 6, 63);
        }
    }
    // scan_info points into the caller's vector. It must not be resized afterwards and must
    // outlive jpeg_finish_compress, which is why encodeBestJpeg declares it outside both runs.
    c.scan_info = scans.data();
    c.num_scans = static_cast<int>(scans.size());
}
}

QByteArray encodeBestJpeg(const DecodedPicture& picture, int quality, const JpegSourceInfo* source,
    const BestJpegTuning& tuning)
{
    if (!isWellFormed(picture))
        return {};
    JpegCompressor jpeg;
    if (!jpeg.valid())
        return {};
    jpeg.useMemoryDestination();

    Plan plan;
    plan.colorSpace = streamColorSpace(picture, source);
    // Gray has 1 component, YCbCr has 3, and YCCK or CMYK have 4.
    const int componentCount = plan.colorSpace == JCS_GRAYSCALE ? 1
        : plan.colorSpace == JCS_YCbCr                          ? 3
                                                                : 4;
    for (int c = 0; c < componentCount; ++c) {
        ComponentPlan component;
        const bool luma = plan.colorSpace == JCS_YCbCr || plan.colorSpace == JCS_YCCK;
        // YCbCr becomes 4:2:0, with luma at 2×2. YCCK samples Y and K at 2×2 and gives its two
        // chroma components table 1. CMYK and gray keep every component at 1×1 on table 0.
        if (luma && (c == 0 || c == 3))
            component.h = component.v = 2;
        component.table = luma && (c == 1 || c == 2) ? 1 : 0;
        plan.components.push_back(component);
    }
    for (const auto& component : plan.components) {
        plan.maxH = std::max(plan.maxH, component.h);
        plan.maxV = std::max(plan.maxV, component.v);
    }
    for (auto& component : plan.components) {
        // Block counts are rounded up per component. Width 100 gives (200+15)/16 = 13 blocks for
        // luma (h 2) and (100+15)/16 = 7 for chroma (h 1).
        component.widthInBlocks = static_cast<JDIMENSION>(
            (picture.width * component.h + 8 * plan.maxH - 1) / (8 * plan.maxH));
        component.heightInBlocks = static_cast<JDIMENSION>(
            (picture.height * component.v + 8 * plan.maxV - 1) / (8 * plan.maxV));
    }

    // The quality's tables, as libjpeg scales them; steps kept within baseline's 1..255.
    const int scaled = std::clamp(quality + tuning.qualityOffset, 1, 100);
    // This is libjpeg's quality scaling. Quality 75 gives scale 50, so a base step of 16 becomes
    // (800+50)/100 = 8. Quality 25 gives scale 200, and that step becomes 32. Quality 100 gives
    // scale 0, and every step is clamped up to 1.
    const int scale = scaled < 50 ? 5000 / scaled : 200 - 2 * scaled;
    std::array<std::array<unsigned, 64>, 2> steps;
    for (int t = 0; t < 2; ++t) {
        const auto base = baseTable(tuning.table, t == 1);
        for (int i = 0; i < 64; ++i) {
            steps[t][i] = std::clamp<unsigned>((base[i] * scale + 50) / 100, 1, 255);
            // The trellis quantises with exactly these steps, which are the same values written to
            // the stream below.
            plan.tables[t].step[i] = static_cast<float>(steps[t][i]);
        }
    }

    // Declared here so that the scan script stays alive through the second run.
    std::vector<jpeg_scan_info> scans;
    const bool started = jpeg.run([&](jpeg_compress_struct& c) {
        describeInput(c, picture);
        jpeg_set_defaults(&c);
        jpeg_set_colorspace(&c, plan.colorSpace);
        for (int i = 0; i < componentCount; ++i) {
            c.comp_info[i].h_samp_factor = plan.components[i].h;
            c.comp_info[i].v_samp_factor = plan.components[i].v;
            c.comp_info[i].quant_tbl_no = plan.components[i].table;
        }
        // A scale of 100 keeps the steps as given. force_baseline TRUE limits them to 1..255,
        // which the clamp above already ensures.
        jpeg_add_quant_table(&c, 0, steps[0].data(), 100, TRUE);
        jpeg_add_quant_table(&c, 1, steps[1].data(), 100, TRUE);
        if (source)
            applyJpegHeader(c, *source);
        // Huffman tables are built from the actual coefficients when the stream is finished.
        c.optimize_coding = TRUE;
        setScript(c, tuning.script, scans);
        for (int i = 0; i < componentCount; ++i) {
            auto& component = plan.components[i];
            const JDIMENSION rows
                = (component.heightInBlocks + component.v - 1) / component.v * component.v;
            const JDIMENSION columns
                = (component.widthInBlocks + component.h - 1) / component.h * component.h;
            // Arrays are rounded up to whole MCUs; luma's 13 block rows become 14 when v is 2.
            // They must be requested before jpeg_write_coefficients realises them. Pre-zeroing
            // covers the rows computeCoefficients skips, and maxaccess equal to rows lets all rows
            // be reached in one access.
            component.array = c.mem->request_virt_barray(
                reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE, TRUE, columns, rows, rows);
            plan.arrays[i] = component.array;
        }
        // This call realises the virtual arrays, which is why the accesses below come after it.
        jpeg_write_coefficients(&c, plan.arrays.data());
        for (int i = 0; i < componentCount; ++i) {
            auto& component = plan.components[i];
            const JDIMENSION rows
                = (component.heightInBlocks + component.v - 1) / component.v * component.v;
            // A single writable access covers every row. The pointers are used by
            // computeCoefficients after this run has returned.
            component.rows = c.mem->access_virt_barray(
                reinterpret_cast<j_common_ptr>(&c), component.array, 0, rows, TRUE);
        }
    });
    // If the first run fails, nothing is encoded and the result is empty.
    if (!started)
        return {};

    std::array<AcRate, 2> rates { AcRate::standard(false), AcRate::standard(true) };
    // Measured rates are only worth computing when the trellis is active (lambda above 0).
    if (tuning.lambda > 0 && tuning.measuredRates) {
        // The picture's own symbol statistics, from a plain quantisation of a sample of rows.
        std::array<std::array<std::uint32_t, 256>, 2> counts {};
        BestJpegTuning plain = tuning;
        plain.lambda = 0;
        // rowStep 4 visits every fourth MCU row, and counts are kept separately for tables 0 and
        // 1.
        computeCoefficients(picture, plan, plain, rates, 4, &counts);
        rates = { AcRate::fromCounts(counts[0]), AcRate::fromCounts(counts[1]) };
    }
    // Every MCU row is now quantised into the realised arrays.
    computeCoefficients(picture, plan, tuning, rates, 1, nullptr);

    const bool done = jpeg.run([&](jpeg_compress_struct& c) {
        if (source)
            writeJpegSegments(c, *source);
        // Segments go in before jpeg_finish_compress, which entropy-codes the filled arrays and
        // ends the stream. If this run fails, the result is empty.
        jpeg_finish_compress(&c);
    });
    return done ? jpeg.output() : QByteArray();
}
