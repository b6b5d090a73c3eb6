#include "app/preview_surface.h"

#include <algorithm>

namespace ondex {

uint32_t PreviewSurface::Pixel(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    const uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void PreviewSurface::Grow(int32_t width, int32_t height) {
    width = std::max(width, width_);
    height = std::max(height, height_);
    if (width == width_ && height == height_) return;
    std::vector<uint8_t> grown(static_cast<size_t>(width) * height * 4, 255);
    for (int32_t y = 0; y < height_; ++y)
        std::copy_n(&pixels_[static_cast<size_t>(y) * width_ * 4], static_cast<size_t>(width_) * 4,
                    &grown[static_cast<size_t>(y) * width * 4]);
    pixels_ = std::move(grown);
    width_ = width;
    height_ = height;
}

OSErr PreviewSurface::Draw(const PSPixelMap* map, const PlugRect* srcRect, int32_t dstRow, int32_t dstCol) {
    if (!map || !srcRect || !map->baseAddr) return filterBadParameters;
    const bool rgb = map->imageMode == 3; // RGB; 1 is grey
    if (!rgb && map->imageMode != 1) return filterBadParameters;
    // The part of srcRect that the map holds.
    const int64_t top = std::max(srcRect->top, map->bounds.top), bottom = std::min(srcRect->bottom, map->bounds.bottom);
    const int64_t left = std::max(srcRect->left, map->bounds.left), right = std::min(srcRect->right, map->bounds.right);
    if (bottom <= top || right <= left) return noErr;
    // Destination of map pixel (y, x): (dstRow + y - srcRect->top, dstCol + x - srcRect->left).
    const int64_t rowShift = static_cast<int64_t>(dstRow) - srcRect->top;
    const int64_t colShift = static_cast<int64_t>(dstCol) - srcRect->left;
    const int64_t y0 = std::max<int64_t>(top, -rowShift), y1 = std::min<int64_t>(bottom, kMaxSide - rowShift);
    const int64_t x0 = std::max<int64_t>(left, -colShift), x1 = std::min<int64_t>(right, kMaxSide - colShift);
    ++draws_;
    if (y1 <= y0 || x1 <= x0) return noErr;
    Grow(static_cast<int32_t>(x1 + colShift), static_cast<int32_t>(y1 + rowShift));
    const auto* base = static_cast<const uint8_t*>(map->baseAddr);
    for (int64_t y = y0; y < y1; ++y) {
        const uint8_t* row = base + (y - map->bounds.top) * map->rowBytes;
        uint8_t* dst = &pixels_[((y + rowShift) * width_ + x0 + colShift) * 4];
        for (int64_t x = x0; x < x1; ++x, dst += 4) {
            const uint8_t* p = row + (x - map->bounds.left) * map->colBytes;
            dst[0] = p[0];
            dst[1] = rgb ? p[map->planeBytes] : p[0];
            dst[2] = rgb ? p[2 * map->planeBytes] : p[0];
            dst[3] = 255;
        }
    }
    return noErr;
}

} // namespace ondex
