// sincos_float.cpp - the scalar sine and cosine.
#include "render/sincos_float.h"

#include <bit>

using namespace sincos_float;

namespace {

// 4 / pi in 32-bit words shifted by a byte each: entry i, i + 4 and i + 8 cover any float's
// exponent in the long reduction
constexpr uint32_t kInvPio4[24] = {0xa2,       0xa2f9,     0xa2f983,   0xa2f9836e, 0xf9836e4e, 0x836e4e44,
                                   0x6e4e4415, 0x4e441529, 0x441529fc, 0x1529fc27, 0x29fc2757, 0xfc2757d1,
                                   0x2757d1f5, 0x57d1f534, 0xd1f534dd, 0xf534ddc0, 0x34ddc0db, 0xddc0db62,
                                   0xc0db6295, 0xdb629599, 0x6295993c, 0x95993c43, 0x993c4390, 0x3c439041};

// r reduced to [-pi/4, pi/4]; the sine's sign from quadrant q, the cosine's too, and which
// polynomial gives which from n (the two differ only for arguments of 120 and beyond)
void Polynomials(double r, int q, int n, float* s, float* c) {
    const double xs = ((q ^ (q >> 1)) & 1) ? -r : r;
    const double x2 = r * r;
    const double s1 = x2 * kS3 + kS2, c2 = x2 * kC4 + kC3;
    const double x3 = x2 * xs, x4 = x2 * x2;
    const double x5 = x2 * x3, x6 = x2 * x4;
    const double c1 = x2 * kC1 + kC0;
    const float sine = static_cast<float>(s1 * x5 + (x3 * kS1 + xs));
    float cosine = static_cast<float>(c2 * x6 + (x4 * kC2 + c1));
    if (q & 2) cosine = -cosine;
    *s = (n & 1) ? cosine : sine;
    *c = (n & 1) ? sine : cosine;
}

} // namespace

void SinCosFloat(float x, float* s, float* c) {
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    const uint32_t magnitude = bits & 0x7fffffffu;
    if (magnitude < std::bit_cast<uint32_t>(kTiny)) {
        *s = x;
        *c = 1.0f;
    } else if (magnitude < std::bit_cast<uint32_t>(kLarge)) {
        const double d = x;
        const int n = (static_cast<int32_t>(d * kQuadrantScale) + 0x800000) >> 24;
        // d and n x kHalfPiHigh are within a factor of 2 of each other, so the first
        // difference is exact
        const double r = (d - n * kHalfPiHigh) - n * kHalfPiLow;
        Polynomials(r, n, n, s, c);
    } else if (magnitude < 0x7f800000u) {
        // 28 bits of the mantissa times 4 / pi, 96 bits of it from the table, keep the
        // quadrant in the top two bits and the fraction below
        const uint32_t* table = &kInvPio4[(bits >> 26) & 15];
        const uint64_t m = ((bits & 0xffffffu) | 0x800000u) << ((bits >> 23) & 7);
        uint64_t frac = static_cast<uint32_t>(m * table[0]);
        frac = ((m * table[8]) >> 32 | frac << 32) + m * table[4];
        const uint64_t n = (frac + (1ull << 61)) >> 62;
        frac -= n << 62;
        const double r = static_cast<double>(static_cast<int64_t>(frac)) * 0x1.921fb54442d18p-62;
        Polynomials(r, static_cast<int>(n + (bits >> 31)) & 3, static_cast<int>(n), s, c);
    } else {
        *s = *c = x - x;
    }
}

void SinCosFloatRow(const float* xs, float* s, float* c, int n) {
    int i = 0;
#if defined(ONDEX_WAVES_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) i = SinCosFloatRowAvx2(xs, s, c, n);
#endif
    for (; i < n; ++i) SinCosFloat(xs[i], s + i, c + i);
}
