// pyramid_access.cpp - checked per-pixel accessors and the normalised grey sample.
#include "imagestore/image_pyramid.h"

namespace {

// Groups kinds by the accessor pair allowed to touch them.
enum class Family { Bytes, Words, Floats, Vectors };

// A kind outside every family fails every check.
bool InFamily(PixelKind kind, Family f) {
    switch (f) {
    case Family::Bytes: return kind == Gray8 || kind == Rgba8 || kind == Rgb8;
    case Family::Words: return kind == Gray16 || kind == Mono16 || kind == Rgba16;
    case Family::Floats: return kind == GrayFloat || kind == RgbaFloat;
    case Family::Vectors: return kind == Vec16x3;
    }
    return false;
}

// Shared by getters and putters: the pyramid must have tiles, the level must lie in 0..topLevel,
// and the kind must fit the accessor.
bool LevelReadable(const ImagePyramid* p, int level, Family f) {
    return PyramidHasTiles(p) && level >= 0 && level <= p->topLevel && InFamily(p->kind, f);
}

// Clamps (x, y) into the level; the caller has checked the level.
void ClampToLevel(const ImagePyramid* p, int level, int* x, int* y) {
    if (*x < 0) *x = 0;
    if (*x > p->lastColumn[level]) *x = p->lastColumn[level];
    if (*y < 0) *y = 0;
    if (*y > p->lastRow[level]) *y = p->lastRow[level];
}

// Putters use this and drop a write outside the level, while getters clamp, so a read outside
// repeats the edge pixel.
bool Inside(const ImagePyramid* p, int x, int y, int level) {
    return x >= 0 && y >= 0 && x < p->levelWidth[level] && y < p->levelHeight[level];
}

template <typename T>
void Zero(T* v, int n) {
    for (int i = 0; i < n; ++i) v[i] = 0;
}

} // namespace

// Zeroed first, so a refused read returns all zeros. Example: x = -5 reads column 0.
void PyramidGet8(const ImagePyramid* p, int x, int y, int level, uint8_t v[4]) {
    Zero(v, 4);
    if (!LevelReadable(p, level, Family::Bytes)) return;
    ClampToLevel(p, level, &x, &y);
    PyramidGet8Unchecked(p, x, y, level, v);
}

void PyramidPut8(ImagePyramid* p, int x, int y, int level, const uint8_t v[4]) {
    if (!LevelReadable(p, level, Family::Bytes) || !Inside(p, x, y, level)) return;
    PyramidPut8Unchecked(p, x, y, level, v);
}

void PyramidGet16(const ImagePyramid* p, int x, int y, int level, uint16_t v[4]) {
    Zero(v, 4);
    if (!LevelReadable(p, level, Family::Words)) return;
    ClampToLevel(p, level, &x, &y);
    PyramidGet16Unchecked(p, x, y, level, v);
}

void PyramidPut16(ImagePyramid* p, int x, int y, int level, const uint16_t v[4]) {
    if (!LevelReadable(p, level, Family::Words) || !Inside(p, x, y, level)) return;
    PyramidPut16Unchecked(p, x, y, level, v);
}

void PyramidGetFloat(const ImagePyramid* p, int x, int y, int level, float v[4]) {
    Zero(v, 4);
    if (!LevelReadable(p, level, Family::Floats)) return;
    ClampToLevel(p, level, &x, &y);
    PyramidGetFloatUnchecked(p, x, y, level, v);
}

void PyramidPutFloat(ImagePyramid* p, int x, int y, int level, const float v[4]) {
    if (!LevelReadable(p, level, Family::Floats) || !Inside(p, x, y, level)) return;
    PyramidPutFloatUnchecked(p, x, y, level, v);
}

void PyramidGetVec(const ImagePyramid* p, int x, int y, int level, int16_t v[3]) {
    Zero(v, 3);
    if (!LevelReadable(p, level, Family::Vectors)) return;
    ClampToLevel(p, level, &x, &y);
    PyramidGetVecUnchecked(p, x, y, level, v);
}

void PyramidPutVec(ImagePyramid* p, int x, int y, int level, const int16_t v[3]) {
    if (!LevelReadable(p, level, Family::Vectors) || !Inside(p, x, y, level)) return;
    PyramidPutVecUnchecked(p, x, y, level, v);
}

// Nearest-pixel lookup with no interpolation. Example: width 256 and x 0.5 give 127.5, which
// truncates to column 127.
uint8_t PyramidSampleGray8(const ImagePyramid* p, float x, float y, int level) {
    if (!PyramidHasTiles(p) || p->kind != Gray8 || level < 0 || level > p->topLevel) return 0;
    const float width = p->levelWidthF[level];
    float fx = x * width - 0.5f;
    float fy = y * width - 0.5f;
    // Clamped before the conversion; the same as truncating first for finite values.
    fx = fx > 0.0f ? (fx < p->lastColumnF[level] ? fx : p->lastColumnF[level]) : 0.0f;
    fy = fy > 0.0f ? (fy < p->lastRowF[level] ? fy : p->lastRowF[level]) : 0.0f;
    return *PyramidPixelAddress(p, static_cast<int>(fx), static_cast<int>(fy), level);
}
