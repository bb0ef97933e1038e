#pragma once

namespace jpeg {

// Knobs of the optimising encoder, each a named trade-off. The defaults are the standard
// profile, what both programs use; the benchmark sweeps them one by one.
struct Tuning {
    // Trellis: squared error in quantisation steps per bit; 0 rounds plainly. On camera
    // originals 0.1 needed fewer bytes for the same SSIMULACRA2, butteraugli and luma SSIM than
    // 0.05; 0.2 fewer again by butteraugli only, and more by its maximum.
    float lambda = 0.1f;
    // For a JPEG saved below 90 (not one this encoder made), which keeps the number's tables
    // (jpeg/slider.h): what the trellis takes there comes off values the source paid for, and
    // 0.1 needed more bytes than 0.05 for the same SSIMULACRA2 on such photos.
    float lowQualitySourceLambda = 0.05f;
    float chromaLambda = 0.5f; // chroma's lambda relative to luma's
    // Chroma steps at this fraction of libjpeg's for the quality: finer colour than libjpeg's,
    // which SSIMULACRA2 and butteraugli see as coarse for the luma it comes with.
    float chromaScale = 0.6f;
    // Busier blocks may lose more: lambda * ((variance + floor) / (4 floor))^gamma; 0 is off, so
    // the trellis takes no more from edges than from flat areas.
    float activityGamma = 0.0f;
    float activityFloor = 29.0f;
    // 0: the trellis counts an error in the table's steps; 1: in libjpeg's for the quality. The
    // table is flatter than libjpeg's, so halfway lets the trellis take more from the high
    // frequencies, which butteraugli and SSIMULACRA2 see less, than from the low.
    float trellisWeight = 0.5f;
    bool measuredRates = true; // trellis with code lengths measured on the picture
    // Code lengths measured again on the sample as the trellis quantises it, this many times:
    // the trellis leaves more zeros and longer runs than rounding does.
    int ratePasses = 1;
    // Luma table: 0 = libjpeg's for the quality; 1 = flatter steps whose SSIM-weighted loss on
    // this picture, trellis included, is lookMargin times what libjpeg's table loses.
    int table = 1;
    // The table's shape: a step at distance d from DC (in coefficients) is (1 + slope d^power)
    // times DC's. On 20 camera originals at 75, with the map's aim fitted for each from a few
    // points near it, 0.04 took 2.3 per cent fewer bytes than 0.01 for a look as good as
    // libjpeg's by SSIMULACRA2 and butteraugli, the worst photos included (0.02: 2.1, 0.06: 2.3,
    // 0.08: 1.9); with the whole map fitted again, 1.3 at 75, 2 to 5 at the other numbers but 85,
    // where it was even. The flatter table kept fine detail the trellis then took, which the
    // busiest photos showed. A JPEG saved below 90 (not one this encoder made) keeps 0.01: the
    // steeper shape was not measured on such photos.
    float tableSlope = 0.04f;
    float lowQualitySourceTableSlope = 0.01f;
    float tablePower = 2.0f;
    // The table's loss aims this far below libjpeg's, since the loss measure only approximates
    // SSIM.
    float lookMargin = 0.85f;
    // The loss measure weighs each quarter of a block by its own variance, as SSIM's small windows
    // do, rather than the whole block by its variance: an edge beside a flat area no longer hides
    // the ringing around it. On 20 camera originals the results then took 1 to 4 per cent fewer
    // bytes for the same look at most numbers, once the quality map was fitted again. Not for a
    // JPEG saved below 90 (not one this encoder made): on such photos it needed 2 per cent more
    // bytes for the same SSIMULACRA2.
    bool quadrantWeights = true;
    // The loss measure weighs a frequency's error by (1 + d)^-frequencyFalloff, d its distance
    // from DC in coefficients; 0 weighs all alike. Counted alike, the fine detail that libjpeg's
    // coarse high steps lose lets the flatter table grow coarse at the low frequencies, where
    // SSIMULACRA2 and butteraugli see blocks. With 0.5, on 20 camera originals, the results took
    // 1.4 per cent fewer bytes for the same look, averaged over the numbers 50 to 90, once the
    // quality map was fitted again; 1 gained as much but less evenly, 1.5 less. Not for a JPEG
    // saved below 90 (not one this encoder made): on 22 such photos it lost 1.3 per cent by
    // SSIMULACRA2.
    float frequencyFalloff = 0.5f;
    bool alignToSource = true; // steps on the multiples of a JPEG source's own steps
    // No step coarser than libjpeg's at the quality (luma: at most capQuality; chroma: scaled as
    // above): a coarser low frequency shows as blocks and colour shifts that luma SSIM barely sees.
    bool capAtLibjpeg = true;
    // Above this quality the luma cap stays at libjpeg's steps for it: such steps are small
    // enough not to show as blocks, and the table search may spend the loss where it saves most.
    int capQuality = 70;
    // Luma frequencies this far from DC or further (in coefficients; 2 leaves the four lowest
    // out) do not show as blocks: above highFrequencyCapQuality their cap stays at libjpeg's steps
    // for that quality.
    float highFrequencyFrom = 2;
    int highFrequencyCapQuality = 55;
    // Progressive scans (YCbCr and gray) where they take fewer bytes than one sequential scan,
    // each with its own Huffman code. CMYK and YCCK stay sequential.
    bool progressive = true;
    // Luma's high frequencies in two scans, the last bit refined in the second: once about 0.5
    // per cent fewer bytes again, for twice the progressive coder's time; after the trellis it
    // takes more.
    bool refineScans = false;

    // How far the tables move from libjpeg's for the quality towards those that give its look
    // (aimedQuality, jpeg/slider.h): 1 the measured calibration, 0 none.
    float calibration = 1.0f;

    // The profile the programs use.
    static Tuning standard() { return {}; }

    bool operator==(const Tuning&) const = default;
};

} // namespace jpeg
