#include "jpeg/slider.h"

#include <algorithm>
#include <array>
#include <utility>

namespace jpeg {

namespace {
    // (number, the libjpeg quality this encoder aims at for its look), by number: on 20 camera
    // originals, the lowest whose results look as good as libjpeg's at the number on average
    // (SSIMULACRA2 and butteraugli's 3-norm), with at most one photo worse by over 1 SSIMULACRA2
    // point or 5 % butteraugli. At 95 lower qualities leave more photos worse than that, so it
    // aims at itself.
    constexpr std::array<std::pair<double, double>, 10> measured { {
        { 50, 41.5 },
        { 55, 44.5 },
        { 60, 48 },
        { 65, 55 },
        { 70, 63 },
        { 75, 69 },
        { 80, 75 },
        { 85, 84 },
        { 90, 89.5 },
        { 95, 95 },
    } };
}

double aimedQuality(int quality, float weight)
{
    const double q = std::clamp(quality, 1, 100);
    double aimed;
    if (q <= measured.front().first) {
        // The first number's offset, in proportion below it.
        aimed = q * measured.front().second / measured.front().first;
    } else if (q >= measured.back().first) {
        // Falling to none at 100, where libjpeg's steps are all 1.
        const auto [from, to] = measured.back();
        aimed = to + (q - from) * (100 - to) / (100 - from);
    } else {
        const auto next = std::find_if(
            measured.begin(), measured.end(), [q](const auto& pair) { return pair.first >= q; });
        const auto previous = next - 1;
        aimed = previous->second
            + (q - previous->first) * (next->second - previous->second)
                / (next->first - previous->first);
    }
    return std::max(1.0, q + weight * (aimed - q));
}

} // namespace jpeg
