// source_sample_float_avx2.cpp - the RgbaFloat sampler with AVX2. Built with -mavx2 (never FMA)
// and called only where the processor has it. Float sums depend on their order: every lane
// adds its products in the baseline's order (each row across from 0, then the rows down from
// 0), so the bits agree; the lanes only put channels and rows side by side.
#include <immintrin.h>

#include <cstdint>

#include "render/source_sample_float.h"
#include "render/source_sample_parts.h"

namespace {

__m128 Pixel(const uint8_t* a) { return _mm_loadu_ps(reinterpret_cast<const float*>(a)); }

// The 5 x 5 block under column weights kc and row weights kr, pixel k of row j at at(j, k):
// red, green, blue, alpha. Rows 0 and 1, and 2 and 3, share a register, one to a half.
template <class At>
[[gnu::always_inline]] inline __m128 BlockSum(At at, const float* kc, const float* kr) {
    auto pair = [&](int j, int k) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(Pixel(at(j, k))), Pixel(at(j + 1, k)), 1);
    };
    __m256 r01 = _mm256_setzero_ps(), r23 = _mm256_setzero_ps();
    __m128 r4 = _mm_setzero_ps();
    for (int k = 0; k < 5; ++k) {
        const __m256 w = _mm256_set1_ps(kc[4 - k]);
        r01 = _mm256_add_ps(r01, _mm256_mul_ps(w, pair(0, k)));
        r23 = _mm256_add_ps(r23, _mm256_mul_ps(w, pair(2, k)));
        r4 = _mm_add_ps(r4, _mm_mul_ps(_mm256_castps256_ps128(w), Pixel(at(4, k))));
    }
    const __m256 t01 = _mm256_mul_ps(_mm256_setr_m128(_mm_set1_ps(kr[4]), _mm_set1_ps(kr[3])), r01);
    const __m256 t23 = _mm256_mul_ps(_mm256_setr_m128(_mm_set1_ps(kr[2]), _mm_set1_ps(kr[1])), r23);
    __m128 total = _mm_add_ps(_mm_setzero_ps(), _mm256_castps256_ps128(t01));
    total = _mm_add_ps(total, _mm256_extractf128_ps(t01, 1));
    total = _mm_add_ps(total, _mm256_castps256_ps128(t23));
    total = _mm_add_ps(total, _mm256_extractf128_ps(t23, 1));
    return _mm_add_ps(total, _mm_mul_ps(_mm_set1_ps(kr[0]), r4));
}

// A small level's block of clamped or wrapped columns.
[[gnu::noinline]] __m128 ScatteredBlockSum(const Block<16>& b, const float* kc, const float* kr) {
    return BlockSum([&](int j, int k) { return b.lines[j] + b.cols[k]; }, kc, kr);
}

[[gnu::always_inline]] inline __m128 FilterRgbaFloat(const ImagePyramid* p, const RenderState* ks, int level, float su,
                                                     float sv) {
    Block<16> b;
    LocateBlock(p, level, su, sv, &b);
    const float* kc = ks->kernel[b.fx];
    const float* kr = ks->kernel[b.fy];
    if (!b.straight) return ScatteredBlockSum(b, kc, kr);
    return BlockSum([&](int j, int k) { return b.lines[j] + 16 * k; }, kc, kr);
}

} // namespace

[[gnu::flatten]] void SourceSampleRunFloatAvx2(const ImagePyramid* p, const RenderState* ks, int n,
                                               const int32_t* level, const float* fraction, const float* su,
                                               const float* sv, float (*out)[4]) {
    for (int i = 0; i < n; ++i) {
        float* o = out[i];
        o[0] = o[1] = o[2] = o[3] = 0.0f;
        BlendLevels(p, level[i], fraction[i], o,
                    [&](int lev, float s[4]) { _mm_storeu_ps(s, FilterRgbaFloat(p, ks, lev, su[i], sv[i])); });
    }
}
