// geometry.cpp - derived water values and the fast level logarithm.
#include "render/geometry.h"

#include "render/render_params.h"
#include "render/renderer.h"

namespace {

float AsFloat(int32_t v) { return static_cast<float>(v); }

} // namespace

WaterGeometry ComputeWaterGeometry(const WaterParams& w, const Rgb16& colour, SampleDepth depth) {
    WaterGeometry g{};
    // The 0.99 keeps the horizon below the full height: horizon 100 gives H = 0.99.
    g.H = AsFloat(w.horizon) * 0.99f * 0.01f;
    // Offset 0..100 places O between H and 1: H 0.5 with offset 50 gives 0.5 + 0.5 * 0.5 = 0.75.
    g.O = g.H + AsFloat(w.offset) * 0.01f * (1.0f - g.H);
    // perspective + 1 in 64 bits: INT32_MAX must not overflow
    g.P = static_cast<float>(static_cast<int64_t>(w.perspective) + 1) * 0.01f * 0.125f * 1.5f;
    g.Alt = AsFloat(w.altitude) * 0.01f * 5.0f;
    g.RipR = AsFloat(w.rippleSize) * 0.01f * 6.0f * g.Alt;
    g.RipH = AsFloat(w.rippleHeight) * 0.01f * 0.2f;
    // Guards the division when ripple size or altitude is 0.
    g.RipInv = g.RipR > 0.0f ? 1.0f / g.RipR : 0.0f;
    g.Wav = AsFloat(w.waviness) * 0.01f;
    g.Blr = AsFloat(w.blur) * 0.01f;
    g.Und = AsFloat(w.rippleUndulation) * 0.01f * 40.0f;
    g.Oct = AsFloat(w.complexity) * 0.06f + 1.01f;
    // Below 50, brilliance scales the base (25 gives 0.5); at 50 and above the base is 1.
    g.BrBase = w.brilliance < 50 ? AsFloat(w.brilliance) * 0.02f : 1.0f;
    // brilliance - 50 cannot overflow here: only taken when brilliance > 50
    g.BrSlope = w.brilliance > 50 ? 1.0f - AsFloat(w.brilliance - 50) * 0.02f : 1.0f;

    const uint16_t stored[3] = {colour.r, colour.g, colour.b};
    for (int c = 0; c < 3; ++c) {
        switch (depth) {
        // The 16-bit stored colour is brought into channel scale: >>8 gives 0..255, >>1 gives
        // 0..32767, and the float case divides to 0..1.
        case SampleDepth::Int8: g.water[c] = AsFloat(stored[c] >> 8); break;
        case SampleDepth::Int16: g.water[c] = AsFloat(stored[c] >> 1); break;
        case SampleDepth::Float32: g.water[c] = AsFloat(stored[c]) / 65535.0f; break;
        }
    }
    return g;
}

int32_t RenderedRowOf(float f, int32_t renderHeight, int32_t viewScale, int32_t viewOriginY) {
    viewScale = SaneViewScale(viewScale);
    // The divisions are done in integers before conversion: a height of 1001 at scale 2 gives 500
    // rows.
    const float rows = AsFloat(renderHeight / viewScale);
    const float origin = AsFloat(viewOriginY / viewScale);
    return TruncToInt(rows * f - origin);
}

// An out-of-line copy of the inline version, for callers outside the per-pixel loop.
float LogLevel(float x) { return LogLevelInline(x); }
