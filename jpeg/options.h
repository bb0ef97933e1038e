#pragma once

#include "jpeg/fit.h"
#include "jpeg/limits.h"
#include "jpeg/metadatastrip.h"
#include "jpeg/tuning.h"

#include <QString>
#include <algorithm>
#include <optional>

namespace jpeg {

// The looks a quality may be chosen for, as distances in butteraugli's units. JPEG XL's encoder
// names distance 1.0 visually lossless and maps its quality q to 0.1 + (100 - q) x 0.09, which
// SSIMULACRA2's published scale places beside its own: quality 90 (distance 1.0) is
// "visually lossless", SSIMULACRA2 90; quality 80 (1.9) "very high", SSIMULACRA2 80; quality 70
// (2.8) "high", SSIMULACRA2 70, hard to tell without the original beside it.
struct LookTarget {
    double distance = 1.0;
    static constexpr double high = 1.0, good = 1.9, web = 2.8;
    static constexpr double lowest = 0.5, highest = 10.0; // what a number may ask for
    // (below 0.5 the measure cannot tell: two identical pictures are 0.43 apart by it)
    // "high", "good", "web" or a distance from lowest to highest; nothing for other text.
    static std::optional<LookTarget> named(const QString& text);
};

// What a reduction is asked for, carried as one value from the window's controls or the command
// line to the codec. A new option is a field here (and a line in validated() when it has bounds).
struct Options {
    int quality = 75; // the JPEG quality of the result, 1..100
    // Above 0: the quality is chosen for each picture, the lowest whose result looks at most this
    // far from it (LookTarget); quality is then not used.
    double look = 0;
    // The source's own coefficients re-packed, its picture unchanged; the quality is not used.
    bool lossless = false;
    // Metadata left out of the result.
    Strip strip = Strip::Nothing;
    DecodeLimits limits {};
    Tuning tuning = Tuning::standard();
    // Size and byte limits of the result (not with lossless).
    Fit fit {};

    // The options brought within their bounds: the codec validates what it is given here, once.
    Options validated() const
    {
        Options options = *this;
        options.quality = std::clamp(options.quality, 1, 100);
        return options;
    }

    bool operator==(const Options&) const = default;
};

} // namespace jpeg
