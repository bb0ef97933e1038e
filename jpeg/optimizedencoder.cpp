#include "jpeg/optimizedencoder.h"

#include "jpeg/blocks.h"
#include "jpeg/coefficients.h"
#include "jpeg/huffmantables.h"
#include "jpeg/progressivescans.h"
#include "jpeg/quantizer.h"
#include "jpeg/quanttables.h"
#include "jpeg/scanlines.h"
#include "jpeg/slider.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <vector>

namespace jpeg {

namespace {
    // What the encoder needs of a picture, whether it comes as pixels or as a JPEG's coefficients.
    struct BlockSource {
        int width = 0, height = 0;
        int inputComponents = 3;
        J_COLOR_SPACE inputColorSpace = JCS_RGB;
        BlockLayout layout;
        std::function<void(int rowStep, const BlockSink&)> forEach;
        // The coefficients are a JPEG's own, exact multiples of its steps. The decoded picture that
        // the result is judged against differs from them by the rounding of every sample to 8 bits.
        bool exactCoefficients = false;
        // A JPEG's own arrays, of the layout's shape, that the result may be written into: each
        // block is read before it is overwritten, and the source is not needed afterwards.
        JpegCoefficients* writeInPlace = nullptr;
    };

    J_COLOR_SPACE streamColorSpace(const DecodedPicture& picture, const JpegSourceInfo* source)
    {
        switch (picture.colorSpace) {
        case DecodedPicture::ColorSpace::Gray:
            return JCS_GRAYSCALE;
        case DecodedPicture::ColorSpace::Cmyk:
            return source && source->colorSpace == JCS_YCCK ? JCS_YCCK : JCS_CMYK;
        case DecodedPicture::ColorSpace::Rgb:
            break;
        }
        return JCS_YCbCr;
    }

    float blockLambda(const float* coefficients, float lambda, const Tuning& tuning)
    {
        if (tuning.activityGamma == 0 || lambda == 0)
            return lambda;
        const float variance = acEnergy(coefficients) / 64;
        const float activity = (variance + tuning.activityFloor) / (4 * tuning.activityFloor);
        // The default exponent is a square root, far cheaper than pow for every block.
        return lambda
            * (tuning.activityGamma == 0.5f ? std::sqrt(activity)
                                            : std::pow(activity, tuning.activityGamma));
    }

    // The trellis's table: with a trellis weight, an error counts in libjpeg's steps for the
    // quality rather than in the table's own, (step / libjpeg's step)^(2 weight) relative to DC,
    // so that where the table is finer than libjpeg's the trellis may take more.
    QuantTable trellisTable(const StepTable& steps, const StepTable& libjpeg, float weight)
    {
        if (weight == 0)
            return QuantTable(steps);
        std::array<float, 64> weights;
        const double dc = static_cast<double>(steps[0]) / libjpeg[0];
        for (int k = 0; k < 64; ++k)
            weights[k] = static_cast<float>(
                std::pow(static_cast<double>(steps[k]) / libjpeg[k] / dc, 2.0 * weight));
        return QuantTable(steps, weights);
    }

    // Quantisation tables and the trellis's code lengths for this picture, from a sample of its
    // blocks.
    struct PictureTables {
        std::array<StepTable, 2> steps;
        // What the quality asks for, the trellis's yardstick: libjpeg's tables, chroma scaled.
        std::array<StepTable, 2> asked;
        std::array<AcRate, 2> rates { AcRate::standard(false), AcRate::standard(true) };
        std::array<float, 2> lambda {};
    };

    // How often each AC symbol occurs in the sampled blocks as the trellis quantises them under
    // the rate and lambda; with lambda 0, rounded plainly.
    SymbolCounts symbolCounts(const std::vector<SampledBlock>& samples, const QuantTable& table,
        const AcRate& rate, float lambda, const Tuning& tuning)
    {
        SymbolCounts counts {};
        std::int16_t block[64];
        for (const SampledBlock& sample : samples) {
            const float* c = sample.coefficients.data();
            quantizeBlock(c, table, rate, blockLambda(c, lambda, tuning), block, &counts);
        }
        return counts;
    }

    // The same, rounded plainly to the steps.
    SymbolCounts symbolCounts(
        const std::vector<SampledBlock>& samples, const StepTable& steps, const Tuning& tuning)
    {
        return symbolCounts(samples, QuantTable(steps), AcRate::standard(false), 0, tuning);
    }

    // Bits the AC coefficients of sampled blocks cost when rounded to steps that give these
    // symbols, by the entropy of their symbols plus the magnitude bits.
    double estimatedBits(const SymbolCounts& counts)
    {
        double total = 0, bits = 0;
        for (auto count : counts)
            total += count;
        for (int symbol = 0; symbol < 256; ++symbol)
            if (counts[symbol])
                bits += counts[symbol] * (std::log2(total / counts[symbol]) + (symbol & 15));
        return bits;
    }

    double trellisLoss(const std::vector<SampledBlock>& samples, const StepTable& steps,
        const StepTable& libjpeg, const AcRate& rate, float lambda, const Tuning& tuning,
        const FrequencyWeights& weights)
    {
        const QuantTable table = trellisTable(steps, libjpeg, tuning.trellisWeight);
        double loss = 0;
        std::int16_t block[64];
        for (const SampledBlock& sample : samples) {
            const float* c = sample.coefficients.data();
            quantizeBlock(c, table, rate, blockLambda(c, lambda, tuning), block);
            loss += blockLoss(sample, steps, block, weights);
        }
        return loss;
    }

    // Uniform noise in [-0.5, 0.5), drawn once and reused along the sample.
    const std::vector<float>& roundingNoise()
    {
        static const std::vector<float> values = [] {
            std::minstd_rand generator(1);
            std::uniform_real_distribution<float> rounding(-0.5f, 0.5f);
            std::vector<float> drawn(4099);
            for (float& value : drawn)
                value = rounding(generator);
            return drawn;
        }();
        return values;
    }

    PictureTables tablesFor(
        const BlockSource& picture, int quality, const JpegSourceInfo* source, const Tuning& tuning)
    {
        const BlockLayout& layout = picture.layout;
        PictureTables tables;
        // Everything below works from the quality whose libjpeg tables this number aims at for
        // its look (jpeg/slider.h), as if that were the number asked for. That map was measured on
        // originals: pixels, or a JPEG saved at 90 or above. A JPEG saved lower has lost what
        // finer steps would keep already; moved to the map's coarser steps it would lose more
        // than libjpeg's number does, so it keeps the number. A marked source was made through
        // the map, and what it lost is counted through it.
        const bool original = !source || !source->lumaSteps || source->madeAtQuality
            || std::accumulate(source->lumaSteps->begin(), source->lumaSteps->end(), 0u) <= [] {
                   const StepTable at90 = libjpegTable(90, false);
                   return std::accumulate(at90.begin(), at90.end(), 0u);
               }();
        const float mapWeight = original ? tuning.calibration : 0.0f;
        const double aimed = aimedQuality(quality, mapWeight);
        tables.asked = { libjpegTable(aimed, false), libjpegTable(aimed, true) };
        for (unsigned& step : tables.asked[1])
            step = std::max(1u, static_cast<unsigned>(std::lround(step * tuning.chromaScale)));
        const std::array<StepTable, 2>& asked = tables.asked;
        tables.steps = asked;
        // A JPEG source's own steps, where its blocks are this encode's blocks.
        const bool sameGrid = source && tuning.alignToSource
            && (layout.colorSpace == JCS_GRAYSCALE || layout.colorSpace == JCS_YCbCr);
        const StepTable* lumaGrid = sameGrid && source->lumaSteps ? &*source->lumaSteps : nullptr;
        const StepTable* chromaGrid
            = sameGrid && source->chromaSteps ? &*source->chromaSteps : nullptr;
        StepTable lumaCapSteps = libjpegTable(std::min<double>(aimed, tuning.capQuality), false);
        const StepTable highCap
            = libjpegTable(std::min<double>(aimed, tuning.highFrequencyCapQuality), false);
        for (int k = 0; k < 64; ++k)
            if (std::hypot(k % 8, k / 8) >= tuning.highFrequencyFrom)
                lumaCapSteps[k] = highCap[k];
        const StepTable* lumaCap = tuning.capAtLibjpeg ? &lumaCapSteps : nullptr;
        if (chromaGrid) {
            tables.steps[1] = alignedTo(tables.steps[1], *chromaGrid);
            if (tuning.capAtLibjpeg)
                tables.steps[1] = cappedAt(tables.steps[1], asked[1], chromaGrid);
        }
        const float lambda = original ? tuning.lambda : tuning.lowQualitySourceLambda;
        tables.lambda = { lambda, lambda * tuning.chromaLambda };
        // Where the steps the quality asks for are nowhere coarser than the source's own, the
        // quality asks for more than the source holds, and its values are kept as they are: what
        // the search would allow here is the loss of rounding them a second time, and spending
        // it would make this quality look worse than a lower one that keeps them.
        const auto asksForMore = [](const StepTable& steps, const StepTable* own) {
            if (!own)
                return false;
            for (int k = 0; k < 64; ++k)
                if (steps[k] > (*own)[k] || (*own)[k] > 255)
                    return false;
            return true;
        };
        const bool keepLuma = asksForMore(asked[0], lumaGrid);
        if (keepLuma) {
            tables.steps[0] = *lumaGrid;
            tables.lambda[0] = 0;
        }
        if (asksForMore(asked[1], chromaGrid))
            tables.lambda[1] = 0;
        if (tuning.table == 0 && !tuning.measuredRates)
            return tables;

        const int mcuRows = (picture.height + 8 * layout.maxV - 1) / (8 * layout.maxV);
        // A large picture needs no more than some 16,000 luma blocks for its code lengths and its
        // calibration; a small one gives about an MCU row in eight.
        const ComponentLayout& luma = layout.components[0];
        const int rowStep = std::max(
            { 1, std::min(8, mcuRows / 4), luma.widthInBlocks * luma.v * mcuRows / 16384 });
        std::array<std::vector<SampledBlock>, 2> samples;
        // The tables are calibrated against the picture as decoded: exact coefficients get the
        // rounding noise of 8-bit samples (uniform, variance 1/12 in every coefficient of an
        // orthonormal transform), or the search would fit the source's lattice rather than the
        // picture.
        const std::vector<float>& noise = roundingNoise();
        size_t noiseAt = 0;
        picture.forEach(rowStep, [&](int component, int, int, const float* c) {
            float noisy[64];
            if (picture.exactCoefficients) {
                for (int k = 0; k < 64; ++k)
                    noisy[k] = c[k] + noise[noiseAt + k];
                noiseAt = (noiseAt + 67) % (noise.size() - 64);
                c = noisy;
            }
            // Only luma's blocks are weighed: chroma's give code lengths.
            const int table = layout.components[component].table;
            samples[table].push_back(
                sampleBlock(c, table == 0 && tuning.quadrantWeights && original));
        });
        // The calibration needs a few thousand blocks, not all of the sample.
        std::vector<SampledBlock> calibration;
        const size_t stride = samples[0].size() / 4096 + 1;
        for (size_t i = 0; i < samples[0].size(); i += stride)
            calibration.push_back(samples[0][i]);
        if (tuning.table == 1 && !keepLuma) {
            // Luma steps that lose, on this picture, what libjpeg's table loses at the quality,
            // counting what the trellis adds to rounding.
            const TableShape shape {
                original ? tuning.tableSlope : tuning.lowQualitySourceTableSlope, tuning.tablePower
            };
            // A picture this codec made at a higher quality (its mark names it) has lost what that
            // quality allows already: only the rest of what this one allows is taken, so that
            // reducing a result again loses no more than reducing its original once would.
            const FrequencyWeights weights
                = fallingFrequencyWeights(original ? tuning.frequencyFalloff : 0.0f);
            RoundingLosses lossOf(calibration, weights);
            double allowed = lossOf(asked[0]);
            // Measured on the result, whose values already sit on those steps, the loss its
            // quality took reads low: counted at what that encode aimed its own loss at.
            if (source && source->madeAtQuality > quality)
                allowed = std::max(0.0,
                    allowed
                        - lossOf(
                              libjpegTable(aimedQuality(*source->madeAtQuality, mapWeight), false))
                            / tuning.lookMargin);
            const double target = tuning.lookMargin * allowed;
            // The calibration's symbols by table: the checks below ask for some tables twice.
            std::map<StepTable, SymbolCounts> knownCounts;
            const auto countsOf = [&](const StepTable& steps) -> const SymbolCounts& {
                auto known = knownCounts.find(steps);
                if (known == knownCounts.end())
                    known = knownCounts.emplace(steps, symbolCounts(calibration, steps, tuning))
                                .first;
                return known->second;
            };
            tables.steps[0] = tableWithLoss(lossOf, target, shape, nullptr, lumaCap);
            if (lumaGrid) {
                // Steps on the source's grid reproduce its coefficients exactly but may cost
                // more elsewhere; keep whichever table needs fewer bits for the same loss.
                const StepTable aligned = tableWithLoss(lossOf, target, shape, lumaGrid, lumaCap);
                if (estimatedBits(countsOf(aligned)) < estimatedBits(countsOf(tables.steps[0])))
                    tables.steps[0] = aligned;
                else
                    lumaGrid = nullptr;
            }
            if (lambda > 0) {
                const double rounding = lossOf(tables.steps[0]);
                const StepTable searched = tables.steps[0];
                const double withTrellis = trellisLoss(calibration, searched, asked[0],
                    AcRate::fromCounts(countsOf(searched)), lambda, tuning, weights);
                if (rounding > 0 && withTrellis > rounding)
                    tables.steps[0] = tableWithLoss(
                        lossOf, target * rounding / withTrellis, shape, lumaGrid, lumaCap);
                // Steps never get finer than a source's own, so on a source already as fine as the
                // quality asks, what the trellis adds can still pass the loss allowed: then it is
                // taken from the trellis. Its loss grows about linearly with lambda.
                const double floor = lossOf(tables.steps[0]);
                const double loss = tables.steps[0] == searched
                    ? withTrellis
                    : trellisLoss(calibration, tables.steps[0], asked[0],
                        AcRate::fromCounts(countsOf(tables.steps[0])), lambda, tuning, weights);
                // Where the steps alone lose all that is allowed (a source at this quality's own
                // table), the trellis may take nothing, even where the sample shows it taking
                // nothing.
                if (floor >= target)
                    tables.lambda[0] = 0;
                else if (loss > target)
                    tables.lambda[0] *= static_cast<float>((target - floor) / (loss - floor));
            }
        }
        if (tuning.measuredRates)
            for (int t = 0; t < 2; ++t)
                if (!samples[t].empty())
                    tables.rates[t]
                        = AcRate::fromCounts(symbolCounts(samples[t], tables.steps[t], tuning));
        for (int pass = 0; tuning.measuredRates && pass < tuning.ratePasses; ++pass)
            for (int t = 0; t < 2; ++t)
                if (!samples[t].empty() && tables.lambda[t] > 0)
                    tables.rates[t] = AcRate::fromCounts(symbolCounts(samples[t],
                        trellisTable(tables.steps[t], tables.asked[t], tuning.trellisWeight),
                        tables.rates[t], tables.lambda[t], tuning));
        return tables;
    }

    QByteArray encode(
        const BlockSource& picture, int quality, const JpegSourceInfo* source, const Tuning& tuning)
    {
        JpegCompressor jpeg;
        if (!jpeg.valid())
            return {};
        jpeg.useMemoryDestination();

        const BlockLayout& layout = picture.layout;
        const int componentCount = static_cast<int>(layout.components.size());
        const PictureTables tables = tablesFor(picture, quality, source, tuning);

        std::array<jvirt_barray_ptr, 4> arrays {};
        std::array<JBLOCKARRAY, 4> rows {};
        const bool started = jpeg.run([&](jpeg_compress_struct& c) {
            c.image_width = static_cast<JDIMENSION>(picture.width);
            c.image_height = static_cast<JDIMENSION>(picture.height);
            c.input_components = picture.inputComponents;
            c.in_color_space = picture.inputColorSpace;
            jpeg_set_defaults(&c);
            jpeg_set_colorspace(&c, layout.colorSpace);
            for (int i = 0; i < componentCount; ++i) {
                c.comp_info[i].h_samp_factor = layout.components[i].h;
                c.comp_info[i].v_samp_factor = layout.components[i].v;
                c.comp_info[i].quant_tbl_no = layout.components[i].table;
            }
            jpeg_add_quant_table(&c, 0, tables.steps[0].data(), 100, TRUE);
            jpeg_add_quant_table(&c, 1, tables.steps[1].data(), 100, TRUE);
            if (source)
                applyJpegHeader(c, *source);
            // Sequential, with Huffman tables made for this picture below, or progressive scans
            // written by our own coder (libjpeg's made the whole run take twice as long): libjpeg
            // writes the file's start and segments only.
            c.optimize_coding = FALSE;
            // Whole-picture coefficient arrays, padded to whole MCUs as libjpeg expects them.
            auto padded = [](int blocks, int factor) {
                return static_cast<JDIMENSION>((blocks + factor - 1) / factor * factor);
            };
            if (picture.writeInPlace) {
                for (int i = 0; i < componentCount; ++i)
                    arrays[i] = picture.writeInPlace->components[i].array;
                jpeg_write_coefficients(&c, arrays.data());
                return;
            }
            for (int i = 0; i < componentCount; ++i) {
                const ComponentLayout& component = layout.components[i];
                const JDIMENSION height = padded(component.heightInBlocks, component.v);
                // Not zeroed: every real block is written below, and libjpeg makes the padding
                // blocks itself.
                arrays[i]
                    = c.mem->request_virt_barray(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE,
                        FALSE, padded(component.widthInBlocks, component.h), height, height);
            }
            jpeg_write_coefficients(&c, arrays.data());
            for (int i = 0; i < componentCount; ++i) {
                const ComponentLayout& component = layout.components[i];
                rows[i] = c.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&c), arrays[i],
                    0, padded(component.heightInBlocks, component.v), TRUE);
            }
        });
        if (!started)
            return {};

        const std::array<QuantTable, 2> quant { trellisTable(tables.steps[0], tables.asked[0],
                                                    tuning.trellisWeight),
            trellisTable(tables.steps[1], tables.asked[1], tuning.trellisWeight) };
        if (picture.writeInPlace)
            for (int i = 0; i < componentCount; ++i)
                rows[i] = picture.writeInPlace->components[i].rows.data();
        // Progressive scans where they take fewer bytes than the sequential scan: not on a
        // picture of a few blocks, where their tables cost more than they save. Their AC symbols
        // are counted as the blocks are made, as are the DC values: counting them afterwards from
        // the arrays would read every block from memory once more.
        const std::vector<ProgressiveScan> script = tuning.progressive
            ? progressiveScript(componentCount, tuning.refineScans)
            : std::vector<ProgressiveScan>();
        ProgressiveFrame frame;
        std::optional<ProgressiveCounts> progressiveCounts;
        if (!script.empty()) {
            const jpeg_compress_struct& c = jpeg.cinfo;
            frame.width = picture.width;
            frame.height = picture.height;
            for (int i = 0; i < componentCount; ++i) {
                const ComponentLayout& component = layout.components[i];
                frame.components.push_back({ c.comp_info[i].component_id, component.h, component.v,
                    component.table, component.widthInBlocks, component.heightInBlocks, rows[i] });
                frame.quantTables[component.table] = c.quant_tbl_ptrs[component.table];
            }
            progressiveCounts.emplace(frame, script);
        }
        DcPlanes dc;
        for (int i = 0; i < componentCount; ++i)
            dc[i].resize(static_cast<size_t>(layout.components[i].widthInBlocks)
                * layout.components[i].heightInBlocks);
        std::array<SymbolCounts, 4> acCounts {}, dcCounts {};
        picture.forEach(
            1, [&](int component, int blockRow, int blockColumn, const float* coefficients) {
                const ComponentLayout& target = layout.components[component];
                JCOEF* out = rows[component][blockRow][blockColumn];
                const std::uint64_t nonzero
                    = quantizeBlock(coefficients, quant[target.table], tables.rates[target.table],
                        blockLambda(coefficients, tables.lambda[target.table], tuning), out,
                        &acCounts[component]);
                dc[component][static_cast<size_t>(blockRow) * target.widthInBlocks + blockColumn]
                    = out[0];
                if (progressiveCounts)
                    progressiveCounts->add(component, blockRow, blockColumn, out, nonzero);
            });
        for (int i = 0; i < componentCount; ++i)
            acCounts[i][0x00] += static_cast<std::uint32_t>(paddingBlocks(layout, i));
        countDcSymbols(layout, dc, dcCounts);
        if (progressiveCounts)
            progressiveCounts->addDc(dcCounts);

        if (source && !jpeg.run([&](jpeg_compress_struct& c) { writeJpegSegments(c, *source); }))
            return {};
        if (!script.empty()) {
            QByteArray bytes = jpeg.written();
            if (appendProgressiveFrame(bytes, frame, script,
                    sequentialScanBytes(jpeg.cinfo, dcCounts, acCounts), &*progressiveCounts))
                return bytes;
        }
        const bool done = jpeg.run([&](jpeg_compress_struct& c) {
            useHuffmanTables(c, dcCounts, acCounts);
            jpeg_finish_compress(&c);
        });
        return done ? jpeg.output() : QByteArray();
    }
}

QByteArray encodeOptimized(
    const DecodedPicture& picture, int quality, const JpegSourceInfo* source, const Tuning& tuning)
{
    if (!isWellFormed(picture))
        return {};
    BlockSource blocks;
    blocks.width = picture.width;
    blocks.height = picture.height;
    blocks.inputComponents = picture.components();
    blocks.inputColorSpace = picture.colorSpace == DecodedPicture::ColorSpace::Gray ? JCS_GRAYSCALE
        : picture.colorSpace == DecodedPicture::ColorSpace::Cmyk                    ? JCS_CMYK
                                                                                    : JCS_RGB;
    blocks.layout = layoutFor(picture, streamColorSpace(picture, source));
    blocks.forEach = [&](int rowStep, const BlockSink& sink) {
        forEachBlock(picture, blocks.layout, rowStep, sink);
    };
    return encode(blocks, quality, source, tuning);
}

namespace {
    BlockSource blocksOf(const JpegCoefficients& picture)
    {
        BlockSource blocks;
        blocks.width = picture.width;
        blocks.height = picture.height;
        blocks.layout = picture.layout;
        switch (picture.layout.colorSpace) {
        case JCS_GRAYSCALE:
            blocks.inputComponents = 1;
            blocks.inputColorSpace = JCS_GRAYSCALE;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            blocks.inputComponents = 4;
            blocks.inputColorSpace = JCS_CMYK;
            break;
        default:
            break;
        }
        blocks.forEach = [&picture](int rowStep, const BlockSink& sink) {
            forEachBlock(picture, rowStep, sink);
        };
        blocks.exactCoefficients = true;
        return blocks;
    }
}

QByteArray encodeOptimized(const JpegCoefficients& picture, int quality,
    const JpegSourceInfo* source, const Tuning& tuning)
{
    return encode(blocksOf(picture), quality, source, tuning);
}

QByteArray encodeOptimized(
    JpegCoefficients&& picture, int quality, const JpegSourceInfo* source, const Tuning& tuning)
{
    // Used up: once requantised in place, the coefficients no longer match their steps. Their
    // arrays stay with the caller's decoder, which may read the next file.
    BlockSource blocks = blocksOf(picture);
    if (picture.layoutShaped())
        blocks.writeInPlace = &picture;
    return encode(blocks, quality, source, tuning);
}

} // namespace jpeg
