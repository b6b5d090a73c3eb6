// source_sample_lanes.h - the AVX2 build of the 8- and 16-bit RGBA sampler (source_sample_avx2.cpp),
// called by source_sample.cpp only where the processor has AVX2.
#pragma once

#include <cstdint>

struct ImagePyramid;
struct RenderState;
struct RowSumsCache;

// FilterLevel of an Rgba8 or an Rgb8 pyramid, and SourceSample of either, with usable
// arguments.
void FilterRgba8Avx2(const ImagePyramid* p, const RenderState* ks, int level, float su, float sv, float out[4]);
void FilterRgb8Avx2(const ImagePyramid* p, const RenderState* ks, int level, float su, float sv, float out[4]);
void SourceSampleByteAvx2(const ImagePyramid* p, const RenderState* ks, int level, float fraction, float su, float sv,
                          float out[4]);
// Five columns of row sums (alpha, blue, green, red) under column weights kc.
void RowSumsTapsAvx2(const float* const cols[5], const int32_t* kc, float out[4]);
// SourceSampleRow of a ready cache at its own height.
void SourceSampleRowAvx2(RowSumsCache* cache, int level, float fraction, float su, float out[4]);
// Vertical sums of n neighbouring columns: row j's pixels start at rows[j] (five rows of
// Rgba8 words, `bytes` 4, or of Rgb8 pixels, `bytes` 3, in a tile with its slack); column
// x's four sums (alpha, blue, green, red) go to store + x * stride.
void FormColumnSumsAvx2(const uint8_t* const rows[5], int bytes, const int32_t* kr, int n, float* store, int stride);
// SourceSampleRun of an Rgba8 or Rgb8 pyramid with usable arguments, SourceSampleRowRun
// of a ready cache.
void SourceSampleRunByteAvx2(const ImagePyramid* p, const RenderState* ks, int n, const int32_t* level,
                             const float* fraction, const float* su, const float* sv, float (*out)[4]);
void SourceSampleRowRunAvx2(RowSumsCache* cache, int n, const int32_t* level, const float* fraction, const float* su,
                            const float* sv, float (*out)[4]);
// The same for an Rgba16 pyramid.
void FilterRgba16Avx2(const ImagePyramid* p, const RenderState* ks, int level, float su, float sv, float out[4]);
void SourceSampleRgba16Avx2(const ImagePyramid* p, const RenderState* ks, int level, float fraction, float su, float sv,
                            float out[4]);
void SourceSampleRunRgba16Avx2(const ImagePyramid* p, const RenderState* ks, int n, const int32_t* level,
                               const float* fraction, const float* su, const float* sv, float (*out)[4]);
