// highlight_bleed.cpp - over-bright channels spill into the others, so highlights turn
// whitish instead of clipping to a saturated hue.
#include "render/pixel_writer.h"

namespace {

// One channel over: the two others share the excess, then pass on what they exceed.
void SpreadToPair(int32_t& first, int32_t& second, int32_t excess, int32_t maxSample) {
    first += excess >> 1;
    second += excess >> 1;
    if (first > maxSample) second += first - maxSample;
    if (second > maxSample) first += second - maxSample;
}

} // namespace

void HighlightBleed(int32_t& r, int32_t& g, int32_t& b, int32_t maxSample) {
    int mask = 0;
    int32_t excess = 0;
    if (r > maxSample) excess += r - maxSample, mask |= 1;
    if (g > maxSample) excess += g - maxSample, mask |= 2;
    if (b > maxSample) excess += b - maxSample, mask |= 4;
    excess = (excess * 60) >> 8;
    switch (mask) {
    case 1: SpreadToPair(g, b, excess, maxSample); break;
    case 2: SpreadToPair(r, b, excess, maxSample); break;
    case 4: SpreadToPair(r, g, excess, maxSample); break;
    case 3: b += excess; break;
    case 5: g += excess; break;
    case 6: r += excess; break;
    default: break; // none or all three over
    }
}
