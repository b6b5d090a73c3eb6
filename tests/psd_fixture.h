// psd_fixture.h - lopsided test images for the PSD tests and an independent reader
// of the document layout (sections, resources, layer record, planes).
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "imagestore/image_pyramid.h"

namespace psdtest {

// Pixel (x, y) of the test image, on the pyramid's scale for 1, 2 or 4 bytes per channel.
// Alpha runs through 0, partial and full values; colours differ per channel.
inline void Pixel8(int x, int y, uint8_t v[4]) {
    static const uint8_t alpha[5] = {0, 64, 128, 191, 255};
    v[0] = static_cast<uint8_t>(x * 37 + y * 11 + 5);
    v[1] = static_cast<uint8_t>(250 - x * 13 + y * 3);
    v[2] = static_cast<uint8_t>(y * 71 + x + 1);
    v[3] = alpha[(x + 2 * y) % 5];
}
inline void Pixel16(int x, int y, uint16_t v[4]) {
    static const uint16_t alpha[5] = {0, 8192, 16385, 32767, 32768};
    v[0] = static_cast<uint16_t>((x * 3001 + y * 17) % 32769);
    v[1] = static_cast<uint16_t>(32768 - (x * 977 + y * 5) % 32769);
    v[2] = static_cast<uint16_t>((y * 4099 + x * 3) % 32769);
    v[3] = alpha[(x + 2 * y) % 5];
}
inline void PixelF(int x, int y, float v[4]) {
    static const float alpha[4] = {0.0f, 0.25f, 0.8125f, 1.0f};
    v[0] = 0.1f + x / 64.0f; // within 0..1 for images up to 57 x 32
    v[1] = 1.0f - y / 32.0f;
    v[2] = 0.5f + x * y / 2000.0f;
    v[3] = alpha[(x + 2 * y) % 4];
}

// The composited colour channel c (0..2) of the merged image, as the file stores it.
inline unsigned Merged8(int x, int y, int c) {
    uint8_t v[4];
    Pixel8(x, y, v);
    const int s = ((x ^ y) & 8) == 0 ? 255 : 204;
    return (v[c] * v[3] + s * (255 - v[3])) / 255;
}
inline unsigned Merged16(int x, int y, int c) {
    uint16_t v[4];
    Pixel16(x, y, v);
    const long long s = ((x ^ y) & 8) == 0 ? 32640 : 26112;
    const long long m = (v[c] * static_cast<long long>(v[3]) + s * (32768 - v[3])) >> 15;
    return m >= 32768 ? 65535u : static_cast<unsigned>(2 * m);
}
// A layer channel (0..3 = red, green, blue, alpha) as the file stores it.
inline unsigned Layer16(int x, int y, int c) {
    uint16_t v[4];
    Pixel16(x, y, v);
    return v[c] >= 32768 ? 65535u : 2u * v[c];
}

// An image of the kind for `bytesPerChannel`, filled with the pattern above.
inline bool MakeImage(ImagePyramid* p, int bytesPerChannel, int w, int h) {
    PyramidInit(p, nullptr);
    PixelKind kind = bytesPerChannel == 1 ? Rgba8 : bytesPerChannel == 2 ? Rgba16 : RgbaFloat;
    if (!PyramidCreate(p, w, h, kind)) return false;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (bytesPerChannel == 1) {
                uint8_t v[4];
                Pixel8(x, y, v);
                PyramidPut8(p, x, y, 0, v);
            } else if (bytesPerChannel == 2) {
                uint16_t v[4];
                Pixel16(x, y, v);
                PyramidPut16(p, x, y, 0, v);
            } else {
                float v[4];
                PixelF(x, y, v);
                PyramidPutFloat(p, x, y, 0, v);
            }
        }
    }
    return true;
}

// --- reading a document back, field by field ---

struct Cursor {
    const std::vector<uint8_t>* b;
    size_t pos = 0;
    bool overrun = false;

    bool Has(size_t n) const { return pos + n <= b->size(); }
    uint32_t Be(int bytes) {
        if (!Has(static_cast<size_t>(bytes))) {
            overrun = true;
            pos = b->size();
            return 0;
        }
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v = v << 8 | (*b)[pos++];
        return v;
    }
    uint8_t U8() { return static_cast<uint8_t>(Be(1)); }
    uint16_t U16() { return static_cast<uint16_t>(Be(2)); }
    uint32_t U32() { return Be(4); }
    std::string Str(size_t n) {
        if (!Has(n)) {
            overrun = true;
            pos = b->size();
            return {};
        }
        std::string s(reinterpret_cast<const char*>(b->data() + pos), n);
        pos += n;
        return s;
    }
    std::vector<uint8_t> Bytes(size_t n) {
        std::string s = Str(n);
        return std::vector<uint8_t>(s.begin(), s.end());
    }
};

struct Resource {
    uint16_t id;
    std::vector<uint8_t> data;
    uint8_t pad; // the byte after odd data, 0xEE when there is none
};

struct TaggedBlock {
    std::string key;
    std::vector<uint8_t> data;
};

struct Layer {
    int16_t count = 0;
    uint32_t top = 0, left = 0, bottom = 0, right = 0;
    uint16_t channels = 0;
    int16_t channelId[4] = {};
    uint32_t channelLength[4] = {};
    std::string blendSignature, blendKey;
    uint8_t opacity = 0, clipping = 0, flags = 0, filler = 0;
    uint32_t extraLength = 0, maskLength = 0, rangesLength = 0;
    std::vector<uint8_t> ranges;
    std::string name;
    size_t channelDataOffset = 0; // where the first channel's compression word starts
    uint16_t compression[4] = {};
    std::vector<uint8_t> planes[4]; // in file order: transparency, red, green, blue
};

struct Document {
    std::string signature;
    uint16_t version = 0, channels = 0, depth = 0, mode = 0;
    std::vector<uint8_t> reserved;
    uint32_t height = 0, width = 0;
    std::vector<uint8_t> colourModeData;
    std::vector<Resource> resources;
    uint32_t layerSectionLength = 0;
    uint32_t firstLayerInfoLength = 0; // the plain layer info length word (0 for 16/32-bit)
    uint32_t globalMaskLength = 0;
    std::vector<TaggedBlock> tagged;
    Layer layer;
    uint16_t mergedCompression = 0;
    std::vector<uint8_t> merged;
    bool layerInfoConsistent = true;
    bool sectionsConsistent = true;
};

// A layer info: length word, count, one record, channel data, even padding.
inline void ReadLayerInfo(Cursor& c, Layer& l, bool* consistent) {
    const uint32_t length = c.U32();
    const size_t end = c.pos + length;
    l.count = static_cast<int16_t>(c.U16());
    l.top = c.U32();
    l.left = c.U32();
    l.bottom = c.U32();
    l.right = c.U32();
    l.channels = c.U16();
    for (int i = 0; i < 4 && i < l.channels; ++i) {
        l.channelId[i] = static_cast<int16_t>(c.U16());
        l.channelLength[i] = c.U32();
    }
    l.blendSignature = c.Str(4);
    l.blendKey = c.Str(4);
    l.opacity = c.U8();
    l.clipping = c.U8();
    l.flags = c.U8();
    l.filler = c.U8();
    l.extraLength = c.U32();
    const size_t extraEnd = c.pos + l.extraLength;
    l.maskLength = c.U32();
    c.pos += l.maskLength;
    l.rangesLength = c.U32();
    l.ranges = c.Bytes(l.rangesLength);
    const uint8_t nameLength = c.U8();
    l.name = c.Str(nameLength);
    // The name with its length byte is padded to 4 and ends the extra data.
    if (c.pos + (4 - (1 + nameLength) % 4) % 4 != extraEnd) *consistent = false;
    c.pos = extraEnd;
    l.channelDataOffset = c.pos;
    for (int i = 0; i < 4 && i < l.channels; ++i) {
        l.compression[i] = c.U16();
        l.planes[i] = c.Bytes(l.channelLength[i] >= 2 ? l.channelLength[i] - 2 : 0);
    }
    if (c.pos > end || end - c.pos > 1) *consistent = false;
    c.pos = end;
}

inline Document ReadDocument(const std::vector<uint8_t>& bytes) {
    Document d;
    Cursor c{&bytes};
    d.signature = c.Str(4);
    d.version = c.U16();
    d.reserved = c.Bytes(6);
    d.channels = c.U16();
    d.height = c.U32();
    d.width = c.U32();
    d.depth = c.U16();
    d.mode = c.U16();
    d.colourModeData = c.Bytes(c.U32());

    const uint32_t resourcesLength = c.U32();
    const size_t resourcesEnd = c.pos + resourcesLength;
    while (c.pos < resourcesEnd && !c.overrun) {
        Resource r;
        if (c.Str(4) != "8BIM") d.sectionsConsistent = false;
        r.id = c.U16();
        c.U16(); // empty name
        r.data = c.Bytes(c.U32());
        r.pad = 0xEE;
        if (r.data.size() & 1) r.pad = c.U8();
        d.resources.push_back(r);
    }
    if (c.pos != resourcesEnd) d.sectionsConsistent = false;

    d.layerSectionLength = c.U32();
    const size_t layersEnd = c.pos + d.layerSectionLength;
    if (d.depth == 8) {
        ReadLayerInfo(c, d.layer, &d.layerInfoConsistent);
        d.globalMaskLength = c.U32();
    } else {
        d.firstLayerInfoLength = c.U32();
        d.globalMaskLength = c.U32();
        while (c.pos < layersEnd && !c.overrun) {
            TaggedBlock t;
            if (c.Str(4) != "8BIM") d.sectionsConsistent = false;
            t.key = c.Str(4);
            if (t.key == "Lr16" || t.key == "Lr32") {
                const size_t start = c.pos;
                ReadLayerInfo(c, d.layer, &d.layerInfoConsistent);
                while ((c.pos - start) % 4) {
                    if (c.U8() != 0) d.sectionsConsistent = false;
                }
            } else {
                t.data = c.Bytes(c.U32());
            }
            d.tagged.push_back(t);
        }
    }
    if (c.pos != layersEnd) d.sectionsConsistent = false;

    d.mergedCompression = c.U16();
    d.merged = c.Bytes(bytes.size() - c.pos);
    if (c.overrun) d.sectionsConsistent = false;
    return d;
}

inline uint16_t GetU16(const std::vector<uint8_t>& b, size_t i) {
    return static_cast<uint16_t>(b[2 * i] << 8 | b[2 * i + 1]);
}
inline float GetF32(const std::vector<uint8_t>& b, size_t i) {
    uint32_t v = static_cast<uint32_t>(b[4 * i]) << 24 | b[4 * i + 1] << 16 | b[4 * i + 2] << 8 | b[4 * i + 3];
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// While it lives, file writes past `bytes` fail (EFBIG) instead of ending the process:
// a disk that fills up part-way through an export.
struct FileSizeLimit {
    rlimit saved{};
    void (*savedHandler)(int);
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
};

} // namespace psdtest
