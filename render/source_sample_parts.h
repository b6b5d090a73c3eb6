// source_sample_parts.h - the pieces of the sampler that its baseline build
// (source_sample.cpp) and its AVX2 build (source_sample_avx2.cpp) both inline. Internal
// linkage on purpose: each build keeps its own copy, compiled for its own processor.
#pragma once

#include <cstdint>
#include <cstring>

#include "imagestore/image_pyramid.h"
#include "render/render_state.h"
#include "render/source_sample.h"

namespace {

// The 8-bit colour kinds the sampler reads as Rgba8 words.
inline bool ByteColour(PixelKind kind) { return kind == Rgba8 || kind == Rgb8; }

// An Rgb8 pixel as the Rgba8 word of its colour with alpha 255, from its 3 bytes.
inline uint32_t Rgb8Word(const uint8_t* a) {
    return 0xFFu | static_cast<uint32_t>(a[0]) << 8 | static_cast<uint32_t>(a[1]) << 16 |
           static_cast<uint32_t>(a[2]) << 24;
}

inline int EdgeIndex(int i, int size, bool wrap) {
    if (wrap) {
        i %= size;
        return i < 0 ? i + size : i;
    }
    return i < 0 ? 0 : (i >= size ? size - 1 : i);
}

inline const uint8_t* TileAddress(const ImagePyramid* p, int x, int y, int level, int bytes) {
    const PyramidTile& t =
        p->tiles[p->firstTile[level] + (x >> kTileShift) + (y >> kTileShift) * p->tilesPerRow[level]];
    return t.pixels + (static_cast<int64_t>(y & kTileMask) * t.width + (x & kTileMask)) * bytes;
}

// Kernel position of a normalised coordinate on a level of `size` pixels: the pixel
// index and the fraction index 0..127. The position is kept inside 0..size, which every
// renderer coordinate already is; it only pins NaN and wild values from other callers.
inline void KernelPosition(float s, int size, int* index, int* fraction) {
    const float px = s * static_cast<float>(size) - 0.5f;
    float X = px + 0.5f;
    if (!(X >= 0.0f)) X = 0.0f;
    if (X > static_cast<float>(size)) X = static_cast<float>(size);
    const int i = static_cast<int>(X);
    *index = i;
    *fraction = static_cast<int>((X - static_cast<float>(i)) * 128.0f);
}

// The 5 x 5 pixels a sample at (su, sv) reads on a level, and its kernel fractions.
// Row j's pixels follow each other from lines[j] when `straight`, else pixel k lies at
// lines[j] + cols[k] (a small level's clamped or wrapped columns).
template <int Bytes>
struct Block {
    const uint8_t* lines[5];
    int32_t cols[5];
    bool straight;
    uint8_t scratch[5][Bytes == 3 ? 16 : 5 * Bytes]; // a block across tile columns is copied here; a
                                                     // row of Rgb8 pixels is read with a 16-byte load
    int fx, fy;
};

// At the sides, across tile seams and on small levels: rows and columns clamped (or
// wrapped) one by one.
template <int Bytes>
[[gnu::noinline]] void LocateEdgeBlock(const ImagePyramid* p, int level, int ix, int iy, Block<Bytes>* b) {
    const int w = p->levelWidth[level];
    const int h = p->levelHeight[level];
    const bool wrap = p->edgeMode == 1;
    const uint8_t** lines = b->lines;
    const int x0 = ix - 2, y0 = iy - 2;
    b->straight = true;
    if (w <= kTileSize && h <= kTileSize) {
        // the level in one tile, as the small ones are
        const PyramidTile& t = p->tiles[p->firstTile[level]];
        const int64_t pitch = static_cast<int64_t>(t.width) * Bytes;
        for (int j = 0; j < 5; ++j) lines[j] = t.pixels + EdgeIndex(y0 + j, h, wrap) * pitch;
        if (x0 >= 0 && ix + 2 < w) {
            for (int j = 0; j < 5; ++j) lines[j] += x0 * Bytes;
        } else {
            b->straight = false;
            for (int k = 0; k < 5; ++k) b->cols[k] = EdgeIndex(x0 + k, w, wrap) * Bytes;
        }
        return;
    }
    if (x0 >= 0 && ix + 2 < w && (x0 >> kTileShift) == ((ix + 2) >> kTileShift)) {
        for (int j = 0; j < 5; ++j) lines[j] = TileAddress(p, x0, EdgeIndex(y0 + j, h, wrap), level, Bytes);
        return;
    }
    int tx[5], ox[5];
    for (int k = 0; k < 5; ++k) {
        const int cx = EdgeIndex(x0 + k, w, wrap);
        tx[k] = cx >> kTileShift, ox[k] = cx & kTileMask;
    }
    // small levels are one tile wide: one line serves all five columns
    const bool oneTile = tx[0] == tx[1] && tx[0] == tx[2] && tx[0] == tx[3] && tx[0] == tx[4];
    const PyramidTile* tiles = p->tiles + p->firstTile[level];
    const int tilesPerRow = p->tilesPerRow[level];
    if (oneTile) {
        b->straight = false;
        for (int k = 0; k < 5; ++k) b->cols[k] = ox[k] * Bytes;
    }
    for (int j = 0; j < 5; ++j) {
        const int y = EdgeIndex(y0 + j, h, wrap);
        const PyramidTile* tileRow = tiles + (y >> kTileShift) * tilesPerRow;
        const int64_t yIn = y & kTileMask;
        if (oneTile) {
            const PyramidTile& t = tileRow[tx[0]];
            lines[j] = t.pixels + yIn * t.width * Bytes;
        } else {
            for (int k = 0; k < 5; ++k) {
                const PyramidTile& t = tileRow[tx[k]];
                std::memcpy(b->scratch[j] + k * Bytes, t.pixels + (yIn * t.width + ox[k]) * Bytes, Bytes);
            }
            lines[j] = b->scratch[j];
        }
    }
}

// Whether the block around (ix, iy) lies inside one tile, away from the level's sides.
inline bool InsideOneTile(const ImagePyramid* p, int level, int ix, int iy) {
    const int x0 = ix - 2, y0 = iy - 2;
    return x0 >= 0 && ix + 2 < p->levelWidth[level] && (x0 >> kTileShift) == ((ix + 2) >> kTileShift) && y0 >= 0 &&
           iy + 2 < p->levelHeight[level] && (y0 >> kTileShift) == ((iy + 2) >> kTileShift);
}

// The tile index of such a block.
inline int BlockTile(const ImagePyramid* p, int level, int ix, int iy) {
    return p->firstTile[level] + ((ix - 2) >> kTileShift) + ((iy - 2) >> kTileShift) * p->tilesPerRow[level];
}

template <int Bytes>
inline void LocateBlock(const ImagePyramid* p, int level, float su, float sv, Block<Bytes>* b) {
    int ix, iy;
    KernelPosition(su, p->levelWidth[level], &ix, &b->fx);
    KernelPosition(sv, p->levelHeight[level], &iy, &b->fy);
    if (InsideOneTile(p, level, ix, iy)) {
        // rows one tile width apart
        const PyramidTile& t = p->tiles[BlockTile(p, level, ix, iy)];
        const int64_t pitch = static_cast<int64_t>(t.width) * Bytes;
        const uint8_t** lines = b->lines;
        lines[0] = t.pixels + ((iy - 2) & kTileMask) * pitch + ((ix - 2) & kTileMask) * Bytes;
        lines[1] = lines[0] + pitch, lines[2] = lines[1] + pitch, lines[3] = lines[2] + pitch;
        lines[4] = lines[3] + pitch;
        b->straight = true;
        return;
    }
    LocateEdgeBlock(p, level, ix, iy, b);
}

inline bool LevelUsable(const ImagePyramid* p, int level) {
    return level >= 0 && level <= p->topLevel && p->levelWidth[level] >= 1 && p->levelHeight[level] >= 1;
}

// The level SourceSample filters first: the top level only as the upper one of a pair.
inline int FirstLevel(const ImagePyramid* p, int level) {
    if (level > p->topLevel - 1) level = p->topLevel - 1;
    return level < 0 ? 0 : level;
}

// The sample on `level` (the top level only as the upper one of a pair), blended with
// the level above by `fraction`; `out` stays as it is when the level is unusable.
template <class Filter>
inline void BlendLevels(const ImagePyramid* p, int level, float fraction, float out[4], Filter filter) {
    level = FirstLevel(p, level);
    if (!LevelUsable(p, level)) return;
    filter(level, out);
    if ((fraction > 0.0f || fraction < 0.0f) && LevelUsable(p, level + 1)) {
        float b[4];
        filter(level + 1, b);
        for (int c = 0; c < 4; ++c) out[c] = out[c] + (b[c] - out[c]) * fraction;
    }
}

// The five columns of sums a sample at column ix reads.
inline void SumColumns(const RowSums& rs, int ix, const float* cols[5]) {
    if (ix - 2 >= 0 && ix + 2 < rs.width) {
        const int64_t st = rs.stride;
        cols[0] = rs.sums + (ix - 2) * st;
        cols[1] = cols[0] + st, cols[2] = cols[1] + st, cols[3] = cols[2] + st, cols[4] = cols[3] + st;
    } else {
        for (int k = 0; k < 5; ++k)
            cols[k] = rs.sums + static_cast<int64_t>(EdgeIndex(ix - 2 + k, rs.width, rs.wrap)) * rs.stride;
    }
}

// SourceSample through the row cache (its height is sv): `taps` forms a level's sample
// from the five columns of sums under column weights kc, `filter` samples a level the
// cache does not hold.
template <class Taps, class Filter>
inline void SampleThroughCache(RowSumsCache* cache, int level, float fraction, float su, float out[4], Taps taps,
                               Filter filter) {
    auto one = [&](int lev, float o[4]) __attribute__((always_inline)) {
        if (lev < kRowSumLevels && (cache->state[lev] == 1 || cache->Build(lev))) {
            const RowSums& rs = cache->sums[lev];
            int ix, fx;
            KernelPosition(su, rs.width, &ix, &fx);
            if (ix - 2 < rs.lo || ix + 2 >= rs.hi) cache->Cover(lev, ix);
            const float* cols[5];
            SumColumns(rs, ix, cols);
            taps(cols, cache->ks->kernel2048[fx], o);
        } else
            filter(lev, o);
    };
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    BlendLevels(cache->p, level, fraction, out, one);
}

} // namespace
