#include "app/document.h"

#include <algorithm>
#include <cstring>

namespace ondex {

namespace {

uint16_t Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

float LoadFloat(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
void StoreFloat(uint8_t* p, float v) { std::memcpy(p, &v, 4); }

// One sample from depth `from` to depth `to`, rounded to nearest; floats clamp to 0..1 first.
void ConvertSample(const uint8_t* src, int from, uint8_t* dst, int to) {
    if (from == to) {
        std::memcpy(dst, src, static_cast<size_t>(from / 8));
        return;
    }
    if (from == 8 && to == 16) Store16(dst, static_cast<uint16_t>((*src * 32768u + 127) / 255));
    else if (from == 8 && to == 32) StoreFloat(dst, *src / 255.0f);
    else if (from == 16 && to == 8) {
        const uint32_t h = std::min<uint32_t>(Load16(src), 32768);
        *dst = static_cast<uint8_t>((h * 255 + 16384) / 32768);
    } else if (from == 16 && to == 32) StoreFloat(dst, std::min<uint16_t>(Load16(src), 32768) / 32768.0f);
    else {
        float f = LoadFloat(src);
        f = f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;  // also sends NaN to 0
        if (to == 8) *dst = static_cast<uint8_t>(f * 255.0f + 0.5f);
        else Store16(dst, static_cast<uint16_t>(f * 32768.0f + 0.5f));
    }
}

}  // namespace

int16_t Document::ImageMode() const {
    // Image mode numbers of the plug-in interface.
    switch (mode) {
        case ColorMode::Gray: return depth == 8 ? 1 : depth == 16 ? 10 : 17;
        case ColorMode::Rgb: return depth == 8 ? 3 : depth == 16 ? 11 : 16;
        case ColorMode::Multichannel: return 7;
    }
    return 3;
}

void Document::Allocate() { pixels.assign(RowBytes() * static_cast<size_t>(height), 0); }

uint16_t FileToHost16(uint16_t v) { return static_cast<uint16_t>((v * 65536u + 65535u) / 131070u); }

uint16_t HostToFile16(uint16_t h) {
    const uint32_t c = std::min<uint32_t>(h, 32768);
    return static_cast<uint16_t>((c * 65535u + 16384u) / 32768u);
}

void ConvertDepth(Document& doc, int depth) {
    if (doc.depth == depth) return;
    Document out = doc;
    out.depth = depth;
    out.Allocate();
    const size_t samples = static_cast<size_t>(doc.width) * doc.height * doc.Planes();
    const int inBytes = doc.BytesPerSample(), outBytes = out.BytesPerSample();
    for (size_t i = 0; i < samples; ++i)
        ConvertSample(&doc.pixels[i * inBytes], doc.depth, &out.pixels[i * outBytes], depth);
    doc = std::move(out);
}

void ConvertMode(Document& doc, ColorMode mode) {
    if (doc.mode == mode) return;
    if (mode == ColorMode::Multichannel) {
        doc.mode = mode;
        return;
    }
    const int targetPlanes = mode == ColorMode::Gray ? 1 : 3;
    Document out = doc;
    out.mode = mode;
    out.colorPlanes = targetPlanes;
    out.Allocate();
    const size_t pixels = static_cast<size_t>(doc.width) * doc.height;
    const int bytes = doc.BytesPerSample();
    const bool luminance = doc.colorPlanes == 3 && targetPlanes == 1;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* src = &doc.pixels[i * doc.PixelBytes()];
        uint8_t* dst = &out.pixels[i * out.PixelBytes()];
        if (luminance) {
            if (doc.depth == 32) {
                StoreFloat(dst, 0.299f * LoadFloat(src) + 0.587f * LoadFloat(src + 4) + 0.114f * LoadFloat(src + 8));
            } else if (doc.depth == 16) {
                const uint32_t y = (299u * Load16(src) + 587u * Load16(src + 2) + 114u * Load16(src + 4) + 500) / 1000;
                Store16(dst, static_cast<uint16_t>(y));
            } else {
                dst[0] = static_cast<uint8_t>((299u * src[0] + 587u * src[1] + 114u * src[2] + 500) / 1000);
            }
        } else {
            // Planes that exist are kept; missing colour planes repeat the first.
            for (int c = 0; c < targetPlanes; ++c) {
                const int from = c < doc.colorPlanes ? c : 0;
                std::memcpy(dst + c * bytes, src + from * bytes, static_cast<size_t>(bytes));
            }
        }
        if (doc.alpha)
            std::memcpy(dst + targetPlanes * bytes, src + doc.colorPlanes * bytes, static_cast<size_t>(bytes));
    }
    doc = std::move(out);
}

const char* ModeName(ColorMode mode) {
    switch (mode) {
        case ColorMode::Gray: return "gray";
        case ColorMode::Rgb: return "rgb";
        case ColorMode::Multichannel: return "multichannel";
    }
    return "?";
}

}  // namespace ondex
