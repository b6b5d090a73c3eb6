// waves.cpp - wave octaves and ripple rings. The noise of the octaves is evaluated here,
// four points at a time where SSE2 is available.
#include "render/waves.h"

#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render/geometry.h"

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

// The gradient of hash h at (gx, gy) without branches: which coordinate comes first,
// whether the second is gy or 0, and both signs are bit masks by h & 15. Negation by
// the sign bit and a zeroed second term give the very bits the branchy form gives.
struct GradMasks {
    uint32_t firstIsY[16], secondIsY[16];
};
constexpr GradMasks MakeGradMasks() {
    GradMasks m{};
    for (int k = 0; k < 16; ++k) {
        m.firstIsY[k] = (k < 8 || k == 12 || k == 13) ? 0u : ~0u;
        m.secondIsY[k] = (k < 4 || k == 12 || k == 13) ? ~0u : 0u;
    }
    return m;
}
constexpr GradMasks kGrad = MakeGradMasks();

inline float Grad(int32_t h, float gx, float gy) {
    const int k = h & 15;
    const uint32_t x = BitsOf(gx), y = BitsOf(gy);
    const uint32_t first = (x & ~kGrad.firstIsY[k]) | (y & kGrad.firstIsY[k]);
    const uint32_t second = y & kGrad.secondIsY[k];
    const uint32_t s1 = static_cast<uint32_t>(h & 1) << 31, s2 = static_cast<uint32_t>(h & 2) << 30;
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
// Four noise values at once, lane for lane the operations of Noise (packed single
// precision rounds exactly as scalar); only the table look-ups stay scalar.
inline __m128 Noise4(const uint16_t* corners, __m128 x, __m128 y) {
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 limit = _mm_set1_ps(2147483648.0f);
    const __m128 one = _mm_set1_ps(1.0f);
    auto tame = [&](__m128 v) { return _mm_and_ps(v, _mm_cmplt_ps(_mm_andnot_ps(sign, v), limit)); };
    auto floor = [&](__m128 v, __m128i* index) {
        __m128i t = _mm_cvttps_epi32(v);
        __m128 f = _mm_or_ps(_mm_andnot_ps(sign, _mm_cvtepi32_ps(t)), _mm_and_ps(sign, v)); // floor(-0) = -0
        const __m128 down = _mm_cmplt_ps(v, f);
        f = _mm_sub_ps(f, _mm_and_ps(down, one));
        t = _mm_add_epi32(t, _mm_castps_si128(down)); // a true mask is -1
        *index = _mm_and_si128(t, _mm_set1_epi32(255));
        return f;
    };
    auto fade = [](__m128 t) {
        const __m128 t3 = _mm_mul_ps(_mm_mul_ps(t, t), t);
        const __m128 inner = _mm_mul_ps(t, _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(6.0f), t), _mm_set1_ps(15.0f)));
        return _mm_mul_ps(t3, _mm_add_ps(inner, _mm_set1_ps(10.0f)));
    };
    // only the low four bits of h count
    auto grad = [](__m128i h, __m128 gx, __m128 gy) {
        const __m128i k = _mm_and_si128(h, _mm_set1_epi32(15));
        const __m128i twelveOr13 = _mm_cmpeq_epi32(_mm_and_si128(k, _mm_set1_epi32(14)), _mm_set1_epi32(12));
        const __m128 firstIsY = _mm_castsi128_ps(_mm_andnot_si128(twelveOr13, _mm_cmpgt_epi32(k, _mm_set1_epi32(7))));
        const __m128 secondIsY = _mm_castsi128_ps(_mm_or_si128(_mm_cmplt_epi32(k, _mm_set1_epi32(4)), twelveOr13));
        const __m128 first = _mm_or_ps(_mm_and_ps(firstIsY, gy), _mm_andnot_ps(firstIsY, gx));
        const __m128 second = _mm_and_ps(secondIsY, gy);
        const __m128 s1 = _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(1)), 31));
        const __m128 s2 = _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(2)), 30));
        return _mm_add_ps(_mm_xor_ps(first, s1), _mm_xor_ps(second, s2));
    };

    x = tame(x), y = tame(y);
    __m128i Xv, Yv;
    const __m128 fx = _mm_sub_ps(x, floor(x, &Xv)), fy = _mm_sub_ps(y, floor(y, &Yv));
    alignas(16) int32_t cell[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(cell), _mm_or_si128(_mm_slli_epi32(Xv, 8), Yv));
    const __m128i h = _mm_setr_epi32(corners[cell[0]], corners[cell[1]], corners[cell[2]], corners[cell[3]]);
    const __m128 fx1 = _mm_sub_ps(fx, one), fy1 = _mm_sub_ps(fy, one);
    const __m128 a = fade(fx), b = fade(fy);
    const __m128 gAA = grad(h, fx, fy);
    const __m128 gAB = grad(_mm_srli_epi32(h, 4), fx, fy1);
    const __m128 gBA = grad(_mm_srli_epi32(h, 8), fx1, fy);
    const __m128 gBB = grad(_mm_srli_epi32(h, 12), fx1, fy1);
    const __m128 e0 = _mm_add_ps(gAA, _mm_mul_ps(_mm_sub_ps(gBA, gAA), a));
    const __m128 e1 = _mm_add_ps(gAB, _mm_mul_ps(_mm_sub_ps(gBB, gAB), a));
    return _mm_add_ps(e0, _mm_mul_ps(_mm_sub_ps(e1, e0), b));
}

// WaveField for four x at one y, lane for lane the scalar loop's operations in its order.
void WaveField4(const uint16_t* corners, const float* xs, float y0, const WaveOctaves& oct, float* ax, float* ay) {
    auto mul = [](float k, __m128 v) { return _mm_mul_ps(_mm_set1_ps(k), v); };
    auto add = [](__m128 v, float k) { return _mm_add_ps(v, _mm_set1_ps(k)); };
    __m128 x = _mm_loadu_ps(xs), y = _mm_set1_ps(y0);
    __m128 sx = _mm_setzero_ps(), sy = _mm_setzero_ps();
    for (int32_t i = 0; i < oct.full; ++i) {
        sx = _mm_add_ps(sx, Noise4(corners, _mm_sub_ps(mul(0.7771459f, x), mul(0.6293203f, y)),
                                   _mm_add_ps(mul(0.6293203f, x), mul(0.7771459f, y))));
        const __m128 x2 = add(x, 25.0764f), y2 = add(y, 723.453f);
        sy = _mm_add_ps(sy, Noise4(corners, _mm_sub_ps(mul(0.7771459f, x2), mul(0.6293203f, y2)),
                                   _mm_add_ps(mul(0.6293203f, x2), mul(0.7771459f, y2))));
        x = mul(1.7134f, add(x2, 44.8452f));
        y = mul(1.7134f, add(y2, 65.81998f));
    }
    if (oct.partial > 0.0f) {
        const __m128 w = _mm_set1_ps(oct.partial);
        sx = _mm_add_ps(sx, _mm_mul_ps(Noise4(corners, x, y), w));
        sy = _mm_add_ps(sy, _mm_mul_ps(Noise4(corners, add(x, 13.0764f), add(y, 623.453f)), w));
    }
    _mm_storeu_ps(ax, sx);
    _mm_storeu_ps(ay, sy);
}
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
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) WaveField4(corners, xs + i, y, oct, ax + i, ay + i);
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
                sx += std::sin(phase) * a * set.height;
                sy += std::cos(phase) * a * set.height;
            }
        }
    }
    *rx = sx;
    *ry = sy;
}
