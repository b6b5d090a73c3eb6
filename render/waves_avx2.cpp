// waves_avx2.cpp - the wave field, the rings and their sine eight points at a time. Built
// with -mavx2 and called only after the processor was asked, so it includes nothing with
// inline code of its own that the linker could take in place of the baseline copy.
#include <immintrin.h>

#include "render/wave_lanes.h"

namespace {

// SinCosFloat of four values below kLarge in magnitude in double lanes, operation for operation.
void SinCosHalf(__m128 values, __m128* s, __m128* c) {
    using namespace sincos_float;
    auto k = [](double v) { return _mm256_set1_pd(v); };
    const __m256d x = _mm256_cvtps_pd(values);
    const __m128i n = _mm_srai_epi32(
        _mm_add_epi32(_mm256_cvttpd_epi32(_mm256_mul_pd(x, k(kQuadrantScale))), _mm_set1_epi32(0x800000)), 24);
    const __m256d nd = _mm256_cvtepi32_pd(n);
    const __m256d r =
        _mm256_sub_pd(_mm256_sub_pd(x, _mm256_mul_pd(nd, k(kHalfPiHigh))), _mm256_mul_pd(nd, k(kHalfPiLow)));
    // the top bit of each: the sine's sign (quadrants 1 and 2), the cosine's (2 and 3), the swap (odd)
    const __m256i q = _mm256_cvtepi32_epi64(n);
    const __m256d sineSign = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_xor_si256(q, _mm256_srli_epi64(q, 1)), 63));
    const __m256d cosineSign = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_srli_epi64(q, 1), 63));
    const __m256d swap = _mm256_castsi256_pd(_mm256_slli_epi64(q, 63));
    const __m256d xs = _mm256_xor_pd(r, sineSign);
    const __m256d x2 = _mm256_mul_pd(r, r);
    auto madd = [](__m256d a, __m256d b, __m256d c) { return _mm256_add_pd(_mm256_mul_pd(a, b), c); };
    const __m256d s1 = madd(x2, k(kS3), k(kS2)), c2 = madd(x2, k(kC4), k(kC3));
    const __m256d x3 = _mm256_mul_pd(x2, xs), x4 = _mm256_mul_pd(x2, x2);
    const __m256d x5 = _mm256_mul_pd(x2, x3), x6 = _mm256_mul_pd(x2, x4);
    const __m256d c1 = madd(x2, k(kC1), k(kC0));
    const __m256d sine = madd(s1, x5, madd(x3, k(kS1), xs));
    const __m256d cosine = _mm256_xor_pd(madd(c2, x6, madd(x4, k(kC2), c1)), cosineSign);
    *s = _mm256_cvtpd_ps(_mm256_blendv_pd(sine, cosine, swap));
    *c = _mm256_cvtpd_ps(_mm256_blendv_pd(cosine, sine, swap));
}

struct Avx2Lanes {
    using F = __m256;
    using I = __m256i;
    static constexpr int kWidth = 8;
    static F set1(float v) { return _mm256_set1_ps(v); }
    static F load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, F v) { _mm256_storeu_ps(p, v); }
    static F add(F a, F b) { return _mm256_add_ps(a, b); }
    static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
    static F and_(F a, F b) { return _mm256_and_ps(a, b); }
    static F andnot(F a, F b) { return _mm256_andnot_ps(a, b); }
    static F or_(F a, F b) { return _mm256_or_ps(a, b); }
    static F xor_(F a, F b) { return _mm256_xor_ps(a, b); }
    static F cmplt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
    static F blendv(F a, F b, F m) { return _mm256_blendv_ps(a, b, m); }
    static F sqrt(F v) { return _mm256_sqrt_ps(v); }
    static int movemask(F v) { return _mm256_movemask_ps(v); }
    static I cvtt(F v) { return _mm256_cvttps_epi32(v); }
    static F cvt(I v) { return _mm256_cvtepi32_ps(v); }
    static I asInt(F v) { return _mm256_castps_si256(v); }
    static F asFloat(I v) { return _mm256_castsi256_ps(v); }
    static I iset1(int32_t v) { return _mm256_set1_epi32(v); }
    static I iand(I a, I b) { return _mm256_and_si256(a, b); }
    static I iandnot(I a, I b) { return _mm256_andnot_si256(a, b); }
    static I ior(I a, I b) { return _mm256_or_si256(a, b); }
    static I iadd(I a, I b) { return _mm256_add_epi32(a, b); }
    static I icmpeq(I a, I b) { return _mm256_cmpeq_epi32(a, b); }
    static I icmpgt(I a, I b) { return _mm256_cmpgt_epi32(a, b); }
    template <int k>
    static I shl(I v) {
        return _mm256_slli_epi32(v, k);
    }
    template <int k>
    static I shr(I v) {
        return _mm256_srli_epi32(v, k);
    }
    // 32-bit gathers at 2-byte steps: the low half is the entry (the table has two
    // spare entries so the last read stays inside)
    static I corners(const uint16_t* table, I cell) {
        const I words = _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), cell, 2);
        return _mm256_and_si256(words, _mm256_set1_epi32(0xFFFF));
    }
    // SinCosFloat of the lanes in mask (the others give anything); tiny values are blended in,
    // values from kLarge on, infinity and NaN go to the scalar function
    static void sinCos(F x, int mask, F* s, F* c) {
        __m128 sl, cl, sh, ch;
        SinCosHalf(_mm256_castps256_ps128(x), &sl, &cl);
        SinCosHalf(_mm256_extractf128_ps(x, 1), &sh, &ch);
        F sine = _mm256_set_m128(sh, sl), cosine = _mm256_set_m128(ch, cl);
        const F magnitude = andnot(set1(-0.0f), x);
        const F tiny = cmplt(magnitude, set1(sincos_float::kTiny));
        sine = blendv(sine, x, tiny);
        cosine = blendv(cosine, set1(1.0f), tiny);
        const int far = mask & ~movemask(cmplt(magnitude, set1(sincos_float::kLarge)));
        if (far != 0) {
            alignas(32) float v[8], sv[8], cv[8];
            store(v, x), store(sv, sine), store(cv, cosine);
            for (int i = 0; i < 8; ++i)
                if ((far >> i) & 1) SinCosFloat(v[i], sv + i, cv + i);
            sine = load(sv), cosine = load(cv);
        }
        *s = sine;
        *c = cosine;
    }
};

} // namespace

int WaveFieldRowAvx2(const uint16_t* corners, const float* xs, float y, const WaveOctaves& oct, float* ax, float* ay,
                     int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) WaveFieldLanes<Avx2Lanes>(corners, xs + i, y, oct, ax + i, ay + i);
    return i;
}

int SinCosFloatRowAvx2(const float* xs, float* s, float* c, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 sine, cosine;
        Avx2Lanes::sinCos(Avx2Lanes::load(xs + i), 0xff, &sine, &cosine);
        Avx2Lanes::store(s + i, sine);
        Avx2Lanes::store(c + i, cosine);
    }
    return i;
}

int RippleDisplacementRowAvx2(const RippleSet& set, const float* gxs, float gz, float* rx, float* ry, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) RippleLanes<Avx2Lanes>(set, gxs + i, gz, rx + i, ry + i);
    return i;
}
