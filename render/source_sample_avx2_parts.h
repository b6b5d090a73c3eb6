// source_sample_avx2_parts.h - the pieces the AVX2 builds of the sampler share
// (source_sample_avx2.cpp, source_sample_land_avx2.cpp). Include only in files built with
// -mavx2; internal linkage, so no baseline file can take their copies.
#pragma once

#include <immintrin.h>

namespace {

// KernelPosition in lanes. max(X, 0) gives 0 for NaN as !(X >= 0) does; -0 becomes +0,
// which changes neither the index nor the fraction.
inline void PositionLanes(__m256 s, __m256i size, __m256i* index, __m256i* fraction) {
    const __m256 fs = _mm256_cvtepi32_ps(size);
    const __m256 px = _mm256_sub_ps(_mm256_mul_ps(s, fs), _mm256_set1_ps(0.5f));
    __m256 X = _mm256_add_ps(px, _mm256_set1_ps(0.5f));
    X = _mm256_min_ps(_mm256_max_ps(X, _mm256_setzero_ps()), fs);
    const __m256i i = _mm256_cvttps_epi32(X);
    *index = i;
    *fraction = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(X, _mm256_cvtepi32_ps(i)), _mm256_set1_ps(128.0f)));
}

inline __m128 Blend(__m128 a, __m128 b, float fraction) {
    return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), _mm_set1_ps(fraction)));
}

} // namespace
