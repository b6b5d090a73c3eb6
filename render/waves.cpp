// waves.cpp - wave octaves and ripple rings. The noise of a row's octaves is evaluated
// four points at a time with SSE2, eight where the processor has AVX2.
#include "render/waves.h"

#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render/geometry.h"
#include "render/wave_lanes.h"

WaveOctaves SplitOctaves(float oct) {
    WaveOctaves w{0, 0.0f};
    while (w.full < kMaxWaveOctaves && static_cast<float>(w.full + 1) < oct) ++w.full;
    const float r = oct - std::floor(oct);
    if (r > 0.0f) w.partial = r;
    return w;
}

namespace {

uint32_t BitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}
float FloatOf(uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// The gradient of corner code c (RenderState::noiseCorners) at (gx, gy) without branches:
// negation by the sign bit and a zeroed second term give the very bits the branchy form gives.
inline float Grad(int32_t c, float gx, float gy) {
    const uint32_t x = BitsOf(gx), y = BitsOf(gy);
    const uint32_t first = (c & 4) ? y : x;
    const uint32_t second = (c & 8) ? y : 0u;
    const uint32_t s1 = static_cast<uint32_t>(c & 1) << 31, s2 = static_cast<uint32_t>(c & 2) << 30;
    return FloatOf(first ^ s1) + FloatOf(second ^ s2);
}

inline float Fade(float t) { return t * t * t * (t * (6.0f * t - 15.0f) + 10.0f); }

// floor of a float below 2^31 in magnitude, with its lattice index; exact, and without
// the library call that a plain floor costs on baseline x86-64.
inline float Floor(float v, int* index) {
    const int64_t t = static_cast<int64_t>(v);
    float f = std::copysign(static_cast<float>(t), v); // keeps floor(-0) = -0
    const bool down = v < f;
    if (down) f -= 1.0f;
    *index = static_cast<int>((t - down) & 255);
    return f;
}

// GradientNoise, operation for operation, with the corner hashes from one table look-up;
// a test holds the two to the same bits.
inline float Noise(const uint16_t* corners, float x, float y) {
    int X, Y;
    const float flx = Floor(x, &X), fly = Floor(y, &Y);
    const float fx = x - flx, fy = y - fly;
    const float a = Fade(fx), b = Fade(fy);
    const int32_t h = corners[X * 256 + Y];
    const float gAA = Grad(h, fx, fy);
    const float gAB = Grad(h >> 4, fx, fy - 1.0f);
    const float e0 = gAA + (Grad(h >> 8, fx - 1.0f, fy) - gAA) * a;
    const float e1 = gAB + (Grad(h >> 12, fx - 1.0f, fy - 1.0f) - gAB) * a;
    return e0 + (e1 - e0) * b;
}

// Coordinates the noise can take: beyond 2^31 in magnitude a float is a multiple of
// 256 without fraction, exactly what 0 gives; NaN and infinity become 0 as well.
inline float Tame(float v) { return std::fabs(v) < 2147483648.0f ? v : 0.0f; }

} // namespace

float WaveNoise(const uint16_t* corners, float x, float y) { return Noise(corners, Tame(x), Tame(y)); }

namespace {

#if defined(__SSE2__)
struct Sse2Lanes {
    using F = __m128;
    using I = __m128i;
    static constexpr int kWidth = 4;
    static F set1(float v) { return _mm_set1_ps(v); }
    static F load(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, F v) { _mm_storeu_ps(p, v); }
    static F add(F a, F b) { return _mm_add_ps(a, b); }
    static F sub(F a, F b) { return _mm_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm_mul_ps(a, b); }
    static F and_(F a, F b) { return _mm_and_ps(a, b); }
    static F andnot(F a, F b) { return _mm_andnot_ps(a, b); }
    static F or_(F a, F b) { return _mm_or_ps(a, b); }
    static F xor_(F a, F b) { return _mm_xor_ps(a, b); }
    static F cmplt(F a, F b) { return _mm_cmplt_ps(a, b); }
    // b where the top bit of m is set, else a
    static F blendv(F a, F b, F m) {
        const F all = _mm_castsi128_ps(_mm_srai_epi32(_mm_castps_si128(m), 31));
        return _mm_or_ps(_mm_and_ps(all, b), _mm_andnot_ps(all, a));
    }
    static F sqrt(F v) { return _mm_sqrt_ps(v); }
    static int movemask(F v) { return _mm_movemask_ps(v); }
    static I cvtt(F v) { return _mm_cvttps_epi32(v); }
    static F cvt(I v) { return _mm_cvtepi32_ps(v); }
    static I asInt(F v) { return _mm_castps_si128(v); }
    static F asFloat(I v) { return _mm_castsi128_ps(v); }
    static I iset1(int32_t v) { return _mm_set1_epi32(v); }
    static I iand(I a, I b) { return _mm_and_si128(a, b); }
    static I iandnot(I a, I b) { return _mm_andnot_si128(a, b); }
    static I ior(I a, I b) { return _mm_or_si128(a, b); }
    static I iadd(I a, I b) { return _mm_add_epi32(a, b); }
    static I icmpeq(I a, I b) { return _mm_cmpeq_epi32(a, b); }
    static I icmpgt(I a, I b) { return _mm_cmpgt_epi32(a, b); }
    template <int k>
    static I shl(I v) {
        return _mm_slli_epi32(v, k);
    }
    template <int k>
    static I shr(I v) {
        return _mm_srli_epi32(v, k);
    }
    static I corners(const uint16_t* table, I cell) {
        alignas(16) int32_t c[4];
        _mm_store_si128(reinterpret_cast<I*>(c), cell);
        return _mm_setr_epi32(table[c[0]], table[c[1]], table[c[2]], table[c[3]]);
    }
    // lanes outside mask give 0
    static void sinCos(F x, int mask, F* s, F* c) {
        alignas(16) float v[4], sv[4] = {}, cv[4] = {};
        _mm_store_ps(v, x);
        for (int k = 0; k < 4; ++k)
            if ((mask >> k) & 1) SinCosFloat(v[k], sv + k, cv + k);
        *s = _mm_load_ps(sv);
        *c = _mm_load_ps(cv);
    }
};
#endif

} // namespace

void WaveField(const uint16_t* corners, float x, float y, const WaveOctaves& oct, float* ax, float* ay) {
    float sx = 0.0f, sy = 0.0f;
    for (int32_t i = 0; i < oct.full; ++i) {
        sx += Noise(corners, Tame(0.7771459f * x - 0.6293203f * y), Tame(0.6293203f * x + 0.7771459f * y));
        const float x2 = x + 25.0764f;
        const float y2 = y + 723.453f;
        sy += Noise(corners, Tame(0.7771459f * x2 - 0.6293203f * y2), Tame(0.6293203f * x2 + 0.7771459f * y2));
        x = (x2 + 44.8452f) * 1.7134f;
        y = (y2 + 65.81998f) * 1.7134f;
    }
    if (oct.partial > 0.0f) {
        sx += Noise(corners, Tame(x), Tame(y)) * oct.partial;
        sy += Noise(corners, Tame(x + 13.0764f), Tame(y + 623.453f)) * oct.partial;
    }
    *ax = sx;
    *ay = sy;
}

void WaveFieldRow(const uint16_t* corners, const float* xs, float y, const WaveOctaves& oct, float* ax, float* ay,
                  int n) {
    int i = 0;
#if defined(ONDEX_WAVES_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) i = WaveFieldRowAvx2(corners, xs, y, oct, ax, ay, n);
#endif
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) WaveFieldLanes<Sse2Lanes>(corners, xs + i, y, oct, ax + i, ay + i);
#endif
    for (; i < n; ++i) WaveField(corners, xs[i], y, oct, ax + i, ay + i);
}

RippleSet BuildRippleSet(const WaterGeometry& geo, const float* randomFloats, float xCenter, float yCenter) {
    RippleSet set{};
    set.active = geo.RipR > 0.0f;
    set.inv = geo.RipInv;
    set.height = geo.RipH;
    set.undulation = geo.Und;
    // A Y centre on the horizon puts the centre at infinity: it then never meets the water.
    const float cu = 4.0f * geo.P * geo.Alt * (xCenter - 0.5f) / (yCenter - geo.H);
    const float cv = geo.Alt / (yCenter - geo.H);
    for (int i = 0; i < kRippleCentres; ++i) {
        const int k = 400 + 2 * i;
        const float jx = (randomFloats[k % 2048] - 0.5f) * geo.RipR * 0.18f;
        const float jy = (randomFloats[(k + 1) % 2048] - 0.5f) * geo.RipR * 0.18f;
        set.cu[i] = cu + jx;
        set.cv[i] = cv + jy;
    }
    return set;
}

void RippleDisplacementRow(const RippleSet& set, const float* gxs, float gz, float* rx, float* ry, int n) {
    int i = 0;
#if defined(ONDEX_WAVES_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) i = RippleDisplacementRowAvx2(set, gxs, gz, rx, ry, n);
#endif
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) RippleLanes<Sse2Lanes>(set, gxs + i, gz, rx + i, ry + i);
#endif
    for (; i < n; ++i) RippleDisplacement(set, gxs[i], gz, rx + i, ry + i);
}

void RippleDisplacement(const RippleSet& set, float gx, float gz, float* rx, float* ry) {
    float sx = 0.0f, sy = 0.0f;
    if (set.active) {
        for (int i = 0; i < kRippleCentres; ++i) {
            const float du = (gx - set.cu[i]) * set.inv;
            const float dv = (gz - set.cv[i]) * set.inv;
            const float q = du * du + dv * dv;
            if (q < 1.0f) {
                const float r = std::sqrt(q);
                const float t = (1.0f - r) * 0.7f;
                const float a = t * t * 2.0408163f;
                const float phase = r * 3.1415927f * set.undulation;
                float sine, cosine;
                SinCosFloat(phase, &sine, &cosine);
                sx += sine * a * set.height;
                sy += cosine * a * set.height;
            }
        }
    }
    *rx = sx;
    *ry = sy;
}
