// preview_surface.h - where the filter's displayPixels calls draw: the dialog window it
// names, or, when it names none, an RGBA surface of the host that grows to cover what is
// drawn, up to a limit.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/plugin_api.h"

namespace ondex {

// Copies `srcRect` of an 8-bit grey or RGB pixel map onto `window` so that its top-left
// lands at client pixel (dstCol, dstRow); what falls outside the map's bounds or the
// window is skipped. filterBadParameters for a map of another kind.
OSErr DrawPixelMapOnWindow(desk::Win window, const PSPixelMap* map, const PlugRect* srcRect, int32_t dstRow,
                           int32_t dstCol);

class PreviewSurface {
public:
    static constexpr int32_t kMaxSide = 8192;

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    // RGBA bytes, rows of Width() * 4; untouched pixels are opaque white.
    const std::vector<uint8_t>& Pixels() const { return pixels_; }
    uint32_t Pixel(int32_t x, int32_t y) const; // 0xRRGGBBAA, 0 outside
    int DrawCount() const { return draws_; }

    // As DrawPixelMapOnWindow, onto this surface.
    OSErr Draw(const PSPixelMap* map, const PlugRect* srcRect, int32_t dstRow, int32_t dstCol);

private:
    void Grow(int32_t width, int32_t height);
    int32_t width_ = 0, height_ = 0;
    std::vector<uint8_t> pixels_;
    int draws_ = 0;
};

} // namespace ondex
