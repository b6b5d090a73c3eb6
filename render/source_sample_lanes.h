// source_sample_lanes.h - the AVX2 pieces of the 8-bit sampler (source_sample_avx2.cpp),
// called by source_sample.cpp only where the processor has AVX2.
#pragma once

#include <cstdint>

// The 5 x 5 block of Rgba8 pixels (five rows of five words, each row readable for 20
// bytes) under column weights kc and row weights kr; red, green, blue, alpha out.
void Rgba8BlockAvx2(const uint8_t* const rows[5], const int32_t* kc, const int32_t* kr, float out[4]);
// Five columns of vertical sums (alpha, blue, green, red) under column weights kc.
void RowSumsTapsAvx2(const float* const cols[5], const int32_t* kc, float out[4]);
