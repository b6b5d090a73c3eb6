// source_sample_avx2.cpp - the 8-bit sampler with AVX2. Built with -mavx2 (never FMA)
// and called only where the processor has it. The sums are integers, exact in any
// order, and scaled once as the baseline path scales them, so the bits agree.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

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

// Lanes in the word's byte order (alpha, blue, green, red) to red, green, blue, alpha,
// each the one rounding of total * 2^-22.
inline void StoreScaled(__m128i total, float out[4]) {
    const __m128 scaled = _mm_mul_ps(_mm_cvtepi32_ps(total), _mm_set1_ps(0x1p-22f));
    _mm_storeu_ps(out, _mm_shuffle_ps(scaled, scaled, _MM_SHUFFLE(0, 1, 2, 3)));
}

// The 5 x 5 block under column weights kc and row weights kr. quad(j) gives pixels 0-3
// of row j, fifth(j) its pixel 4 in the low word.
template <class Quad, class Fifth>
[[gnu::always_inline]] inline void BlockSum(Quad quad, Fifth fifth, const int32_t* kc, const int32_t* kr,
                                            float out[4]) {
    // Columns first: rows j and j + 1 byte-interleaved, so that madd forms
    // kr[4 - j] * a + kr[3 - j] * b for every pixel and channel of the block.
    const __m256i w01 = WeightPair(kr[4], kr[3]);
    const __m256i w23 = WeightPair(kr[2], kr[1]);
    const __m256i w4 = WeightPair(kr[0], 0);
    const __m128i zero = _mm_setzero_si128();
    __m256i v01 = _mm256_setzero_si256(), v23 = _mm256_setzero_si256(); // pixels 0 | 1, 2 | 3
    auto pair = [&](const __m128i a, const __m128i b, const __m256i w) {
        v01 = _mm256_add_epi32(v01, _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(a, b)), w));
        v23 = _mm256_add_epi32(v23, _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpackhi_epi8(a, b)), w));
    };
    pair(quad(0), quad(1), w01);
    pair(quad(2), quad(3), w23);
    pair(quad(4), zero, w4);
    // the fifth pixel of rows 0-1 and 2-3 in one register, of row 4 alone
    const __m128i p4pairs =
        _mm_unpacklo_epi64(_mm_unpacklo_epi8(fifth(0), fifth(1)), _mm_unpacklo_epi8(fifth(2), fifth(3)));
    const __m256i v4pairs = _mm256_madd_epi16(_mm256_cvtepu8_epi16(p4pairs), _mm256_permute2x128_si256(w01, w23, 0x20));
    __m128i v4 = _mm_add_epi32(_mm256_castsi256_si128(v4pairs), _mm256_extracti128_si256(v4pairs, 1));
    v4 = _mm_add_epi32(
        v4, _mm_madd_epi16(_mm_cvtepu8_epi16(_mm_unpacklo_epi8(fifth(4), zero)), _mm256_castsi256_si128(w4)));

    // Then across: pixel k takes kc[4 - k].
    const __m256i c01 = _mm256_setr_epi32(kc[4], kc[4], kc[4], kc[4], kc[3], kc[3], kc[3], kc[3]);
    const __m256i c23 = _mm256_setr_epi32(kc[2], kc[2], kc[2], kc[2], kc[1], kc[1], kc[1], kc[1]);
    const __m256i t = _mm256_add_epi32(_mm256_mullo_epi32(v01, c01), _mm256_mullo_epi32(v23, c23));
    __m128i total = _mm_add_epi32(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1));
    total = _mm_add_epi32(total, _mm_mullo_epi32(v4, _mm_set1_epi32(kc[0])));
    StoreScaled(total, out);
}

// A small level's block of clamped or wrapped columns, read word by word.
[[gnu::noinline]] void ScatteredBlockSum(const Block<4>& b, const int32_t* kc, const int32_t* kr, float out[4]) {
    auto at = [&](int j, int k) {
        int32_t v;
        std::memcpy(&v, b.lines[j] + b.cols[k], 4);
        return v;
    };
    BlockSum([&](int j) { return _mm_setr_epi32(at(j, 0), at(j, 1), at(j, 2), at(j, 3)); },
             [&](int j) { return _mm_cvtsi32_si128(at(j, 4)); }, kc, kr, out);
}

// One level of an Rgba8 pyramid, the block read where it lies.
inline void FilterRgba8(const ImagePyramid* p, const RenderState* ks, int level, float su, float sv, float out[4]) {
    Block<4> b;
    LocateBlock(p, level, su, sv, &b);
    const int32_t* kc = ks->kernel2048[b.fx];
    const int32_t* kr = ks->kernel2048[b.fy];
    if (!b.straight) {
        ScatteredBlockSum(b, kc, kr, out);
        return;
    }
    const uint8_t* const* lines = b.lines;
    BlockSum([&](int j) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines[j])); },
             [&](int j) { return Word(lines[j] + 16); }, kc, kr, out);
}

// The 5 x 5 block of Rgba16 pixels, pixel k of row j at at(j, k). Each row's sum is
// truncated toward zero after its scaling, as the baseline path does; every product and
// sum is an integer far below 2^53, exact in doubles in any order.
template <class At>
[[gnu::always_inline]] inline void Block16Sum(At at, const int32_t* kc, const int32_t* kr, float out[4]) {
    const __m256d down = _mm256_set1_pd(0x1p-15);
    __m256d wc[5];
    for (int k = 0; k < 5; ++k) wc[k] = _mm256_set1_pd(static_cast<double>(kc[4 - k]));
    __m256d total = _mm256_setzero_pd(); // red, green, blue, alpha
    for (int j = 0; j < 5; ++j) {
        __m256d row = _mm256_setzero_pd();
        for (int k = 0; k < 5; ++k) {
            const __m128i v = _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at(j, k))));
            row = _mm256_add_pd(row, _mm256_mul_pd(wc[k], _mm256_cvtepi32_pd(v)));
        }
        const __m256d q = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(_mm256_mul_pd(row, down)));
        total = _mm256_add_pd(total, _mm256_mul_pd(_mm256_set1_pd(static_cast<double>(kr[4 - j])), q));
    }
    _mm_storeu_ps(out, _mm256_cvtpd_ps(_mm256_mul_pd(total, down)));
}

[[gnu::noinline]] void ScatteredBlock16Sum(const Block<8>& b, const int32_t* kc, const int32_t* kr, float out[4]) {
    Block16Sum([&](int j, int k) { return b.lines[j] + b.cols[k]; }, kc, kr, out);
}

inline void FilterRgba16(const ImagePyramid* p, const RenderState* ks, int level, float su, float sv, float out[4]) {
    Block<8> b;
    LocateBlock(p, level, su, sv, &b);
    const int32_t* kc = ks->kernel32768[b.fx];
    const int32_t* kr = ks->kernel32768[b.fy];
    if (!b.straight) {
        ScatteredBlock16Sum(b, kc, kr, out);
        return;
    }
    const uint8_t* const* lines = b.lines;
    Block16Sum([&](int j, int k) { return lines[j] + 8 * k; }, kc, kr, out);
}

// One level of an Rgba8 or Rgba16 pyramid.
template <int Bytes>
inline void FilterBlock(const ImagePyramid* p, const RenderState* ks, int level, float su, float sv, float out[4]) {
    if constexpr (Bytes == 4)
        FilterRgba8(p, ks, level, su, sv, out);
    else
        FilterRgba16(p, ks, level, su, sv, out);
}

template <int Bytes>
void SampleRun(const ImagePyramid* p, const RenderState* ks, int n, const int32_t* level, const float* fraction,
               const float* su, const float* sv, float (*out)[4]) {
    for (int i = 0; i < n; ++i) {
        float* o = out[i];
        o[0] = o[1] = o[2] = o[3] = 0.0f;
        BlendLevels(p, level[i], fraction[i], o,
                    [&](int lev, float b[4]) { FilterBlock<Bytes>(p, ks, lev, su[i], sv[i], b); });
    }
}

// Five columns of vertical sums (alpha, blue, green, red) under column weights kc: the
// sums are exact integers, and so are their weighted totals.
inline void Taps(const float* const cols[5], const int32_t* kc, float out[4]) {
    __m128i total = _mm_mullo_epi32(_mm_cvttps_epi32(_mm_loadu_ps(cols[0])), _mm_set1_epi32(kc[4]));
    for (int k = 1; k < 5; ++k)
        total =
            _mm_add_epi32(total, _mm_mullo_epi32(_mm_cvttps_epi32(_mm_loadu_ps(cols[k])), _mm_set1_epi32(kc[4 - k])));
    StoreScaled(total, out);
}

} // namespace

[[gnu::noinline]] void FilterRgba8Avx2(const ImagePyramid* p, const RenderState* ks, int level, float su, float sv,
                                       float out[4]) {
    FilterRgba8(p, ks, level, su, sv, out);
}

void SourceSampleRgba8Avx2(const ImagePyramid* p, const RenderState* ks, int level, float fraction, float su, float sv,
                           float out[4]) {
    SampleRun<4>(p, ks, 1, &level, &fraction, &su, &sv, reinterpret_cast<float(*)[4]>(out));
}

void FilterRgba16Avx2(const ImagePyramid* p, const RenderState* ks, int level, float su, float sv, float out[4]) {
    FilterRgba16(p, ks, level, su, sv, out);
}

void SourceSampleRgba16Avx2(const ImagePyramid* p, const RenderState* ks, int level, float fraction, float su, float sv,
                            float out[4]) {
    SampleRun<8>(p, ks, 1, &level, &fraction, &su, &sv, reinterpret_cast<float(*)[4]>(out));
}

void RowSumsTapsAvx2(const float* const cols[5], const int32_t* kc, float out[4]) { Taps(cols, kc, out); }

void SourceSampleRowAvx2(RowSumsCache* cache, int level, float fraction, float su, float out[4]) {
    const ImagePyramid* p = cache->p;
    const RenderState* ks = cache->ks;
    const float sv = cache->sv;
    // levels beyond the cache are rare on land rows: sampled out of line
    SampleThroughCache(
        cache, level, fraction, su, out,
        [](const float* const cols[5], const int32_t* kc, float o[4]) { Taps(cols, kc, o); },
        [&](int lev, float o[4]) { FilterRgba8Avx2(p, ks, lev, su, sv, o); });
}

void SourceSampleRunRgba8Avx2(const ImagePyramid* p, const RenderState* ks, int n, const int32_t* level,
                              const float* fraction, const float* su, const float* sv, float (*out)[4]) {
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
    for (int i = 0; i < n; ++i) {
        if (sv[i] != cache->sv) {
            SourceSampleRunRgba8Avx2(p, ks, 1, level + i, fraction + i, su + i, sv + i, out + i);
            continue;
        }
        SampleThroughCache(
            cache, level[i], fraction[i], su[i], out[i],
            [](const float* const cols[5], const int32_t* kc, float o[4]) { Taps(cols, kc, o); },
            [&](int lev, float o[4]) { FilterRgba8Avx2(p, ks, lev, su[i], sv[i], o); });
    }
}

void FormColumnSumsAvx2(const uint8_t* const rows[5], const int32_t* kr, int n, float* store, int stride) {
    const __m256i w01 = WeightPair(kr[4], kr[3]);
    const __m256i w23 = WeightPair(kr[2], kr[1]);
    const __m256i w4 = WeightPair(kr[0], 0);
    const __m128i zero = _mm_setzero_si128();
    const int64_t st = stride;
    int x = 0;
    // four columns at a time: rows paired as in the block sums, each pair one madd
    for (; x + 4 <= n; x += 4) {
        auto load = [&](int j) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j] + 4 * x)); };
        const __m128i a0 = load(0), a1 = load(1), a2 = load(2), a3 = load(3), a4 = load(4);
        auto half = [&](auto unpack) {
            __m256i v = _mm256_madd_epi16(_mm256_cvtepu8_epi16(unpack(a0, a1)), w01);
            v = _mm256_add_epi32(v, _mm256_madd_epi16(_mm256_cvtepu8_epi16(unpack(a2, a3)), w23));
            return _mm256_cvtepi32_ps(
                _mm256_add_epi32(v, _mm256_madd_epi16(_mm256_cvtepu8_epi16(unpack(a4, zero)), w4)));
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
        auto word = [&](int j) { return Word(rows[j] + 4 * x); };
        __m128i v = _mm_madd_epi16(_mm_cvtepu8_epi16(_mm_unpacklo_epi8(word(0), word(1))), _mm256_castsi256_si128(w01));
        v = _mm_add_epi32(
            v, _mm_madd_epi16(_mm_cvtepu8_epi16(_mm_unpacklo_epi8(word(2), word(3))), _mm256_castsi256_si128(w23)));
        v = _mm_add_epi32(
            v, _mm_madd_epi16(_mm_cvtepu8_epi16(_mm_unpacklo_epi8(word(4), zero)), _mm256_castsi256_si128(w4)));
        _mm_storeu_ps(store + x * st, _mm_cvtepi32_ps(v));
    }
}
