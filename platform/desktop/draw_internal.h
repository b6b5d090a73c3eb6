// draw_internal.h - pixel access and blending shared by the drawing primitives and
// the text renderer. Not for users of the layer.
#pragma once

#include "platform/desktop/draw.h"

namespace desk {

inline uint8_t* PixelAt(const Canvas& c, int sx, int sy) {
    return &c.surface->pixels[(static_cast<size_t>(sy) * c.surface->width + sx) * 4];
}

inline void Blend(uint8_t* d, Color s, int alpha) {
    if (alpha >= 255) {
        d[0] = s.r, d[1] = s.g, d[2] = s.b, d[3] = 255;
        return;
    }
    if (alpha <= 0) return;
    d[0] = static_cast<uint8_t>((s.r * alpha + d[0] * (255 - alpha) + 127) / 255);
    d[1] = static_cast<uint8_t>((s.g * alpha + d[1] * (255 - alpha) + 127) / 255);
    d[2] = static_cast<uint8_t>((s.b * alpha + d[2] * (255 - alpha) + 127) / 255);
    d[3] = 255;
}

// Clip of the canvas against its own surface, so a stale clip can never write outside.
inline Rect SafeClip(const Canvas& c) { return Intersect(c.clip, Rect{0, 0, c.surface->width, c.surface->height}); }

} // namespace desk
