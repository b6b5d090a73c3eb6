// source_sample_avx2.cpp - the 8-bit kernel sums with AVX2. Built with -mavx2 (never
// FMA) and called only where the processor has it. The sums are integers, exact in
// any order, and scaled once as the baseline path scales them, so the bits agree.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "render/source_sample_lanes.h"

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

} // namespace

void Rgba8BlockAvx2(const uint8_t* const rows[5], const int32_t* kc, const int32_t* kr, float out[4]) {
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
    auto load = [&](int j) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j])); };
    pair(load(0), load(1), w01);
    pair(load(2), load(3), w23);
    pair(load(4), zero, w4);
    // the fifth pixel of rows 0-1 and 2-3 in one register, of row 4 alone
    const __m128i p4pairs = _mm_unpacklo_epi64(_mm_unpacklo_epi8(Word(rows[0] + 16), Word(rows[1] + 16)),
                                               _mm_unpacklo_epi8(Word(rows[2] + 16), Word(rows[3] + 16)));
    const __m256i v4pairs = _mm256_madd_epi16(_mm256_cvtepu8_epi16(p4pairs), _mm256_permute2x128_si256(w01, w23, 0x20));
    __m128i v4 = _mm_add_epi32(_mm256_castsi256_si128(v4pairs), _mm256_extracti128_si256(v4pairs, 1));
    v4 = _mm_add_epi32(
        v4, _mm_madd_epi16(_mm_cvtepu8_epi16(_mm_unpacklo_epi8(Word(rows[4] + 16), zero)), _mm256_castsi256_si128(w4)));

    // Then across: pixel k takes kc[4 - k].
    const __m256i c01 = _mm256_setr_epi32(kc[4], kc[4], kc[4], kc[4], kc[3], kc[3], kc[3], kc[3]);
    const __m256i c23 = _mm256_setr_epi32(kc[2], kc[2], kc[2], kc[2], kc[1], kc[1], kc[1], kc[1]);
    const __m256i t = _mm256_add_epi32(_mm256_mullo_epi32(v01, c01), _mm256_mullo_epi32(v23, c23));
    __m128i total = _mm_add_epi32(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1));
    total = _mm_add_epi32(total, _mm_mullo_epi32(v4, _mm_set1_epi32(kc[0])));
    // float(total) * 2^-22 is the one rounding of double(total) * 2^-22
    const __m128 scaled = _mm_mul_ps(_mm_cvtepi32_ps(total), _mm_set1_ps(0x1p-22f));
    // lanes hold the word's byte order alpha, blue, green, red
    _mm_storeu_ps(out, _mm_shuffle_ps(scaled, scaled, _MM_SHUFFLE(0, 1, 2, 3)));
}

void RowSumsTapsAvx2(const float* const cols[5], const int32_t* kc, float out[4]) {
    // double products and sums of integers far below 2^53: exact, as in the baseline path
    __m256d total = _mm256_setzero_pd();
    for (int k = 0; k < 5; ++k)
        total = _mm256_add_pd(total, _mm256_mul_pd(_mm256_set1_pd(static_cast<double>(kc[4 - k])),
                                                   _mm256_cvtps_pd(_mm_loadu_ps(cols[k]))));
    const __m128 scaled = _mm256_cvtpd_ps(_mm256_mul_pd(total, _mm256_set1_pd(0x1p-22)));
    _mm_storeu_ps(out, _mm_shuffle_ps(scaled, scaled, _MM_SHUFFLE(0, 1, 2, 3)));
}
