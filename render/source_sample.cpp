// source_sample.cpp - the resampling kernel K and the 5 x 5 pyramid sampler.
#include "render/source_sample.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imagestore/image_pyramid.h"
#include "render/render_state.h"
#include "render/renderer.h"
#include "render/source_sample_land.h"
#include "render/source_sample_parts.h"
#if defined(ONDEX_SAMPLER_AVX2)
#include "render/source_sample_float.h"
#include "render/source_sample_lanes.h"
#endif

namespace {

bool LanesAvailable() {
#if defined(ONDEX_SAMPLER_AVX2)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

bool LanesFromEnvironment() {
    const char* e = std::getenv("ONDEX_SCALAR");
    if (e && *e && std::strcmp(e, "0") != 0) return false;
    return LanesAvailable();
}

std::atomic<int> g_lanes{-1}; // -1: not decided yet

inline bool UseLanes() {
    int v = g_lanes.load(std::memory_order_relaxed);
    if (v < 0) {
        v = LanesFromEnvironment() ? 1 : 0;
        g_lanes.store(v, std::memory_order_relaxed);
    }
    return v == 1;
}

// Lanczos-2 window; the kernel is built in double with the standard sin.
double Lz(double s) {
    const double pi = 3.141592653;
    if (!(s > -2.0 && s < 2.0)) return 0.0;
    if (s == 0.0) return 1.0;
    const double a = pi * s;
    const double b = pi * (s / 2.0);
    return (std::sin(a) / a) * (std::sin(b) / b);
}

} // namespace

void BuildKernelTable(RenderState* state) {
    if (!state) return;
    for (int i = 0; i < kKernelFractions; ++i) {
        const double t = i / 128.0 - 2.0;
        double W[kKernelTaps];
        for (int k = 0; k < kKernelTaps; ++k) {
            double sum = 0.0;
            for (int j = 0; j < 20; ++j) sum += Lz(t + k - j / 21.0);
            W[k] = sum;
        }
        const double total = W[0] + W[1] + W[2] + W[3] + W[4];
        float* w = state->kernel[i];
        for (int k = 0; k < 4; ++k) w[k] = static_cast<float>(W[k] / total);
        w[4] = 1.0f - (w[0] + w[1] + w[2] + w[3]);
        // Integer weights come from the stored float weights; the fifth takes the rest
        // so every row sums to the scale exactly.
        int32_t* w8 = state->kernel2048[i];
        int32_t* w16 = state->kernel32768[i];
        int32_t s8 = 0, s16 = 0;
        for (int k = 0; k < 4; ++k) {
            w8[k] = static_cast<int32_t>(w[k] * 2048.0f);
            w16[k] = static_cast<int32_t>(w[k] * 32768.0f);
            s8 += w8[k];
            s16 += w16[k];
        }
        w8[4] = 2048 - s8;
        w16[4] = 32768 - s16;
    }
}

namespace {

enum class Arith { Int8, Int16, Float };

// Pixel readers: red, green, blue, alpha from one pixel address. Grey kinds repeat the
// value and have full alpha.
struct ReadGray8 {
    using T = int32_t;
    static constexpr Arith kArith = Arith::Int8;
    static constexpr int kBytes = 1;
    static void Load(const uint8_t* a, T v[4]) { v[0] = v[1] = v[2] = a[0], v[3] = 255; }
};
#if !defined(__SSE2__) // else FilterRgba16 reads these pixels itself
struct ReadRgba16 {
    using T = int32_t;
    static constexpr Arith kArith = Arith::Int16;
    static constexpr int kBytes = 8;
    static void Load(const uint8_t* a, T v[4]) {
        uint16_t s[4];
        std::memcpy(s, a, 8);
        v[0] = s[0], v[1] = s[1], v[2] = s[2], v[3] = s[3];
    }
};
#endif
struct ReadGray16 {
    using T = int32_t;
    static constexpr Arith kArith = Arith::Int16;
    static constexpr int kBytes = 2;
    static void Load(const uint8_t* a, T v[4]) {
        uint16_t s;
        std::memcpy(&s, a, 2);
        v[0] = v[1] = v[2] = s, v[3] = 32768;
    }
};
struct ReadRgbaFloat {
    using T = float;
    static constexpr Arith kArith = Arith::Float;
    static constexpr int kBytes = 16;
    static void Load(const uint8_t* a, T v[4]) { std::memcpy(v, a, 16); }
};
struct ReadGrayFloat {
    using T = float;
    static constexpr Arith kArith = Arith::Float;
    static constexpr int kBytes = 4;
    static void Load(const uint8_t* a, T v[4]) {
        std::memcpy(&v[0], a, 4);
        v[1] = v[2] = v[0], v[3] = 1.0f;
    }
};

// The block's rows as runs of five pixels: a small level's scattered columns are
// copied into the scratch rows.
template <int Bytes>
const uint8_t* const* StraightRows(Block<Bytes>* b) {
    if (!b->straight)
        for (int j = 0; j < 5; ++j) {
            for (int k = 0; k < 5; ++k) std::memcpy(b->scratch[j] + k * Bytes, b->lines[j] + b->cols[k], Bytes);
            b->lines[j] = b->scratch[j];
        }
    return b->lines;
}

template <class R>
void FilterLevelT(const ImagePyramid* p, const RenderState* ks, int level, float su, float sv, float out[4]) {
    using T = typename R::T;
    Block<R::kBytes> block;
    LocateBlock(p, level, su, sv, &block);
    const uint8_t* const* rows = StraightRows(&block);
    const int fx = block.fx, fy = block.fy;
    // 5 x 5 pixels, rows top to bottom, columns left to right
    T px[5][5][4];
    for (int j = 0; j < 5; ++j)
        for (int k = 0; k < 5; ++k) R::Load(rows[j] + k * R::kBytes, px[j][k]);

    // Pixel at column ix - 2 + k takes weight K(4 - k, fx); rows likewise.
    if constexpr (R::kArith == Arith::Int8) {
        const int32_t* kc = ks->kernel2048[fx];
        const int32_t* kr = ks->kernel2048[fy];
        int64_t total[4] = {0, 0, 0, 0};
        for (int j = 0; j < 5; ++j) {
            int32_t row[4] = {0, 0, 0, 0};
            for (int k = 0; k < 5; ++k)
                for (int c = 0; c < 4; ++c) row[c] += kc[4 - k] * px[j][k][c];
            for (int c = 0; c < 4; ++c) total[c] += static_cast<int64_t>(kr[4 - j]) * row[c];
        }
        for (int c = 0; c < 4; ++c) out[c] = static_cast<float>(static_cast<double>(total[c]) * 0x1p-22);
    } else if constexpr (R::kArith == Arith::Int16) {
        const int32_t* kc = ks->kernel32768[fx];
        const int32_t* kr = ks->kernel32768[fy];
        int64_t total[4] = {0, 0, 0, 0};
        for (int j = 0; j < 5; ++j) {
            int64_t row[4] = {0, 0, 0, 0};
            for (int k = 0; k < 5; ++k)
                for (int c = 0; c < 4; ++c) row[c] += static_cast<int64_t>(kc[4 - k]) * px[j][k][c];
            // truncating division, not a shift: a row sum can be negative
            for (int c = 0; c < 4; ++c) total[c] += kr[4 - j] * (row[c] / 32768);
        }
        for (int c = 0; c < 4; ++c) out[c] = static_cast<float>(static_cast<double>(total[c]) * 0x1p-15);
    } else {
        const float* kc = ks->kernel[fx];
        const float* kr = ks->kernel[fy];
        float total[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int j = 0; j < 5; ++j) {
            float row[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (int k = 0; k < 5; ++k)
                for (int c = 0; c < 4; ++c) row[c] += kc[4 - k] * px[j][k][c];
            for (int c = 0; c < 4; ++c) total[c] += kr[4 - j] * row[c];
        }
        for (int c = 0; c < 4; ++c) out[c] = total[c];
    }
}

// The 5 x 5 Rgba8 words of a block, row j's five from rows[j] (readable for 20 bytes),
// under the kernel fractions fx and fy. Integer sums are exact in any order, so the
// vector path gives the plain path's totals.
void SumRgba8Block(const uint8_t* const* rows, const RenderState* ks, int fx, int fy, float out[4]) {
    // Pixel at column ix - 2 + k takes weight K(4 - k, fx); rows likewise.
    const int32_t* kc = ks->kernel2048[fx];
    const int32_t* kr = ks->kernel2048[fy];
#if defined(__SSE2__)
    // 16-bit lanes pair one channel of two neighbouring pixels; madd sums each pair.
    const __m128i zero = _mm_setzero_si128();
    const __m128i w01 =
        _mm_set_epi16(static_cast<int16_t>(kc[3]), static_cast<int16_t>(kc[4]), static_cast<int16_t>(kc[3]),
                      static_cast<int16_t>(kc[4]), static_cast<int16_t>(kc[3]), static_cast<int16_t>(kc[4]),
                      static_cast<int16_t>(kc[3]), static_cast<int16_t>(kc[4]));
    const __m128i w23 =
        _mm_set_epi16(static_cast<int16_t>(kc[1]), static_cast<int16_t>(kc[2]), static_cast<int16_t>(kc[1]),
                      static_cast<int16_t>(kc[2]), static_cast<int16_t>(kc[1]), static_cast<int16_t>(kc[2]),
                      static_cast<int16_t>(kc[1]), static_cast<int16_t>(kc[2]));
    const __m128i w4 = _mm_set_epi16(0, static_cast<int16_t>(kc[0]), 0, static_cast<int16_t>(kc[0]), 0,
                                     static_cast<int16_t>(kc[0]), 0, static_cast<int16_t>(kc[0]));
    // Row sums times row weights in doubles: every product and sum is an integer far
    // below 2^53, so they are exact like the int64 sums of the plain path.
    __m128d lo = _mm_setzero_pd(), hi = _mm_setzero_pd(); // alpha, blue | green, red
    auto row = [&](int j) {
        // pixels 0-3 in one load; byte-interleave each pixel with its right neighbour
        const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j]));
        uint32_t last;
        std::memcpy(&last, rows[j] + 16, 4);
        const __m128i p01 = _mm_unpacklo_epi8(_mm_unpacklo_epi8(q, _mm_srli_si128(q, 4)), zero);
        const __m128i p23 = _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_srli_si128(q, 8), _mm_srli_si128(q, 12)), zero);
        const __m128i p4 = _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(last)), zero), zero);
        __m128i sum = _mm_madd_epi16(p01, w01);
        sum = _mm_add_epi32(sum, _mm_madd_epi16(p23, w23));
        sum = _mm_add_epi32(sum, _mm_madd_epi16(p4, w4));
        const __m128d rw = _mm_set1_pd(static_cast<double>(kr[4 - j]));
        lo = _mm_add_pd(lo, _mm_mul_pd(rw, _mm_cvtepi32_pd(sum)));
        hi = _mm_add_pd(hi, _mm_mul_pd(rw, _mm_cvtepi32_pd(_mm_unpackhi_epi64(sum, sum))));
    };
    row(0), row(1), row(2), row(3), row(4);
    const __m128d scale = _mm_set1_pd(0x1p-22);
    alignas(16) float lanes[4]; // memory byte order of a word: alpha, blue, green, red
    _mm_store_ps(lanes, _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(lo, scale)), _mm_cvtpd_ps(_mm_mul_pd(hi, scale))));
    out[0] = lanes[3], out[1] = lanes[2], out[2] = lanes[1], out[3] = lanes[0];
#else
    int64_t total[4] = {0, 0, 0, 0}; // red, green, blue, alpha
    for (int j = 0; j < 5; ++j) {
        int32_t row[4] = {0, 0, 0, 0};
        for (int k = 0; k < 5; ++k) {
            uint32_t v;
            std::memcpy(&v, rows[j] + 4 * k, 4);
            const int32_t wk = kc[4 - k];
            row[0] += wk * static_cast<int32_t>(v >> 24);
            row[1] += wk * static_cast<int32_t>((v >> 16) & 0xFF);
            row[2] += wk * static_cast<int32_t>((v >> 8) & 0xFF);
            row[3] += wk * static_cast<int32_t>(v & 0xFF);
        }
        for (int c = 0; c < 4; ++c) total[c] += static_cast<int64_t>(kr[4 - j]) * row[c];
    }
    for (int c = 0; c < 4; ++c) out[c] = static_cast<float>(static_cast<double>(total[c]) * 0x1p-22);
#endif
}

// Rgba8, the common case: the 5 x 5 words are gathered first, then summed.
void FilterRgba8(const ImagePyramid* p, const RenderState* ks, int level, float su, float sv, float out[4]) {
#if defined(ONDEX_SAMPLER_AVX2)
    if (UseLanes()) {
        FilterRgba8Avx2(p, ks, level, su, sv, out);
        return;
    }
#endif
    Block<4> block;
    LocateBlock(p, level, su, sv, &block);
    SumRgba8Block(StraightRows(&block), ks, block.fx, block.fy, out);
}

// Rgb8: each pixel's 3 bytes become the Rgba8 word of the same colour, so the sum is the
// one an Rgba8 pyramid of the image gives.
void FilterRgb8(const ImagePyramid* p, const RenderState* ks, int level, float su, float sv, float out[4]) {
#if defined(ONDEX_SAMPLER_AVX2)
    if (UseLanes()) {
        FilterRgb8Avx2(p, ks, level, su, sv, out);
        return;
    }
#endif
    Block<3> block;
    LocateBlock(p, level, su, sv, &block);
    const uint8_t* const* rows = StraightRows(&block);
    uint8_t words[5][20];
    const uint8_t* wordRows[5];
    for (int j = 0; j < 5; ++j) {
        for (int k = 0; k < 5; ++k) {
            const uint32_t w = Rgb8Word(rows[j] + 3 * k);
            std::memcpy(words[j] + 4 * k, &w, 4);
        }
        wordRows[j] = words[j];
    }
    SumRgba8Block(wordRows, ks, block.fx, block.fy, out);
}

#if defined(__SSE2__)
// Rgba16 in doubles, two channels a vector: products and sums of 16-bit samples and
// weights are integers far below 2^53, so they are exact like the int64 of the plain
// path, and the truncating division by 32768 is an exact scaling truncated toward zero.
void FilterRgba16(const ImagePyramid* p, const RenderState* ks, int level, float su, float sv, float out[4]) {
#if defined(ONDEX_SAMPLER_AVX2)
    if (UseLanes()) {
        FilterRgba16Avx2(p, ks, level, su, sv, out);
        return;
    }
#endif
    Block<8> block;
    LocateBlock(p, level, su, sv, &block);
    const uint8_t* const* rows = StraightRows(&block);

    const int32_t* kc = ks->kernel32768[block.fx];
    const int32_t* kr = ks->kernel32768[block.fy];
    const __m128i zero = _mm_setzero_si128();
    const __m128d down = _mm_set1_pd(0x1p-15);
    __m128d t01 = _mm_setzero_pd(), t23 = _mm_setzero_pd(); // red, green | blue, alpha
    for (int j = 0; j < 5; ++j) {
        __m128d r01 = _mm_setzero_pd(), r23 = _mm_setzero_pd();
        for (int k = 0; k < 5; ++k) {
            const __m128i v =
                _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[j] + 8 * k)), zero);
            const __m128d wk = _mm_set1_pd(static_cast<double>(kc[4 - k]));
            r01 = _mm_add_pd(r01, _mm_mul_pd(wk, _mm_cvtepi32_pd(v)));
            r23 = _mm_add_pd(r23, _mm_mul_pd(wk, _mm_cvtepi32_pd(_mm_unpackhi_epi64(v, v))));
        }
        // |row| / 32768 stays below 2^17: the 32-bit truncation holds it
        const __m128d q01 = _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_mul_pd(r01, down)));
        const __m128d q23 = _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_mul_pd(r23, down)));
        const __m128d wj = _mm_set1_pd(static_cast<double>(kr[4 - j]));
        t01 = _mm_add_pd(t01, _mm_mul_pd(wj, q01));
        t23 = _mm_add_pd(t23, _mm_mul_pd(wj, q23));
    }
    _mm_storeu_ps(out, _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(t01, down)), _mm_cvtpd_ps(_mm_mul_pd(t23, down))));
}
#endif

bool Samplable(const ImagePyramid* p) {
    return p && p->tileCount > 0 && p->tiles && p->topLevel >= 0 && p->topLevel < kMaxLevels;
}

void FilterLevelUnchecked(const ImagePyramid* p, const RenderState* ks, int level, float su, float sv, float out[4]) {
    switch (p->kind) {
    case Rgba8: FilterRgba8(p, ks, level, su, sv, out); break;
    case Rgb8: FilterRgb8(p, ks, level, su, sv, out); break;
    case Gray8: FilterLevelT<ReadGray8>(p, ks, level, su, sv, out); break;
#if defined(__SSE2__)
    case Rgba16: FilterRgba16(p, ks, level, su, sv, out); break;
#else
    case Rgba16: FilterLevelT<ReadRgba16>(p, ks, level, su, sv, out); break;
#endif
    case Gray16: FilterLevelT<ReadGray16>(p, ks, level, su, sv, out); break;
    case RgbaFloat: FilterLevelT<ReadRgbaFloat>(p, ks, level, su, sv, out); break;
    case GrayFloat: FilterLevelT<ReadGrayFloat>(p, ks, level, su, sv, out); break;
    default: out[0] = out[1] = out[2] = out[3] = 0.0f; break;
    }
}

} // namespace

void FilterLevel(const ImagePyramid* p, const RenderState* ks, int level, float su, float sv, float out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    if (!Samplable(p) || !ks || !LevelUsable(p, level)) return;
    FilterLevelUnchecked(p, ks, level, su, sv, out);
}

void SourceSample(const ImagePyramid* p, const RenderState* ks, int level, float fraction, float su, float sv,
                  float out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    if (!Samplable(p) || !ks) return;
#if defined(ONDEX_SAMPLER_AVX2)
    if (ByteColour(p->kind) && UseLanes()) {
        SourceSampleByteAvx2(p, ks, level, fraction, su, sv, out);
        return;
    }
    if (p->kind == Rgba16 && UseLanes()) {
        SourceSampleRgba16Avx2(p, ks, level, fraction, su, sv, out);
        return;
    }
    if (p->kind == RgbaFloat && UseLanes()) {
        SourceSampleRunFloatAvx2(p, ks, 1, &level, &fraction, &su, &sv, reinterpret_cast<float(*)[4]>(out));
        return;
    }
#endif
    BlendLevels(p, level, fraction, out, [&](int lev, float o[4]) { FilterLevelUnchecked(p, ks, lev, su, sv, o); });
}

namespace {

// Vertical sums of n neighbouring columns, row j's pixels (`pixelBytes` each: Rgba8 words or
// Rgb8) from rows[j], row weights kr. Sums of integer products below 2^24 stay exact in
// single precision. The four sums of a column are kept in the byte order of a pixel
// word: alpha, blue, green, red.
void ColumnSumsBaseline(const uint8_t* const rows[5], int pixelBytes, const int32_t* kr, int n, float* store,
                        int stride) {
    for (int x = 0; x < n; ++x) {
        float* s = store + static_cast<int64_t>(x) * stride;
        s[0] = s[1] = s[2] = s[3] = 0.0f;
    }
    for (int j = 0; j < 5; ++j) {
        const float weight = static_cast<float>(kr[4 - j]);
#if defined(__SSE2__)
        const __m128 wv = _mm_set1_ps(weight);
        const __m128i zero = _mm_setzero_si128();
#endif
        for (int x = 0; x < n; ++x) {
            uint32_t word;
            if (pixelBytes == 3)
                word = Rgb8Word(rows[j] + x * 3);
            else
                std::memcpy(&word, rows[j] + x * 4, 4);
            float* s = store + static_cast<int64_t>(x) * stride;
#if defined(__SSE2__)
            const __m128i bytes = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(word)), zero);
            const __m128 v = _mm_cvtepi32_ps(_mm_unpacklo_epi16(bytes, zero));
            _mm_storeu_ps(s, _mm_add_ps(_mm_loadu_ps(s), _mm_mul_ps(wv, v)));
#else
            s[0] += weight * static_cast<float>(word & 0xFF);
            s[1] += weight * static_cast<float>((word >> 8) & 0xFF);
            s[2] += weight * static_cast<float>((word >> 16) & 0xFF);
            s[3] += weight * static_cast<float>(word >> 24);
#endif
        }
    }
}

// Vertical kernel sums of columns x0 .. x1 - 1 of the rows that a sample at row iy reads.
void FormColumnSums(const ImagePyramid* p, int level, int iy, const int32_t* kr, bool wrap, int x0, int x1,
                    float* store, int stride) {
    const int h = p->levelHeight[level];
    int ys[5];
    for (int j = 0; j < 5; ++j) ys[j] = EdgeIndex(iy - 2 + j, h, wrap);
    const PyramidTile* tiles = p->tiles + p->firstTile[level];
    const int tilesPerRow = p->tilesPerRow[level];
    const int bytes = p->bytesPerPixel;
    // one tile column at a time: its rows are contiguous runs of pixels
    for (int x = x0; x < x1;) {
        const uint8_t* rows[5];
        int tileWidth = 0;
        for (int j = 0; j < 5; ++j) {
            const PyramidTile& t = tiles[(x >> kTileShift) + (ys[j] >> kTileShift) * tilesPerRow];
            rows[j] = t.pixels + (static_cast<int64_t>(ys[j] & kTileMask) * t.width + (x & kTileMask)) * bytes;
            tileWidth = t.width;
        }
        const int n = std::min(x1, (x & ~kTileMask) + tileWidth) - x;
        float* s = store + static_cast<int64_t>(x) * stride;
#if defined(ONDEX_SAMPLER_AVX2)
        if (UseLanes())
            FormColumnSumsAvx2(rows, bytes, kr, n, s, stride);
        else
#endif
            ColumnSumsBaseline(rows, bytes, kr, n, s, stride);
        x += n;
    }
}

// Row sums for level `level` at height sv with no columns formed yet.
bool StartRowSums(const ImagePyramid* p, const RenderState* ks, int level, float sv, float* store, int stride,
                  int64_t capacity, RowSums* rs) {
    if (!Samplable(p) || !ks || !store || stride < 4 || !ByteColour(p->kind)) return false;
    if (!LevelUsable(p, level) || p->levelWidth[level] > capacity) return false;
    int iy, fy;
    KernelPosition(sv, p->levelHeight[level], &iy, &fy);
    *rs = RowSums{store, stride, level, iy, fy, p->levelWidth[level], p->edgeMode == 1, 0, 0};
    return true;
}

} // namespace

bool BuildRowSums(const ImagePyramid* p, const RenderState* ks, int level, float sv, float* store, int stride,
                  int64_t capacity, RowSums* rs) {
    if (!StartRowSums(p, ks, level, sv, store, stride, capacity, rs)) return false;
    FormColumnSums(p, level, rs->iy, ks->kernel2048[rs->fy], rs->wrap, 0, rs->width, store, stride);
    rs->hi = rs->width;
    return true;
}

namespace {

// A sample from the five columns of sums it reads, under column weights kc.
void TapsBaseline(const float* const cols[5], const int32_t* kc, float out[4]) {
    // exact: the products and sums are integers far below 2^53
#if defined(__SSE2__)
    __m128d lo = _mm_setzero_pd(), hi = _mm_setzero_pd();
    auto tap = [&](int k) {
        const __m128 v = _mm_loadu_ps(cols[k]);
        const __m128d wk = _mm_set1_pd(static_cast<double>(kc[4 - k]));
        lo = _mm_add_pd(lo, _mm_mul_pd(wk, _mm_cvtps_pd(v)));
        hi = _mm_add_pd(hi, _mm_mul_pd(wk, _mm_cvtps_pd(_mm_movehl_ps(v, v))));
    };
    tap(0), tap(1), tap(2), tap(3), tap(4);
    const __m128d scale = _mm_set1_pd(0x1p-22);
    alignas(16) float lanes[4]; // alpha, blue, green, red
    _mm_store_ps(lanes, _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(lo, scale)), _mm_cvtpd_ps(_mm_mul_pd(hi, scale))));
    out[0] = lanes[3], out[1] = lanes[2], out[2] = lanes[1], out[3] = lanes[0];
#else
    double total[4] = {0.0, 0.0, 0.0, 0.0};
    for (int k = 0; k < 5; ++k) {
        const double wk = kc[4 - k];
        for (int c = 0; c < 4; ++c) total[c] += wk * cols[k][c];
    }
    for (int c = 0; c < 4; ++c) out[3 - c] = static_cast<float>(total[c] * 0x1p-22);
#endif
}

} // namespace

bool SetSamplerLanes(bool vector) {
    const bool on = vector && LanesAvailable();
    g_lanes.store(on ? 1 : 0, std::memory_order_relaxed);
    return on;
}

void SampleWithRowSums(const RowSums& rs, const RenderState* ks, float su, float out[4]) {
    int ix, fx;
    KernelPosition(su, rs.width, &ix, &fx);
    const float* cols[5];
    SumColumns(rs, ix, cols);
#if defined(ONDEX_SAMPLER_AVX2)
    if (UseLanes()) {
        RowSumsTapsAvx2(cols, ks->kernel2048[fx], out);
        return;
    }
#endif
    TapsBaseline(cols, ks->kernel2048[fx], out);
}

void RowSumsCache::Start(const ImagePyramid* pyramid, const RenderState* kernel, float rowSv, float* storage,
                         int entryStride, int64_t entries) {
    p = pyramid, ks = kernel, sv = rowSv, store = storage, stride = entryStride, capacity = entries;
    ready = Samplable(p) && ks && store && ByteColour(p->kind);
    for (uint8_t& s : state) s = 0;
}

bool RowSumsCache::Build(int level) {
    if (level < 0 || level >= kRowSumLevels) return false;
    if (state[level] == 0)
        state[level] = StartRowSums(p, ks, level, sv, store + 4 * level, stride, capacity, &sums[level]) ? 1 : 2;
    return state[level] == 1;
}

void RowSumsCache::Cover(int level, int ix) {
    RowSums& rs = sums[level];
    const int w = rs.width;
    int a = std::clamp(ix - 2, 0, w - 1), b = std::clamp(ix + 2, 0, w - 1) + 1;
    if (rs.wrap && (ix - 2 < 0 || ix + 2 >= w)) a = 0, b = w;
    // Pixels go left to right: forming some columns ahead saves a call per pixel.
    constexpr int kAhead = 64;
    const int32_t* kr = ks->kernel2048[rs.fy];
    float* s = store + 4 * level;
    if (rs.lo == rs.hi) {
        b = std::min(w, b + kAhead);
        FormColumnSums(p, level, rs.iy, kr, rs.wrap, a, b, s, stride);
        rs.lo = a, rs.hi = b;
        return;
    }
    if (a < rs.lo) {
        FormColumnSums(p, level, rs.iy, kr, rs.wrap, a, rs.lo, s, stride);
        rs.lo = a;
    }
    if (b > rs.hi) {
        b = std::min(w, std::max(b, rs.hi + kAhead));
        FormColumnSums(p, level, rs.iy, kr, rs.wrap, rs.hi, b, s, stride);
        rs.hi = b;
    }
}

void SourceSampleRow(RowSumsCache* cache, int level, float fraction, float su, float sv, float out[4]) {
    if (!cache->ready || sv != cache->sv) {
        SourceSample(cache->p, cache->ks, level, fraction, su, sv, out);
        return;
    }
#if defined(ONDEX_SAMPLER_AVX2)
    if (UseLanes()) {
        SourceSampleRowAvx2(cache, level, fraction, su, out);
        return;
    }
#endif
    const ImagePyramid* p = cache->p;
    const RenderState* ks = cache->ks;
    SampleThroughCache(cache, level, fraction, su, out, TapsBaseline,
                       [&](int lev, float o[4]) { FilterLevelUnchecked(p, ks, lev, su, sv, o); });
}

void SourceSampleRun(const ImagePyramid* p, const RenderState* ks, int n, const int32_t* level, const float* fraction,
                     const float* su, const float* sv, float (*out)[4]) {
#if defined(ONDEX_SAMPLER_AVX2)
    if (Samplable(p) && ks && ByteColour(p->kind) && UseLanes()) {
        SourceSampleRunByteAvx2(p, ks, n, level, fraction, su, sv, out);
        return;
    }
    if (Samplable(p) && ks && p->kind == Rgba16 && UseLanes()) {
        SourceSampleRunRgba16Avx2(p, ks, n, level, fraction, su, sv, out);
        return;
    }
    if (Samplable(p) && ks && p->kind == RgbaFloat && UseLanes()) {
        SourceSampleRunFloatAvx2(p, ks, n, level, fraction, su, sv, out);
        return;
    }
#endif
    for (int i = 0; i < n; ++i) SourceSample(p, ks, level[i], fraction[i], su[i], sv[i], out[i]);
}

void SourceSampleRowRun(RowSumsCache* cache, int n, const int32_t* level, const float* fraction, const float* su,
                        const float* sv, float (*out)[4]) {
#if defined(ONDEX_SAMPLER_AVX2)
    if (cache->ready && UseLanes()) {
        SourceSampleRowRunAvx2(cache, n, level, fraction, su, sv, out);
        return;
    }
#endif
    for (int i = 0; i < n; ++i) SourceSampleRow(cache, level[i], fraction[i], su[i], sv[i], out[i]);
}

bool LandRingsUsable(const ImagePyramid* p, const RenderState* ks) {
    return Samplable(p) && ks && ks->pass != 0 && p->kind == RgbaFloat && UseLanes();
}

void SourceSampleLandRun(const LandRings& rings, int32_t x0, int n, const int32_t* level, const float* fraction,
                         const float* su, const float* sv, float (*out)[4]) {
#if defined(ONDEX_SAMPLER_AVX2)
    if (LandRingsUsable(rings.p, rings.ks)) {
        SourceSampleLandRunAvx2(rings, x0, n, level, fraction, su, sv, out);
        return;
    }
#endif
    SourceSampleRun(rings.p, rings.ks, n, level, fraction, su, sv, out);
}
