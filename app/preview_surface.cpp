/*
 * Copies 8-bit grey or RGB pixel maps onto a window's canvas or into a growing RGBA surface. Both
 * paths start with Locate, which clips the source rectangle to the map's bounds and works out the
 * shift from map coordinates to destination coordinates. They then clip again to the destination:
 * the window's client rect, or 0..kMaxSide on the surface. Samples are read through MapPixel. The
 * surface only grows outward, keeping earlier pixels and filling new ones with opaque white, so
 * what an earlier Draw put down stays where it was.
 */
#include "app/preview_surface.h"

#include <algorithm>

namespace ondex {

namespace {

// The part of srcRect that a valid map holds, and where its top-left goes.
struct MapArea {
    int64_t top, left, bottom, right; // map coordinates
    int64_t rowShift, colShift;       // destination = map coordinate + shift
    bool rgb;
};

// Rejects a null map, rect or base address, and any mode but RGB or grey; otherwise it clips
// srcRect to map->bounds. The shifts come from srcRect's unclipped top-left, so a clipped pixel
// still lands where the whole rectangle would put it. For example, srcRect top 10 and dstRow 100
// give rowShift 90, so map row 12 goes to destination row 102. The result may be empty, which
// callers check.
OSErr Locate(const PSPixelMap* map, const PlugRect* srcRect, int32_t dstRow, int32_t dstCol, MapArea* a) {
    if (!map || !srcRect || !map->baseAddr) return filterBadParameters;
    if (map->imageMode != plugInModeRGBColor && map->imageMode != plugInModeGrayScale) return filterBadParameters;
    a->rgb = map->imageMode == plugInModeRGBColor;
    a->top = std::max(srcRect->top, map->bounds.top);
    a->bottom = std::min(srcRect->bottom, map->bounds.bottom);
    a->left = std::max(srcRect->left, map->bounds.left);
    a->right = std::min(srcRect->right, map->bounds.right);
    a->rowShift = static_cast<int64_t>(dstRow) - srcRect->top;
    a->colShift = static_cast<int64_t>(dstCol) - srcRect->left;
    return noErr;
}

// Address of sample (y, x) in the map's first plane; y and x must lie within map->bounds. The same
// pixel's later planes are planeBytes further on.
const uint8_t* MapPixel(const PSPixelMap* map, int64_t y, int64_t x) {
    return static_cast<const uint8_t*>(map->baseAddr) + (y - map->bounds.top) * map->rowBytes +
           (x - map->bounds.left) * map->colBytes;
}

} // namespace

OSErr DrawPixelMapOnWindow(desk::Win window, const PSPixelMap* map, const PlugRect* srcRect, int32_t dstRow,
                           int32_t dstCol) {
    MapArea a;
    if (const OSErr err = Locate(map, srcRect, dstRow, dstCol, &a); err != noErr) return err;
    // An srcRect that misses the map entirely draws nothing and still succeeds.
    if (a.bottom <= a.top || a.right <= a.left) return noErr;
    const desk::Canvas canvas = desk::GetCanvas(window);
    // Client pixels beyond 16 bits lie outside every window.
    const desk::Rect client = desk::GetClientRect(window);
    // Clips in map coordinates: a destination edge minus the shift is the map coordinate that
    // lands on that edge.
    const int64_t y0 = std::max<int64_t>(a.top, client.top - a.rowShift);
    const int64_t y1 = std::min<int64_t>(a.bottom, client.bottom - a.rowShift);
    const int64_t x0 = std::max<int64_t>(a.left, client.left - a.colShift);
    const int64_t x1 = std::min<int64_t>(a.right, client.right - a.colShift);
    if (y1 <= y0 || x1 <= x0 || !canvas.Valid()) return noErr;
    // The last argument is the channel count, 3 for RGB and 1 for grey.
    desk::DrawPixels(canvas, static_cast<int>(x0 + a.colShift), static_cast<int>(y0 + a.rowShift),
                     static_cast<int>(x1 - x0), static_cast<int>(y1 - y0), MapPixel(map, y0, x0), map->rowBytes,
                     map->colBytes, map->planeBytes, a.rgb ? 3 : 1);
    return noErr;
}

// Packs the bytes with R highest, so an untouched opaque white pixel reads 0xFFFFFFFF.
uint32_t PreviewSurface::Pixel(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    const uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Never shrinks, because each side becomes the larger of the request and the current size. Old
// rows are copied one at a time because the row stride changes with width. Growing 2x1 to 4x3
// copies row 0's 8 bytes into the first half of a 16-byte row and leaves the rest white.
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
    MapArea a;
    if (const OSErr err = Locate(map, srcRect, dstRow, dstCol, &a); err != noErr) return err;
    if (a.bottom <= a.top || a.right <= a.left) return noErr;
    // Keeps destination rows and columns within [0, kMaxSide): a negative shift cuts the top or
    // left, and a large one cuts the far edge.
    const int64_t y0 = std::max<int64_t>(a.top, -a.rowShift), y1 = std::min<int64_t>(a.bottom, kMaxSide - a.rowShift);
    const int64_t x0 = std::max<int64_t>(a.left, -a.colShift), x1 = std::min<int64_t>(a.right, kMaxSide - a.colShift);
    // Counts every valid call whose rectangle met the map, even when the destination clip leaves
    // nothing to draw.
    ++draws_;
    if (y1 <= y0 || x1 <= x0) return noErr;
    // Grows to the far corner of the drawn area, which the clip above keeps at or below kMaxSide.
    Grow(static_cast<int32_t>(x1 + a.colShift), static_cast<int32_t>(y1 + a.rowShift));
    for (int64_t y = y0; y < y1; ++y) {
        uint8_t* dst = &pixels_[((y + a.rowShift) * width_ + x0 + a.colShift) * 4];
        for (int64_t x = x0; x < x1; ++x, dst += 4) {
            const uint8_t* p = MapPixel(map, y, x);
            dst[0] = p[0];
            // A grey sample fills all three colour channels, and alpha is always opaque.
            dst[1] = a.rgb ? p[map->planeBytes] : p[0];
            dst[2] = a.rgb ? p[2 * map->planeBytes] : p[0];
            dst[3] = 255;
        }
    }
    return noErr;
}

} // namespace ondex
