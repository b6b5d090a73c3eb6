/*
 * Paints a fixed landscape into a new 8-bit RGB document of the requested size: a sky graded down
 * to a glow with a sun, cloud bands, two mountain ridges, wooded hills, a meadow and conifers. All
 * variation comes from an integer hash of coordinates and a seed, so a given size always gives the
 * same picture, and every position scales with width and height. Skyline heights are computed once
 * per column. Then each pixel mixes layer colours from back to front, using `Below` to give every
 * edge a one-pixel soft ramp. Trees are blended over the finished pixels in a second pass.
 */
#include "app/demo_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ondex {

namespace {

struct Colour {
    float r, g, b;
};

// Linear blend: t=0 gives a and t=1 gives b. t is not clamped here, so callers pass values in
// 0..1.
Colour Mix(Colour a, Colour b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// Smoothstep 3t²−2t³. It maps 0..1 onto 0..1 with zero slope at both ends; for example,
// Smooth(0.25) = 0.15625 and Smooth(0.5) = 0.5.
float Smooth(float t) { return t * t * (3.0f - 2.0f * t); }

// Integer hash to 0..1: the scene needs no random generator and so never changes.
float Hash(int32_t x, int32_t y, uint32_t seed) {
    // Unsigned arithmetic wraps modulo 2^32. The low 24 bits, divided by 2^24−1, give 0 to 1
    // inclusive.
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (h & 0xFFFFFF) / 16777215.0f;
}

float ValueNoise1(float x, uint32_t seed) {
    // `floor` rather than truncation keeps the lattice cell correct for negative x.
    const int32_t i = static_cast<int32_t>(std::floor(x));
    const float t = Smooth(x - static_cast<float>(i));
    return Hash(i, 0, seed) + (Hash(i + 1, 0, seed) - Hash(i, 0, seed)) * t;
}

float ValueNoise2(float x, float y, uint32_t seed) {
    const int32_t i = static_cast<int32_t>(std::floor(x)), j = static_cast<int32_t>(std::floor(y));
    const float tx = Smooth(x - static_cast<float>(i)), ty = Smooth(y - static_cast<float>(j));
    // Bilinear blend of the four corner hashes, with eased weights so that cell borders show no
    // creases.
    const float a = Hash(i, j, seed), b = Hash(i + 1, j, seed);
    const float c = Hash(i, j + 1, seed), d = Hash(i + 1, j + 1, seed);
    const float top = a + (b - a) * tx, bottom = c + (d - c) * tx;
    return top + (bottom - top) * ty;
}

// Fractal sum of octaves, 0..1.
float Ridge(float x, uint32_t seed, int octaves) {
    float sum = 0.0f, amplitude = 0.5f, total = 0.0f;
    // Each octave doubles the frequency, halves the weight and uses the next seed. Dividing by
    // `total` keeps the result in 0..1; for 4 octaves, total = 0.9375.
    for (int o = 0; o < octaves; ++o) {
        sum += ValueNoise1(x, seed + static_cast<uint32_t>(o)) * amplitude;
        total += amplitude;
        x *= 2.0f;
        amplitude *= 0.5f;
    }
    return sum / total;
}

float Clouds(float x, float y, uint32_t seed) {
    float sum = 0.0f, amplitude = 0.5f, total = 0.0f;
    // The same octave sum in two dimensions, with five octaves (total 0.96875).
    for (int o = 0; o < 5; ++o) {
        sum += ValueNoise2(x, y, seed + static_cast<uint32_t>(o)) * amplitude;
        total += amplitude;
        x *= 2.0f;
        y *= 2.0f;
        amplitude *= 0.5f;
    }
    return sum / total;
}

// Coverage of a pixel row by a shape whose top edge is at `edge` (rows below are inside).
float Below(float y, float edge) { return Clamp01(y + 0.5f - edge); }

} // namespace

Document MakeDemoScene(int32_t width, int32_t height) {
    Document doc;
    doc.width = width;
    doc.height = height;
    doc.mode = ColorMode::Rgb;
    doc.colorPlanes = 3;
    doc.depth = 8;
    doc.Allocate();

    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float sunX = 0.68f * w, sunY = 0.34f * h, sunRadius = 0.035f * h;
    const Colour zenith{38, 72, 150}, glowSky{250, 196, 142}, sunCore{255, 246, 222};
    const Colour cloudLit{255, 214, 190}, cloudShade{150, 120, 150};
    const Colour farMountain{108, 112, 150}, midMountain{72, 88, 112};
    const Colour hillLight{66, 112, 58}, hillDark{30, 66, 40}, tree{18, 46, 30}, trunk{60, 40, 28};
    const Colour meadowNear{92, 130, 56}, meadowFar{124, 150, 70};

    // Tree positions along the near hills, from the hash so they never move.
    struct Tree {
        float x, base, height, halfWidth;
    };
    std::vector<Tree> trees;
    const float hillBase = 0.565f * h;
    // One candidate tree every 9 pixels, jittered within its slot. Slots whose hash is below 0.45
    // stay empty.
    for (int i = 0; i < static_cast<int>(w / 9.0f); ++i) {
        if (Hash(i, 7, 99) < 0.45f) continue;
        const float x = (static_cast<float>(i) + Hash(i, 3, 99)) * 9.0f;
        // This is the same Ridge call as the hill skyline, so each tree's base sits 2 pixels below
        // the hill edge in its column. Heights range from 0.035h to 0.075h, and the half width is
        // 0.28 of the height.
        const float ground = hillBase - 0.06f * h * Ridge(x / w * 5.0f, 41, 4);
        const float th = (0.035f + 0.04f * Hash(i, 5, 99)) * h;
        trees.push_back({x, ground + 2.0f, th, th * 0.28f});
    }

    // The skylines depend on the column only.
    struct Skyline {
        float far, mid, hill, meadowTop;
    };
    std::vector<Skyline> skylines(static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x) {
        const float fx = static_cast<float>(x);
        // Since Ridge is in 0..1, the edges fall in these ranges: far ridge 0.26h–0.43h, middle
        // 0.40h–0.51h, hills 0.505h–0.565h, meadow 0.588h–0.612h.
        skylines[x] = {0.43f * h - 0.17f * h * Ridge(fx / w * 3.0f, 5, 6),
                       0.51f * h - 0.11f * h * Ridge(fx / w * 4.5f + 3.0f, 23, 6),
                       hillBase - 0.06f * h * Ridge(fx / w * 5.0f, 41, 4),
                       0.6f * h + 0.012f * h * std::sin(fx / w * 9.0f)};
    }

    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = &doc.pixels[static_cast<size_t>(y) * doc.RowBytes()];
        const float fy = static_cast<float>(y);
        for (int32_t x = 0; x < width; ++x) {
            const float fx = static_cast<float>(x);
            const Skyline& sky = skylines[x];
            // Sky: zenith blue to a warm glow at the horizon, brighter around the sun.
            Colour c = Mix(zenith, glowSky, Smooth(Clamp01(fy / (0.5f * h))));
            const float dx = fx - sunX, dy = fy - sunY;
            const float d = std::sqrt(dx * dx + dy * dy);
            // The glow falls by a factor of e every 0.12h from the sun. The disc has full cover
            // within `sunRadius` and a one-pixel soft rim.
            c = Mix(c, sunCore, 0.55f * std::exp(-d / (0.12f * h)));
            c = Mix(c, sunCore, Clamp01(sunRadius + 0.5f - d));

            // Clouds: soft bands, lit from the sun's side.
            const float cloud = Clouds(fx / w * 5.0f, fy / h * 14.0f, 17);
            // Clouds appear only in a band from 0.06h to 0.34h that peaks at 0.2h. Density starts
            // at noise 0.52 and is full at 0.77, and cloud colour shifts from lit to shade over
            // 0.7w from the sun.
            const float band = Clamp01(1.0f - std::fabs(fy / h - 0.2f) / 0.14f);
            const float density = Clamp01((cloud - 0.52f) * 4.0f) * band;
            c = Mix(c, Mix(cloudShade, cloudLit, Clamp01(1.0f - d / (0.7f * w))), density * 0.85f);

            // Far and middle mountains, hazier with distance.
            c = Mix(c, Mix(farMountain, glowSky, 0.25f), Below(fy, sky.far));
            // Below its edge, the middle ridge drifts up to 30% toward the far colour over 0.2h,
            // as haze.
            c = Mix(c, Mix(midMountain, farMountain, Clamp01((fy - sky.mid) / (0.2f * h)) * 0.3f), Below(fy, sky.mid));

            // Wooded hills.
            c = Mix(c, Mix(hillLight, hillDark, Clamp01((fy - sky.hill) / (0.08f * h))), Below(fy, sky.hill));

            // Meadow in front, lighter towards the hills.
            const float grass = 0.85f + 0.15f * ValueNoise2(fx / 6.0f, fy / 3.0f, 77);
            const Colour meadow = Mix(meadowFar, meadowNear, Clamp01((fy - sky.meadowTop) / (0.4f * h)));
            c = Mix(c, {meadow.r * grass, meadow.g * grass, meadow.b * grass}, Below(fy, sky.meadowTop));

            // Rounds to nearest after clamping to 0..255.
            row[x * 3 + 0] = static_cast<uint8_t>(Clamp01(c.r / 255.0f) * 255.0f + 0.5f);
            row[x * 3 + 1] = static_cast<uint8_t>(Clamp01(c.g / 255.0f) * 255.0f + 0.5f);
            row[x * 3 + 2] = static_cast<uint8_t>(Clamp01(c.b / 255.0f) * 255.0f + 0.5f);
        }
    }

    // Conifers: a trunk and a triangle each, edges smoothed by their distance.
    for (const Tree& t : trees) {
        // The tree's box, padded by a pixel and clipped to the image. It extends 0.012h below the
        // base to take in the trunk.
        const int32_t top = std::max(0, static_cast<int32_t>(t.base - t.height) - 1);
        const int32_t bottom = std::min(height, static_cast<int32_t>(t.base + 0.012f * h) + 1);
        const int32_t left = std::max(0, static_cast<int32_t>(t.x - t.halfWidth) - 1);
        const int32_t right = std::min(width, static_cast<int32_t>(t.x + t.halfWidth) + 2);
        for (int32_t y = top; y < bottom; ++y) {
            uint8_t* row = &doc.pixels[static_cast<size_t>(y) * doc.RowBytes()];
            const float fy = static_cast<float>(y) + 0.5f;
            for (int32_t x = left; x < right; ++x) {
                const float fx = static_cast<float>(x) + 0.5f;
                // depth is 0 at the tip and 1 at the base, so the triangle's half width grows
                // linearly downward.
                const float depth = (fy - (t.base - t.height)) / t.height;
                float cover = 0.0f;
                Colour paint = tree;
                if (depth >= 0.0f && depth <= 1.0f) cover = Clamp01(t.halfWidth * depth - std::fabs(fx - t.x) + 0.5f);
                // Below the base, pixels within 1.5 pixels of the centre line are trunk, fully
                // covered.
                if (depth > 1.0f && std::fabs(fx - t.x) < 1.5f) {
                    cover = 1.0f;
                    paint = trunk;
                }
                if (cover <= 0.0f) continue;
                // Shade runs from 1.0 at the left edge through 0.925 at the centre to 0.85 at the
                // right edge.
                const float shade = 0.85f + 0.3f * Clamp01((fx - t.x) / t.halfWidth * -0.5f + 0.5f) * 0.5f;
                for (int k = 0; k < 3; ++k) {
                    const float base = row[x * 3 + k];
                    const float p = (k == 0 ? paint.r : k == 1 ? paint.g : paint.b) * shade;
                    // Blends the paint over the pixel already there, in proportion to its cover.
                    row[x * 3 + k] =
                        static_cast<uint8_t>(Clamp01((base + (p - base) * cover) / 255.0f) * 255.0f + 0.5f);
                }
            }
        }
    }
    return doc;
}

} // namespace ondex
