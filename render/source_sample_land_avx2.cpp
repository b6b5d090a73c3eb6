// source_sample_land_avx2.cpp - the rings of land rows (source_sample_land.h) with AVX2. Built
// with -mavx2 (never FMA) and called only where the processor has it. A level's sample is
// formed as the baseline forms it: each row across from 0, then the rows down from 0 in
// order; a ring only hands back a row's sum formed earlier by the same operations.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "render/source_sample_float.h"
#include "render/source_sample_land.h"
#include "render/source_sample_lanes.h"
#include "render/source_sample_parts.h"

namespace {

// What a ring holds: rows iy - 2 .. iy + 2 (unclamped) of `level` under the column weights
// of su, row t in slot t mod 5, formed in pass `pass`.
struct RingKey {
    uint32_t pass;
    uint32_t su; // the bits of the float
    int32_t level;
    int32_t iy;
};
static_assert(sizeof(RingKey) == 4 * sizeof(float));
static_assert(kLandRingFloats == 4 + 5 * 4);

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// The five rows a land row reads on one level: its kernel position down, and for each row
// its slot in a ring, the index of its tile row's first tile and its line in that tile.
struct LevelRows {
    int32_t level = -1;
    uint32_t sv = 0;
    int32_t iy, fy, width;
    int32_t slot[5], tileRow[5], line[5];

    void Set(const ImagePyramid* p, int lev, float v) {
        level = lev, sv = Bits(v), width = p->levelWidth[lev];
        const int h = p->levelHeight[lev];
        KernelPosition(v, h, &iy, &fy);
        for (int j = 0; j < 5; ++j) {
            const int t = iy - 2 + j;
            const int y = EdgeIndex(t, h, p->edgeMode == 1);
            slot[j] = 4 + 4 * ((t % 5 + 5) % 5);
            tileRow[j] = p->firstTile[lev] + (y >> kTileShift) * p->tilesPerRow[lev];
            line[j] = y & kTileMask;
        }
    }
};

// Row j's five pixels at columns ix - 2 .. ix + 2 clamped or wrapped one by one (the
// sides, tile seams, small levels).
template <int Bytes>
[[gnu::noinline]] void EdgePixels(const ImagePyramid* p, const LevelRows& lr, int j, int ix, const uint8_t* px[5]) {
    for (int k = 0; k < 5; ++k) {
        const int x = EdgeIndex(ix - 2 + k, lr.width, p->edgeMode == 1);
        const PyramidTile& t = p->tiles[lr.tileRow[j] + (x >> kTileShift)];
        px[k] = t.pixels + (static_cast<int64_t>(lr.line[j]) * t.width + (x & kTileMask)) * Bytes;
    }
}

// Float rows: a row's sum is four floats, the rows are weighted and added in floats.
struct FloatRows {
    static constexpr int kBytes = 16;
    using Sum = __m128;
    using Total = __m128;
    static const float* Weights(const RenderState* ks, int f) { return ks->kernel[f]; }
    template <class At>
    static Sum Across(At at, const float* kc) {
        __m128 r = _mm_setzero_ps();
#pragma GCC unroll 5
        for (int k = 0; k < 5; ++k)
            r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(kc[4 - k]), _mm_loadu_ps(reinterpret_cast<const float*>(at(k)))));
        return r;
    }
    static Sum Load(const float* slot) { return _mm_loadu_ps(slot); }
    static void Store(float* slot, Sum s) { _mm_storeu_ps(slot, s); }
    static Total Start() { return _mm_setzero_ps(); }
    static Total Down(Total t, Sum row, float weight) { return _mm_add_ps(t, _mm_mul_ps(_mm_set1_ps(weight), row)); }
    static __m128 Finish(Total t) { return t; }
};

// Row j's sum at column ix: five pixels side by side inside one tile when `straight`.
template <class Rows>
[[gnu::always_inline]] inline typename Rows::Sum RowAt(const ImagePyramid* p, const LevelRows& lr, int j, int ix,
                                                       bool straight, const decltype(Rows::Weights(nullptr, 0)) kc) {
    if (straight) {
        const int x0 = ix - 2;
        const PyramidTile& t = p->tiles[lr.tileRow[j] + (x0 >> kTileShift)];
        const uint8_t* a = t.pixels + (static_cast<int64_t>(lr.line[j]) * t.width + (x0 & kTileMask)) * Rows::kBytes;
        return Rows::Across([&](int k) { return a + k * Rows::kBytes; }, kc);
    }
    const uint8_t* px[5];
    EdgePixels<Rows::kBytes>(p, lr, j, ix, px);
    return Rows::Across([&](int k) { return px[k]; }, kc);
}

// Any ring: row j is held when |iy - 2 + j - key.iy| <= 2, that is 0 <= d + j <= 4 (d is 5
// for a ring that holds none of them); the others are formed and kept.
template <class Rows>
[[gnu::noinline]] __m128 AnyRing(const ImagePyramid* p, const RenderState* ks, const LevelRows& lr, int ix, int fx,
                                 bool straight, uint32_t d, float* ring) {
    const auto* kc = Rows::Weights(ks, fx);
    const auto* kr = Rows::Weights(ks, lr.fy);
    typename Rows::Total total = Rows::Start();
    for (int j = 0; j < 5; ++j) {
        float* slot = ring + lr.slot[j];
        typename Rows::Sum row;
        if (d + static_cast<uint32_t>(j) <= 4u) {
            row = Rows::Load(slot);
        } else {
            row = RowAt<Rows>(p, lr, j, ix, straight, kc);
            Rows::Store(slot, row);
        }
        total = Rows::Down(total, row, kr[4 - j]);
    }
    return Rows::Finish(total);
}

// The sample of level lr.level at su through `ring`, which afterwards holds this sample's
// rows. The common cases inline: the ring one row behind (the next row down on this level)
// or level with it (a blurrier level, whose rows advance every other row or less often).
template <class Rows>
[[gnu::always_inline]] inline __m128 RingLevel(const ImagePyramid* p, const RenderState* ks, const LevelRows& lr,
                                               float su, float* ring) {
    int ix, fx;
    KernelPosition(su, lr.width, &ix, &fx);
    const RingKey want{ks->pass, Bits(su), lr.level, lr.iy};
    RingKey key;
    std::memcpy(&key, ring, sizeof key);
    const bool same = key.pass == want.pass && key.su == want.su && key.level == want.level;
    const uint32_t d = same ? static_cast<uint32_t>(lr.iy - key.iy) : 5u;
    const bool straight = ix - 2 >= 0 && ix + 2 < lr.width && ((ix - 2) >> kTileShift) == ((ix + 2) >> kTileShift);
    std::memcpy(ring, &want, sizeof want);
    if (d > 1) return AnyRing<Rows>(p, ks, lr, ix, fx, straight, d, ring);
    const auto* kr = Rows::Weights(ks, lr.fy);
    typename Rows::Total total = Rows::Start();
    total = Rows::Down(total, Rows::Load(ring + lr.slot[0]), kr[4]);
    total = Rows::Down(total, Rows::Load(ring + lr.slot[1]), kr[3]);
    total = Rows::Down(total, Rows::Load(ring + lr.slot[2]), kr[2]);
    total = Rows::Down(total, Rows::Load(ring + lr.slot[3]), kr[1]);
    typename Rows::Sum last;
    if (d == 0) {
        last = Rows::Load(ring + lr.slot[4]);
    } else {
        last = RowAt<Rows>(p, lr, 4, ix, straight, Rows::Weights(ks, fx));
        Rows::Store(ring + lr.slot[4], last);
    }
    return Rows::Finish(Rows::Down(total, last, kr[0]));
}

inline __m128 Blend(__m128 a, __m128 b, float fraction) {
    return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), _mm_set1_ps(fraction)));
}

// A point's first level and the one above take the rings of their parity, so a column
// whose first level moves by one still finds the other level where it left it.
template <class Rows>
void LandRun(const LandRings& r, int32_t x0, int n, const int32_t* level, const float* fraction, const float* su,
             const float* sv, float (*out)[4]) {
    const ImagePyramid* p = r.p;
    const RenderState* ks = r.ks;
    LevelRows rows[2];
    auto at = [&](int lev, float v) -> const LevelRows& {
        LevelRows& lr = rows[lev & 1];
        if (lr.level != lev || lr.sv != Bits(v)) lr.Set(p, lev, v);
        return lr;
    };
    for (int i = 0; i < n; ++i) {
        float* ring = r.store + static_cast<int64_t>(x0 + i) * kLandColumnFloats;
        const int first = FirstLevel(p, level[i]);
        __m128 s = _mm_setzero_ps();
        if (LevelUsable(p, first)) {
            s = RingLevel<Rows>(p, ks, at(first, sv[i]), su[i], ring + kLandRingFloats * (first & 1));
            const int above = first + 1;
            if ((fraction[i] > 0.0f || fraction[i] < 0.0f) && LevelUsable(p, above))
                s = Blend(s, RingLevel<Rows>(p, ks, at(above, sv[i]), su[i], ring + kLandRingFloats * (above & 1)),
                          fraction[i]);
        }
        _mm_storeu_ps(out[i], s);
    }
}

} // namespace

void SourceSampleLandRunAvx2(const LandRings& r, int32_t x0, int n, const int32_t* level, const float* fraction,
                             const float* su, const float* sv, float (*out)[4]) {
    LandRun<FloatRows>(r, x0, n, level, fraction, su, sv, out);
}
