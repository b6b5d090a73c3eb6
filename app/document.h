// document.h - the image the host filters, in the host's own sample ranges.
//
// Samples are interleaved, colour planes first, then alpha when present. 8-bit samples are
// 0..255, 16-bit samples 0..32768 (the host's 16-bit range), 32-bit samples floats 0..1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ondex {

enum class ColorMode { Gray, Rgb, Multichannel };

struct Document {
    int32_t width = 0;
    int32_t height = 0;
    ColorMode mode = ColorMode::Rgb;
    int colorPlanes = 3; // 1 for Gray, 3 for Rgb, any count for Multichannel
    bool alpha = false;
    int depth = 8; // bits per sample: 8, 16 or 32
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> mask; // empty, or width x height selection bytes (255 = selected)

    int Planes() const { return colorPlanes + (alpha ? 1 : 0); }
    int BytesPerSample() const { return depth / 8; }
    size_t PixelBytes() const { return static_cast<size_t>(Planes()) * BytesPerSample(); }
    size_t RowBytes() const { return static_cast<size_t>(width) * PixelBytes(); }
    bool HasMask() const { return !mask.empty(); }
    int16_t ImageMode() const; // the plug-in interface's mode number
    // Allocates zeroed pixels for the current geometry.
    void Allocate();
};

// 16-bit file values 0..65535 and the host's range 0..32768, rounded to nearest.
uint16_t FileToHost16(uint16_t v);
uint16_t HostToFile16(uint16_t h);

// Sample depth conversion, in place (8, 16 or 32).
void ConvertDepth(Document& doc, int depth);
// Colour mode conversion, in place: grey to RGB repeats the plane, RGB to grey takes the
// luminance 0.299 R + 0.587 G + 0.114 B; Multichannel keeps the planes as they are.
void ConvertMode(Document& doc, ColorMode mode);

} // namespace ondex
