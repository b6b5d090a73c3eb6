// source_sample_float.h - the sampler of float pyramids with AVX2 (source_sample_float_avx2.cpp),
// called by source_sample.cpp only where the processor has AVX2 and the sampler's lanes are on.
#pragma once

#include <cstdint>

struct ImagePyramid;
struct RenderState;

// SourceSampleRun of an RgbaFloat pyramid with tiles and a kernel table: the same bits as
// the baseline path, point by point.
void SourceSampleRunFloatAvx2(const ImagePyramid* p, const RenderState* ks, int n, const int32_t* level,
                              const float* fraction, const float* su, const float* sv, float (*out)[4]);
