#pragma once

#include "jpeg/fit.h"
#include "jpeg/limits.h"
#include "jpeg/metadatastrip.h"
#include "jpeg/tuning.h"

#include <algorithm>

namespace jpeg {

// What a reduction is asked for, carried as one value from the window's controls or the command
// line to the codec. A new option is a field here (and a line in validated() when it has bounds).
struct Options {
    int quality = 75; // the JPEG quality of the result, 1..100
    // Above 0: the quality is chosen for each picture, the lowest whose result looks at most this
    // far from it (LookTarget, lookquality.h); quality is then not used.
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
