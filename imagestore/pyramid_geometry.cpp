// pyramid_geometry.cpp - kinds, level and tile geometry, creation and release.
#include <climits>
#include <cstring>

#include "imagestore/image_pyramid.h"
#include "platform/buffer_blocks.h"

namespace {

// A row of the kind table, where fullScale is the sample value taken as full intensity.
struct KindInfo {
    PixelKind kind;
    int bytesPerPixel;
    int channels;
    float fullScale;
};

// Every kind the store knows; any other code has no pixels.
constexpr KindInfo kKinds[] = {
    {Gray8, 1, 1, 255.0f}, {Gray16, 2, 1, 32768.0f}, {Mono16, 2, 1, 1.0f},
    {Rgba8, 4, 4, 255.0f}, {Rgba16, 8, 4, 32768.0f}, {GrayFloat, 4, 1, 1.0f},
    {Vec16x3, 6, 3, 1.0f}, {RgbaFloat, 16, 4, 1.0f}, {Rgb8, 3, 3, 255.0f},
};

// This is a linear search that returns null for an unknown kind, which the accessors below turn
// into 0.
const KindInfo* FindKind(PixelKind kind) {
    for (const KindInfo& k : kKinds)
        if (k.kind == kind) return &k;
    return nullptr;
}

// Halves the size rounding up, then bumps an odd result of 3 or more to even. For example, 1000
// gives 500, 250, then 125 bumped to 126, then 63 bumped to 64, and on down to 1.
int32_t NextLevelDimension(int32_t d) {
    if (d <= 1) return d;
    int32_t half = d / 2 + (d & 1);
    if (half >= 3 && (half & 1)) ++half;
    return half;
}

void ClearGeometry(ImagePyramid* p) {
    for (int l = 0; l < kMaxLevels; ++l) {
        p->levelWidth[l] = p->levelHeight[l] = 0;
        p->lastColumnF[l] = p->lastRowF[l] = 0.0f;
        p->lastColumn[l] = p->lastRow[l] = 0;
        p->levelWidthF[l] = p->levelHeightF[l] = 0.0f;
        p->firstTile[l] = p->lastTile[l] = p->tilesPerRow[l] = 0;
        p->invWidth[l] = p->invHeight[l] = 0.0f;
    }
    p->topLevel = p->lowerLevel = 0;
    p->totalBytes = 0;
}

int32_t TileGridCount(int32_t size) {
    // Ceiling division by the tile size, done in 64 bits so that sizes near INT32_MAX do not
    // overflow.
    return static_cast<int32_t>((static_cast<int64_t>(size) + kTileMask) >> kTileShift);
}

} // namespace

// Once both sizes reach 1, every later level is 0. A side that reaches 1 first stays 1 while the
// other keeps halving, and a non-positive input gives all zeros.
void PyramidLevelSizes(int32_t width, int32_t height, int32_t outW[kMaxLevels], int32_t outH[kMaxLevels]) {
    int32_t w = width > 0 ? width : 0, h = height > 0 ? height : 0;
    bool reachedTop = w == 0 || h == 0;
    for (int l = 0; l < kMaxLevels; ++l) {
        outW[l] = reachedTop ? 0 : w;
        outH[l] = reachedTop ? 0 : h;
        if (w == 1 && h == 1) reachedTop = true;
        w = NextLevelDimension(w);
        h = NextLevelDimension(h);
    }
}

int BytesPerPixelOf(PixelKind kind) {
    const KindInfo* k = FindKind(kind);
    return k ? k->bytesPerPixel : 0;
}

int ChannelsOf(PixelKind kind) {
    const KindInfo* k = FindKind(kind);
    return k ? k->channels : 0;
}

float FullScaleOf(PixelKind kind) {
    const KindInfo* k = FindKind(kind);
    return k ? k->fullScale : 0.0f;
}

void PyramidInit(ImagePyramid* p, BufferProcs* bufferProcs) {
    // Must run before the first PyramidCreate, because PyramidCreate releases whatever tiles the
    // struct already points to.
    std::memset(p, 0, sizeof(*p));
    p->bufferProcs = bufferProcs;
}

bool PyramidHasTiles(const ImagePyramid* p) { return p && p->tileCount > 0 && p->tiles; }

void PyramidRelease(ImagePyramid* p) {
    if (!p) return;
    // Frees each tile, then the tile array, each by the route that allocated it. bufferProcs is
    // kept so the struct can be created again, and a second call finds nothing to free.
    if (p->tiles) {
        for (int32_t i = 0; i < p->tileCount; ++i) {
            PyramidTile& t = p->tiles[i];
            if (t.pixels) FreeBufferBlock(p->bufferProcs, t.handle, t.pixels);
            t.pixels = nullptr;
            t.handle = nullptr;
        }
        FreeBufferBlock(p->bufferProcs, p->tilesHandle, p->tiles);
    }
    p->tiles = nullptr;
    p->tilesHandle = nullptr;
    p->tileCount = 0;
    ClearGeometry(p);
}

bool PyramidCreate(ImagePyramid* p, int32_t width, int32_t height, PixelKind kind) {
    const KindInfo* info = FindKind(kind);
    if (!p || width < 1 || height < 1 || !info) return false;
    PyramidRelease(p);

    int32_t w[kMaxLevels], h[kMaxLevels];
    PyramidLevelSizes(width, height, w, h);
    // top ends as the last level with a nonzero width.
    int top = 0;
    while (top + 1 < kMaxLevels && w[top + 1] > 0) ++top;

    int64_t tileCount = 0;
    for (int l = 0; l <= top; ++l) tileCount += static_cast<int64_t>(TileGridCount(w[l])) * TileGridCount(h[l]);
    // This bounds the tile array so that its byte size fits in 32 bits.
    if (tileCount > INT32_MAX / static_cast<int64_t>(sizeof(PyramidTile))) return false;

    BufferID arrayHandle = nullptr;
    auto* tiles = static_cast<PyramidTile*>(
        AllocBufferBlock(p->bufferProcs, tileCount * static_cast<int64_t>(sizeof(PyramidTile)), &arrayHandle));
    if (!tiles) return false;
    // Null pixels let PyramidRelease skip the tiles that were never allocated when a later
    // allocation fails.
    for (int64_t i = 0; i < tileCount; ++i) tiles[i] = PyramidTile{nullptr, nullptr, -1, -1, -1, -1};
    p->tiles = tiles;
    p->tilesHandle = arrayHandle;
    p->tileCount = static_cast<int32_t>(tileCount);

    int32_t index = 0;
    // Tiles are numbered level by level and row by row, so level l owns firstTile[l] through
    // lastTile[l].
    for (int l = 0; l <= top; ++l) {
        int32_t columns = TileGridCount(w[l]), rows = TileGridCount(h[l]);
        p->firstTile[l] = index;
        p->tilesPerRow[l] = columns;
        for (int32_t r = 0; r < rows; ++r) {
            for (int32_t c = 0; c < columns; ++c, ++index) {
                PyramidTile& t = tiles[index];
                t.top = r * kTileSize;
                t.left = c * kTileSize;
                // Edge tiles take the remainder, so a width of kTileSize + 10 gives one full tile
                // and one tile 10 wide.
                t.width = c + 1 < columns ? kTileSize : w[l] - kTileSize * (columns - 1);
                t.height = r + 1 < rows ? kTileSize : h[l] - kTileSize * (rows - 1);
                // Each tile gets kTileSlack bytes beyond its pixels.
                int64_t bytes = static_cast<int64_t>(t.width) * t.height * info->bytesPerPixel + kTileSlack;
                t.pixels = static_cast<uint8_t*>(AllocBufferBlock(p->bufferProcs, bytes, &t.handle));
                if (!t.pixels) {
                    PyramidRelease(p);
                    return false;
                }
            }
        }
        p->lastTile[l] = index - 1;
    }

    p->totalBytes = 0;
    for (int l = 0; l < kMaxLevels; ++l) {
        p->levelWidth[l] = w[l];
        p->levelHeight[l] = h[l];
        // Levels above top have zero size and zero tile range, so they add nothing to totalBytes.
        bool present = l <= top;
        p->lastColumn[l] = present ? w[l] - 1 : 0;
        p->lastRow[l] = present ? h[l] - 1 : 0;
        p->lastColumnF[l] = static_cast<float>(p->lastColumn[l]);
        p->lastRowF[l] = static_cast<float>(p->lastRow[l]);
        p->levelWidthF[l] = static_cast<float>(w[l]);
        p->levelHeightF[l] = static_cast<float>(h[l]);
        p->invWidth[l] = present ? 1.0f / static_cast<float>(w[l]) : 0.0f;
        p->invHeight[l] = present ? 1.0f / static_cast<float>(h[l]) : 0.0f;
        if (!present) p->firstTile[l] = p->lastTile[l] = p->tilesPerRow[l] = 0;
        p->totalBytes += static_cast<int64_t>(w[l]) * h[l] * info->bytesPerPixel;
    }
    p->topLevel = top;
    // lowerLevel sits three levels below the top, or at 0 when the pyramid has fewer than four
    // levels.
    p->lowerLevel = top >= 3 ? top - 3 : 0;
    p->kind = kind;
    p->bytesPerPixel = info->bytesPerPixel;
    p->channels = info->channels;
    // Rgba16 gives 8 / 4 = 2, Vec16x3 gives 6 / 3 = 2 and Rgb8 gives 3 / 3 = 1.
    p->bytesPerChannel = info->bytesPerPixel / info->channels;
    p->edgeMode = 0;
    p->buildState = kPyramidCreated;
    float fw = static_cast<float>(width), fh = static_cast<float>(height);
    // For 400 by 200, aspect is 0.5, aspectX is 2 and aspectY is 1: the longer side gets the ratio
    // and the shorter side gets 1.
    p->aspect = fh / fw;
    p->aspectX = width > height ? fw / fh : 1.0f;
    p->aspectY = height > width ? fh / fw : 1.0f;
    p->fullScale = info->fullScale;
    p->invFullScale = 1.0f / info->fullScale;
    return true;
}

bool PyramidCreateForPlanes(ImagePyramid* p, int32_t width, int32_t height, int planes) {
    // Any plane count other than 1 or 2 maps to Rgba8.
    PixelKind kind = planes == 1 ? Gray8 : planes == 2 ? Mono16 : Rgba8;
    return PyramidCreate(p, width, height, kind);
}

void PyramidLevelSize(const ImagePyramid* p, int level, int32_t* width, int32_t* height) {
    // A level outside 0..topLevel, or a pyramid without tiles, reports 0 by 0.
    bool present = PyramidHasTiles(p) && level >= 0 && level <= p->topLevel;
    if (width) *width = present ? p->levelWidth[level] : 0;
    if (height) *height = present ? p->levelHeight[level] : 0;
}

int64_t PyramidLevelArea(const ImagePyramid* p, int level) {
    int32_t w, h;
    PyramidLevelSize(p, level, &w, &h);
    return static_cast<int64_t>(w) * h;
}

int PyramidLevelCount(const ImagePyramid* p) { return PyramidHasTiles(p) ? p->topLevel + 1 : 0; }

int PyramidTilesInLevel(const ImagePyramid* p, int level) {
    if (!PyramidHasTiles(p) || level < 0 || level > p->topLevel) return 0;
    return p->lastTile[level] - p->firstTile[level] + 1;
}

PyramidRect PyramidTileRect(const ImagePyramid* p, int tileIndex) {
    // An index out of range gives an empty rectangle. Right and bottom are exclusive, in the
    // coordinates of the tile's level.
    if (!PyramidHasTiles(p) || tileIndex < 0 || tileIndex >= p->tileCount) return PyramidRect{0, 0, 0, 0};
    const PyramidTile& t = p->tiles[tileIndex];
    return PyramidRect{t.left, t.top, t.left + t.width, t.top + t.height};
}
