// random_settings.cpp - Dice, Ecce and the plain settings.
#include "settings/random_settings.h"

#include <cmath>
#include <cstdlib>

#include "host/filter_globals.h"
#include "host/param_block.h"
#include "host/water_params.h"
#include "settings/settings_file.h"

namespace {

// Lightness and saturation run 0..1 like the channels. Hue is a fraction of the colour circle, 0
// up to 1.
struct Hls {
    double h, l, s; // hue in turns
};

// A grey (max == min) returns hue 0 and saturation 0. For (0.04, 0.05, 0.21): l = 0.125, range
// 0.17, s = 0.17 / 0.25 = 0.68. Blue is the max, so h = (4 + 0.941 - 1) / 6 ≈ 0.657.
Hls RgbToHls(double r, double g, double b) {
    const double max = std::fmax(r, std::fmax(g, b));
    const double min = std::fmin(r, std::fmin(g, b));
    Hls out{0.0, (max + min) / 2.0, 0.0};
    if (max == min) return out;
    const double range = max - min;
    out.s = out.l <= 0.5 ? range / (max + min) : range / (2.0 - max - min);
    const double rc = (max - r) / range;
    const double gc = (max - g) / range;
    const double bc = (max - b) / range;
    double h;
    if (r == max) {
        h = bc - gc;
    } else if (g == max) {
        h = 2.0 + rc - bc;
    } else {
        h = 4.0 + gc - rc;
    }
    h /= 6.0;
    // The red-max case can give a negative h; this folds it into 0..1.
    out.h = h - std::floor(h);
    return out;
}

// One channel as a piecewise-linear ramp over the hue circle, between the low value m1 and the
// high value m2.
double HueChannel(double m1, double m2, double hue) {
    hue -= std::floor(hue);
    if (hue < 1.0 / 6.0) return m1 + (m2 - m1) * hue * 6.0;
    if (hue < 0.5) return m2;
    if (hue < 2.0 / 3.0) return m1 + (m2 - m1) * (2.0 / 3.0 - hue) * 6.0;
    return m1;
}

void HlsToRgb(Hls c, double rgb[3]) {
    if (c.s == 0.0) {
        rgb[0] = rgb[1] = rgb[2] = c.l;
        return;
    }
    // m2 is the brightest channel value, and m1 is its mirror about l.
    const double m2 = c.l <= 0.5 ? c.l * (1.0 + c.s) : c.l + c.s - c.l * c.s;
    const double m1 = 2.0 * c.l - m2;
    // Red reads the ramp a third of a turn ahead and blue a third behind.
    rgb[0] = HueChannel(m1, m2, c.h + 1.0 / 3.0);
    rgb[1] = HueChannel(m1, m2, c.h);
    rgb[2] = HueChannel(m1, m2, c.h - 1.0 / 3.0);
}

// Negative and NaN inputs fail the test and give 0. Values of 1 or more clamp to 65535.
uint16_t ToChannel16(double v) {
    const double scaled = v * 65535.0;
    if (!(scaled > 0.0)) return 0;
    if (scaled >= 65535.0) return 65535;
    return static_cast<uint16_t>(scaled);
}

} // namespace

int32_t RandomInRange(int32_t lo, int32_t hi) {
    if (lo > hi) {
        const int32_t t = lo;
        lo = hi;
        hi = t;
    }
    // Subtracting as unsigned keeps the span from overflowing. For example, lo = INT32_MIN and hi
    // = INT32_MAX gives 0xFFFFFFFF.
    const uint32_t span = static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo);
    uint32_t mask = 1;
    while (mask < span) mask = mask << 1 | 1;
    for (;;) {
        const uint32_t draw = (static_cast<uint32_t>(std::rand()) >> 4) & mask;
        // Past 2047 the draw cannot reach: such spans take what it can give.
        if (draw <= span) return static_cast<int32_t>(static_cast<uint32_t>(lo) + draw);
    }
}

void DiceSettings(FilterGlobals* g) {
    ParamBlock* params = g->params;
    WaterParams& w = params->s.water;
    w.waviness = RandomInRange(0, 70);
    w.complexity = RandomInRange(0, 60);
    w.brilliance = RandomInRange(30, 60);
    const int32_t a = RandomInRange(0, 70);
    const int32_t b = RandomInRange(0, 70);
    // The product of two 0..70 draws gives a blur of 0..49 (70 × 70 / 100), weighted toward small
    // values.
    w.blur = a * b / 100;
    w.perspective = RandomInRange(20, 80);
    w.altitude = RandomInRange(1, 90);
    w.rippleSize = RandomInRange(20, 100);
    w.rippleHeight = RandomInRange(0, 60);
    w.rippleUndulation = RandomInRange(3, 80);

    Hls c = RgbToHls(0.04, 0.05, 0.21);
    // The offset (draw − 50) × 0.05 spans −2.5..+2.5 turns.
    c.h = c.h + (RandomInRange(0, 100) - 50) * 0.05;
    c.s = RandomInRange(0, 100) * 0.01 * c.s;
    // The lightness becomes 0..2 times the base, 0..0.25 for this base.
    c.l = RandomInRange(0, 100) * 0.02 * c.l;
    // Draws 41..100, 60 of the 101 values, set lightness 0. HlsToRgb then gives m1 = m2 = 0, which
    // is black.
    if (RandomInRange(0, 100) > 40) c.l = 0.0;
    c.h -= std::floor(c.h); // the jitter reaches beyond one turn
    double rgb[3];
    HlsToRgb(c, rgb);
    // Only the first palette entry changes; the other colours stay as they were.
    params->s.palette[0] = Rgb16{ToChannel16(rgb[0]), ToChannel16(rgb[1]), ToChannel16(rgb[2])};
    SetSettingsName(params, kRandomSettingsName);
}

void EcceSeed(FilterGlobals* g) {
    // Masking keeps the seed in 0..2047.
    g->params->s.water.randomSeed = std::rand() & 2047;
    SetSettingsName(g->params, kRandomSettingsName);
}

void PlainSettings(FilterGlobals* g) {
    ApplyFactoryDefaults(g->params);
    SetSettingsName(g->params, kPlainSettingsName);
}
