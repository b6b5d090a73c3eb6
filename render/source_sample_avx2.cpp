// source_sample_avx2.cpp - the 8- and 16-bit RGBA sampler, and the 8-bit RGB one, with AVX2. Built with -mavx2
// (never FMA) and called only where the processor has it. The sums are integers, exact
// in any order, and scaled as the baseline path scales them, so the bits agree.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "render/source_sample_avx2_parts.h"
#include "render/source_sample_lanes.h"
#include "render/source_sample_parts.h"

namespace {

// Two 16-bit weights side by side, as madd pairs them: the first on the low half.
__m256i WeightPair(int32_t first, int32_t second) {
    return _mm256_set1_epi32(
        static_cast<int32_t>((static_cast<uint32_t>(second) << 16) | (static_cast<uint32_t>(first) & 0xFFFFu)));
}

__m128i Word(const uint8_t* a) {
    int32_t v;
    std::memcpy(&v, a, 4);
    return _mm_cvtsi32_si128(v);
}

// Rgb8 pixels: the sums are those of an Rgba8 pyramid of the image, alpha 255 everywhere.
// Straight runs of five pixels are one 16-byte load each (its last byte lies past the
// run, inside the tile or its slack), summed byte by byte (Rgb8BlockSum); elsewhere the
// pixels become Rgba8 words with alpha 0, and BlockSum<true> adds the alpha total.
inline __m128i Rgb8Run(const uint8_t* a) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(a)); }
// pixels 0-3 of a run as words
inline __m128i Rgb8Quad(__m128i run) {
    return _mm_shuffle_epi8(run, _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11));
}
// the words of 4-byte loads at Rgb8 pixels, their fourth byte dropped
inline __m128i Rgb8Words(__m128i loaded) { return _mm_slli_epi32(loaded, 8); }
inline int32_t Rgb8Bits(const uint8_t* a) { return static_cast<int32_t>(Rgb8Word(a) & ~0xFFu); }

// Lanes in the word's byte order (alpha, blue, green, red) to red, green, blue, alpha,
// each the one rounding of total * 2^-22.
inline __m128 Scaled(__m128i total) {
    const __m128 scaled = _mm_mul_ps(_mm_cvtepi32_ps(total), _mm_set1_ps(0x1p-22f));
    return _mm_shuffle_ps(scaled, scaled, _MM_SHUFFLE(0, 1, 2, 3));
}

// Columns first: rows j and j + 1 byte-interleaved, so that madd forms
// kr[4 - j] * a + kr[3 - j] * b for every byte of the five rows row(j): bytes 0-7 add
// to *lo, bytes 8-15 to *hi. `pairs` holds kr[4] | kr[3] << 16 and kr[2] | kr[1] << 16
// in dwords 0 and 1 (the weights fit in 16 bits, so the saturating pack keeps them).
struct RowWeights {
    __m256i pairs, w01, w23, w4;
};
inline RowWeights RowPairWeights(const int32_t* kr) {
    const __m256i pairs = _mm256_castsi128_si256(_mm_packs_epi32(
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kr + 1)), _MM_SHUFFLE(0, 1, 2, 3)),
        _mm_setzero_si128()));
    return {pairs, _mm256_broadcastd_epi32(_mm256_castsi256_si128(pairs)),
            _mm256_permutevar8x32_epi32(pairs, _mm256_set1_epi32(1)), WeightPair(kr[0], 0)};
}
template <class Row>
[[gnu::always_inline]] inline void SumRows(Row row, const RowWeights& w, __m256i* lo, __m256i* hi) {
    auto pair = [&](const __m128i a, const __m128i b, const __m256i weights) {
        *lo = _mm256_add_epi32(*lo, _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(a, b)), weights));
        *hi = _mm256_add_epi32(*hi, _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpackhi_epi8(a, b)), weights));
    };
    pair(row(0), row(1), w.w01);
    pair(row(2), row(3), w.w23);
    pair(row(4), _mm_setzero_si128(), w.w4);
}

// The 5 x 5 block under column weights kc and row weights kr. quad(j) gives pixels 0-3
// of row j, fifth(j) its pixel 4 in the low word. With FullAlpha the words' alpha bytes
// are 0 and 255 times the weights' sums, 2048 each, is the alpha total.
template <bool FullAlpha = false, class Quad, class Fifth>
[[gnu::always_inline]] inline __m128 BlockSum(Quad quad, Fifth fifth, const int32_t* kc, const int32_t* kr) {
    const RowWeights rw = RowPairWeights(kr);
    const __m256i pairs = rw.pairs, w4 = rw.w4;
    const __m128i zero = _mm_setzero_si128();
    __m256i v01 = _mm256_setzero_si256(), v23 = _mm256_setzero_si256(); // pixels 0 | 1, 2 | 3
    SumRows(quad, rw, &v01, &v23);
    // the fifth pixel of rows 0-1 and 2-3 in one register, of row 4 alone
    const __m128i p4pairs =
        _mm_unpacklo_epi64(_mm_unpacklo_epi8(fifth(0), fifth(1)), _mm_unpacklo_epi8(fifth(2), fifth(3)));
    const __m256i v4pairs = _mm256_madd_epi16(
        _mm256_cvtepu8_epi16(p4pairs), _mm256_permutevar8x32_epi32(pairs, _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1)));
    __m128i v4 = _mm_add_epi32(_mm256_castsi256_si128(v4pairs), _mm256_extracti128_si256(v4pairs, 1));
    v4 = _mm_add_epi32(
        v4, _mm_madd_epi16(_mm_cvtepu8_epi16(_mm_unpacklo_epi8(fifth(4), zero)), _mm256_castsi256_si128(w4)));

    // Then across: pixel k takes kc[4 - k].
    const __m256i k1234 = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kc + 1)));
    const __m256i c01 = _mm256_permutevar8x32_epi32(k1234, _mm256_setr_epi32(3, 3, 3, 3, 2, 2, 2, 2));
    const __m256i c23 = _mm256_permutevar8x32_epi32(k1234, _mm256_setr_epi32(1, 1, 1, 1, 0, 0, 0, 0));
    const __m256i t = _mm256_add_epi32(_mm256_mullo_epi32(v01, c01), _mm256_mullo_epi32(v23, c23));
    __m128i total = _mm_add_epi32(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1));
    total = _mm_add_epi32(total, _mm_mullo_epi32(v4, _mm_set1_epi32(kc[0])));
    if constexpr (FullAlpha) total = _mm_add_epi32(total, _mm_setr_epi32(255 << 22, 0, 0, 0));
    return Scaled(total);
}

// The 5 x 5 block of Rgb8 pixels, row j's five the first 15 bytes of the 16-byte load
// run(j). The rows are paired as in BlockSum, but byte by byte: lane p of the column
// sums holds byte p (pixel p / 3; blue, green, red by p % 3) and takes its pixel's column
// weight, byte 15 weight 0. The channels are gathered at the end, and the alpha total is
// BlockSum<true>'s.
template <class Run>
[[gnu::always_inline]] inline __m128 Rgb8BlockSum(Run run, const int32_t* kc, const int32_t* kr) {
    __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256(); // bytes 0-7, 8-15
    SumRows(run, RowPairWeights(kr), &lo, &hi);
    // kc[1..4] in lanes 0-3, kc[0] in lane 4, 0 above: pixel k takes kc[4 - k]
    const __m256i k = _mm256_inserti128_si256(
        _mm256_zextsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kc + 1))), _mm_cvtsi32_si128(kc[0]), 1);
    const __m256i t = _mm256_mullo_epi32(lo, _mm256_permutevar8x32_epi32(k, _mm256_setr_epi32(3, 3, 3, 2, 2, 2, 1, 1)));
    const __m256i u = _mm256_mullo_epi32(hi, _mm256_permutevar8x32_epi32(k, _mm256_setr_epi32(1, 0, 0, 0, 4, 4, 4, 5)));
    // bytes 0-7 add bytes 9, 10, 14, 12, 13, 11 of their channels and byte 15 (0) twice,
    // then bytes 0-2 add 3-5 and 6, 7 and the byte left, 8
    const __m256i s8 = _mm256_add_epi32(t, _mm256_permutevar8x32_epi32(u, _mm256_setr_epi32(1, 2, 6, 4, 5, 3, 7, 7)));
    const __m256i x = _mm256_add_epi32(s8, _mm256_permutevar8x32_epi32(s8, _mm256_setr_epi32(3, 4, 5, 0, 0, 0, 0, 0)));
    const __m256i rest =
        _mm256_permutevar8x32_epi32(_mm256_blend_epi32(s8, u, 0x01), _mm256_setr_epi32(6, 7, 0, 0, 0, 0, 0, 0));
    // blue, green, red, alpha, each the one rounding of total * 2^-22, to red, green, blue, alpha
    const __m128i total =
        _mm_blend_epi32(_mm256_castsi256_si128(_mm256_add_epi32(x, rest)), _mm_set1_epi32(255 << 22), 0x8);
    const __m128 scaled = _mm_mul_ps(_mm_cvtepi32_ps(total), _mm_set1_ps(0x1p-22f));
    return _mm_shuffle_ps(scaled, scaled, _MM_SHUFFLE(3, 0, 1, 2));
}

// The 5 x 5 block of Rgba16 pixels: quad(j) gives pixels 0-3 of row j, fifth(j) its
// pixel 4 in the low half. A row's sum is formed in 32-bit lanes from the samples less
// 32768 (madd takes signed halves), and 32768 times the weights' sum, 2^30, is added
// back in doubles: the kernel's weights fit in 16 bits and their magnitudes add up to
// below 65536, so the lanes hold the sum exactly (a test checks both on the table).
// Each row's sum is truncated toward zero after its scaling, as the baseline path
// does; the row weights are applied in doubles, exact for these integers in any order.
template <class Quad, class Fifth>
[[gnu::always_inline]] inline __m128 Block16Sum(Quad quad, Fifth fifth, const int32_t* kc, const int32_t* kr) {
    // pixel k takes kc[4 - k]: pixels 0 | 1 and 2 | 3 paired per channel in the two halves
    const __m256i w0123 = _mm256_setr_m128i(
        _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(kc[3]) << 16) | (kc[4] & 0xFFFF))),
        _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(kc[1]) << 16) | (kc[2] & 0xFFFF))));
    const __m128i w4 = _mm_set1_epi32(kc[0] & 0xFFFF);
    const __m256i pairs = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3, 10,
                                           11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m256i flip = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
    const __m256d back = _mm256_set1_pd(0x1p30), down = _mm256_set1_pd(0x1p-15);
    __m256d total = _mm256_setzero_pd(); // red, green, blue, alpha
#pragma GCC unroll 5
    for (int j = 0; j < 5; ++j) {
        const __m256i q = _mm256_madd_epi16(_mm256_shuffle_epi8(_mm256_xor_si256(quad(j), flip), pairs), w0123);
        const __m128i p4 =
            _mm_unpacklo_epi16(_mm_xor_si128(fifth(j), _mm256_castsi256_si128(flip)), _mm_setzero_si128());
        const __m128i row = _mm_add_epi32(_mm_add_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1)),
                                          _mm_madd_epi16(p4, w4));
        const __m256d exact = _mm256_add_pd(_mm256_cvtepi32_pd(row), back);
        const __m256d t = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(_mm256_mul_pd(exact, down)));
        total = _mm256_add_pd(total, _mm256_mul_pd(_mm256_set1_pd(static_cast<double>(kr[4 - j])), t));
    }
    return _mm256_cvtpd_ps(_mm256_mul_pd(total, down));
}

// Four Rgba16 pixels from their own places, as one row's pixels 0-3.
inline __m256i Quad16(const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* d) {
    auto two = [](const uint8_t* x, const uint8_t* y) {
        return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(y)));
    };
    return _mm256_setr_m128i(two(a, b), two(c, d));
}

inline __m128i Pixel16(const uint8_t* a) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)); }

// The sum of a block whose row j starts at line(j), its pixels side by side.
template <int Bytes, class Line>
[[gnu::always_inline]] inline __m128 RowsSum(Line line, const RenderState* ks, int fx, int fy) {
    if constexpr (Bytes == 4)
        return BlockSum([&](int j) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(line(j))); },
                        [&](int j) { return Word(line(j) + 16); }, ks->kernel2048[fx], ks->kernel2048[fy]);
    else if constexpr (Bytes == 3)
        return Rgb8BlockSum([&](int j) { return Rgb8Run(line(j)); }, ks->kernel2048[fx], ks->kernel2048[fy]);
    else
        return Block16Sum([&](int j) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line(j))); },
                          [&](int j) { return Pixel16(line(j) + 32); }, ks->kernel32768[fx], ks->kernel32768[fy]);
}

// The block of a level that fits in one tile, in clamp mode: rows and columns are
// clamped in lanes; 8-bit rows whose columns repeat have their first four pixels
// gathered. ix and iy lie in 0..size, as KernelPosition leaves them.
template <int Bytes>
[[gnu::always_inline]] inline __m128 ClampedSmallSum(const ImagePyramid* p, const RenderState* ks, int level, int ix,
                                                     int iy, int fx, int fy) {
    const int w = p->levelWidth[level], h = p->levelHeight[level];
    const PyramidTile& t = p->tiles[p->firstTile[level]];
    const int pitch = t.width * Bytes;
    const __m128i step = _mm_setr_epi32(-2, -1, 0, 1);
    auto clamp = [&](int i, int size) {
        return _mm_min_epi32(_mm_max_epi32(_mm_add_epi32(_mm_set1_epi32(i), step), _mm_setzero_si128()),
                             _mm_set1_epi32(size - 1));
    };
    alignas(16) int32_t rows[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(rows), _mm_mullo_epi32(clamp(iy, h), _mm_set1_epi32(pitch)));
    const int32_t row4 = (iy + 2 < h ? iy + 2 : h - 1) * pitch;
    auto line = [&](int j) { return t.pixels + (j < 4 ? rows[j] : row4); };
    const int32_t col4 = (ix + 2 < w ? ix + 2 : w - 1) * Bytes;
    auto cols = [&] { return _mm_mullo_epi32(clamp(ix, w), _mm_set1_epi32(Bytes)); };
    if constexpr (Bytes <= 4) {
        const int32_t* kc = ks->kernel2048[fx];
        const int32_t* kr = ks->kernel2048[fy];
        // an Rgb8 pixel's load reads one byte past it, inside the tile or its slack
        auto words = [](__m128i loaded) { return Bytes == 4 ? loaded : Rgb8Words(loaded); };
        auto fifth = [&](int j) { return words(Word(line(j) + col4)); };
        if (ix >= 2 && ix + 2 < w) {
            const int32_t x0 = (ix - 2) * Bytes;
            if constexpr (Bytes == 3) return Rgb8BlockSum([&](int j) { return Rgb8Run(line(j) + x0); }, kc, kr);
            return BlockSum([&](int j) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(line(j) + x0)); },
                            fifth, kc, kr);
        }
        const __m128i columns = cols();
        return BlockSum<Bytes == 3>(
            [&](int j) { return words(_mm_i32gather_epi32(reinterpret_cast<const int*>(line(j)), columns, 1)); }, fifth,
            kc, kr);
    } else {
        alignas(16) int32_t at[5];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), cols());
        at[4] = col4;
        return Block16Sum(
            [&](int j) { return Quad16(line(j) + at[0], line(j) + at[1], line(j) + at[2], line(j) + at[3]); },
            [&](int j) { return Pixel16(line(j) + at[4]); }, ks->kernel32768[fx], ks->kernel32768[fy]);
    }
}

// A block at a level's sides, across tile seams or on a small level.
template <int Bytes>
[[gnu::noinline]] __m128 EdgeSum(const ImagePyramid* p, const RenderState* ks, int level, int ix, int iy, int fx,
                                 int fy) {
    if (p->edgeMode != 1 && p->levelWidth[level] <= kTileSize && p->levelHeight[level] <= kTileSize)
        return ClampedSmallSum<Bytes>(p, ks, level, ix, iy, fx, fy);
    Block<Bytes> b;
    LocateEdgeBlock(p, level, ix, iy, &b);
    if (b.straight) return RowsSum<Bytes>([&](int j) { return b.lines[j]; }, ks, fx, fy);
    // a small level's clamped or wrapped columns, read pixel by pixel
    if constexpr (Bytes <= 4) {
        auto at = [&](int j, int k) {
            int32_t v;
            if constexpr (Bytes == 3)
                v = Rgb8Bits(b.lines[j] + b.cols[k]);
            else
                std::memcpy(&v, b.lines[j] + b.cols[k], 4);
            return v;
        };
        return BlockSum<Bytes == 3>([&](int j) { return _mm_setr_epi32(at(j, 0), at(j, 1), at(j, 2), at(j, 3)); },
                                    [&](int j) { return _mm_cvtsi32_si128(at(j, 4)); }, ks->kernel2048[fx],
                                    ks->kernel2048[fy]);
    } else
        return Block16Sum(
            [&](int j) {
                const uint8_t* l = b.lines[j];
                return Quad16(l + b.cols[0], l + b.cols[1], l + b.cols[2], l + b.cols[3]);
            },
            [&](int j) { return Pixel16(b.lines[j] + b.cols[4]); }, ks->kernel32768[fx], ks->kernel32768[fy]);
}

// One level at a kernel position; a block inside one tile (tile `tile`) is read inline.
template <int Bytes>
[[gnu::always_inline]] inline __m128 LevelSum(const ImagePyramid* p, const RenderState* ks, int level, int ix, int iy,
                                              int fx, int fy, bool inside, int tile) {
    if (!inside) return EdgeSum<Bytes>(p, ks, level, ix, iy, fx, fy);
    const PyramidTile& t = p->tiles[tile];
    const int64_t pitch = static_cast<int64_t>(t.width) * Bytes;
    const uint8_t* first = t.pixels + ((iy - 2) & kTileMask) * pitch + ((ix - 2) & kTileMask) * Bytes;
    return RowsSum<Bytes>([&](int j) { return first + j * pitch; }, ks, fx, fy);
}

// One level of an Rgba8, Rgb8 or Rgba16 pyramid.
template <int Bytes>
inline __m128 FilterBlock(const ImagePyramid* p, const RenderState* ks, int level, float su, float sv) {
    int ix, iy, fx, fy;
    KernelPosition(su, p->levelWidth[level], &ix, &fx);
    KernelPosition(sv, p->levelHeight[level], &iy, &fy);
    const bool inside = InsideOneTile(p, level, ix, iy);
    return LevelSum<Bytes>(p, ks, level, ix, iy, fx, fy, inside, inside ? BlockTile(p, level, ix, iy) : 0);
}

// SourceSample point by point.
template <int Bytes>
void SampleEach(const ImagePyramid* p, const RenderState* ks, int n, const int32_t* level, const float* fraction,
                const float* su, const float* sv, float (*out)[4]) {
    for (int i = 0; i < n; ++i) {
        float* o = out[i];
        o[0] = o[1] = o[2] = o[3] = 0.0f;
        BlendLevels(p, level[i], fraction[i], o,
                    [&](int lev, float b[4]) { _mm_storeu_ps(b, FilterBlock<Bytes>(p, ks, lev, su[i], sv[i])); });
    }
}

// A run's points are planned eight at a time: each point's first level, whether the
// level above is blended in, and on both levels the kernel position and whether the
// block lies inside one tile. The lanes do KernelPosition's operations in its order.
constexpr int kPlan = 64;
constexpr int kTable = 24; // level tables, padded to three registers

struct LevelPlan {
    alignas(32) int32_t ix[kPlan], iy[kPlan], fx[kPlan], fy[kPlan], tile[kPlan];
    uint64_t inside; // bit i: point i's block lies in tile[i], off the level's sides
};

struct RunPlan {
    alignas(32) int32_t level[kPlan]; // each point's first level
    uint64_t blend;                   // bit i: point i is blended with the level above
    LevelPlan at[2];                  // the first level and the one above
};

struct LevelTables {
    alignas(32) int32_t width[kTable], height[kTable], firstTile[kTable], tilesPerRow[kTable];
    int32_t top;
};

// False when some level up to the top is empty: then a level may be unusable, which
// the plan does not model, and the points go one by one.
bool FillTables(const ImagePyramid* p, LevelTables* t) {
    static_assert(kMaxLevels <= kTable);
    auto copy = [](int32_t* to, const int32_t* from) {
        std::memcpy(to, from, kMaxLevels * sizeof(int32_t));
        std::memset(to + kMaxLevels, 0, (kTable - kMaxLevels) * sizeof(int32_t));
    };
    copy(t->width, p->levelWidth), copy(t->height, p->levelHeight);
    copy(t->firstTile, p->firstTile), copy(t->tilesPerRow, p->tilesPerRow);
    t->top = p->topLevel;
    for (int l = 0; l <= p->topLevel; ++l)
        if (t->width[l] < 1 || t->height[l] < 1) return false;
    return true;
}

// table[index] in every lane, index 0..23.
inline __m256i Lookup(const int32_t* table, __m256i index) {
    auto part = [&](int k) {
        return _mm256_permutevar8x32_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(table + 8 * k)), index);
    };
    const __m256i low = _mm256_blendv_epi8(part(0), part(1), _mm256_cmpgt_epi32(index, _mm256_set1_epi32(7)));
    return _mm256_blendv_epi8(low, part(2), _mm256_cmpgt_epi32(index, _mm256_set1_epi32(15)));
}

// Points [0, n), n <= kPlan. Land rows (Rows) need the columns only.
template <bool Rows>
void PlanRun(const LevelTables& t, int n, const int32_t* level, const float* fraction, const float* su, const float* sv,
             RunPlan* plan) {
    const __m256i top = _mm256_set1_epi32(t.top);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi32(1), two = _mm256_set1_epi32(2);
    plan->blend = plan->at[0].inside = plan->at[1].inside = 0;
    for (int i = 0; i < n; i += 8) {
        const __m256i m = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        // FirstLevel, and the level above where the fraction is not zero
        const __m256i lev =
            _mm256_max_epi32(_mm256_min_epi32(_mm256_maskload_epi32(level + i, m), _mm256_sub_epi32(top, one)), zero);
        const __m256 f = _mm256_maskload_ps(fraction + i, m);
        const __m256i blend = _mm256_and_si256(_mm256_castps_si256(_mm256_cmp_ps(f, _mm256_setzero_ps(), _CMP_NEQ_OQ)),
                                               _mm256_cmpgt_epi32(top, lev));
        _mm256_store_si256(reinterpret_cast<__m256i*>(plan->level + i), lev);
        plan->blend |= static_cast<uint64_t>(_mm256_movemask_ps(_mm256_castsi256_ps(blend))) << i;
        const __m256 u = _mm256_maskload_ps(su + i, m), v = _mm256_maskload_ps(sv + i, m);
        for (int l = 0; l < 2; ++l) {
            const __m256i at = l ? _mm256_add_epi32(lev, one) : lev;
            const __m256i w = Lookup(t.width, at);
            __m256i ix, fx;
            PositionLanes(u, w, &ix, &fx);
            LevelPlan& a = plan->at[l];
            _mm256_store_si256(reinterpret_cast<__m256i*>(a.ix + i), ix);
            _mm256_store_si256(reinterpret_cast<__m256i*>(a.fx + i), fx);
            if (Rows) continue;
            const __m256i h = Lookup(t.height, at);
            __m256i iy, fy;
            PositionLanes(v, h, &iy, &fy);
            // inside: ix - 2 >= 0, ix + 2 < w and both in one tile column; rows likewise
            const __m256i tx = _mm256_srai_epi32(_mm256_sub_epi32(ix, two), kTileShift);
            const __m256i ty = _mm256_srai_epi32(_mm256_sub_epi32(iy, two), kTileShift);
            const __m256i x4 = _mm256_add_epi32(ix, two), y4 = _mm256_add_epi32(iy, two);
            __m256i inside = _mm256_and_si256(_mm256_cmpgt_epi32(ix, one), _mm256_cmpgt_epi32(w, x4));
            inside = _mm256_and_si256(inside, _mm256_cmpeq_epi32(tx, _mm256_srai_epi32(x4, kTileShift)));
            inside = _mm256_and_si256(inside, _mm256_and_si256(_mm256_cmpgt_epi32(iy, one), _mm256_cmpgt_epi32(h, y4)));
            inside = _mm256_and_si256(inside, _mm256_cmpeq_epi32(ty, _mm256_srai_epi32(y4, kTileShift)));
            const __m256i tile = _mm256_add_epi32(_mm256_add_epi32(Lookup(t.firstTile, at), tx),
                                                  _mm256_mullo_epi32(ty, Lookup(t.tilesPerRow, at)));
            _mm256_store_si256(reinterpret_cast<__m256i*>(a.iy + i), iy);
            _mm256_store_si256(reinterpret_cast<__m256i*>(a.fy + i), fy);
            _mm256_store_si256(reinterpret_cast<__m256i*>(a.tile + i), tile);
            a.inside |= static_cast<uint64_t>(_mm256_movemask_ps(_mm256_castsi256_ps(inside))) << i;
        }
    }
}

template <int Bytes>
[[gnu::always_inline]] inline __m128 PlannedLevel(const ImagePyramid* p, const RenderState* ks, const RunPlan& plan,
                                                  int l, int i) {
    const LevelPlan& a = plan.at[l];
    return LevelSum<Bytes>(p, ks, plan.level[i] + l, a.ix[i], a.iy[i], a.fx[i], a.fy[i], (a.inside >> i) & 1,
                           a.tile[i]);
}

template <int Bytes>
[[gnu::always_inline]] inline __m128 PlannedSample(const ImagePyramid* p, const RenderState* ks, const RunPlan& plan,
                                                   int i, float fraction) {
    const __m128 a = PlannedLevel<Bytes>(p, ks, plan, 0, i);
    if (!((plan.blend >> i) & 1)) return a;
    return Blend(a, PlannedLevel<Bytes>(p, ks, plan, 1, i), fraction);
}

template <int Bytes>
void SampleRun(const ImagePyramid* p, const RenderState* ks, int n, const int32_t* level, const float* fraction,
               const float* su, const float* sv, float (*out)[4]) {
    LevelTables tables;
    if (n < 4 || !FillTables(p, &tables)) {
        SampleEach<Bytes>(p, ks, n, level, fraction, su, sv, out);
        return;
    }
    RunPlan plan;
    for (int i0 = 0; i0 < n; i0 += kPlan) {
        const int m = n - i0 < kPlan ? n - i0 : kPlan;
        PlanRun<false>(tables, m, level + i0, fraction + i0, su + i0, sv + i0, &plan);
        for (int i = 0; i < m; ++i) _mm_storeu_ps(out[i0 + i], PlannedSample<Bytes>(p, ks, plan, i, fraction[i0 + i]));
    }
}

// Five columns of vertical sums (alpha, blue, green, red), column k at col(k), under
// column weights kc: the sums are exact integers, and so are their weighted totals.
template <class Col>
[[gnu::always_inline]] inline __m128 Taps(Col col, const int32_t* kc) {
    __m128i total = _mm_mullo_epi32(_mm_cvttps_epi32(_mm_loadu_ps(col(0))), _mm_set1_epi32(kc[4]));
#pragma GCC unroll 4
    for (int k = 1; k < 5; ++k)
        total =
            _mm_add_epi32(total, _mm_mullo_epi32(_mm_cvttps_epi32(_mm_loadu_ps(col(k))), _mm_set1_epi32(kc[4 - k])));
    return Scaled(total);
}

inline void TapsOut(const float* const cols[5], const int32_t* kc, float out[4]) {
    _mm_storeu_ps(out, Taps([&](int k) { return cols[k]; }, kc));
}

[[gnu::noinline]] __m128 OffCache(const ImagePyramid* p, const RenderState* ks, int level, float su, float sv) {
    return p->kind == Rgb8 ? FilterBlock<3>(p, ks, level, su, sv) : FilterBlock<4>(p, ks, level, su, sv);
}

// A level's sample from the row cache at column ix, fraction fx: the columns from the
// first one on, one stride apart, away from the sides.
[[gnu::always_inline]] inline __m128 CachedLevel(RowSumsCache* cache, int level, int ix, int fx, float su) {
    if (level >= kRowSumLevels || !(cache->state[level] == 1 || cache->Build(level)))
        return OffCache(cache->p, cache->ks, level, su, cache->sv);
    const RowSums& rs = cache->sums[level];
    if (ix - 2 < rs.lo || ix + 2 >= rs.hi) cache->Cover(level, ix);
    const int32_t* kc = cache->ks->kernel2048[fx];
    if (ix - 2 >= 0 && ix + 2 < rs.width) {
        const int64_t st = rs.stride;
        const float* first = rs.sums + (ix - 2) * st;
        return Taps([&](int k) { return first + k * st; }, kc);
    }
    const float* cols[5];
    SumColumns(rs, ix, cols);
    return Taps([&](int k) { return cols[k]; }, kc);
}

} // namespace

[[gnu::noinline]] void FilterRgba8Avx2(const ImagePyramid* p, const RenderState* ks, int level, float su, float sv,
                                       float out[4]) {
    _mm_storeu_ps(out, FilterBlock<4>(p, ks, level, su, sv));
}

[[gnu::noinline]] void FilterRgb8Avx2(const ImagePyramid* p, const RenderState* ks, int level, float su, float sv,
                                      float out[4]) {
    _mm_storeu_ps(out, FilterBlock<3>(p, ks, level, su, sv));
}

void SourceSampleByteAvx2(const ImagePyramid* p, const RenderState* ks, int level, float fraction, float su, float sv,
                          float out[4]) {
    auto* o = reinterpret_cast<float(*)[4]>(out);
    if (p->kind == Rgb8)
        SampleEach<3>(p, ks, 1, &level, &fraction, &su, &sv, o);
    else
        SampleEach<4>(p, ks, 1, &level, &fraction, &su, &sv, o);
}

void FilterRgba16Avx2(const ImagePyramid* p, const RenderState* ks, int level, float su, float sv, float out[4]) {
    _mm_storeu_ps(out, FilterBlock<8>(p, ks, level, su, sv));
}

void SourceSampleRgba16Avx2(const ImagePyramid* p, const RenderState* ks, int level, float fraction, float su, float sv,
                            float out[4]) {
    SampleEach<8>(p, ks, 1, &level, &fraction, &su, &sv, reinterpret_cast<float(*)[4]>(out));
}

void RowSumsTapsAvx2(const float* const cols[5], const int32_t* kc, float out[4]) { TapsOut(cols, kc, out); }

void SourceSampleRowAvx2(RowSumsCache* cache, int level, float fraction, float su, float out[4]) {
    const ImagePyramid* p = cache->p;
    const RenderState* ks = cache->ks;
    const float sv = cache->sv;
    // levels beyond the cache are rare on land rows: sampled out of line
    SampleThroughCache(cache, level, fraction, su, out, TapsOut,
                       [&](int lev, float o[4]) { _mm_storeu_ps(o, OffCache(p, ks, lev, su, sv)); });
}

void SourceSampleRunByteAvx2(const ImagePyramid* p, const RenderState* ks, int n, const int32_t* level,
                             const float* fraction, const float* su, const float* sv, float (*out)[4]) {
    if (p->kind == Rgb8)
        SampleRun<3>(p, ks, n, level, fraction, su, sv, out);
    else
        SampleRun<4>(p, ks, n, level, fraction, su, sv, out);
}

void SourceSampleRunRgba16Avx2(const ImagePyramid* p, const RenderState* ks, int n, const int32_t* level,
                               const float* fraction, const float* su, const float* sv, float (*out)[4]) {
    SampleRun<8>(p, ks, n, level, fraction, su, sv, out);
}

void SourceSampleRowRunAvx2(RowSumsCache* cache, int n, const int32_t* level, const float* fraction, const float* su,
                            const float* sv, float (*out)[4]) {
    const ImagePyramid* p = cache->p;
    const RenderState* ks = cache->ks;
    LevelTables tables;
    if (!FillTables(p, &tables)) {
        for (int i = 0; i < n; ++i) {
            if (sv[i] != cache->sv)
                SourceSampleByteAvx2(p, ks, level[i], fraction[i], su[i], sv[i], out[i]);
            else
                SourceSampleRowAvx2(cache, level[i], fraction[i], su[i], out[i]);
        }
        return;
    }
    RunPlan plan;
    for (int i0 = 0; i0 < n; i0 += kPlan) {
        const int m = n - i0 < kPlan ? n - i0 : kPlan;
        PlanRun<true>(tables, m, level + i0, fraction + i0, su + i0, sv + i0, &plan);
        for (int i = 0; i < m; ++i) {
            const int k = i0 + i;
            if (sv[k] != cache->sv) {
                SourceSampleByteAvx2(p, ks, level[k], fraction[k], su[k], sv[k], out[k]);
                continue;
            }
            __m128 r = CachedLevel(cache, plan.level[i], plan.at[0].ix[i], plan.at[0].fx[i], su[k]);
            if ((plan.blend >> i) & 1)
                r = Blend(r, CachedLevel(cache, plan.level[i] + 1, plan.at[1].ix[i], plan.at[1].fx[i], su[k]),
                          fraction[k]);
            _mm_storeu_ps(out[k], r);
        }
    }
}

namespace {

template <int Bytes>
void FormColumnSums(const uint8_t* const rows[5], const int32_t* kr, int n, float* store, int stride) {
    const __m256i w01 = WeightPair(kr[4], kr[3]);
    const __m256i w23 = WeightPair(kr[2], kr[1]);
    const __m256i w4 = WeightPair(kr[0], 0);
    const __m128i zero = _mm_setzero_si128();
    const int64_t st = stride;
    int x = 0;
    // four columns at a time: rows paired as in the block sums, each pair one madd
    for (; x + 4 <= n; x += 4) {
        auto load = [&](int j) {
            if constexpr (Bytes == 3) return Rgb8Quad(Rgb8Run(rows[j] + 3 * x));
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j] + 4 * x));
        };
        const __m128i a0 = load(0), a1 = load(1), a2 = load(2), a3 = load(3), a4 = load(4);
        auto half = [&](auto unpack) {
            __m256i v = _mm256_madd_epi16(_mm256_cvtepu8_epi16(unpack(a0, a1)), w01);
            v = _mm256_add_epi32(v, _mm256_madd_epi16(_mm256_cvtepu8_epi16(unpack(a2, a3)), w23));
            const __m256 sums =
                _mm256_cvtepi32_ps(_mm256_add_epi32(v, _mm256_madd_epi16(_mm256_cvtepu8_epi16(unpack(a4, zero)), w4)));
            // Rgb8 words come with alpha 0: alpha 255 sums to 255 times the weights' sum, 2048
            if constexpr (Bytes == 3) return _mm256_blend_ps(sums, _mm256_set1_ps(255.0f * 2048.0f), 0x11);
            return sums;
        };
        auto lo = [](__m128i a, __m128i b) { return _mm_unpacklo_epi8(a, b); };
        auto hi = [](__m128i a, __m128i b) { return _mm_unpackhi_epi8(a, b); };
        const __m256 s01 = half(lo), s23 = half(hi);
        float* s = store + x * st;
        _mm_storeu_ps(s, _mm256_castps256_ps128(s01));
        _mm_storeu_ps(s + st, _mm256_extractf128_ps(s01, 1));
        _mm_storeu_ps(s + 2 * st, _mm256_castps256_ps128(s23));
        _mm_storeu_ps(s + 3 * st, _mm256_extractf128_ps(s23, 1));
    }
    for (; x < n; ++x) {
        auto word = [&](int j) {
            if constexpr (Bytes == 3) return _mm_cvtsi32_si128(static_cast<int32_t>(Rgb8Word(rows[j] + 3 * x)));
            return Word(rows[j] + 4 * x);
        };
        __m128i v = _mm_madd_epi16(_mm_cvtepu8_epi16(_mm_unpacklo_epi8(word(0), word(1))), _mm256_castsi256_si128(w01));
        v = _mm_add_epi32(
            v, _mm_madd_epi16(_mm_cvtepu8_epi16(_mm_unpacklo_epi8(word(2), word(3))), _mm256_castsi256_si128(w23)));
        v = _mm_add_epi32(
            v, _mm_madd_epi16(_mm_cvtepu8_epi16(_mm_unpacklo_epi8(word(4), zero)), _mm256_castsi256_si128(w4)));
        _mm_storeu_ps(store + x * st, _mm_cvtepi32_ps(v));
    }
}

} // namespace

void FormColumnSumsAvx2(const uint8_t* const rows[5], int bytes, const int32_t* kr, int n, float* store, int stride) {
    if (bytes == 3)
        FormColumnSums<3>(rows, kr, n, store, stride);
    else
        FormColumnSums<4>(rows, kr, n, store, stride);
}
