/*
 * Changes a Document's sample depth and colour mode in place by building a new pixel buffer.
 * 16-bit samples use the range 0..32768 rather than 0..65535, and FileToHost16 and HostToFile16
 * convert between that and the full 16-bit file range; 32-bit samples are floats in 0..1. Each
 * conversion rounds to nearest and clamps input that lies out of range first.
 */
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

// Floats clamp to 0..1 before they narrow; NaN goes to 0.
float ClampedFloat(const uint8_t* p) {
    const float f = LoadFloat(p);
    return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;
}

// Every sample from `src` (inBytes each) to `dst` (outBytes each), rounded to nearest by `convert`.
template <typename Convert>
void ConvertSamples(const uint8_t* src, int inBytes, uint8_t* dst, int outBytes, size_t samples, Convert convert) {
    for (size_t i = 0; i < samples; ++i) convert(src + i * inBytes, dst + i * outBytes);
}

} // namespace

int16_t Document::ImageMode() const {
    // Image mode numbers of the plug-in interface.
    switch (mode) {
    // A depth other than 8 or 16 takes the third number; a mode outside the three cases gets 3,
    // the number of 8-bit RGB.
    case ColorMode::Gray: return depth == 8 ? 1 : depth == 16 ? 10 : 17;
    case ColorMode::Rgb: return depth == 8 ? 3 : depth == 16 ? 11 : 16;
    case ColorMode::Multichannel: return 7;
    }
    return 3;
}

// The buffer is sized from RowBytes and height and filled with zeros.
void Document::Allocate() { pixels.assign(RowBytes() * static_cast<size_t>(height), 0); }

// Maps 0..65535 onto 0..32768, rounding to nearest. Example: 65535 gives 4294967295 / 131070 =
// 32768, and that largest product still fits in uint32_t.
uint16_t FileToHost16(uint16_t v) { return static_cast<uint16_t>((v * 65536u + 65535u) / 131070u); }

uint16_t HostToFile16(uint16_t h) {
    // Values above 32768 are clamped first. Example: 16384 gives (16384 * 65535 + 16384) / 32768 =
    // 32768.
    const uint32_t c = std::min<uint32_t>(h, 32768);
    return static_cast<uint16_t>((c * 65535u + 16384u) / 32768u);
}

void ConvertDepth(Document& doc, int depth) {
    if (doc.depth == depth) return;
    // Each sample of each plane is converted on its own, so the arrangement of the planes doesn't
    // matter.
    const size_t samples = static_cast<size_t>(doc.width) * doc.height * doc.Planes();
    const int inBytes = doc.BytesPerSample(), outBytes = depth / 8;
    std::vector<uint8_t> out(samples * outBytes);
    const uint8_t* src = doc.pixels.data();
    uint8_t* dst = out.data();
    if (doc.depth == 8 && depth == 16) {
        ConvertSamples(src, inBytes, dst, outBytes, samples, [](const uint8_t* s, uint8_t* d) {
            // Adding 127, about half of 255, rounds. Example: 255 gives (8355840 + 127) / 255 =
            // 32768.
            Store16(d, static_cast<uint16_t>((*s * 32768u + 127) / 255));
        });
    } else if (doc.depth == 8) {
        ConvertSamples(src, inBytes, dst, outBytes, samples,
                       [](const uint8_t* s, uint8_t* d) { StoreFloat(d, *s / 255.0f); });
    } else if (doc.depth == 16 && depth == 8) {
        ConvertSamples(src, inBytes, dst, outBytes, samples, [](const uint8_t* s, uint8_t* d) {
            // Example: 32768 gives (8355840 + 16384) / 32768 = 255.
            const uint32_t h = std::min<uint32_t>(Load16(s), 32768);
            *d = static_cast<uint8_t>((h * 255 + 16384) / 32768);
        });
    } else if (doc.depth == 16) {
        ConvertSamples(src, inBytes, dst, outBytes, samples, [](const uint8_t* s, uint8_t* d) {
            StoreFloat(d, std::min<uint16_t>(Load16(s), 32768) / 32768.0f);
        });
    } else if (depth == 8) {
        ConvertSamples(src, inBytes, dst, outBytes, samples, [](const uint8_t* s, uint8_t* d) {
            *d = static_cast<uint8_t>(ClampedFloat(s) * 255.0f + 0.5f);
        });
    } else {
        ConvertSamples(src, inBytes, dst, outBytes, samples, [](const uint8_t* s, uint8_t* d) {
            Store16(d, static_cast<uint16_t>(ClampedFloat(s) * 32768.0f + 0.5f));
        });
    }
    doc.depth = depth;
    doc.pixels = std::move(out);
}

void ConvertMode(Document& doc, ColorMode mode) {
    if (doc.mode == mode) return;
    // Multichannel only relabels the document; its planes and pixels stay as they are.
    if (mode == ColorMode::Multichannel) {
        doc.mode = mode;
        return;
    }
    const int targetPlanes = mode == ColorMode::Gray ? 1 : 3;
    const size_t pixels = static_cast<size_t>(doc.width) * doc.height;
    const int bytes = doc.BytesPerSample();
    const size_t inPixel = doc.PixelBytes();
    const size_t outPixel = static_cast<size_t>(targetPlanes + (doc.alpha ? 1 : 0)) * bytes;
    std::vector<uint8_t> out(pixels * outPixel);
    // Only three colour planes going to one are weighted into a luminance; every other change
    // copies planes.
    const bool luminance = doc.colorPlanes == 3 && targetPlanes == 1;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* src = &doc.pixels[i * inPixel];
        uint8_t* dst = &out[i * outPixel];
        if (luminance) {
            if (doc.depth == 32) {
                StoreFloat(dst, 0.299f * LoadFloat(src) + 0.587f * LoadFloat(src + 4) + 0.114f * LoadFloat(src + 8));
            } else if (doc.depth == 16) {
                // The weights 299, 587 and 114 sum to 1000, and adding 500 rounds. Example: 8-bit
                // (255, 0, 0) gives (76245 + 500) / 1000 = 76.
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
        // Alpha, when present, is the sample after the colour planes in both layouts and is copied
        // unchanged.
        if (doc.alpha)
            std::memcpy(dst + targetPlanes * bytes, src + doc.colorPlanes * bytes, static_cast<size_t>(bytes));
    }
    doc.mode = mode;
    doc.colorPlanes = targetPlanes;
    doc.pixels = std::move(out);
}

} // namespace ondex
