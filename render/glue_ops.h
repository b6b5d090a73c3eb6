// glue_ops.h - what the glue family files share: the per-depth constants, the kernel
// type, and the building blocks MUL, HL, OV, PL, luma and bell.
#pragma once

#include <algorithm>
#include <cstdint>

#include "render/glue.h"

// M: channel maximum, h: half point, s: shift of a product back to channel scale, F: a
// full weight.
// Everything runs in int64: 16-bit products reach 32768 * 32768 and sums of two of them.
struct Glue8 {
    static constexpr int depth = 8;
    static constexpr int64_t M = 255, h = 128, s = 8, F = 256;
    static constexpr float Mf = 255.0f;
    static constexpr float invMM = 1.0f / 65025.0f; // 1/M^2 as a single-precision constant
};

struct Glue16 {
    static constexpr int depth = 16;
    static constexpr int64_t M = 32768, h = 16384, s = 15, F = 32768;
    static constexpr float Mf = 32768.0f;
    static constexpr float invMM = 0x1p-30f;
};

// One mode's kernels. Both read all inputs before writing, so top may equal base.
struct GlueKernels {
    GlueKernel depth8;
    GlueKernel depth16;
};

template <class D>
constexpr int64_t Mul(int64_t t, int64_t b) {
    return (t * b) >> D::s;
}

template <class D>
constexpr int64_t HardLight(int64_t t, int64_t b) {
    return t >= D::h ? D::M - (((D::M - b) * (D::M - t)) >> (D::s - 1)) : (b * t) >> (D::s - 1);
}

template <class D>
constexpr int64_t Overlay(int64_t t, int64_t b) {
    return b >= D::h ? D::M - (((D::M - t) * (D::M - b)) >> (D::s - 1)) : (t * b) >> (D::s - 1);
}

template <class D>
constexpr int64_t PinLight(int64_t t, int64_t b) {
    return t >= D::h ? std::max(b, D::M - 2 * (D::M - t)) : std::min(b, 2 * t);
}

template <class D>
constexpr int64_t ClampChannel(int64_t v) {
    return std::clamp<int64_t>(v, 0, D::M);
}

// Integer luma of a whole pixel, the same weights at both depths.
constexpr int32_t Luma(const int32_t c[3]) { return (77 * c[0] + 150 * c[1] + 28 * c[2]) >> 8; }

// 1 at l = 0.5, 0 at l = 0 and 1.
inline float Bell(float l) {
    float x = 2.0f * l;
    if (x > 1.0f) {
        x = 2.0f - x;
    }
    const float u = 1.0f - x;
    return 1.0f - u * u * u * u;
}

// Per-channel application of op(t, b); the result replaces the water channel.
template <class Op>
inline void EachChannel(int32_t* top, const int32_t* base, Op op) {
    for (int c = 0; c < 3; ++c) {
        top[c] = static_cast<int32_t>(op(int64_t{top[c]}, int64_t{base[c]}));
    }
}

// trunc of a scaled unit result. Truncation already maps (-1, M + 1) into 0..M, so the
// clamp changes only values that would otherwise leave the channel range.
template <class D>
inline int32_t TruncChannel(float scaled) {
    return static_cast<int32_t>(std::clamp(scaled, 0.0f, D::Mf));
}

template <class D>
inline float UnitOf(int32_t v) {
    return static_cast<float>(v) / D::Mf;
}
