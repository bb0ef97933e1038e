#pragma once

namespace jpeg {

// Knobs of the optimising encoder, each a named trade-off. The defaults are the standard
// profile, what both programs use; the benchmark sweeps them one by one.
struct Tuning {
    // Trellis: squared error in quantisation steps per bit; 0 rounds plainly.
    float lambda = 0.05f;
    float chromaLambda = 0.5f; // chroma's lambda relative to luma's
    // Chroma steps at this fraction of libjpeg's for the quality. SSIMULACRA2 and butteraugli both
    // see libjpeg's chroma as coarse for the luma it comes with: at 0.6 of it the bytes for the
    // same look fell on both, colour edges and gradients kept. Luma SSIM, blind to colour, sees
    // only the bytes.
    float chromaScale = 0.6f;
    // Busier blocks may lose more: lambda * ((variance + floor) / (4 floor))^gamma. Off: at 0.5
    // it saved bytes at the same luma SSIM and SSIMULACRA2 but cost them at the same butteraugli,
    // which sees what the trellis takes from edges.
    float activityGamma = 0.0f;
    float activityFloor = 29.0f;
    // 0: the trellis counts an error in the table's steps; 1: in libjpeg's for the quality. The
    // table is flatter than libjpeg's, so halfway lets the trellis take more from the high
    // frequencies, which butteraugli and SSIMULACRA2 see less, than from the low.
    float trellisWeight = 0.5f;
    bool measuredRates = true; // trellis with code lengths measured on the picture
    // Luma table: 0 = libjpeg's for the quality; 1 = flatter steps whose SSIM-weighted loss on
    // this picture, trellis included, is lookMargin times what libjpeg's table loses.
    int table = 1;
    float tableSlope = 0.01f;
    float tablePower = 2.0f;
    // The loss measure only approximates SSIM; at 0.95 one photo in 36 still came out below
    // libjpeg's look at quality 75.
    float lookMargin = 0.85f;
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

    // The profile the programs use.
    static Tuning standard() { return {}; }

    bool operator==(const Tuning&) const = default;
};

} // namespace jpeg
