// The PSD document layout, read back with an independent reader: sections, resources,
// layer record, raw and composited planes, for 8-, 16- and 32-bit documents.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "export/psd_document.h"
#include "imagestore/metadata.h"
#include "platform/file_io.h"
#include "psd_fixture.h"

using namespace psdtest;

namespace {

// Builds small PSD documents from a synthetic image at 1, 2 and 4 bytes per channel and parses
// them back with the fixture's reader to check each section field by field. Built owns the image
// pyramid and the IPTC and EXIF buffers that the document points into, so it must outlive every
// write. Its Write method drains WritePsdDocument into a byte vector. The parameterised tests
// cover the header, resources, layer record, layer planes, merged planes and per-section
// measuring. The plain tests cover compositing of transparent pixels, resource padding, when the
// layer is rendered, error handling, refusal of a mismatched image and the 32-bit length limit.
constexpr int kW = 13, kH = 11; // odd, and wide enough for both checker squares

// doc.image and both metadata pointers point at this object's own members, so a copy of Built
// would still point into the original.
struct Built {
    ImagePyramid image{};
    PsdDocument doc;
    // Both buffers are sized to kMetadataBlockSize up front because BuildIptc and BuildExif fill
    // them in place and return only the length used, which goes into the size fields.
    std::vector<uint8_t> iptc = std::vector<uint8_t>(kMetadataBlockSize);
    std::vector<uint8_t> exif = std::vector<uint8_t>(kMetadataBlockSize);

    explicit Built(int bpc, const char* url = "https://ondex.example/") {
        // MakeImage fills the pyramid with the fixture's pattern, the same one that Pixel8,
        // Pixel16 and PixelF reproduce in the plane checks below.
        EXPECT_TRUE(MakeImage(&image, bpc, kW, kH));
        doc.image = &image;
        doc.params.width = kW;
        doc.params.height = kH;
        doc.params.bytesPerChannel = bpc;
        doc.meta.url = url;
        // Only the returned sizes are stored in doc.meta; the bytes themselves stay owned by
        // Built.
        doc.meta.iptcResourceSize = BuildIptc(iptc.data(), false, false, nullptr, "20240131");
        doc.meta.iptcResource = iptc.data();
        doc.meta.exifSize = BuildExif(exif.data(), false, false);
        doc.meta.exif = exif.data();
    }
    // doc holds no ownership of the image, so only the pyramid needs releasing.
    ~Built() { PyramidRelease(&image); }

    // Each call writes a fresh vector, so repeated calls give independent results. The status
    // reaches the caller only when a pointer is passed.
    std::vector<uint8_t> Write(int16_t* status = nullptr) {
        std::vector<uint8_t> out;
        ByteSink sink = VectorSink(&out);
        int16_t s = WritePsdDocument(doc, &sink);
        if (status) *status = s;
        return out;
    }
};

// Gives the checkerboard that the merged planes are composited over. Bit 3 of x XOR y picks the
// square, so squares are 8 pixels wide. In row 0, x = 0 gives 1 (light, 255 at 8 bits) and x = 8
// gives 0 (dark, 204).
int Light(int x, int y) { return ((x ^ y) & 8) == 0; }

class PsdDepth : public ::testing::TestWithParam<int> {};

TEST_P(PsdDepth, HeaderAndColourModeData) {
    const int bpc = GetParam();
    Built b(bpc);
    Document d = ReadDocument(b.Write());
    EXPECT_EQ(d.signature, "8BPS");
    EXPECT_EQ(d.version, 1);
    EXPECT_EQ(d.reserved, std::vector<uint8_t>(6, 0));
    // 16-bit documents declare four channels and the others three; MergedPlanes derives its plane
    // count from this field.
    EXPECT_EQ(d.channels, bpc == 2 ? 4 : 3);
    EXPECT_EQ(d.width, uint32_t(kW));
    EXPECT_EQ(d.height, uint32_t(kH));
    EXPECT_EQ(d.depth, bpc * 8);
    EXPECT_EQ(d.mode, 3);
    // Only the 32-bit document carries colour mode data; the other depths must leave that section
    // empty.
    if (bpc != 4) {
        EXPECT_TRUE(d.colourModeData.empty());
        return;
    }
    // Of the 74-byte block, only the tag, the 14-byte UTF-16 big-endian word at offset 20 and the
    // last 8 bytes are checked.
    ASSERT_EQ(d.colourModeData.size(), 74u);
    EXPECT_EQ(std::string(d.colourModeData.begin(), d.colourModeData.begin() + 4), "hdrt");
    const uint8_t word[14] = {0, 'D', 0, 'e', 0, 'f', 0, 'a', 0, 'u', 0, 'l', 0, 't'};
    EXPECT_EQ(std::memcmp(d.colourModeData.data() + 20, word, 14), 0);
    const uint8_t tail[8] = {0x00, 0x00, 0x00, 0x00, 0x3F, 0x80, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(d.colourModeData.data() + 66, tail, 8), 0);
}

TEST_P(PsdDepth, ImageResourcesInOrder) {
    const int bpc = GetParam();
    Built b(bpc);
    Document d = ReadDocument(b.Write());
    // Section lengths must add up before the resource list can be trusted, hence ASSERT rather
    // than EXPECT.
    ASSERT_TRUE(d.sectionsConsistent);
    std::vector<uint16_t> ids;
    for (const Resource& r : d.resources) ids.push_back(r.id);
    // The order is checked exactly. The two 32-bit-only resources sit before the final two, not at
    // the end.
    std::vector<uint16_t> want = {1001, 1005, 1011, 1016, 1035, 1028, 1058};
    if (bpc == 4) want.insert(want.end(), {1069, 1072});
    want.insert(want.end(), {1024, 1026});
    ASSERT_EQ(ids, want);

    // Absent ids return an empty Resource instead of a dangling reference, so the size asserts
    // below fail cleanly.
    static const Resource none{};
    auto data = [&](uint16_t id) -> const Resource& {
        for (const Resource& r : d.resources)
            if (r.id == id) return r;
        return none;
    };
    // GetU16 offsets count 16-bit words, not bytes. Offset 59 reads bytes 118 and 119, the last
    // word of the 120-byte block.
    const Resource print = data(1001);
    ASSERT_EQ(print.data.size(), 120u);
    EXPECT_EQ(GetU16(print.data, 0), 40);
    EXPECT_EQ(GetU16(print.data, 8), 0xFFF7); // -9
    EXPECT_EQ(GetU16(print.data, 12), 8194);
    EXPECT_EQ(GetU16(print.data, 32), 9999);
    EXPECT_EQ(GetU16(print.data, 59), 24864);
    EXPECT_EQ(data(1005).data, (std::vector<uint8_t>{0, 72, 0, 0, 0, 1, 0, 1, 0, 72, 0, 0, 0, 1, 0, 1}));
    EXPECT_EQ(data(1011).data, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 1}));
    // The data is 9 bytes, an odd length, so a zero pad byte follows it. OddAddressIsPadded shows
    // the reader reports 0xEE when no pad byte exists.
    EXPECT_EQ(data(1011).pad, 0);
    // 112 bytes make four 28-byte entries of 14 words each. Entry e starts at word 14*e, and its
    // first word and words 11 to 13 are checked.
    const Resource transfer = data(1016);
    ASSERT_EQ(transfer.data.size(), 112u);
    for (int e = 0; e < 4; ++e) {
        EXPECT_EQ(GetU16(transfer.data, 14 * e), 0);
        EXPECT_EQ(GetU16(transfer.data, 14 * e + 11), 0xFFFF);
        EXPECT_EQ(GetU16(transfer.data, 14 * e + 12), 1000);
        EXPECT_EQ(GetU16(transfer.data, 14 * e + 13), 0);
    }
    EXPECT_EQ(std::string(data(1035).data.begin(), data(1035).data.end()), "https://ondex.example/");
    // IPTC datasets start with the record version 2; the EXIF data is the bare TIFF form.
    const Resource iptc = data(1028);
    ASSERT_GE(iptc.data.size(), 5u);
    EXPECT_EQ(std::vector<uint8_t>(iptc.data.begin(), iptc.data.begin() + 7),
              (std::vector<uint8_t>{0x1C, 2, 0, 0, 2, 0, 2}));
    EXPECT_EQ(data(1058).data.size(), 32u);
    EXPECT_EQ(std::string(data(1058).data.begin(), data(1058).data.begin() + 4), std::string("MM\0*", 4));
    EXPECT_EQ(data(1024).data, (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(data(1026).data, (std::vector<uint8_t>{0, 0}));
    if (bpc == 4) {
        EXPECT_EQ(data(1069).data, (std::vector<uint8_t>{0, 1, 0, 0, 0, 12}));
        EXPECT_EQ(data(1072).data, (std::vector<uint8_t>{1}));
    }
}

TEST_P(PsdDepth, LayerRecordAndTaggedBlocks) {
    const int bpc = GetParam();
    Built b(bpc);
    Document d = ReadDocument(b.Write());
    ASSERT_TRUE(d.sectionsConsistent);
    ASSERT_TRUE(d.layerInfoConsistent);
    // Every depth writes an empty global layer mask section.
    EXPECT_EQ(d.globalMaskLength, 0u);
    std::vector<std::string> keys;
    for (const TaggedBlock& t : d.tagged) keys.push_back(t.key);
    // At 8 bits no tagged blocks follow. At 16 and 32 bits the main layer info length must be
    // zero, and the layer record is instead expected inside the Lr16 or Lr32 block after an Mt
    // block.
    if (bpc == 1) {
        EXPECT_TRUE(keys.empty());
    }
    if (bpc == 2) {
        EXPECT_EQ(keys, (std::vector<std::string>{"Mt16", "Lr16"}));
    }
    if (bpc == 4) {
        ASSERT_EQ(keys, (std::vector<std::string>{"Mt32", "Lr32", "LMsk", "Pat3"}));
        EXPECT_EQ(d.tagged[2].data, (std::vector<uint8_t>{0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 50, 128, 0}));
        EXPECT_TRUE(d.tagged[3].data.empty());
    }
    if (bpc != 1) {
        EXPECT_EQ(d.firstLayerInfoLength, 0u);
    }

    const Layer& l = d.layer;
    EXPECT_EQ(l.count, 1);
    EXPECT_EQ(l.top, 0u);
    EXPECT_EQ(l.left, 0u);
    EXPECT_EQ(l.bottom, uint32_t(kH));
    EXPECT_EQ(l.right, uint32_t(kW));
    // Every depth writes four layer channels with alpha first as id -1, even where the header
    // declares only three.
    ASSERT_EQ(l.channels, 4);
    const int16_t ids[4] = {-1, 0, 1, 2};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(l.channelId[i], ids[i]);
        // Each channel is stored raw: a 2-byte compression field plus width times height times
        // bytes per channel, e.g. 13*11*2+2 = 288 at 16 bits.
        EXPECT_EQ(l.channelLength[i], uint32_t(kW * kH * bpc + 2));
        EXPECT_EQ(l.compression[i], 0);
    }
    EXPECT_EQ(l.blendSignature, "8BIM");
    EXPECT_EQ(l.blendKey, "norm");
    EXPECT_EQ(l.opacity, 255);
    EXPECT_EQ(l.clipping, 0);
    // Flags are 0x28 at 8 and 16 bits and 0x08 at 32 bits, so bit 0x20 is cleared only for float
    // documents.
    EXPECT_EQ(l.flags, bpc == 4 ? 0x08 : 0x28);
    // 56 = 4-byte mask length (0) + 4-byte ranges length + 40 bytes of ranges + 8 bytes of name:
    // the length byte and the 7 characters of "layer 1", already a multiple of 4.
    EXPECT_EQ(l.extraLength, 56u);
    EXPECT_EQ(l.maskLength, 0u);
    ASSERT_EQ(l.rangesLength, 40u);
    // All five 8-byte range entries carry the same full-span pattern.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(std::vector<uint8_t>(l.ranges.begin() + 8 * i, l.ranges.begin() + 8 * i + 8),
                  (std::vector<uint8_t>{0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF}));
    EXPECT_EQ(l.name, "layer 1");
}

// Layer planes hold the image itself: bytes, doubled 16-bit values, float bits.
TEST_P(PsdDepth, LayerPlanesHoldTheImage) {
    const int bpc = GetParam();
    Built b(bpc);
    Document d = ReadDocument(b.Write());
    const int channelOf[4] = {3, 0, 1, 2}; // file order: transparency, red, green, blue
    for (int i = 0; i < 4; ++i) {
        const std::vector<uint8_t>& plane = d.layer.planes[i];
        ASSERT_EQ(plane.size(), size_t(kW * kH * bpc));
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                // Planes are row-major with no row padding, so pixel (x, y) is element y*kW + x.
                // GetU16 and GetF32 index by element, not by byte.
                const size_t at = size_t(y) * kW + x;
                const int c = channelOf[i];
                if (bpc == 1) {
                    uint8_t v[4];
                    Pixel8(x, y, v);
                    ASSERT_EQ(plane[at], v[c]) << x << "," << y << " channel " << c;
                } else if (bpc == 2) {
                    uint16_t v[4];
                    Pixel16(x, y, v);
                    // 16-bit values are doubled to span 0..65535, with 32768 written as 65535
                    // because doubling it would give 65536. For example, 1000 is written as 2000.
                    const unsigned want = v[c] == 32768 ? 65535u : 2u * v[c];
                    ASSERT_EQ(GetU16(plane, at), want) << x << "," << y << " channel " << c;
                } else {
                    float v[4];
                    PixelF(x, y, v);
                    // Floats must come through bit for bit, so exact equality is intended.
                    ASSERT_EQ(GetF32(plane, at), v[c]) << x << "," << y << " channel " << c;
                }
            }
        }
    }
}

// Merged planes: one more than the header declares; composited over the checkerboard
// for 8 and 16 bits, raw floats for 32 bits.
TEST_P(PsdDepth, MergedPlanes) {
    const int bpc = GetParam();
    Built b(bpc);
    Document d = ReadDocument(b.Write());
    EXPECT_EQ(d.mergedCompression, 0);
    const size_t planeBytes = size_t(kW) * kH * bpc;
    // Four merged planes at 8 and 32 bits and five at 16 bits, since the header declares three and
    // four channels respectively.
    const size_t planes = d.channels + 1u;
    ASSERT_EQ(d.merged.size(), planes * planeBytes);
    for (size_t p = 0; p < planes; ++p) {
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                // Planes follow one another, so plane p starts at element p*kW*kH. Every plane
                // past the colour planes uses channel 3, the alpha.
                const size_t at = p * kW * kH + size_t(y) * kW + x;
                const int c = p < 4 ? int(p) : 3;
                if (bpc == 1) {
                    uint8_t v[4];
                    Pixel8(x, y, v);
                    // Integer compositing over the checker square: out = (v*a + s*(255-a))/255.
                    // With a = 0 a light square gives 255; with a = 255 the pixel value comes
                    // through. The alpha plane is composited the same way.
                    const int s = Light(x, y) ? 255 : 204, a = v[3];
                    ASSERT_EQ(d.merged[at], (v[c] * a + s * (255 - a)) / 255) << x << "," << y << " plane " << p;
                } else if (bpc == 2) {
                    uint16_t v[4];
                    Pixel16(x, y, v);
                    unsigned want = 65535;
                    // At 16 bits only the three colour planes are composited; every alpha plane
                    // must read fully opaque 65535.
                    if (p < 3) {
                        // The 16-bit path works on a 0..32768 scale with a 15-bit shift. The light
                        // and dark squares are 255 and 204 times 128, and the result is doubled
                        // like the layer planes.
                        const long long s = Light(x, y) ? 32640 : 26112, a = v[3];
                        const long long m = (v[c] * a + s * (32768 - a)) >> 15;
                        want = m == 32768 ? 65535u : unsigned(2 * m);
                    }
                    ASSERT_EQ(GetU16(d.merged, at), want) << x << "," << y << " plane " << p;
                } else {
                    float v[4];
                    PixelF(x, y, v);
                    // At 32 bits nothing is composited: each merged plane repeats the pixel's
                    // float, alpha included.
                    ASSERT_EQ(GetF32(d.merged, at), v[c]) << x << "," << y << " plane " << p;
                }
            }
        }
    }
}

// Each section writes exactly what it measures, and the sections make up the file.
TEST_P(PsdDepth, SectionsWriteWhatTheyMeasure) {
    Built b(GetParam());
    // Each section writer takes a measure flag. With true it returns its byte count and writes
    // nothing; with false it writes and returns 0.
    int64_t (*const sections[])(PsdDocument&, ByteSink*, bool) = {
        WritePsdHeader, WritePsdColourModeData, WritePsdImageResources, WritePsdLayerAndMask, WritePsdMergedData};
    int64_t total = 0;
    for (auto section : sections) {
        std::vector<uint8_t> out;
        ByteSink sink = VectorSink(&out);
        const int64_t measured = section(b.doc, &sink, true);
        EXPECT_TRUE(out.empty());
        // The same sink is reused, so the measuring pass must leave out empty for the writing
        // pass.
        EXPECT_EQ(section(b.doc, &sink, false), 0);
        EXPECT_EQ(int64_t(out.size()), measured);
        total += measured;
    }
    // The five sections, in this order, add up to the whole document with nothing between or after
    // them.
    EXPECT_EQ(int64_t(b.Write().size()), total);
}

INSTANTIATE_TEST_SUITE_P(Depths, PsdDepth, ::testing::Values(1, 2, 4),
                         [](const auto& info) { return std::to_string(info.param * 8) + "bit"; });

// A transparent pixel shows its checker square; 16-bit alpha planes are opaque.
TEST(PsdMerged, TransparentPixelsShowTheCheckerboard) {
    // Only 8 and 16 bits composite over the checker, so 32 bits is left out here.
    for (int bpc : {1, 2}) {
        Built b(bpc);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint8_t v8[4] = {10, 20, 30, 0};
                const uint16_t v16[4] = {1000, 2000, 3000, 0};
                // Every pixel at level 0 gets alpha 0, so the merged colour planes show only the
                // checker.
                bpc == 1 ? PyramidPut8(&b.image, x, y, 0, v8) : PyramidPut16(&b.image, x, y, 0, v16);
            }
        Document d = ReadDocument(b.Write());
        // Using Light in row 0: x = 0 gives 0 XOR 0 with bit 3 clear (light), and x = 8 has bit 3
        // set (dark).
        const int x0 = 0, x1 = 8; // light and dark squares of row 0
        if (bpc == 1) {
            EXPECT_EQ(d.merged[x0], 255);
            EXPECT_EQ(d.merged[x1], 204);
            // The alpha plane begins at element 3*kW*kH. At 8 bits it is composited over the
            // square like the colour planes, so it reads 204 on a dark square.
            EXPECT_EQ(d.merged[3 * kW * kH + x1], 204); // the extra alpha plane too
        } else {
            // The values are doubled from the 0..32768 scale, so light reads 65280 and dark 52224.
            EXPECT_EQ(GetU16(d.merged, x0), 2 * 32640);
            EXPECT_EQ(GetU16(d.merged, x1), 2 * 26112);
            EXPECT_EQ(GetU16(d.merged, 3 * kW * kH + x1), 65535);
        }
    }
}

// An odd-length address gets one pad byte after it; the blocks stay in step.
TEST(PsdResources, OddAddressIsPadded) {
    // The two addresses differ in length by one, odd then even, so both padding cases are covered.
    for (const char* url : {"https://a.example", "https://ab.example"}) {
        Built b(1, url);
        Document d = ReadDocument(b.Write());
        ASSERT_TRUE(d.sectionsConsistent);
        bool seen = false;
        for (const Resource& r : d.resources) {
            if (r.id != 1035) continue;
            seen = true;
            EXPECT_EQ(std::string(r.data.begin(), r.data.end()), url);
            // An odd length must be followed by a zero pad byte to keep the next block on an even
            // offset; an even length has no pad byte, which the reader reports as 0xEE.
            EXPECT_EQ(r.pad, std::strlen(url) % 2 ? 0 : 0xEE);
        }
        EXPECT_TRUE(seen);
        // The last id proves the blocks after the padded one were still parsed in step.
        EXPECT_EQ(d.resources.back().id, 1026);
    }
}

// The layer is drawn after its record is written and before its planes.
TEST(PsdLayer, RenderedBetweenRecordAndPlanes) {
    Built b(1);
    std::vector<uint8_t> out;
    ByteSink sink = VectorSink(&out);
    size_t renderedAt = 0;
    int calls = 0;
    // The hook notes how many bytes were already written when it runs and overwrites the image
    // with a constant pixel, so the planes reveal whether they were taken after the call.
    b.doc.renderLayer = [&] {
        ++calls;
        renderedAt = out.size();
        const uint8_t v[4] = {1, 2, 3, 4};
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) PyramidPut8(&b.image, x, y, 0, v);
    };
    ASSERT_EQ(WritePsdDocument(b.doc, &sink), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(b.doc.layersDone, 1);
    Document d = ReadDocument(out);
    // The byte count at render time must equal the file offset of the first channel's data, so the
    // record is complete and no plane byte comes before the render.
    EXPECT_EQ(renderedAt, d.layer.channelDataOffset);
    // Plane 0 is alpha (4) and plane 1 is red (1), both taken from the pixel the hook drew.
    EXPECT_EQ(d.layer.planes[0], std::vector<uint8_t>(kW * kH, 4));
    EXPECT_EQ(d.layer.planes[1], std::vector<uint8_t>(kW * kH, 1));
}

// Write errors do not stop the document: every section is tried, the error is returned
// with the reason of the first failure, not of those after it.
TEST(PsdErrors, FailingSinkStillRunsEverySection) {
    // Accepts writes until 100 bytes in total, then fails every write that would pass that limit.
    // It sets errno to ENOSPC on the first failure and to EIO on later ones.
    struct Failing {
        size_t accepted = 0, limit = 100;
        int calls = 0, failures = 0;
    } state;
    ByteSink sink{&state, [](void* ctx, const void*, size_t size) {
                      auto* s = static_cast<Failing*>(ctx);
                      ++s->calls;
                      if (s->accepted + size > s->limit) {
                          errno = s->failures++ == 0 ? ENOSPC : EIO;
                          return false;
                      }
                      s->accepted += size;
                      return true;
                  }};
    Built b(2);
    int rendered = 0;
    b.doc.renderLayer = [&] { ++rendered; };
    // After any failed write the document writer is expected to return -20, yet still call the
    // render hook once.
    EXPECT_EQ(WritePsdDocument(b.doc, &sink), -20);
    EXPECT_EQ(rendered, 1);
    EXPECT_GT(state.calls, 40); // the writer went on to the merged planes
    // writeErrno keeps the first failure's ENOSPC even though later failures set EIO.
    EXPECT_EQ(b.doc.writeErrno, ENOSPC);
}

// An image that is not of the document's kind and size is refused before any write.
TEST(PsdErrors, MismatchedImageIsRefused) {
    Built b(1);
    // A width one pixel too large must be refused before anything reaches the sink.
    b.doc.params.width = kW + 1;
    int16_t status = 0;
    std::vector<uint8_t> out = b.Write(&status);
    EXPECT_EQ(status, -99);
    EXPECT_TRUE(out.empty());
    b.doc.params.width = kW;
    // With a matching size, a bytes-per-channel the image was not built with is refused in the
    // same way.
    b.doc.params.bytesPerChannel = 2;
    out = b.Write(&status);
    EXPECT_EQ(status, -99);
    EXPECT_TRUE(out.empty());
}

// At 8 bits one 30000 by 30000 plane is 9e8 bytes and fits. At 16 bits each plane is 1.8e9, and
// four of them, 7.2e9, overflow the 32-bit lengths. A zero width is refused as well.
TEST(PsdSize, LengthFieldsLimitTheSize) {
    ExportParams p;
    p.width = 30000;
    p.height = 30000;
    p.bytesPerChannel = 1;
    EXPECT_TRUE(PsdSizeFits(p));
    p.bytesPerChannel = 2; // 7.2 GB of layer planes do not fit 32-bit lengths
    EXPECT_FALSE(PsdSizeFits(p));
    p.width = 0;
    EXPECT_FALSE(PsdSizeFits(p));
}

} // namespace
