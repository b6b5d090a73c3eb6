// noise.cpp - the seeded random tables, the noise permutation and GradientNoise.
#include "render/noise.h"

#include <cmath>

#include "render/render_state.h"

void BuildRandomTables(RenderState* state, int32_t seed) {
    int32_t* table = state->randomTable;
    for (int i = 0; i < kRandomTableSize; ++i) table[i] = RawTable[i] & 255;
    // Unsigned so that any seed wraps like two's complement before the mask.
    const uint32_t s = static_cast<uint32_t>(seed);
    for (int i = 0; i < kRandomTableSize; ++i) {
        const int j = RawTable[(static_cast<uint32_t>(i) + s) & 2047];
        const int32_t held = table[i];
        table[i] = table[j];
        table[j] = held;
        // Restoring entry i at once means the swap only shows on entries the loop
        // has passed: that is how the seed reshuffles the table.
        table[i] = RawTable[i] & 255;
    }
    for (int i = 0; i < kRandomTableSize; ++i)
        state->randomFloats[i] = static_cast<float>(table[i] * 0.003921568627451);
}

void BuildNoisePermutation(RenderState* state, int32_t seed) {
    const uint32_t s = static_cast<uint32_t>(seed);
    for (int i = 0; i < 256; ++i) {
        const int32_t v = BasePermutation[(static_cast<uint32_t>(i) + s) & 255];
        state->noisePermutation[i] = v;
        state->noisePermutation[i + 256] = v;
    }
    const int32_t* p = state->noisePermutation;
    // A corner's gradient as four flags: the signs of the two terms (the hash's own low
    // bits), whether the first term is gy rather than gx, whether the second is gy rather than 0.
    auto code = [](int32_t h) {
        const int k = h & 15;
        const bool firstIsY = !(k < 8 || k == 12 || k == 13);
        const bool secondIsY = k < 4 || k == 12 || k == 13;
        return (k & 3) | firstIsY << 2 | secondIsY << 3;
    };
    for (int X = 0; X < 256; ++X)
        for (int Y = 0; Y < 256; ++Y) {
            const int32_t A = p[X] + Y, B = p[X + 1] + Y;
            const int32_t aa = code(p[p[A]]), ab = code(p[p[A + 1]]), ba = code(p[p[B]]), bb = code(p[p[B + 1]]);
            state->noiseCorners[X * 256 + Y] = static_cast<uint16_t>(aa | ab << 4 | ba << 8 | bb << 12);
        }
}

namespace {

float Fade(float t) { return t * t * t * (t * (6.0f * t - 15.0f) + 10.0f); }

float Grad(int32_t h, float gx, float gy) {
    const int k = h & 15;
    const float first = (k < 8 || k == 12 || k == 13) ? gx : gy;
    const float second = (k < 4 || k == 12 || k == 13) ? gy : 0.0f;
    return ((h & 1) ? -first : first) + ((h & 2) ? -second : second);
}

// floor(v) AND 255. Every float of magnitude 2^31 or more is a multiple of 256, so
// those (and NaN) give 0 without an out-of-range conversion.
int LatticeIndex(float floored) {
    if (!(floored > -2147483648.0f && floored < 2147483648.0f)) return 0;
    return static_cast<int>(static_cast<int64_t>(floored) & 255);
}

} // namespace

float GradientNoise(const int32_t* p, float x, float y) {
    const float flx = std::floor(x), fly = std::floor(y);
    const int X = LatticeIndex(flx), Y = LatticeIndex(fly);
    const float fx = x - flx, fy = y - fly;
    const float a = Fade(fx), b = Fade(fy);
    const int32_t A = p[X] + Y, AA = p[A], AB = p[A + 1];
    const int32_t B = p[X + 1] + Y, BA = p[B], BB = p[B + 1];
    const float gAA = Grad(p[AA], fx, fy);
    const float gAB = Grad(p[AB], fx, fy - 1.0f);
    const float e0 = gAA + (Grad(p[BA], fx - 1.0f, fy) - gAA) * a;
    const float e1 = gAB + (Grad(p[BB], fx - 1.0f, fy - 1.0f) - gAB) * a;
    return e0 + (e1 - e0) * b;
}
