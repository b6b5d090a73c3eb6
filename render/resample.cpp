// resample.cpp - ResamplePyramid: a scaled copy through SourceSample.
#include "render/resample.h"

#include <algorithm>
#include <cmath>

#include "render/render_state.h"
#include "render/renderer.h"
#include "render/source_sample.h"

namespace {

// Samples arrive on the source's scale; floats outside int range are clamped first.
int32_t TruncSample(float v) {
    if (!(v > -2147483520.0f)) return v != v ? 0 : INT32_MIN;
    if (v > 2147483520.0f) return INT32_MAX;
    return static_cast<int32_t>(v);
}

uint8_t ToByte(PixelKind kind, float v) {
    switch (kind) {
    case Gray16:
    case Rgba16: {
        int32_t c = std::clamp(TruncSample(v), 0, 32768);
        return static_cast<uint8_t>(std::clamp(((c + 1) & 0xFFFF) >> 7, 0, 255));
    }
    case GrayFloat:
    case RgbaFloat:
        // Float samples are 0..1: they go through the byte conversion untruncated,
        // since truncating first would leave only 0 and 1.
        return FloatToByte(v);
    default: return static_cast<uint8_t>(std::clamp(TruncSample(v), 0, 255));
    }
}

// Samples src at the centre of every pixel of a dw x dh grid spread over its whole
// level 0, on `level` (capped at the top level), and hands each to store(x, y, s).
template <typename Store>
void SampleGrid(const ImagePyramid* src, const RenderState* kernel, float level, int32_t dw, int32_t dh, Store store) {
    if (level > static_cast<float>(src->topLevel)) level = static_cast<float>(src->topLevel);
    const int whole = static_cast<int>(level);
    const float fraction = level - static_cast<float>(whole);
    for (int32_t y = 0; y < dh; ++y) {
        const float v = static_cast<float>(2 * y + 1) / static_cast<float>(2 * dh);
        for (int32_t x = 0; x < dw; ++x) {
            const float u = static_cast<float>(2 * x + 1) / static_cast<float>(2 * dw);
            float s[4];
            SourceSample(src, kernel, whole, fraction, u, v, s);
            store(x, y, s);
        }
    }
}

} // namespace

void ResamplePyramid(const ImagePyramid* src, ImagePyramid* dst, PyramidRect srcRect, PyramidRect dstRect, float bias,
                     const RenderState* kernel) {
    if (!src || !dst || !kernel || !PyramidHasTiles(src) || !PyramidHasTiles(dst) || dst->kind != Rgba8) return;
    const int32_t dw = dstRect.right - dstRect.left, dh = dstRect.bottom - dstRect.top;
    const int32_t sw = srcRect.right - srcRect.left;
    if (dw < 1 || dh < 1 || sw < 1) return;

    float level = LogLevel(static_cast<float>(sw) / static_cast<float>(dw)) - bias;
    if (level < 0.0f) level = 0.0f;
    SampleGrid(src, kernel, level, dw, dh, [&](int32_t x, int32_t y, const float* s) {
        const uint8_t px[4] = {ToByte(src->kind, s[0]), ToByte(src->kind, s[1]), ToByte(src->kind, s[2]), 255};
        PyramidPut8(dst, dstRect.left + x, dstRect.top + y, 0, px);
    });
    PyramidBuildLevels(dst);
}

void ResamplePyramid(const ImagePyramid* src, ImagePyramid* dst, PyramidRect srcRect, PyramidRect dstRect, float bias) {
    const KernelTable kernel(nullptr);
    ResamplePyramid(src, dst, srcRect, dstRect, bias, kernel.get());
}

bool ScalePyramidInto(const ImagePyramid* src, ImagePyramid* dst, const RenderState* kernel) {
    // an Rgb8 source samples with alpha 255, as an Rgba8 one of the image does
    const bool sameKind = src && dst && (src->kind == dst->kind || (src->kind == Rgb8 && dst->kind == Rgba8));
    if (!sameKind || !kernel || !PyramidHasTiles(src) || !PyramidHasTiles(dst)) return false;
    if (dst->kind != Rgba8 && dst->kind != Rgba16 && dst->kind != RgbaFloat) return false;
    const int32_t dw = dst->levelWidth[0], dh = dst->levelHeight[0];
    const float level = LogLevel(static_cast<float>(src->levelWidth[0]) / static_cast<float>(dw));
    const int32_t full = static_cast<int32_t>(dst->fullScale);
    SampleGrid(src, kernel, level, dw, dh, [&](int32_t x, int32_t y, float* s) {
        if (dst->kind == RgbaFloat) {
            // The kernel's negative lobes may dip below 0; floats keep their range otherwise.
            for (int c = 0; c < 4; ++c) s[c] = std::clamp(s[c], 0.0f, 65535.0f);
            PyramidPutFloat(dst, x, y, 0, s);
        } else if (dst->kind == Rgba16) {
            uint16_t px[4];
            for (int c = 0; c < 4; ++c) px[c] = static_cast<uint16_t>(std::clamp(TruncSample(s[c]), 0, full));
            PyramidPut16(dst, x, y, 0, px);
        } else {
            uint8_t px[4];
            for (int c = 0; c < 4; ++c) px[c] = static_cast<uint8_t>(std::clamp(TruncSample(s[c]), 0, 255));
            PyramidPut8(dst, x, y, 0, px);
        }
    });
    PyramidBuildLevels(dst);
    return true;
}

KernelTable::KernelTable(RenderState* passState) {
    RenderState* state = passState;
    if (!state) {
        own_ = std::make_unique<RenderState>();
        state = own_.get();
    }
    BuildKernelTable(state);
    state_ = state;
}

KernelTable::~KernelTable() = default;
