// psd_sections.cpp - the five sections of the one-layer PSD document, big-endian.
#include <cassert>
#include <cstring>
#include <vector>

#include "export/psd_document.h"
#include "platform/byte_order.h"
#include "platform/plugin_api.h"

namespace {

// Print record 1001, sixty 16-bit values.
constexpr int16_t kPrintRecord[60] = {
    40, 0,    72,   72,  0,  0,    743,   594, -9, -9,  783, 603, 8194, 1320, 1020, 0,   0,     360, 360,   0,
    0,  3715, 2970, 372, 50, 2970, 18600, 75,  1,  257, 0,   1,   9999, 1,    1,    0,   0,     0,   0,     0,
    0,  0,    0,    0,   0,  1,    100,   768, 0,  0,   0,   515, 8369, 1024, 4608, 768, 17664, 0,   13892, 24864,
};

// Colour mode data of 32-bit documents: the HDR toning block.
constexpr uint8_t kHdrToning[74] = {
    'h',  'd',  'r',  't',  0x00, 0x00, 0x00, 0x03, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
    0x08, 0,    'D',  0,    'e',  0,    'f',  0,    'a',  0,    'u',  0,    'l',  0,    't',  0x00, 0x00, 0x00, 0x02,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x41, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x3F, 0x80, 0x00, 0x00,
};

constexpr uint8_t kLayerSelectionIds[6] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x0C};
constexpr char kLayerName[] = "layer 1";

// Checkerboard behind the merged image: 8 x 8 squares, light where ((x ^ y) & 8) == 0.
constexpr int32_t kLight8 = 255, kDark8 = 204;
constexpr int32_t kLight16 = 32640, kDark16 = 26112;

int BytesPerChannel(const PsdDocument& doc) { return doc.params.bytesPerChannel; }
bool Is16(const PsdDocument& doc) { return doc.params.bytesPerChannel == 2; }
bool Is32(const PsdDocument& doc) { return doc.params.bytesPerChannel == 4; }

// The planes read the image unchecked: it must be of the document's kind and size.
bool ImageMatches(const PsdDocument& doc) {
    const ImagePyramid* p = doc.image;
    const int32_t bpc = doc.params.bytesPerChannel;
    return (bpc == 1 || bpc == 2 || bpc == 4) && p && PyramidHasTiles(p) &&
           p->kind == PsdPixelKind(doc.params.bytesPerChannel) && p->levelWidth[0] == doc.params.width &&
           p->levelHeight[0] == doc.params.height;
}

int64_t PlaneBytes(const PsdDocument& doc) {
    return static_cast<int64_t>(doc.params.width) * doc.params.height * BytesPerChannel(doc);
}

// 0..32768 on the pyramid's scale to 0..65535 in the file.
inline uint16_t Double16(int64_t v) {
    if (v <= 0) return 0;
    return v >= 32768 ? 65535 : static_cast<uint16_t>(v * 2);
}

// One row of the image as four channels per pixel (red, green, blue, alpha). The
// document's size is the image's, so every read is in range.
struct RowReader {
    const ImagePyramid* image;
    int width;
    std::vector<uint8_t> p8;
    std::vector<uint16_t> p16;
    std::vector<float> pf;

    void Read(int y) {
        switch (image->kind) {
        case Rgba8:
            p8.resize(4 * static_cast<size_t>(width));
            for (int x = 0; x < width; ++x) PyramidGet8Unchecked(image, x, y, 0, &p8[4 * static_cast<size_t>(x)]);
            break;
        case Rgba16:
            p16.resize(4 * static_cast<size_t>(width));
            for (int x = 0; x < width; ++x) PyramidGet16Unchecked(image, x, y, 0, &p16[4 * static_cast<size_t>(x)]);
            break;
        default:
            pf.resize(4 * static_cast<size_t>(width));
            for (int x = 0; x < width; ++x) PyramidGetFloatUnchecked(image, x, y, 0, &pf[4 * static_cast<size_t>(x)]);
            break;
        }
    }
};

// A plane of `channel` (0..3 = red, green, blue, alpha) as the file stores it:
// raw for the layer, composited over the checkerboard for the merged image.
enum class PlaneStyle { Raw, Composited, Opaque16 };

void WritePlane(PsdDocument& doc, ByteStream& s, int channel, PlaneStyle style) {
    const int w = doc.params.width, h = doc.params.height;
    const int bpc = BytesPerChannel(doc);
    if (s.Measuring()) {
        s.Bytes(nullptr, static_cast<size_t>(PlaneBytes(doc)));
        return;
    }
    if (!ImageMatches(doc)) {
        s.Zeros(static_cast<size_t>(PlaneBytes(doc)));
        return;
    }
    RowReader reader{doc.image, w, {}, {}, {}};
    std::vector<uint8_t> out(static_cast<size_t>(w) * bpc);
    for (int y = 0; y < h; ++y) {
        if (style != PlaneStyle::Opaque16) reader.Read(y);
        for (int x = 0; x < w; ++x) {
            const size_t i = 4 * static_cast<size_t>(x);
            const bool light = ((x ^ y) & 8) == 0;
            if (bpc == 1) {
                int32_t c = reader.p8[i + channel];
                if (style == PlaneStyle::Composited) {
                    int32_t a = reader.p8[i + 3];
                    int32_t sq = light ? kLight8 : kDark8;
                    c = (c * a + sq * (255 - a)) / 255;
                }
                out[x] = static_cast<uint8_t>(c);
            } else if (bpc == 2) {
                uint16_t v;
                if (style == PlaneStyle::Opaque16) {
                    v = 65535;
                } else if (style == PlaneStyle::Composited) {
                    int64_t c = reader.p16[i + channel], a = reader.p16[i + 3];
                    int64_t sq = light ? kLight16 : kDark16;
                    v = Double16((c * a + sq * (32768 - a)) >> 15);
                } else {
                    v = Double16(reader.p16[i + channel]);
                }
                PutBE16(&out[2 * static_cast<size_t>(x)], v);
            } else {
                uint32_t bits;
                std::memcpy(&bits, &reader.pf[i + channel], 4);
                PutBE32(&out[4 * static_cast<size_t>(x)], bits);
            }
        }
        s.Bytes(out.data(), out.size());
    }
}

// "8BIM", id, empty name, length, data, a pad byte after odd data.
void ResourceBlock(ByteStream& s, uint16_t id, const uint8_t* data, size_t size) {
    s.Text("8BIM");
    s.BE16(id);
    s.BE16(0);
    s.BE32(static_cast<uint32_t>(size));
    s.Bytes(data, size);
    if (size & 1) s.U8(0);
}

void ResourceBlocks(PsdDocument& doc, ByteStream& s) {
    uint8_t buf[120];
    for (int i = 0; i < 60; ++i) PutBE16(buf + 2 * i, static_cast<uint16_t>(kPrintRecord[i]));
    ResourceBlock(s, 1001, buf, 120);

    // 72 pixels per inch, shown in inches, both ways.
    uint8_t res[16];
    for (int i = 0; i < 2; ++i) {
        PutBE32(res + 8 * i, 72u << 16);
        PutBE16(res + 8 * i + 4, 1);
        PutBE16(res + 8 * i + 6, 1);
    }
    ResourceBlock(s, 1005, res, 16);

    const uint8_t printFlags[9] = {0, 0, 0, 0, 0, 0, 0, 0, 1};
    ResourceBlock(s, 1011, printFlags, 9);

    uint8_t transfer[112];
    for (int e = 0; e < 4; ++e) {
        uint8_t* p = transfer + 28 * e;
        PutBE16(p, 0);
        for (int i = 1; i <= 11; ++i) PutBE16(p + 2 * i, 0xFFFF);
        PutBE16(p + 24, 1000);
        PutBE16(p + 26, 0);
    }
    ResourceBlock(s, 1016, transfer, 112);

    if (doc.meta.url) {
        ResourceBlock(s, 1035, reinterpret_cast<const uint8_t*>(doc.meta.url), std::strlen(doc.meta.url));
    }
    if (doc.meta.icc && doc.meta.iccSize > 0) ResourceBlock(s, 1039, doc.meta.icc, doc.meta.iccSize);
    // The IPTC builder already gives a whole resource block, pad byte included.
    if (doc.meta.iptcResource && doc.meta.iptcResourceSize > 0) {
        s.Bytes(doc.meta.iptcResource, doc.meta.iptcResourceSize);
    }
    if (doc.meta.exif && doc.meta.exifSize > 0) ResourceBlock(s, 1058, doc.meta.exif, doc.meta.exifSize);

    const int layers = doc.params.layerCount;
    if (Is32(doc)) {
        ResourceBlock(s, 1069, kLayerSelectionIds, sizeof kLayerSelectionIds);
        std::vector<uint8_t> enabled(static_cast<size_t>(layers), 1);
        ResourceBlock(s, 1072, enabled.data(), enabled.size());
    }
    uint8_t count[2];
    PutBE16(count, static_cast<uint16_t>(layers));
    ResourceBlock(s, 1024, count, 2);
    std::vector<uint8_t> groups(2 * static_cast<size_t>(layers), 0);
    ResourceBlock(s, 1026, groups.data(), groups.size());
}

void LayerRecord(PsdDocument& doc, ByteStream& s) {
    const ExportParams& p = doc.params;
    s.BE32(0);
    s.BE32(0);
    s.BE32(static_cast<uint32_t>(p.height));
    s.BE32(static_cast<uint32_t>(p.width));
    s.BE16(4);
    const int16_t ids[4] = {-1, 0, 1, 2}; // transparency, red, green, blue
    for (int16_t id : ids) {
        s.BE16(static_cast<uint16_t>(id));
        s.BE32(static_cast<uint32_t>(PlaneBytes(doc) + 2));
    }
    s.Text("8BIM");
    s.Text("norm");
    s.U8(255);                                       // opacity
    s.U8(0);                                         // clipping
    s.U8(Is32(doc) ? uint8_t{0x08} : uint8_t{0x28}); // flags
    s.U8(0);                                         // filler
    s.BE32(56);                                      // extra data
    s.BE32(0);                                       // no layer mask
    s.BE32(40);                                      // blending ranges: composite gray, then four channels
    for (int i = 0; i < 5; ++i) {
        const uint8_t range[8] = {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF};
        s.Bytes(range, 8);
    }
    s.U8(static_cast<uint8_t>(sizeof kLayerName - 1));
    s.Text(kLayerName);
    // length byte + name, padded to a multiple of 4
    size_t nameBytes = 1 + sizeof kLayerName - 1;
    s.Zeros((4 - nameBytes % 4) % 4);
}

// Layer count, record, channel data; the layer is drawn between record and data.
void LayerInfoBody(PsdDocument& doc, ByteStream& s) {
    s.BE16(static_cast<uint16_t>(doc.params.layerCount));
    LayerRecord(doc, s);
    if (!s.Measuring()) {
        if (doc.renderLayer) doc.renderLayer();
        doc.layersDone += 1;
    }
    const int order[4] = {3, 0, 1, 2}; // transparency first
    for (int c : order) {
        s.BE16(0); // raw
        WritePlane(doc, s, c, PlaneStyle::Raw);
    }
}

// Writes `body` after its measured length, then checks it wrote what it measured.
template <typename Body>
int64_t LengthPrefixed(ByteStream& s, Body&& body, bool roundToEven, bool* mismatch) {
    ByteStream m(nullptr, true);
    body(m);
    int64_t length = m.Count();
    int64_t padded = roundToEven ? (length + 1) & ~int64_t(1) : length;
    s.BE32(static_cast<uint32_t>(padded));
    const int64_t before = s.Count();
    body(s);
    if (s.Count() - before != length) *mismatch = true;
    s.Zeros(static_cast<size_t>(padded - length));
    return 4 + padded;
}

void LayerInfo(PsdDocument& doc, ByteStream& s, bool* mismatch) {
    LengthPrefixed(
        s, [&](ByteStream& t) { LayerInfoBody(doc, t); }, true, mismatch);
}

// The layer info of a 16- or 32-bit document, in a tagged block padded to 4.
void TaggedLayerInfo(PsdDocument& doc, ByteStream& s, const char* key, bool* mismatch) {
    s.Text("8BIM");
    s.Text(key);
    const int64_t before = s.Count();
    LayerInfo(doc, s, mismatch);
    const int64_t written = s.Count() - before;
    s.Zeros(static_cast<size_t>((4 - written % 4) % 4));
}

void EmptyTaggedBlock(ByteStream& s, const char* key) {
    s.Text("8BIM");
    s.Text(key);
    s.BE32(0);
}

void LayerAndMaskBody(PsdDocument& doc, ByteStream& s, bool* mismatch) {
    if (!Is16(doc) && !Is32(doc)) {
        LayerInfo(doc, s, mismatch);
        s.BE32(0); // global layer mask
        return;
    }
    s.BE32(0); // empty layer info: the layer lives in the tagged block
    s.BE32(0); // empty global mask
    if (Is16(doc)) {
        EmptyTaggedBlock(s, "Mt16");
        TaggedLayerInfo(doc, s, "Lr16", mismatch);
        return;
    }
    EmptyTaggedBlock(s, "Mt32");
    TaggedLayerInfo(doc, s, "Lr32", mismatch);
    s.Text("8BIM");
    s.Text("LMsk");
    s.BE32(14);
    s.BE16(0);      // colour space
    s.BE16(0xFFFF); // colour components
    s.BE16(0);
    s.BE16(0);
    s.BE16(0);
    s.BE16(50); // opacity
    s.U8(128);  // kind
    s.U8(0);
    EmptyTaggedBlock(s, "Pat3");
}

// Every section: measured, or written and then checked against its measure.
template <typename Body>
int64_t Section(PsdDocument& doc, ByteSink* sink, bool measure, Body&& body) {
    if (measure) {
        ByteStream m(nullptr, true);
        bool mismatch = false;
        body(m, &mismatch);
        return m.Count();
    }
    ByteStream m(nullptr, true);
    bool mismatch = false;
    body(m, &mismatch);
    ByteStream s(sink, false);
    body(s, &mismatch);
    assert(!mismatch && s.Count() == m.Count() && "a PSD section wrote other than it measured");
    if (s.FirstError() != noErr && doc.writeErrno == 0) doc.writeErrno = s.FirstErrno();
    if (mismatch || s.Count() != m.Count()) return kFileWriteError;
    return s.FirstError();
}

} // namespace

int32_t BytesPerChannelFor(int16_t imageMode, int16_t depth) {
    if ((imageMode == plugInModeGrayScale || imageMode == plugInModeRGBColor) && depth < 9) return 1;
    if ((imageMode == plugInModeGray16 || imageMode == plugInModeRGB48) && depth == 16) return 2;
    return 4;
}

PixelKind PsdPixelKind(int32_t bytesPerChannel) {
    if (bytesPerChannel == 1) return Rgba8;
    if (bytesPerChannel == 2) return Rgba16;
    return RgbaFloat;
}

int64_t WritePsdHeader(PsdDocument& doc, ByteSink* sink, bool measure) {
    return Section(doc, sink, measure, [&](ByteStream& s, bool*) {
        s.Text("8BPS");
        s.BE16(1);
        s.Zeros(6);
        s.BE16(Is16(doc) ? 4 : 3);
        s.BE32(static_cast<uint32_t>(doc.params.height));
        s.BE32(static_cast<uint32_t>(doc.params.width));
        s.BE16(static_cast<uint16_t>(doc.params.bytesPerChannel * 8));
        s.BE16(3); // RGB
    });
}

int64_t WritePsdColourModeData(PsdDocument& doc, ByteSink* sink, bool measure) {
    return Section(doc, sink, measure, [&](ByteStream& s, bool*) {
        if (!Is32(doc)) {
            s.BE32(0);
            return;
        }
        s.BE32(sizeof kHdrToning);
        s.Bytes(kHdrToning, sizeof kHdrToning);
    });
}

int64_t WritePsdImageResources(PsdDocument& doc, ByteSink* sink, bool measure) {
    return Section(doc, sink, measure, [&](ByteStream& s, bool* mismatch) {
        LengthPrefixed(
            s, [&](ByteStream& t) { ResourceBlocks(doc, t); }, false, mismatch);
    });
}

int64_t WritePsdLayerAndMask(PsdDocument& doc, ByteSink* sink, bool measure) {
    return Section(doc, sink, measure, [&](ByteStream& s, bool* mismatch) {
        LengthPrefixed(
            s, [&](ByteStream& t) { LayerAndMaskBody(doc, t, mismatch); }, false, mismatch);
    });
}

int64_t WritePsdMergedData(PsdDocument& doc, ByteSink* sink, bool measure) {
    return Section(doc, sink, measure, [&](ByteStream& s, bool*) {
        s.BE16(0); // raw
        if (Is32(doc)) {
            for (int c = 0; c < 4; ++c) WritePlane(doc, s, c, PlaneStyle::Raw);
            return;
        }
        for (int c = 0; c < 4; ++c) {
            WritePlane(doc, s, c, Is16(doc) && c == 3 ? PlaneStyle::Opaque16 : PlaneStyle::Composited);
        }
        // One plane more than the header declares; readers take the declared planes.
        if (Is16(doc)) WritePlane(doc, s, 3, PlaneStyle::Opaque16);
    });
}

int16_t WritePsdDocument(PsdDocument& doc, ByteSink* sink) {
    if (!ImageMatches(doc) || !PsdSizeFits(doc.params)) return kExportNoImage;
    int64_t (*const sections[])(PsdDocument&, ByteSink*, bool) = {
        WritePsdHeader, WritePsdColourModeData, WritePsdImageResources, WritePsdLayerAndMask, WritePsdMergedData,
    };
    int16_t first = noErr;
    for (auto section : sections) {
        // Write errors do not stop the document: every section is attempted.
        auto status = static_cast<int16_t>(section(doc, sink, false));
        if (status != noErr && first == noErr) first = status;
    }
    return first;
}

bool PsdSizeFits(const ExportParams& params) {
    if (params.width < 1 || params.height < 1) return false;
    const int64_t plane = static_cast<int64_t>(params.width) * params.height * params.bytesPerChannel;
    // The largest length field is the layer and mask section: four planes and a few hundred bytes.
    return 4 * (plane + 2) + 1024 <= int64_t(0xFFFFFFFF);
}
