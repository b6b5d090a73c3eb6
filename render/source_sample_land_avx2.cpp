// source_sample_land_avx2.cpp - the rings of land rows (source_sample_land.h) with AVX2. Built
// with -mavx2 (never FMA) and called only where the processor has it. A level's sample is
// formed as the baseline forms it: each row across from 0, then the rows down from 0 in
// order; a ring only hands back a row's sum formed earlier by the same operations.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "render/source_sample_avx2_parts.h"
#include "render/source_sample_land.h"
#include "render/source_sample_parts.h"

namespace {

// Columns go in groups of eight. A group's block holds two rings a column (for the levels
// of even and of odd number), ring by ring: the eight columns' keys field by field, then
// five slots of the eight columns' row sums, four floats a column.
//
// A column's key says what its ring holds: rows iy - 2 .. iy + 2 (unclamped) of `level`
// under the column weights of su (the float's bits), row t in slot t mod 5, formed in pass
// `pass`.
constexpr int kGroup = 8;
enum KeyField { kPass, kSu, kLevel, kIy };
constexpr int kSlotFloats = 4 * kGroup;
constexpr int kRingBlock = 4 * kGroup + 5 * kSlotFloats;
static_assert(2 * kRingBlock == kGroup * kLandColumnFloats);

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// One column's ring.
struct Ring {
    float* block; // the ring's part of the group's block
    int lane;     // the column's place in its group

    uint32_t Key(KeyField f) const {
        uint32_t v;
        std::memcpy(&v, block + f * kGroup + lane, sizeof v);
        return v;
    }
    void SetKey(KeyField f, uint32_t v) const { std::memcpy(block + f * kGroup + lane, &v, sizeof v); }
    float* Slot(int s) const { return block + 4 * kGroup + s * kSlotFloats + 4 * lane; }
};

Ring RingOf(float* store, int32_t x, int level) {
    return Ring{store + static_cast<int64_t>(x / kGroup) * 2 * kRingBlock + (level & 1) * kRingBlock, x % kGroup};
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
            slot[j] = (t % 5 + 5) % 5;
            tileRow[j] = p->firstTile[lev] + (y >> kTileShift) * p->tilesPerRow[lev];
            line[j] = y & kTileMask;
        }
    }
};

// A row's sum across: five pixels of four floats under the column weights kc, from 0.
template <class At>
[[gnu::always_inline]] inline __m128 Across(At at, const float* kc) {
    __m128 r = _mm_setzero_ps();
#pragma GCC unroll 5
    for (int k = 0; k < 5; ++k)
        r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(kc[4 - k]), _mm_loadu_ps(reinterpret_cast<const float*>(at(k)))));
    return r;
}

// Row j's five pixels at columns ix - 2 .. ix + 2 clamped or wrapped one by one (the
// sides, tile seams, small levels).
[[gnu::noinline]] __m128 EdgeRow(const ImagePyramid* p, const LevelRows& lr, int j, int ix, const float* kc) {
    const uint8_t* px[5];
    for (int k = 0; k < 5; ++k) {
        const int x = EdgeIndex(ix - 2 + k, lr.width, p->edgeMode == 1);
        const PyramidTile& t = p->tiles[lr.tileRow[j] + (x >> kTileShift)];
        px[k] = t.pixels + (static_cast<int64_t>(lr.line[j]) * t.width + (x & kTileMask)) * 16;
    }
    return Across([&](int k) { return px[k]; }, kc);
}

// Row j's sum at column ix under column weights kc.
[[gnu::always_inline]] inline __m128 RowAt(const ImagePyramid* p, const LevelRows& lr, int j, int ix, const float* kc) {
    const int x0 = ix - 2;
    if (x0 < 0 || ix + 2 >= lr.width || (x0 >> kTileShift) != ((ix + 2) >> kTileShift))
        return EdgeRow(p, lr, j, ix, kc);
    const PyramidTile& t = p->tiles[lr.tileRow[j] + (x0 >> kTileShift)];
    const uint8_t* a = t.pixels + (static_cast<int64_t>(lr.line[j]) * t.width + (x0 & kTileMask)) * 16;
    return Across([&](int k) { return a + k * 16; }, kc);
}

inline __m128 Down(__m128 total, __m128 row, float weight) {
    return _mm_add_ps(total, _mm_mul_ps(_mm_set1_ps(weight), row));
}

// The sample of level lr.level at su through `ring`, which afterwards holds this sample's
// rows: row j is held when |iy - 2 + j - key iy| <= 2, that is 0 <= d + j <= 4 (d is 5 for
// a ring that holds none of them).
[[gnu::noinline]] __m128 RingLevel(const ImagePyramid* p, const RenderState* ks, const LevelRows& lr, float su,
                                   Ring ring) {
    int ix, fx;
    KernelPosition(su, lr.width, &ix, &fx);
    const bool same =
        ring.Key(kPass) == ks->pass && ring.Key(kSu) == Bits(su) && ring.Key(kLevel) == static_cast<uint32_t>(lr.level);
    const uint32_t d = same ? static_cast<uint32_t>(lr.iy) - ring.Key(kIy) : 5u;
    const float* kc = ks->kernel[fx];
    const float* kr = ks->kernel[lr.fy];
    __m128 total = _mm_setzero_ps();
    for (int j = 0; j < 5; ++j) {
        float* slot = ring.Slot(lr.slot[j]);
        __m128 row;
        if (d + static_cast<uint32_t>(j) <= 4u) {
            row = _mm_loadu_ps(slot);
        } else {
            row = RowAt(p, lr, j, ix, kc);
            _mm_storeu_ps(slot, row);
        }
        total = Down(total, row, kr[4 - j]);
    }
    ring.SetKey(kPass, ks->pass), ring.SetKey(kSu, Bits(su));
    ring.SetKey(kLevel, static_cast<uint32_t>(lr.level)), ring.SetKey(kIy, static_cast<uint32_t>(lr.iy));
    return total;
}

// RingLevel of a group's eight columns (su[0..7]) at once, each lane doing its operations,
// when every ring holds this level under its column's su and at most one row behind: rows
// 0-3 are held, row 4 is held or formed. Otherwise false, and no ring is touched.
bool GroupLevel(const ImagePyramid* p, const RenderState* ks, const LevelRows& lr, const float* su, float* block,
                __m256 out[4]) {
    auto keys = [&](KeyField f) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + f * kGroup)); };
    const __m256i d = _mm256_sub_epi32(_mm256_set1_epi32(lr.iy), keys(kIy));
    __m256i ok = _mm256_cmpeq_epi32(keys(kPass), _mm256_set1_epi32(static_cast<int32_t>(ks->pass)));
    ok = _mm256_and_si256(ok, _mm256_cmpeq_epi32(keys(kSu), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(su))));
    ok = _mm256_and_si256(ok, _mm256_cmpeq_epi32(keys(kLevel), _mm256_set1_epi32(lr.level)));
    ok = _mm256_and_si256(ok, _mm256_cmpeq_epi32(_mm256_min_epu32(d, _mm256_set1_epi32(1)), d)); // d is 0 or 1
    if (_mm256_movemask_ps(_mm256_castsi256_ps(ok)) != 0xFF) return false;
    float* slots = block + 4 * kGroup;
    unsigned behind =
        static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(d, _mm256_set1_epi32(1)))));
    float* last = slots + lr.slot[4] * kSlotFloats;
    if (behind) {
        __m256i i, f;
        PositionLanes(_mm256_loadu_ps(su), _mm256_set1_epi32(lr.width), &i, &f);
        alignas(32) int32_t ix[kGroup], fx[kGroup];
        _mm256_store_si256(reinterpret_cast<__m256i*>(ix), i);
        _mm256_store_si256(reinterpret_cast<__m256i*>(fx), f);
        for (; behind; behind &= behind - 1) {
            const int lane = __builtin_ctz(behind);
            _mm_storeu_ps(last + 4 * lane, RowAt(p, lr, 4, ix[lane], ks->kernel[fx[lane]]));
        }
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + kIy * kGroup), _mm256_set1_epi32(lr.iy));
    const float* kr = ks->kernel[lr.fy];
    __m256 t0 = _mm256_setzero_ps(), t1 = t0, t2 = t0, t3 = t0;
#pragma GCC unroll 5
    for (int j = 0; j < 5; ++j) {
        const __m256 w = _mm256_set1_ps(kr[4 - j]);
        const float* s = slots + lr.slot[j] * kSlotFloats;
        t0 = _mm256_add_ps(t0, _mm256_mul_ps(w, _mm256_loadu_ps(s)));
        t1 = _mm256_add_ps(t1, _mm256_mul_ps(w, _mm256_loadu_ps(s + 8)));
        t2 = _mm256_add_ps(t2, _mm256_mul_ps(w, _mm256_loadu_ps(s + 16)));
        t3 = _mm256_add_ps(t3, _mm256_mul_ps(w, _mm256_loadu_ps(s + 24)));
    }
    out[0] = t0, out[1] = t1, out[2] = t2, out[3] = t3;
    return true;
}

// The per-run state: the two levels' rows, set for a level and height when first asked.
struct Land {
    const ImagePyramid* p;
    const RenderState* ks;
    float* store;
    LevelRows rows[2];

    const LevelRows& At(int lev, float v) {
        LevelRows& lr = rows[lev & 1];
        if (lr.level != lev || lr.sv != Bits(v)) lr.Set(p, lev, v);
        return lr;
    }

    // SourceSample of one point at column x.
    __m128 Point(int32_t x, int level, float fraction, float su, float sv) {
        const int first = FirstLevel(p, level);
        if (!LevelUsable(p, first)) return _mm_setzero_ps();
        const __m128 a = RingLevel(p, ks, At(first, sv), su, RingOf(store, x, first));
        const int above = first + 1;
        if (!(fraction > 0.0f || fraction < 0.0f) || !LevelUsable(p, above)) return a;
        return Blend(a, RingLevel(p, ks, At(above, sv), su, RingOf(store, x, above)), fraction);
    }

    // Eight points of columns x .. x + 7 (x a multiple of eight) on one first level and height;
    // false when they are not, or a level's rings are not all ready for GroupLevel.
    bool Group(int32_t x, const int32_t* level, const float* fraction, const float* su, const float* sv,
               float (*out)[4]) {
        const __m256i top1 = _mm256_set1_epi32(p->topLevel - 1);
        const __m256i lv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(level));
        // FirstLevel in lanes
        const __m256i firsts = _mm256_max_epi32(_mm256_min_epi32(lv, top1), _mm256_setzero_si256());
        const int first = _mm256_cvtsi256_si32(firsts);
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sv));
        const __m256i same = _mm256_and_si256(_mm256_cmpeq_epi32(firsts, _mm256_set1_epi32(first)),
                                              _mm256_cmpeq_epi32(v, _mm256_set1_epi32(_mm256_cvtsi256_si32(v))));
        if (_mm256_movemask_ps(_mm256_castsi256_ps(same)) != 0xFF || !LevelUsable(p, first)) return false;
        float* block = store + static_cast<int64_t>(x / kGroup) * 2 * kRingBlock;
        __m256 a[4];
        if (!GroupLevel(p, ks, At(first, sv[0]), su, block + (first & 1) * kRingBlock, a)) return false;
        const int above = first + 1;
        const __m256 fr = _mm256_loadu_ps(fraction);
        const __m256 blend = _mm256_cmp_ps(fr, _mm256_setzero_ps(), _CMP_NEQ_OQ);
        if (_mm256_movemask_ps(blend) != 0 && LevelUsable(p, above)) {
            __m256 b[4];
            if (!GroupLevel(p, ks, At(above, sv[0]), su, block + (above & 1) * kRingBlock, b)) {
                // the level above one by one, only where it is blended in
                alignas(32) float each[kGroup][4] = {};
                for (int l = 0; l < kGroup; ++l)
                    if (fraction[l] > 0.0f || fraction[l] < 0.0f)
                        _mm_store_ps(each[l], RingLevel(p, ks, At(above, sv[l]), su[l], RingOf(store, x + l, above)));
                for (int q = 0; q < 4; ++q) b[q] = _mm256_load_ps(each[2 * q]);
            }
            for (int q = 0; q < 4; ++q) {
                const __m256i pick =
                    _mm256_setr_epi32(2 * q, 2 * q, 2 * q, 2 * q, 2 * q + 1, 2 * q + 1, 2 * q + 1, 2 * q + 1);
                const __m256 f = _mm256_permutevar8x32_ps(fr, pick);
                const __m256 mixed = _mm256_add_ps(a[q], _mm256_mul_ps(_mm256_sub_ps(b[q], a[q]), f));
                a[q] = _mm256_blendv_ps(a[q], mixed, _mm256_permutevar8x32_ps(blend, pick));
            }
        }
        for (int q = 0; q < 4; ++q) _mm256_storeu_ps(out[2 * q], a[q]);
        return true;
    }
};

} // namespace

void SourceSampleLandRunAvx2(const LandRings& r, int32_t x0, int n, const int32_t* level, const float* fraction,
                             const float* su, const float* sv, float (*out)[4]) {
    Land land{r.p, r.ks, r.store, {}};
    for (int i = 0; i < n;) {
        const int32_t x = x0 + i;
        // a group's rings are written at once only when this run holds all its columns
        if (x % kGroup == 0 && i + kGroup <= n && land.Group(x, level + i, fraction + i, su + i, sv + i, out + i)) {
            i += kGroup;
            continue;
        }
        _mm_storeu_ps(out[i], land.Point(x, level[i], fraction[i], su[i], sv[i]));
        ++i;
    }
}
