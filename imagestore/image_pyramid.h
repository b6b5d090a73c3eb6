// image_pyramid.h - the tiled multi-resolution image store.
// Level 0 is the image; each level halves (rounding up, odd sizes from 3 raised to
// even) down to 1 x 1. Every level is cut into 512 x 512 tiles, each its own block.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/plugin_api.h"

enum PixelKind : int32_t {
    Gray8 = 0,
    Gray16 = 1,
    Mono16 = 2,
    Rgba8 = 3,
    Rgba16 = 4,
    GrayFloat = 5,
    Vec16x3 = 7,
    RgbaFloat = 9,
    // Held in memory only, never written to a file (codes 0-9 are). 8-bit colour with
    // no alpha, 3 bytes a pixel: blue, green, red, a Rgba8 word less its alpha byte.
    // Reads give alpha 255.
    Rgb8 = 10,
};

constexpr int kMaxLevels = 20;
constexpr int kTileShift = 9;
constexpr int kTileSize = 1 << kTileShift;
constexpr int kTileMask = kTileSize - 1;
// Every tile's block is readable this many bytes past its last pixel, so that the
// sampler can load whole vectors of 3-byte pixels.
constexpr int kTileSlack = 16;

// Build states.
constexpr int32_t kPyramidCreated = 0;
constexpr int32_t kPyramidBuilt = 2;
constexpr int32_t kPyramidRebuilt = 3;

struct PyramidTile {
    BufferID handle; // null when the block came from the plain heap
    uint8_t* pixels;
    int32_t top, left, width, height; // -1 in a fresh record
};

struct ImagePyramid {
    int32_t levelWidth[kMaxLevels], levelHeight[kMaxLevels];
    float lastColumnF[kMaxLevels], lastRowF[kMaxLevels];
    int32_t lastColumn[kMaxLevels], lastRow[kMaxLevels];
    float levelWidthF[kMaxLevels], levelHeightF[kMaxLevels];
    int32_t topLevel;
    int32_t lowerLevel; // three levels below the top, at least 0
    int64_t totalBytes;
    int32_t bytesPerPixel, channels, bytesPerChannel;
    PixelKind kind;
    int32_t tileCount;
    PyramidTile* tiles;
    BufferID tilesHandle;
    int32_t firstTile[kMaxLevels], lastTile[kMaxLevels], tilesPerRow[kMaxLevels];
    BufferProcs* bufferProcs;
    float invWidth[kMaxLevels], invHeight[kMaxLevels]; // 0 above the top level
    float aspect;                                      // height / width of level 0
    uint8_t edgeMode;                                  // 0 clamp, 1 wrap, 2 reserved
    int32_t buildState;                                // kPyramidCreated, kPyramidBuilt or kPyramidRebuilt
    float aspectX, aspectY;
    float invFullScale, fullScale;
};

struct PyramidRect {
    int32_t left, top, right, bottom; // right and bottom exclusive
};

// Geometry that needs no pyramid. Entries above the top level are 0 x 0; a
// dimension above 2^19 leaves level 19 as the top without reaching 1 x 1.
void PyramidLevelSizes(int32_t width, int32_t height, int32_t outW[kMaxLevels], int32_t outH[kMaxLevels]);
int BytesPerPixelOf(PixelKind kind); // 0 for an unknown code
int ChannelsOf(PixelKind kind);      // 0 for an unknown code
float FullScaleOf(PixelKind kind);   // 255, 32768 or 1; 0 for an unknown code

// Lifecycle. Every pyramid is initialised once before first use. Blocks come from
// bufferProcs when it offers version 2 with all five procedures, else from calloc.
void PyramidInit(ImagePyramid* p, BufferProcs* bufferProcs);
// False without touching memory for a size below 1 x 1 or an unknown kind; false
// after releasing everything when an allocation fails. Contents start undefined.
bool PyramidCreate(ImagePyramid* p, int32_t width, int32_t height, PixelKind kind);
// 1 plane: Gray8, 2: Mono16, anything else: Rgba8.
bool PyramidCreateForPlanes(ImagePyramid* p, int32_t width, int32_t height, int planes);
void PyramidRelease(ImagePyramid* p); // safe on an empty pyramid
bool PyramidHasTiles(const ImagePyramid* p);

// Level geometry: 0 x 0 outside 0..topLevel and for an empty pyramid.
void PyramidLevelSize(const ImagePyramid* p, int level, int32_t* width, int32_t* height);
int64_t PyramidLevelArea(const ImagePyramid* p, int level);
int PyramidLevelCount(const ImagePyramid* p); // 0 when empty
int PyramidTilesInLevel(const ImagePyramid* p, int level);
PyramidRect PyramidTileRect(const ImagePyramid* p, int tileIndex); // all 0 when out of range

// Level build with the 6 x 6 reduction kernel (2 x 2 box for Vec16x3; Mono16 is
// filtered as Gray16). Integer kinds: trunc(float(sum) * (1.0f / 1630)), clamped;
// float kinds: sum * (1.0f / 1640) clamped to 0..65535, all in single precision.
// Builds every level from level 0; state becomes built.
void PyramidBuildLevels(ImagePyramid* p);
// After a change to `changed` on firstLevel: for k = firstLevel, firstLevel + 1, ...
// while k < topLevel and k <= lastLevel, the rectangle is widened and carried to
// level k + 1 and only that part of level k + 1 is recomputed. State becomes rebuilt.
void PyramidRebuild(ImagePyramid* p, PyramidRect changed, int firstLevel, int lastLevel);
// Large levels are built in bands of rows on several threads, the same bytes as one:
// ONDEX_THREADS when set to a positive number, else one per core. A count set here
// (tests, benchmarks) wins; 0 returns to the default.
void PyramidSetBuildThreads(int count);

// Fills level 0 of grey from colour and builds grey's levels. weights: red bits 0-15,
// green 16-31, blue 32-47, each / 65535; all zero means equal weights. Pairs:
// Rgba8 -> Gray8, Rgba16 -> Gray16, RgbaFloat -> GrayFloat; both with tiles, same
// level-0 size and level count. False (nothing written) otherwise.
bool PyramidToGrey(const ImagePyramid* colour, ImagePyramid* grey, uint64_t weights);
// Copies every tile and the build state; false unless both have tiles, the same
// level-0 size, bytes per pixel, level count and total bytes. An Rgb8 pyramid also
// copies into an Rgba8 one of its size, every level, with alpha 255.
bool PyramidCopy(const ImagePyramid* from, ImagePyramid* to);

// Float-to-byte conversion used for float data going into 8-bit kinds:
// trunc(255 * sqrt(v)) with v limited to 0..65535, limited to 0..255.
uint8_t FloatToByte(float v);

// Writes interleaved samples into level 0 at (left, top), clipped to the level.
// Samples are uint8 for 8-bit kinds, uint16 for 16-bit kinds, float for float kinds;
// rowBytes apart, `planes` per pixel. Rgba kinds take red, green and blue from planes
// 0-2 when planes >= 3, else plane 0 for all three; alpha from alphaPlane when it is
// in 0..planes-1, else full scale. Grey kinds take plane 0. False for Vec16x3,
// bad arguments or no tiles.
bool PyramidWriteInterleaved(ImagePyramid* p, int left, int top, int width, int height, const void* data,
                             int64_t rowBytes, int planes, int alphaPlane);

// Pixel address inside the tile that holds (x, y) of a level; no range check.
inline uint8_t* PyramidPixelAddress(const ImagePyramid* p, int x, int y, int level) {
    const PyramidTile& t =
        p->tiles[p->firstTile[level] + (x >> kTileShift) + (y >> kTileShift) * p->tilesPerRow[level]];
    return t.pixels + (static_cast<int64_t>(y & kTileMask) * t.width + (x & kTileMask)) * p->bytesPerPixel;
}

// Accessors. get* clamp coordinates to the level; they return zeros without tiles,
// for a level outside 0..topLevel or for a kind of another family. put* ignore
// positions outside the level and such pyramids. Channel order is red, green, blue,
// alpha; grey kinds use v[0] (get* set the other entries to 0).
// Families: 8 = Gray8, Rgba8, Rgb8 (put drops alpha); 16 = Gray16, Mono16, Rgba16; Float = GrayFloat,
// RgbaFloat; Vec = Vec16x3.
void PyramidGet8(const ImagePyramid* p, int x, int y, int level, uint8_t v[4]);
void PyramidPut8(ImagePyramid* p, int x, int y, int level, const uint8_t v[4]);
void PyramidGet16(const ImagePyramid* p, int x, int y, int level, uint16_t v[4]);
void PyramidPut16(ImagePyramid* p, int x, int y, int level, const uint16_t v[4]);
void PyramidGetFloat(const ImagePyramid* p, int x, int y, int level, float v[4]);
void PyramidPutFloat(ImagePyramid* p, int x, int y, int level, const float v[4]);
void PyramidGetVec(const ImagePyramid* p, int x, int y, int level, int16_t v[3]);
void PyramidPutVec(ImagePyramid* p, int x, int y, int level, const int16_t v[3]);
// Gray8 nearest sample at normalised (x, y); y is in units of the width. 0 for
// another kind or without tiles.
uint8_t PyramidSampleGray8(const ImagePyramid* p, float x, float y, int level);

// Unchecked accessors for inner loops that keep (x, y, level) in range and know the
// family. Rgba8 words hold red in bits 24-31 ... alpha in bits 0-7.
inline uint32_t PyramidGetRgba8WordUnchecked(const ImagePyramid* p, int x, int y, int level) {
    uint32_t w;
    std::memcpy(&w, PyramidPixelAddress(p, x, y, level), 4);
    return w;
}
inline void PyramidPutRgba8WordUnchecked(ImagePyramid* p, int x, int y, int level, uint32_t w) {
    std::memcpy(PyramidPixelAddress(p, x, y, level), &w, 4);
}
inline void PyramidGet8Unchecked(const ImagePyramid* p, int x, int y, int level, uint8_t v[4]) {
    if (p->kind == Rgba8) {
        uint32_t w = PyramidGetRgba8WordUnchecked(p, x, y, level);
        v[0] = static_cast<uint8_t>(w >> 24);
        v[1] = static_cast<uint8_t>(w >> 16);
        v[2] = static_cast<uint8_t>(w >> 8);
        v[3] = static_cast<uint8_t>(w);
    } else if (p->kind == Rgb8) {
        const uint8_t* a = PyramidPixelAddress(p, x, y, level);
        v[0] = a[2], v[1] = a[1], v[2] = a[0], v[3] = 255;
    } else {
        v[0] = *PyramidPixelAddress(p, x, y, level);
    }
}
inline void PyramidPut8Unchecked(ImagePyramid* p, int x, int y, int level, const uint8_t v[4]) {
    if (p->kind == Rgba8) {
        uint32_t w = static_cast<uint32_t>(v[0]) << 24 | static_cast<uint32_t>(v[1]) << 16 |
                     static_cast<uint32_t>(v[2]) << 8 | v[3];
        PyramidPutRgba8WordUnchecked(p, x, y, level, w);
    } else if (p->kind == Rgb8) {
        uint8_t* a = PyramidPixelAddress(p, x, y, level);
        a[0] = v[2], a[1] = v[1], a[2] = v[0];
    } else {
        *PyramidPixelAddress(p, x, y, level) = v[0];
    }
}
inline void PyramidGet16Unchecked(const ImagePyramid* p, int x, int y, int level, uint16_t v[4]) {
    std::memcpy(v, PyramidPixelAddress(p, x, y, level), static_cast<size_t>(p->bytesPerPixel));
}
inline void PyramidPut16Unchecked(ImagePyramid* p, int x, int y, int level, const uint16_t v[4]) {
    std::memcpy(PyramidPixelAddress(p, x, y, level), v, static_cast<size_t>(p->bytesPerPixel));
}
inline void PyramidGetFloatUnchecked(const ImagePyramid* p, int x, int y, int level, float v[4]) {
    std::memcpy(v, PyramidPixelAddress(p, x, y, level), static_cast<size_t>(p->bytesPerPixel));
}
inline void PyramidPutFloatUnchecked(ImagePyramid* p, int x, int y, int level, const float v[4]) {
    std::memcpy(PyramidPixelAddress(p, x, y, level), v, static_cast<size_t>(p->bytesPerPixel));
}
inline void PyramidGetVecUnchecked(const ImagePyramid* p, int x, int y, int level, int16_t v[3]) {
    std::memcpy(v, PyramidPixelAddress(p, x, y, level), 6);
}
inline void PyramidPutVecUnchecked(ImagePyramid* p, int x, int y, int level, const int16_t v[3]) {
    std::memcpy(PyramidPixelAddress(p, x, y, level), v, 6);
}
