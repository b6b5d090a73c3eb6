// bitmaps_art.h - a few painting helpers for the module's own artwork, which is drawn
// in code when first asked for and stored in the picture resource format.
#pragma once

#include <cmath>
#include <functional>
#include <span>
#include <vector>

#include "platform/desktop/draw.h"

namespace art {

struct Rgbf {
    float r, g, b;
};

inline Rgbf Mix(Rgbf a, Rgbf b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
inline float Smooth(float e0, float e1, float x) {
    const float t = std::fmin(1.0f, std::fmax(0.0f, (x - e0) / (e1 - e0)));
    return t * t * (3.0f - 2.0f * t);
}

// The lake scene of the about and information pictures. u runs 0..1 across; v runs
// from 0 at the top of the sky to 1 at the horizon.
Rgbf Sky(float u, float v, float aspect);
// The water below the horizon: w runs from 0 at the horizon to 1 at the bottom edge;
// `mirror` scales how much of the scene height the water reflects.
Rgbf Water(float u, float w, float aspect, float mirror);

// Fills a rectangle of the surface with f(u, v) sampled 2 x 2 per pixel.
void Paint(desk::Surface& s, const desk::Rect& r, const std::function<Rgbf(float, float)>& f);
// Anti-aliased disc or ring outline (ellipse with radii rx, ry), blended with alpha.
void Ellipse(desk::Surface& s, float cx, float cy, float rx, float ry, desk::Color c, float width, bool filled);
// A dashed line of whole pixels.
void Dashed(desk::Surface& s, desk::Point a, desk::Point b, desk::Color c, int dash);

// The surface as resource bytes of a bitmap (RGB, alpha dropped).
std::vector<uint8_t> ToBitmapBytes(const desk::Surface& s);

} // namespace art
