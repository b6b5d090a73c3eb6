// image_pyramid.h - the tiled multi-resolution image store.
// Level 0 is the image; each level halves (rounding up, odd sizes from 3 raised to
// even) down to 1 x 1. Every level is cut into 512 x 512 tiles, each its own block.
#pragma once

#include <cstdint>

#include "platform/plugin_api.h"

struct FilterGlobals;

enum PixelKind : int32_t {
    Gray8 = 0,
    Gray16 = 1,
    Mono16 = 2,
    Rgba8 = 3,
    Rgba16 = 4,
    GrayFloat = 5,
    Vec16x3 = 7,
    RgbaFloat = 9,
};

constexpr int kMaxLevels = 20;
constexpr int kTileShift = 9;
constexpr int kTileSize = 1 << kTileShift;
constexpr int kTileMask = kTileSize - 1;

struct PyramidTile {
    BufferID handle; // null when the block came from the plain heap
    uint8_t* pixels;
    int32_t top, left, width, height;
};

struct ImagePyramid {
    int32_t levelWidth[kMaxLevels], levelHeight[kMaxLevels];
    int32_t levelWidth2[kMaxLevels], levelHeight2[kMaxLevels];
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
    FilterGlobals* globals;
    float invWidth[kMaxLevels], invHeight[kMaxLevels];
    float aspect; // height / width of level 0
    uint8_t edgeMode; // 0 clamp, 1 wrap, 2 reserved
    int32_t buildState; // 0 created, 2 built, 3 partially rebuilt
    float aspectX, aspectY;
    float invFullScale, fullScale;
};

struct PyramidRect {
    int32_t left, top, right, bottom; // right and bottom exclusive
};

// Geometry that needs no pyramid.
void PyramidLevelSizes(int32_t width, int32_t height, int32_t outW[kMaxLevels], int32_t outH[kMaxLevels]);
int BytesPerPixelOf(PixelKind kind);
int ChannelsOf(PixelKind kind);
float FullScaleOf(PixelKind kind);

// Lifecycle. Every pyramid is initialised once before first use.
void PyramidInit(ImagePyramid* p, FilterGlobals* globals, BufferProcs* bufferProcs);
bool PyramidCreate(ImagePyramid* p, int32_t width, int32_t height, PixelKind kind);
bool PyramidCreateForPlanes(ImagePyramid* p, int32_t width, int32_t height, int planes);
void PyramidRelease(ImagePyramid* p);
bool PyramidHasTiles(const ImagePyramid* p);

// Level geometry: 0 x 0 outside 0..topLevel.
void PyramidLevelSize(const ImagePyramid* p, int level, int32_t* width, int32_t* height);
int64_t PyramidLevelArea(const ImagePyramid* p, int level);
int PyramidLevelCount(const ImagePyramid* p);
int PyramidTilesInLevel(const ImagePyramid* p, int level);
PyramidRect PyramidTileRect(const ImagePyramid* p, int tileIndex);

// Level build and partial rebuild with the 6 x 6 reduction kernel.
void PyramidBuildLevels(ImagePyramid* p);
void PyramidRebuild(ImagePyramid* p, PyramidRect changed, int firstLevel, int lastLevel);

// weights: red bits 0-15, green 16-31, blue 32-47, each / 65535.
void PyramidToGrey(const ImagePyramid* colour, ImagePyramid* grey, uint64_t weights);
bool PyramidCopy(const ImagePyramid* from, ImagePyramid* to);

// Float-to-byte conversion used for float data going into 8-bit kinds.
uint8_t FloatToByte(float v);

// Pixel address inside the tile that holds (x, y) of a level; no range check.
uint8_t* PyramidPixelAddress(const ImagePyramid* p, int x, int y, int level);

// Accessors. get* clamp coordinates to the level (0 without tiles); put* ignore
// positions outside the level; *Unchecked trust the caller.
// Channel order is red, green, blue, alpha; grey kinds use v[0] only.
void PyramidGet8(const ImagePyramid* p, int x, int y, int level, uint8_t v[4]);
void PyramidPut8(ImagePyramid* p, int x, int y, int level, const uint8_t v[4]);
void PyramidGet16(const ImagePyramid* p, int x, int y, int level, uint16_t v[4]);
void PyramidPut16(ImagePyramid* p, int x, int y, int level, const uint16_t v[4]);
void PyramidGetFloat(const ImagePyramid* p, int x, int y, int level, float v[4]);
void PyramidPutFloat(ImagePyramid* p, int x, int y, int level, const float v[4]);
void PyramidGetVec(const ImagePyramid* p, int x, int y, int level, int16_t v[3]);
void PyramidPutVec(ImagePyramid* p, int x, int y, int level, const int16_t v[3]);
// Gray8 nearest sample at normalised (x, y); y is in units of the width.
uint8_t PyramidSampleGray8(const ImagePyramid* p, float x, float y, int level);
