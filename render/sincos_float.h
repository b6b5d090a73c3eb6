// sincos_float.h - the sine and cosine of a float, from a double-precision polynomial rounded
// once to float. It gives the bits of the C library's sincosf on x86-64 processors with FMA
// for every float (sincos_float_bench --compare-all runs all 2^32), so the images keep their
// bits; being ours, the scalar path, the lanes and every processor give the same result.
// Nothing is fused: the quadrant's multiple of pi/2 is taken off exactly in two parts, which
// is what the fused form rounds once, and the unfused polynomials round to the same floats.
#pragma once

#include <cstdint>

namespace sincos_float {
// cosine and sine polynomials on [-pi/4, pi/4]
inline constexpr double kC0 = 0x1p0, kC1 = -0x1.ffffffd0c621cp-2, kC2 = 0x1.55553e1068f19p-5,
                        kC3 = -0x1.6c087e89a359dp-10, kC4 = 0x1.99343027bf8c3p-16;
inline constexpr double kS1 = -0x1.555545995a603p-3, kS2 = 0x1.1107605230bc4p-7, kS3 = -0x1.994eb3774cf24p-13;
// 2 / pi x 2^24 (the quadrant is taken from the top bits); pi / 2 as the sum of two doubles of
// 25 bits, whose products with a quadrant number below 2^7 are exact
inline constexpr double kQuadrantScale = 0x1.45f306dc9c883p+23;
inline constexpr double kHalfPiHigh = 0x1.921fb5p+0, kHalfPiLow = 0x1.110b46p-26;
static_assert(kHalfPiHigh + kHalfPiLow == 0x1.921fb54442d18p+0);
// below kTiny in magnitude sin x = x and cos x = 1; from kLarge on the quadrant needs the
// long reduction
inline constexpr float kTiny = 0x1p-12f, kLarge = 120.0f;
} // namespace sincos_float

void SinCosFloat(float x, float* s, float* c);

// SinCosFloat of n values, eight at a time where the processor has AVX2.
void SinCosFloatRow(const float* xs, float* s, float* c, int n);

// The AVX2 build of the row (waves_avx2.cpp): the values it did, a multiple of eight. Call
// only where the processor has AVX2.
int SinCosFloatRowAvx2(const float* xs, float* s, float* c, int n);
