// wave_lanes.h - the wave field and the ripples of several points side by side, written once over a
// lane type (SSE2 in waves.cpp, AVX2 in waves_avx2.cpp). Every lane performs the scalar
// WaveField's operations in its order; packed single precision rounds as scalar does,
// so each lane gives the scalar result to the bit.
//
// Include only in those two files: each instantiates it in its own anonymous namespace,
// so code built for AVX2 never stands in for the baseline copy.
#pragma once

#include <cstdint>

#include "render/sincos_float.h"
#include "render/waves.h"

namespace {

// The gradient of corner code j of h (four bits at 4j: the signs of the two terms, whether
// the first is gy, whether the second is gy rather than 0), each flag shifted to the top bit.
template <class L, int j>
[[gnu::always_inline]] inline typename L::F GradLanes(typename L::I h, typename L::F gx, typename L::F gy) {
    using F = typename L::F;
    constexpr int b = 4 * j;
    const F sign = L::set1(-0.0f);
    const F first = L::blendv(gx, gy, L::asFloat(L::template shl<29 - b>(h)));
    const F second = L::blendv(L::set1(0.0f), gy, L::asFloat(L::template shl<28 - b>(h)));
    const F s1 = L::and_(L::asFloat(L::template shl<31 - b>(h)), sign);
    const F s2 = L::and_(L::asFloat(L::template shl<30 - b>(h)), sign);
    return L::add(L::xor_(first, s1), L::xor_(second, s2));
}

// inlined into the octave loop, which then forms its constants once
template <class L>
[[gnu::always_inline]] inline typename L::F NoiseLanes(const uint16_t* corners, typename L::F x, typename L::F y) {
    using F = typename L::F;
    using I = typename L::I;
    const F sign = L::set1(-0.0f);
    const F one = L::set1(1.0f);
    // beyond 2^31 in magnitude (and NaN) the noise takes 0, as the scalar Tame does
    auto tame = [&](F v) { return L::and_(v, L::cmplt(L::andnot(sign, v), L::set1(2147483648.0f))); };
    auto floor = [&](F v, I* index) {
        I t = L::cvtt(v);
        F f = L::or_(L::andnot(sign, L::cvt(t)), L::and_(sign, v)); // floor(-0) = -0
        const F down = L::cmplt(v, f);
        f = L::sub(f, L::and_(down, one));
        t = L::iadd(t, L::asInt(down)); // a true mask is -1
        *index = L::iand(t, L::iset1(255));
        return f;
    };
    auto fade = [](F t) {
        const F t3 = L::mul(L::mul(t, t), t);
        const F inner = L::mul(t, L::sub(L::mul(L::set1(6.0f), t), L::set1(15.0f)));
        return L::mul(t3, L::add(inner, L::set1(10.0f)));
    };
    x = tame(x), y = tame(y);
    I X, Y;
    const F fx = L::sub(x, floor(x, &X)), fy = L::sub(y, floor(y, &Y));
    const I h = L::corners(corners, L::ior(L::template shl<8>(X), Y));
    const F fx1 = L::sub(fx, one), fy1 = L::sub(fy, one);
    const F a = fade(fx), b = fade(fy);
    const F gAA = GradLanes<L, 0>(h, fx, fy);
    const F gAB = GradLanes<L, 1>(h, fx, fy1);
    const F gBA = GradLanes<L, 2>(h, fx1, fy);
    const F gBB = GradLanes<L, 3>(h, fx1, fy1);
    const F e0 = L::add(gAA, L::mul(L::sub(gBA, gAA), a));
    const F e1 = L::add(gAB, L::mul(L::sub(gBB, gAB), a));
    return L::add(e0, L::mul(L::sub(e1, e0), b));
}

// WaveField for L::kWidth x at one y.
template <class L>
void WaveFieldLanes(const uint16_t* corners, const float* xs, float y0, const WaveOctaves& oct, float* ax, float* ay) {
    using F = typename L::F;
    auto mul = [](float k, F v) { return L::mul(L::set1(k), v); };
    auto add = [](F v, float k) { return L::add(v, L::set1(k)); };
    F x = L::load(xs), y = L::set1(y0);
    F sx = L::set1(0.0f), sy = L::set1(0.0f);
    for (int32_t i = 0; i < oct.full; ++i) {
        sx = L::add(sx, NoiseLanes<L>(corners, L::sub(mul(0.7771459f, x), mul(0.6293203f, y)),
                                      L::add(mul(0.6293203f, x), mul(0.7771459f, y))));
        const F x2 = add(x, 25.0764f), y2 = add(y, 723.453f);
        sy = L::add(sy, NoiseLanes<L>(corners, L::sub(mul(0.7771459f, x2), mul(0.6293203f, y2)),
                                      L::add(mul(0.6293203f, x2), mul(0.7771459f, y2))));
        x = mul(1.7134f, add(x2, 44.8452f));
        y = mul(1.7134f, add(y2, 65.81998f));
    }
    if (oct.partial > 0.0f) {
        const F w = L::set1(oct.partial);
        sx = L::add(sx, L::mul(NoiseLanes<L>(corners, x, y), w));
        sy = L::add(sy, L::mul(NoiseLanes<L>(corners, add(x, 13.0764f), add(y, 623.453f)), w));
    }
    L::store(ax, sx);
    L::store(ay, sy);
}

// RippleDisplacement for L::kWidth points at one gz. The square root rounds as the scalar
// one does; the sine and cosine are SinCosFloat's, wanted for the points inside a ring.
template <class L>
void RippleLanes(const RippleSet& set, const float* gxs, float gz, float* rx, float* ry) {
    using F = typename L::F;
    const F gx = L::load(gxs), one = L::set1(1.0f);
    F sx = L::set1(0.0f), sy = L::set1(0.0f);
    for (int i = 0; i < kRippleCentres; ++i) {
        const F du = L::mul(L::sub(gx, L::set1(set.cu[i])), L::set1(set.inv));
        const float dv = (gz - set.cv[i]) * set.inv;
        const F q = L::add(L::mul(du, du), L::set1(dv * dv));
        const F inside = L::cmplt(q, one);
        const int mask = L::movemask(inside);
        if (mask == 0) continue;
        const F r = L::sqrt(q);
        const F t = L::mul(L::sub(one, r), L::set1(0.7f));
        const F a = L::mul(L::mul(t, t), L::set1(2.0408163f));
        const F phase = L::mul(L::mul(r, L::set1(3.1415927f)), L::set1(set.undulation));
        F sine, cosine;
        L::sinCos(phase, mask, &sine, &cosine);
        const F h = L::set1(set.height);
        // the sums change only inside a ring: outside, adding 0 could turn -0 into +0
        const F nx = L::add(sx, L::mul(L::mul(sine, a), h));
        const F ny = L::add(sy, L::mul(L::mul(cosine, a), h));
        sx = L::or_(L::and_(inside, nx), L::andnot(inside, sx));
        sy = L::or_(L::and_(inside, ny), L::andnot(inside, sy));
    }
    L::store(rx, sx);
    L::store(ry, sy);
}

} // namespace

// The AVX2 build of the row (waves_avx2.cpp): the points it did, a multiple of eight.
// Call only where the processor has AVX2.
int WaveFieldRowAvx2(const uint16_t* corners, const float* xs, float y, const WaveOctaves& oct, float* ax, float* ay,
                     int n);
int RippleDisplacementRowAvx2(const RippleSet& set, const float* gxs, float gz, float* rx, float* ry, int n);
