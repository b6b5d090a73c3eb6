// waves_avx2.cpp - the wave field eight points at a time. Built with -mavx2 and called
// only after the processor was asked, so it includes nothing with inline code of its own
// that the linker could take in place of the baseline copy.
#include <immintrin.h>

#include "render/wave_lanes.h"

namespace {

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
};

} // namespace

int WaveFieldRowAvx2(const uint16_t* corners, const float* xs, float y, const WaveOctaves& oct, float* ax, float* ay,
                     int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) WaveFieldLanes<Avx2Lanes>(corners, xs + i, y, oct, ax + i, ay + i);
    return i;
}

int RippleDisplacementRowAvx2(const RippleSet& set, const float* gxs, float gz, float* rx, float* ry, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) RippleLanes<Avx2Lanes>(set, gxs + i, gz, rx + i, ry + i);
    return i;
}
