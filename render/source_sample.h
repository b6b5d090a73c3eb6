// source_sample.h - reading a blurred, sub-pixel sample from an image pyramid with the
// 5 x 5 resampling kernel K (BuildKernelTable in renderer.h fills it).
#pragma once

#include <cstdint>

struct ImagePyramid;
struct RenderState;

// Sample at normalised (su, sv) on `level` (clamped to 0..top - 1), blended linearly
// with level + 1 by `fraction`. Channels red, green, blue, alpha in the pyramid's own
// scale (255, 32768 or 1.0). All zero for a pyramid without tiles or of a kind that
// holds no image (Vec16x3, Mono16).
void SourceSample(const ImagePyramid* p, const RenderState* kernel, int level, float fraction, float su, float sv,
                  float out[4]);

// One level only, no interpolation; the piece SourceSample is built from.
void FilterLevel(const ImagePyramid* p, const RenderState* kernel, int level, float su, float sv, float out[4]);

// Vertical kernel sums of one sample height on an 8-bit colour level (Rgba8 or Rgb8), for rows whose samples
// all lie at that height (land rows): a pixel then reads 5 stored columns instead of
// 25 pixels. 8-bit sums are exact integers, so the result is SourceSample's to the bit.
struct RowSums {
    const float* sums; // four per column, `stride` floats apart
    int stride;
    int level, iy, fy, width;
    bool wrap;
    int lo, hi; // the columns whose sums are formed
};

// Fills `store` (room for `capacity` columns) for level `level` at height sv; false
// when the pyramid is not Rgba8 or Rgb8, the level is wider than the capacity or unusable.
bool BuildRowSums(const ImagePyramid* p, const RenderState* kernel, int level, float sv, float* store, int stride,
                  int64_t capacity, RowSums* rs);

// FilterLevel(rs.level, su, sv) for the sv the sums were built for.
void SampleWithRowSums(const RowSums& rs, const RenderState* kernel, float su, float out[4]);

// Row sums of the first levels, formed when a pixel of the row first needs them and
// only for the columns the row's pixels read, so workers that share a row by columns
// each form the sums of their own part. Level k takes floats 4k..4k+3 of every entry.
constexpr int kRowSumLevels = 5;
struct RowSumsCache {
    const ImagePyramid* p;
    const RenderState* ks;
    float sv;
    float* store;
    int stride;
    int64_t capacity;
    bool ready; // an Rgba8 or Rgb8 pyramid with tiles
    RowSums sums[kRowSumLevels];
    uint8_t state[kRowSumLevels]; // 0 not tried, 1 built, 2 not available

    // storage: `entries` entries of `entryStride` floats, at least 4 * kRowSumLevels each.
    void Start(const ImagePyramid* pyramid, const RenderState* kernel, float rowSv, float* storage, int entryStride,
               int64_t entries);
    bool Build(int level);         // true when sums[level] is usable (columns formed by Cover)
    void Cover(int level, int ix); // forms the columns a sample at column ix reads
};

// 8-bit, 16-bit and float RGBA sums run on AVX2 where the processor has it, unless ONDEX_SCALAR is set (to
// anything but 0); both paths give the same bits. For tests: true asks for the vector
// path, granted only where the processor has it, false keeps to the baseline path.
// Returns whether the vector path is now in use.
bool SetSamplerLanes(bool vector);

// SourceSample, through the cache when sv is the cache's height.
void SourceSampleRow(RowSumsCache* cache, int level, float fraction, float su, float sv, float out[4]);

// SourceSample and SourceSampleRow of n points: point i on level[i], blended by
// fraction[i], at (su[i], sv[i]) into out[i].
void SourceSampleRun(const ImagePyramid* p, const RenderState* kernel, int n, const int32_t* level,
                     const float* fraction, const float* su, const float* sv, float (*out)[4]);
void SourceSampleRowRun(RowSumsCache* cache, int n, const int32_t* level, const float* fraction, const float* su,
                        const float* sv, float (*out)[4]);
