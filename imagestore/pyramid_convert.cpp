// pyramid_convert.cpp - grey conversion, copying, loading interleaved samples and
// the float-to-byte conversion.
#include <algorithm>
#include <cmath>

#include "imagestore/image_pyramid.h"

namespace {

// Equal level-0 sizes give equal sizes at every level and the same tile layout, so tile i of one
// pyramid covers the same area as tile i of the other. The kinds are not compared.
bool SameLevelZero(const ImagePyramid* a, const ImagePyramid* b) {
    return a->levelWidth[0] == b->levelWidth[0] && a->levelHeight[0] == b->levelHeight[0] && a->topLevel == b->topLevel;
}

template <typename S>
S LoadSample(const uint8_t* p) {
    S s;
    std::memcpy(&s, p, sizeof(S));
    return s;
}

// One run of `count` pixels from interleaved samples into consecutive pixels of a tile.
template <typename S>
void WriteRun(PixelKind kind, const uint8_t* src, int planes, int alphaPlane, int32_t count, uint8_t* dst, S full) {
    const size_t stride = static_cast<size_t>(planes) * sizeof(S);
    // With fewer than three planes the green and blue offsets are 0, so one grey sample fills all
    // three colour channels.
    const size_t g = planes >= 3 ? sizeof(S) : 0, b = planes >= 3 ? 2 * sizeof(S) : 0;
    // An alpha plane outside 0..planes-1 means the source has none, and `full` is written instead.
    const bool hasAlpha = alphaPlane >= 0 && alphaPlane < planes;
    const size_t a = hasAlpha ? static_cast<size_t>(alphaPlane) * sizeof(S) : 0;
    if (kind == Rgba8) {
        for (int32_t i = 0; i < count; ++i, src += stride, dst += 4) {
            // Red goes in the top byte and alpha in the bottom byte, and the word is stored in
            // native byte order.
            uint32_t w = static_cast<uint32_t>(src[0]) << 24 | static_cast<uint32_t>(src[g]) << 16 |
                         static_cast<uint32_t>(src[b]) << 8 | (hasAlpha ? src[a] : 255u);
            std::memcpy(dst, &w, 4);
        }
    } else if (kind == Rgb8) {
        // Rgb8 tiles hold each pixel as blue, green, red.
        for (int32_t i = 0; i < count; ++i, src += stride, dst += 3) dst[0] = src[b], dst[1] = src[g], dst[2] = src[0];
    } else if (kind == Rgba16 || kind == RgbaFloat) {
        for (int32_t i = 0; i < count; ++i, src += stride, dst += 4 * sizeof(S)) {
            S px[4] = {LoadSample<S>(src), LoadSample<S>(src + g), LoadSample<S>(src + b),
                       hasAlpha ? LoadSample<S>(src + a) : full};
            std::memcpy(dst, px, sizeof(px));
        }
    } else {
        // The remaining kinds have one channel, so only the first sample of each source pixel is
        // kept.
        for (int32_t i = 0; i < count; ++i, src += stride, dst += sizeof(S)) std::memcpy(dst, src, sizeof(S));
    }
}

} // namespace

uint8_t FloatToByte(float v) {
    if (!(v > 0.0f)) return 0; // NaN as well
    if (v > 65535.0f) v = 65535.0f;
    // The square root lifts dark values: v = 0.25 gives 255 * 0.5 = 127.5, which truncates to 127,
    // and any v of 1 or more gives 255. The clamp keeps infinity out of sqrt.
    float b = 255.0f * std::sqrt(v);
    return b >= 255.0f ? 255 : static_cast<uint8_t>(b);
}

bool PyramidToGrey(const ImagePyramid* colour, ImagePyramid* grey, uint64_t weights) {
    // Only level 0 is converted here. Each colour kind pairs with exactly one grey kind of the
    // same sample size.
    if (!PyramidHasTiles(colour) || !PyramidHasTiles(grey) || !SameLevelZero(colour, grey)) return false;
    const bool pairOk = (colour->kind == Rgba8 && grey->kind == Gray8) ||
                        (colour->kind == Rgba16 && grey->kind == Gray16) ||
                        (colour->kind == RgbaFloat && grey->kind == GrayFloat);
    if (!pairOk) return false;

    constexpr float kWeightScale = 1.0f / 65535.0f;
    // The three 16-bit fields are red in bits 0-15, green in bits 16-31 and blue in bits 32-47,
    // each scaled to 0..1. Only their ratios matter, because every result is divided by their sum.
    float wr = static_cast<float>(weights & 0xFFFF) * kWeightScale;
    float wg = static_cast<float>((weights >> 16) & 0xFFFF) * kWeightScale;
    float wb = static_cast<float>((weights >> 32) & 0xFFFF) * kWeightScale;
    float sum = wr + wg + wb;
    // All-zero weights fall back to an equal mix, which also keeps the division away from zero.
    if (sum < 0.001f) {
        wr = wg = wb = 1.0f;
        sum = 3.0f;
    }

    // For 8-bit input, each channel's weighted share is precomputed for all 256 values, so each
    // pixel needs only three lookups.
    int32_t tr[256], tg[256], tb[256];
    if (colour->kind == Rgba8) {
        for (int v = 0; v < 256; ++v) {
            float f = static_cast<float>(v);
            tr[v] = static_cast<int32_t>(f * wr / sum);
            tg[v] = static_cast<int32_t>(f * wg / sum);
            tb[v] = static_cast<int32_t>(f * wb / sum);
        }
    }

    for (int32_t i = colour->firstTile[0]; i <= colour->lastTile[0]; ++i) {
        const PyramidTile& ct = colour->tiles[i];
        uint8_t* out = grey->tiles[i].pixels;
        const int64_t n = static_cast<int64_t>(ct.width) * ct.height;
        if (colour->kind == Rgba8) {
            for (int64_t k = 0; k < n; ++k) {
                uint32_t w;
                std::memcpy(&w, ct.pixels + 4 * k, 4);
                int32_t g = tr[w >> 24] + tg[(w >> 16) & 255] + tb[(w >> 8) & 255];
                // Each table entry is truncated, so the three shares of 255 add to at most 255
                // apart from float rounding; equal weights give 85 + 85 + 85. The min catches any
                // excess.
                out[k] = static_cast<uint8_t>(std::min(g, 255));
            }
        } else if (colour->kind == Rgba16) {
            for (int64_t k = 0; k < n; ++k) {
                uint16_t px[4];
                std::memcpy(px, ct.pixels + 8 * k, 8);
                float v = (px[0] * wr + px[1] * wg + px[2] * wb) / sum;
                // Both wider paths cap at 32768, the full scale of the 16-bit kinds. The float
                // path keeps negative values.
                uint16_t g = static_cast<uint16_t>(v > 32768.0f ? 32768.0f : v);
                std::memcpy(out + 2 * k, &g, 2);
            }
        } else {
            for (int64_t k = 0; k < n; ++k) {
                float px[4];
                std::memcpy(px, ct.pixels + 16 * k, 16);
                float v = (px[0] * wr + px[1] * wg + px[2] * wb) / sum;
                if (v > 32768.0f) v = 32768.0f;
                std::memcpy(out + 4 * k, &v, 4);
            }
        }
    }
    // The grey pyramid's upper levels are derived from the level-0 tiles written above.
    PyramidBuildLevels(grey);
    return true;
}

namespace {

// Every pixel of every level, alpha 255: what an Rgba8 pyramid of the same image holds,
// since the level kernel keeps a constant 255.
void ExpandRgb8(const ImagePyramid* from, ImagePyramid* to) {
    // Tiles are stored level after level, so this single index range covers every level.
    for (int32_t i = from->firstTile[0]; i <= from->lastTile[from->topLevel]; ++i) {
        const PyramidTile& t = from->tiles[i];
        const uint8_t* s = t.pixels;
        uint8_t* d = to->tiles[i].pixels;
        // Blue, green, red source bytes land after a leading 255 alpha. This matches the bytes
        // that WriteRun's Rgba8 word has on a little-endian host.
        for (int64_t k = static_cast<int64_t>(t.width) * t.height; k > 0; --k, s += 3, d += 4)
            d[0] = 255, d[1] = s[0], d[2] = s[1], d[3] = s[2];
    }
}

} // namespace

bool PyramidCopy(const ImagePyramid* from, ImagePyramid* to) {
    if (!PyramidHasTiles(from) || !PyramidHasTiles(to) || !SameLevelZero(from, to)) return false;
    // This is the only copy between different kinds, so it skips the byte-size check below.
    if (from->kind == Rgb8 && to->kind == Rgba8) {
        ExpandRgb8(from, to);
        // Upper levels were copied too, so the target takes the source's build state.
        to->buildState = from->buildState;
        return true;
    }
    if (from->bytesPerPixel != to->bytesPerPixel || from->totalBytes != to->totalBytes) return false;
    if (from == to) return true;
    // Matching geometry and byte totals make each tile the same size in both pyramids, so the
    // source tile's size is used for both.
    for (int32_t i = from->firstTile[0]; i <= from->lastTile[from->topLevel]; ++i) {
        const PyramidTile& t = from->tiles[i];
        std::memcpy(to->tiles[i].pixels, t.pixels, static_cast<size_t>(t.width) * t.height * from->bytesPerPixel);
    }
    to->buildState = from->buildState;
    return true;
}

bool PyramidWriteInterleaved(ImagePyramid* p, int left, int top, int width, int height, const void* data,
                             int64_t rowBytes, int planes, int alphaPlane) {
    // Every kind except Vec16x3 reads samples of bytesPerChannel bytes: 2 for Mono16 and 1 for
    // Rgb8.
    if (!PyramidHasTiles(p) || !data || planes < 1 || p->kind == Vec16x3) return false;
    const int64_t sampleBytes = p->bytesPerChannel;
    if (height > 1 && rowBytes < static_cast<int64_t>(width) * planes * sampleBytes) return false;

    // The rectangle is clipped to level 0. Columns and rows cut off at a negative left or top are
    // skipped in the source too.
    const int32_t x0 = std::max(left, 0), y0 = std::max(top, 0);
    const int32_t x1 = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(left) + width, p->levelWidth[0]));
    const int32_t y1 = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(top) + height, p->levelHeight[0]));
    const auto* base = static_cast<const uint8_t*>(data);
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* row = base + (y - top) * rowBytes + static_cast<int64_t>(x0 - left) * planes * sampleBytes;
        for (int32_t x = x0; x < x1;) {
            // Pixels are contiguous only within one tile row, so a run ends at the next tile
            // boundary. Here x & kTileMask is x's offset inside its tile.
            int32_t count = std::min(kTileSize - (x & kTileMask), x1 - x);
            uint8_t* dst = PyramidPixelAddress(p, x, y, 0);
            const uint8_t* src = row + static_cast<int64_t>(x - x0) * planes * sampleBytes;
            switch (sampleBytes) {
            case 1: WriteRun<uint8_t>(p->kind, src, planes, alphaPlane, count, dst, 255); break;
            // A missing alpha gets the kind's full scale: 255, 32768 or 1.0.
            case 2: WriteRun<uint16_t>(p->kind, src, planes, alphaPlane, count, dst, 32768); break;
            default: WriteRun<float>(p->kind, src, planes, alphaPlane, count, dst, 1.0f); break;
            }
            x += count;
        }
    }
    return true;
}
