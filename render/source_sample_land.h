// source_sample_land.h - land rows of float RGBA sources. A land row samples
// every column at the same su as the land row above, so the row sums across of a source
// row (its five pixels under the column weights) are the same for up to five rows in
// turn. Each column keeps the last five it formed in a ring, with a key that says for
// which pass, su, level and rows; a row forms only the rows its ring lacks.
#pragma once

#include <cstdint>

struct ImagePyramid;
struct RenderState;

// Floats of one ring: a key of four, then five rows of four sums. A column has two rings,
// for the levels of even and of odd number; columns go in groups of eight.
constexpr int kLandRingFloats = 24;
constexpr int kLandColumnFloats = 2 * kLandRingFloats;
// Floats the rings of `width` columns take.
constexpr int64_t LandRingsFloats(int64_t width) { return (width + 7) / 8 * 8 * kLandColumnFloats; }

struct LandRings {
    const ImagePyramid* p;
    const RenderState* ks;
    float* store; // LandRingsFloats(width); only the run of column x touches that column's rings
};

// Whether SourceSampleLandRun keeps rings for this pyramid: an RgbaFloat pyramid with tiles, a pass prepared by PrepareRenderPass, and the sampler's lanes on.
bool LandRingsUsable(const ImagePyramid* p, const RenderState* ks);

// SourceSampleRun of n points, point i being column x0 + i, its first level's rows taken
// from and kept in that column's ring: the same bits as SourceSampleRun for any points in
// any order, rings left by another row, worker or pass included.
void SourceSampleLandRun(const LandRings& rings, int32_t x0, int n, const int32_t* level, const float* fraction,
                         const float* su, const float* sv, float (*out)[4]);

// The AVX2 build (source_sample_land_avx2.cpp), for source_sample.cpp once LandRingsUsable.
void SourceSampleLandRunAvx2(const LandRings& rings, int32_t x0, int n, const int32_t* level, const float* fraction,
                             const float* su, const float* sv, float (*out)[4]);
