// resample.h - drawing one pyramid scaled into an Rgba8 pyramid (preset thumbnails)
// with the renderer's 5 x 5 kernel on two pyramid levels.
#pragma once

#include <memory>

#include "imagestore/image_pyramid.h"

struct RenderState;

// The kernel table K: built in the pass's render state when there is one, else in a
// state of its own (a whole RenderState) that lives as long as this object.
class KernelTable {
public:
    explicit KernelTable(RenderState* passState);
    ~KernelTable();
    const RenderState* get() const { return state_; }

private:
    std::unique_ptr<RenderState> own_;
    const RenderState* state_;
};

// Draws the source's level 0, scaled to `dstRect`, into level 0 of the Rgba8 pyramid
// `dst` with alpha 255, then builds dst's levels. The source rectangle's width sets
// the scale (level LogLevel(srcW / dstW) - bias); positions are spread over the
// whole source, so srcRect is normally the source's whole level 0. `kernel` holds
// the kernel table K (BuildKernelTable). Does nothing without tiles on either side.
void ResamplePyramid(const ImagePyramid* src, ImagePyramid* dst, PyramidRect srcRect, PyramidRect dstRect, float bias,
                     const RenderState* kernel);
// The same with a kernel table of its own.
void ResamplePyramid(const ImagePyramid* src, ImagePyramid* dst, PyramidRect srcRect, PyramidRect dstRect, float bias);

// Fills level 0 of `dst` with `src` scaled to dst's size, every channel on its own
// scale (alpha included), then builds dst's levels. Both of one kind: Rgba8, Rgba16
// or RgbaFloat. False (nothing written) otherwise or without tiles.
bool ScalePyramidInto(const ImagePyramid* src, ImagePyramid* dst, const RenderState* kernel);
