// geometry.h - values derived from the water parameters at the start of every row:
// horizon, shore line, perspective, wave and ripple scales, reflectivity, water colour,
// and the rendered rows of the horizon and the shore.
#pragma once

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "render/channel_scale.h"

struct WaterParams;
struct Rgb16;

struct WaterGeometry {
    float H;        // horizon, fraction of the height
    float O;        // mirror line (shore), never above the horizon
    float P;        // perspective spread
    float Alt;      // viewer's height above the water
    float RipR;     // ripple radius on the water plane
    float RipH;     // ripple amplitude
    float RipInv;   // 1 / RipR, 0 when there are no ripples
    float Wav;      // wave amplitude
    float Blr;      // blur strength
    float Und;      // half-waves across a ripple
    float Oct;      // wave octave count
    float BrBase;   // base reflectivity
    float BrSlope;  // how much the waves modulate the reflectivity
    float water[3]; // water colour in channel scale
};

WaterGeometry ComputeWaterGeometry(const WaterParams& w, const Rgb16& waterColour, SampleDepth depth);

// Rendered row of a line at fraction f of the height. Integer divisions as C would do
// them (renderHeight / viewScale and viewOriginY / viewScale), then one float expression.
int32_t RenderedRowOf(float f, int32_t renderHeight, int32_t viewScale, int32_t viewOriginY);

// A view scale below 1 has no meaning and would divide by zero.
inline int32_t SaneViewScale(int32_t viewScale) { return viewScale < 1 ? 1 : viewScale; }

// Float to int truncation for values that only absurd settings push out of range:
// NaN and out-of-range conversions are undefined, so they are pinned first.
inline int32_t TruncToInt(float v, float limit = 1073741824.0f) {
    if (v != v) return 0;
    if (v > limit) v = limit;
    if (v < -limit) v = -limit;
    return static_cast<int32_t>(v);
}

// Truncation into lo..hi (lo <= 0 <= hi, both whole numbers): the same as clamping the
// truncated value, with NaN going to lo; branch-free for the per-pixel paths.
inline int32_t ClampTrunc(float v, float lo, float hi) {
#if defined(__SSE2__)
    // maxss and minss pick their second operand unless the first compares greater
    // (smaller): the very choices of the two conditionals below
    return _mm_cvttss_si32(_mm_min_ss(_mm_max_ss(_mm_set_ss(v), _mm_set_ss(lo)), _mm_set_ss(hi)));
#else
    v = v > lo ? v : lo;
    v = v < hi ? v : hi;
    return static_cast<int32_t>(v);
#endif
}

// LogLevel for the per-pixel loop (renderer.h declares the out-of-line one).
inline float LogLevelInline(float x) {
    if (!(x > 1.0f)) return 0.0f;
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const float e = static_cast<float>((bits >> 23) & 0xFFu);
    const float f = static_cast<float>(bits & 0x7FFFFFu) * 0x1p-23f;
    const float h = f - 0.5f;
    return e - 126.9f + f - 0.4f * (h * h);
}
