// The painting helpers of the module's artwork and the lake scene they share.
#include "resources/bitmaps_art.h"

#include <algorithm>

namespace art {

namespace {

// Colours are 0..1 per channel; Byte maps them to 0..255 when painting.
constexpr Rgbf kZenith{0.11f, 0.22f, 0.47f};
constexpr Rgbf kHaze{0.96f, 0.67f, 0.43f};
constexpr Rgbf kSun{1.0f, 0.93f, 0.75f};
constexpr Rgbf kFarHills{0.42f, 0.42f, 0.62f};
constexpr Rgbf kNearHills{0.14f, 0.22f, 0.26f};
constexpr Rgbf kDeepWater{0.06f, 0.25f, 0.36f};
// The sun sits at u = 0.7, v = 0.42 in unit coordinates; its radius is in scene-height units,
// because Sky scales the horizontal distance by aspect.
constexpr float kSunU = 0.7f, kSunV = 0.42f, kSunR = 0.075f;

// The ridges are heights in v, growing downward, and the hills lie below them: the far ridge spans
// 0.62 ± 0.17 and the near ridge 0.84 ± 0.09.
float FarRidge(float u) {
    return 0.62f + 0.10f * std::sin(u * 7.1f + 1.0f) + 0.05f * std::sin(u * 17.3f) + 0.02f * std::sin(u * 41.0f);
}
float NearRidge(float u) { return 0.84f + 0.06f * std::sin(u * 4.3f + 2.2f) + 0.03f * std::sin(u * 13.7f + 0.5f); }

// The value is clamped before rounding, so out-of-range sums saturate; 0.5 gives 127.5, which
// lround takes to 128.
uint8_t Byte(float f) { return static_cast<uint8_t>(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f)); }

} // namespace

// Layers are painted back to front: a zenith-to-haze gradient weighted by v^1.6, an exponential
// glow around the sun that is stronger in red than in blue, the sun disc with a soft edge about
// 0.02 wide, then the far and near hills.
Rgbf Sky(float u, float v, float aspect) {
    Rgbf c = Mix(kZenith, kHaze, std::pow(std::clamp(v, 0.0f, 1.0f), 1.6f));
    const float dx = (u - kSunU) * aspect, dy = v - kSunV;
    const float d = std::sqrt(dx * dx + dy * dy);
    const float glow = 0.35f * std::exp(-d * 7.0f);
    c = {c.r + glow, c.g + glow * 0.8f, c.b + glow * 0.55f};
    c = Mix(c, kSun, 1.0f - Smooth(kSunR - 0.01f, kSunR + 0.01f, d));
    const float far = FarRidge(u);
    if (v > far)
        c = Mix(Mix(kFarHills, kHaze, 0.25f * (1.0f - (v - far) * 3.0f)), c, 1.0f - Smooth(far, far + 0.008f, v));
    const float near = NearRidge(u);
    if (v > near) c = Mix(c, Mix(kNearHills, kFarHills, 0.2f * (1.0f - v)), Smooth(near, near + 0.008f, v));
    return c;
}

// The sky is sampled at a wave-shifted point whose offset grows with w, mixed toward deep water
// from 25% at the top to 65% at the bottom, then dimmed more in red than in blue.
Rgbf Water(float u, float w, float aspect, float mirror) {
    // Waves: the reflection wanders sideways and in depth, more so near the viewer.
    const float wave = std::sin(w * 140.0f * (1.0f + w) + u * 9.0f) * (0.3f + w);
    const float su = u + 0.006f * wave;
    const float sv = 1.0f - w * mirror + 0.008f * std::sin(w * 90.0f + u * 23.0f) * w;
    Rgbf c = Mix(Sky(su, sv, aspect), kDeepWater, 0.25f + 0.4f * w);
    c = {c.r * (1.0f - 0.25f * w), c.g * (1.0f - 0.2f * w), c.b * (1.0f - 0.15f * w)};
    // A column of glitter under the sun.
    const float column = std::fabs(u - kSunU) * aspect;
    const float sparkle = std::sin(u * 310.0f + w * 57.0f) * std::sin(w * 480.0f * (1.2f - w) + u * 31.0f);
    if (column < 0.04f + 0.12f * w && sparkle > 0.82f) c = Mix(c, kSun, 0.7f * (1.0f - column * 4.0f));
    return c;
}

// Each pixel averages a 2 × 2 grid of samples at quarter offsets. u and v are measured against the
// whole of r even where r is clipped to the surface, so clipping does not stretch the picture.
// Pixels are written as RGBA, row-major at 4 bytes each, with alpha 255.
void Paint(desk::Surface& s, const desk::Rect& r, const std::function<Rgbf(float, float)>& f) {
    const desk::Rect d = desk::Intersect(r, desk::Rect{0, 0, s.width, s.height});
    for (int y = d.top; y < d.bottom; ++y) {
        for (int x = d.left; x < d.right; ++x) {
            Rgbf sum{0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                const float u = (static_cast<float>(x - r.left) + 0.25f + 0.5f * static_cast<float>(k & 1)) / r.Width();
                const float v =
                    (static_cast<float>(y - r.top) + 0.25f + 0.5f * static_cast<float>(k >> 1)) / r.Height();
                const Rgbf c = f(u, v);
                sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
            }
            uint8_t* p = &s.pixels[(static_cast<size_t>(y) * s.width + x) * 4];
            p[0] = Byte(sum.r / 4), p[1] = Byte(sum.g / 4), p[2] = Byte(sum.b / 4), p[3] = 255;
        }
    }
}

// The box around the ellipse is padded by width + 1 and clipped to the surface. A fill ramps its
// coverage across ±0.5 pixel of the outline, and an outline covers a band width wide centred on
// it. The colour's alpha is scaled by the coverage before SetPixel.
void Ellipse(desk::Surface& s, float cx, float cy, float rx, float ry, desk::Color c, float width, bool filled) {
    const int x0 = std::max(0, static_cast<int>(cx - rx - width - 1)),
              x1 = std::min(s.width, static_cast<int>(cx + rx + width + 2));
    const int y0 = std::max(0, static_cast<int>(cy - ry - width - 1)),
              y1 = std::min(s.height, static_cast<int>(cy + ry + width + 2));
    const desk::Canvas canvas{&s, 0, 0, desk::Rect{0, 0, s.width, s.height}};
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const float dx = (static_cast<float>(x) + 0.5f - cx) / rx, dy = (static_cast<float>(y) + 0.5f - cy) / ry;
            // Distance to the outline in pixels, approximately, from the normalised radius.
            const float d = (std::sqrt(dx * dx + dy * dy) - 1.0f) * std::min(rx, ry);
            const float cover = filled ? 1.0f - Smooth(-0.5f, 0.5f, d)
                                       : 1.0f - Smooth(width / 2 - 0.5f, width / 2 + 0.5f, std::fabs(d));
            if (cover <= 0.0f) continue;
            desk::Color col = c;
            col.a = static_cast<uint8_t>(c.a * cover);
            desk::SetPixel(canvas, desk::Point{x, y}, col);
        }
    }
}

// A simple DDA takes one step per pixel along the longer axis and skips alternate runs of dash
// steps; max(1, steps) keeps a zero-length line down to its single point a.
void Dashed(desk::Surface& s, desk::Point a, desk::Point b, desk::Color c, int dash) {
    const desk::Canvas canvas{&s, 0, 0, desk::Rect{0, 0, s.width, s.height}};
    const int steps = std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
    for (int i = 0; i <= steps; ++i) {
        if ((i / dash) % 2) continue;
        const int x = a.x + (b.x - a.x) * i / std::max(1, steps), y = a.y + (b.y - a.y) * i / std::max(1, steps);
        desk::SetPixel(canvas, desk::Point{x, y}, c);
    }
}

// Alpha is dropped: the surface's first three bytes of each pixel become a three-channel bitmap,
// in the same order.
std::vector<uint8_t> ToBitmapBytes(const desk::Surface& s) {
    desk::Picture pic;
    pic.kind = desk::PictureKind::Bitmap;
    pic.width = s.width, pic.height = s.height, pic.channels = 3;
    pic.pixels.reserve(static_cast<size_t>(s.width) * s.height * 3);
    for (size_t i = 0; i < s.pixels.size(); i += 4)
        pic.pixels.insert(pic.pixels.end(), {s.pixels[i], s.pixels[i + 1], s.pixels[i + 2]});
    return desk::EncodePicture(pic);
}

} // namespace art
