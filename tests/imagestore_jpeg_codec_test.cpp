// JPEG encoding and decoding through libjpeg: quality deciles, edge repetition, pixel
// kinds, the output capacity, refusals and damaged data. Pictures are read back with
// OpenImageIO and libjpeg's own decoder as independent readers.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <utility>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "imagestore/jpeg_codec.h"
#include "platform/byte_order.h"
#include "settings_fixture.h"

namespace {

using Pixel = std::function<void(int x, int y, float rgb[3])>;

// Wraps an ImagePyramid so each test gets a filled picture that is released on scope exit. The
// constructor calls fill once per pixel, row by row, and stores the three values cast to the pixel
// kind's type. Alpha is added per kind: 255 for 8-bit, 32768 for 16-bit, and 1.0 for float. The
// 32768 matches the 16-bit value that the pixel-kind test expects to map to 255.
struct Pyramid {
    ImagePyramid p;
    Pyramid(BufferProcs* procs, int w, int h, PixelKind kind, const Pixel& fill) {
        PyramidInit(&p, procs);
        // Only EXPECT is used here because a fatal assertion cannot be used in a constructor. A
        // failed create is therefore recorded and the fill loop still runs.
        EXPECT_TRUE(PyramidCreate(&p, w, h, kind));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                float c[3];
                fill(x, y, c);
                // The grey kinds receive the same four-value array as their colour counterparts;
                // the test cases put the grey level in c[0].
                if (kind == Rgba8 || kind == Gray8) {
                    // The cast truncates, so fill values for 8-bit kinds must already lie in
                    // 0..255.
                    uint8_t v[4] = {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), 255};
                    PyramidPut8(&p, x, y, 0, v);
                } else if (kind == Rgba16 || kind == Gray16) {
                    uint16_t v[4] = {uint16_t(c[0]), uint16_t(c[1]), uint16_t(c[2]), 32768};
                    PyramidPut16(&p, x, y, 0, v);
                } else {
                    float v[4] = {c[0], c[1], c[2], 1.0f};
                    PyramidPutFloat(&p, x, y, 0, v);
                }
            }
        }
    }
    ~Pyramid() { PyramidRelease(&p); }
};

// Gives a fill that ignores the coordinates, so every pixel gets the same r, g, b.
Pixel Flat(float r, float g, float b) {
    return [=](int, int, float c[3]) { c[0] = r, c[1] = g, c[2] = b; };
}

// Passing false for the second argument gives a bare JPEG stream; true prefixes the 16-byte block
// header that the edge test takes apart. A failed encode is only recorded, and whatever reached
// the sink is still returned.
std::vector<uint8_t> Encode(const ImagePyramid* p, int quality, const JpegMarkers* markers = nullptr) {
    std::vector<uint8_t> out;
    ByteSink sink = VectorSink(&out);
    EXPECT_EQ(EncodePyramid(p, false, &sink, quality, markers), 0);
    return out;
}

// Holds interleaved rows with channels bytes per pixel. For example, at(3, 3) on a 16-wide,
// 3-channel picture reads from offset (3 * 16 + 3) * 3 = 153.
struct Decoded {
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> pixels;
    const uint8_t* at(int x, int y) const { return &pixels[(size_t(y) * width + x) * channels]; }
};

// OpenImageIO reads the file as any viewer would.
Decoded ReadWithOiio(const std::vector<uint8_t>& jpeg) {
    // The picture goes to disk because ImageInput opens by path. The temporary ofstream is closed
    // at the end of the next statement, before open reads the file.
    std::string path = fixture::TestFolder("jpeg-codec") + "/picture.jpg";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
    Decoded d;
    auto in = OIIO::ImageInput::open(path);
    // If the file cannot be opened, the result has zero width and height, so the callers' size
    // assertions fail instead of reading pixels.
    if (!in) return d;
    const OIIO::ImageSpec& spec = in->spec();
    d.width = spec.width;
    d.height = spec.height;
    d.channels = spec.nchannels;
    d.pixels.resize(size_t(d.width) * d.height * d.channels);
    // Reads subimage 0, mip level 0, channels 0..nchannels, converting each to 8 bits into the
    // buffer sized above.
    in->read_image(0, 0, 0, d.channels, OIIO::TypeDesc::UINT8, d.pixels.data());
    return d;
}

// luma18 and chroma0 are single entries of the first and second quantisation tables. ok stays
// false unless the header parses and both tables exist.
struct Header {
    int lumaH = 0, lumaV = 0, chromaH = 0;
    unsigned luma18 = 0, chroma0 = 0;
    bool ok = false;
};

// libjpeg's reader gives the tables back in row order.
Header ReadHeader(const std::vector<uint8_t>& jpeg) {
    Header h;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
    // Both table pointers are checked because both are dereferenced below. quantval is in natural
    // row order, so index 18 is row 2, column 2 (2 * 8 + 2).
    if (jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK && cinfo.quant_tbl_ptrs[0] && cinfo.quant_tbl_ptrs[1]) {
        h.lumaH = cinfo.comp_info[0].h_samp_factor;
        h.lumaV = cinfo.comp_info[0].v_samp_factor;
        h.chromaH = cinfo.comp_info[1].h_samp_factor;
        h.luma18 = cinfo.quant_tbl_ptrs[0]->quantval[18];
        h.chroma0 = cinfo.quant_tbl_ptrs[1]->quantval[0];
        h.ok = true;
    }
    // Frees libjpeg's state on both paths. Only the header is read, so no decompression is
    // started.
    jpeg_destroy_decompress(&cinfo);
    return h;
}

// Each test gets a fresh fixture::Globals, whose procs serve as the buffer service for every
// pyramid the test creates.
class JpegCodec : public ::testing::Test {
protected:
    fixture::Globals host;
    BufferProcs* procs() { return &host.procs; }
};

// Quality is sorted into deciles, and each decile has its own pair of table values. Values below 0
// act like 0..9, and 100 acts like 99. Below 50, luma is sampled 2 x 2 against chroma's 1 x 1;
// from 50 up, all components are 1 x 1. For example, quality 25 lies in the 20..29 decile, giving
// luma18 = 10, chroma0 = 17 and luma sampling 2.
TEST_F(JpegCodec, QualityPicksDecileTablesAndSampling) {
    // Row 2, column 2 of the luminance table and the first chrominance value differ in
    // every decile.
    struct Case {
        int quality;
        unsigned luma18, chroma0;
        int lumaSampling;
    };
    const Case cases[] = {
        {-5, 32, 21, 2}, {0, 32, 21, 2}, {9, 32, 21, 2}, {10, 17, 20, 2}, {25, 10, 17, 2},
        {30, 13, 10, 2}, {49, 7, 9, 2},  {50, 8, 11, 1}, {60, 5, 7, 1},   {79, 3, 4, 1},
        {85, 2, 3, 1},   {99, 1, 1, 1},  {100, 1, 1, 1},
    };
    // One flat picture serves every case, since only the quality changes between encodes.
    Pyramid pic(procs(), 20, 20, Rgba8, Flat(10, 200, 30));
    for (const Case& c : cases) {
        Header h = ReadHeader(Encode(&pic.p, c.quality));
        ASSERT_TRUE(h.ok) << c.quality;
        EXPECT_EQ(h.luma18, c.luma18) << "quality " << c.quality;
        EXPECT_EQ(h.chroma0, c.chroma0) << "quality " << c.quality;
        EXPECT_EQ(h.lumaH, c.lumaSampling) << "quality " << c.quality;
        EXPECT_EQ(h.lumaV, c.lumaSampling) << "quality " << c.quality;
        EXPECT_EQ(h.chromaH, 1) << "quality " << c.quality;
    }
}

// The picture is 10 x 10 and is encoded into a 16 x 16 frame, so the columns and rows past index 9
// are filled by repeating the last real column and row. Both the right column and the corner (9,
// 9) are red, so the whole repeated strip on the right is red in every row, including the rows
// below the picture.
TEST_F(JpegCodec, SmallPictureGrowsTo16RepeatingItsEdges) {
    // 10 x 10: grey inside, last column red, last row blue (corner red).
    Pyramid pic(procs(), 10, 10, Rgba8, [](int x, int y, float c[3]) {
        if (x == 9)
            c[0] = 240, c[1] = 20, c[2] = 20;
        else if (y == 9)
            c[0] = 20, c[1] = 20, c[2] = 240;
        else
            c[0] = c[1] = c[2] = 128;
    });
    std::vector<uint8_t> block;
    ByteSink sink = VectorSink(&block);
    // With true, the output starts with four big-endian words: 1, the padded width, the padded
    // height, and the length of the JPEG stream that follows.
    ASSERT_EQ(EncodePyramid(&pic.p, true, &sink, 99, nullptr), 0);
    ASSERT_GT(block.size(), 16u);
    EXPECT_EQ(GetBE32(&block[0]), 1u);
    EXPECT_EQ(GetBE32(&block[4]), 16u);
    EXPECT_EQ(GetBE32(&block[8]), 16u);
    EXPECT_EQ(GetBE32(&block[12]), block.size() - 16);

    // Drops the 16-byte header so the remaining bytes are a plain JPEG file.
    Decoded d = ReadWithOiio(std::vector<uint8_t>(block.begin() + 16, block.end()));
    ASSERT_EQ(d.width, 16);
    ASSERT_EQ(d.height, 16);
    ASSERT_EQ(d.channels, 3);
    for (int y = 0; y < 16; ++y) {
        // The check starts one column past the first repeated column, and the thresholds (> 200, <
        // 70) are loose enough to absorb the error of a lossy encode at quality 99.
        for (int x = 11; x < 16; ++x) { // repeated last column
            const uint8_t* px = d.at(x, y);
            EXPECT_GT(px[0], 200) << x << "," << y;
            EXPECT_LT(px[2], 70) << x << "," << y;
        }
    }
    // Only x < 7 is checked, which keeps clear of the red column at 9 and its repetition, so only
    // the blue repeated rows are tested.
    for (int x = 0; x < 7; ++x) {
        for (int y = 11; y < 16; ++y) { // repeated last row
            const uint8_t* px = d.at(x, y);
            EXPECT_GT(px[2], 200) << x << "," << y;
            EXPECT_LT(px[0], 70) << x << "," << y;
        }
    }
    // The grey interior survives the padding; (3, 3) is far from both coloured edges.
    EXPECT_NEAR(d.at(3, 3)[1], 128, 6);
}

// 16-bit kinds are scaled with 32768 as full scale and floats with 1.0, truncating, and values
// above full scale clip to 255. For example, 16384 * 255 / 32768 = 127.5 gives 127, and 0.25 * 255
// = 63.75 gives 63. Grey kinds come out as equal R, G and B.
TEST_F(JpegCodec, EveryPixelKindMapsToBytes) {
    struct Case {
        PixelKind kind;
        float in[3];
        int expected[3];
    };
    const Case cases[] = {
        {Rgba8, {250, 40, 5}, {250, 40, 5}},
        {Gray8, {200, 0, 0}, {200, 200, 200}},
        {Rgba16, {32768, 16384, 0}, {255, 127, 0}},
        {Gray16, {8192, 0, 0}, {63, 63, 63}},
        {RgbaFloat, {1.0f, 0.25f, 3.0f}, {255, 63, 255}}, // above full scale clips
        {GrayFloat, {0.5f, 0, 0}, {127, 127, 127}},
    };
    for (const Case& c : cases) {
        // 24 x 17 is not a multiple of 8 or 16, so padding is involved in every case; pixel (11,
        // 8) lies inside the real picture.
        Pyramid pic(procs(), 24, 17, c.kind, Flat(c.in[0], c.in[1], c.in[2]));
        Decoded d = ReadWithOiio(Encode(&pic.p, 99));
        ASSERT_EQ(d.width, 24) << c.kind;
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(d.at(11, 8)[ch], c.expected[ch], 3) << "kind " << c.kind << " ch " << ch;
    }
}

TEST_F(JpegCodec, DecodesBackIntoRgbaAndGreyPyramids) {
    Pyramid pic(procs(), 33, 21, Rgba8, [](int x, int y, float c[3]) { c[0] = 200, c[1] = 100, c[2] = 50; });
    std::vector<uint8_t> jpeg = Encode(&pic.p, 95);

    Pyramid colour(procs(), 33, 21, Rgba8, Flat(0, 0, 0));
    // The rectangle has the picture's own size, so every target pixel is written.
    ASSERT_EQ(DecodeJpegFromMemory(&colour.p, PyramidRect{0, 0, 33, 21}, jpeg.data(), jpeg.size()), kJpegOk);
    uint8_t v[4];
    // (32, 20) is the last pixel of the 33 x 21 picture, which shows that the partial blocks at
    // the right and bottom edges are decoded. Alpha comes back as 255.
    PyramidGet8(&colour.p, 32, 20, 0, v);
    EXPECT_NEAR(v[0], 200, 3);
    EXPECT_NEAR(v[1], 100, 3);
    EXPECT_NEAR(v[2], 50, 3);
    EXPECT_EQ(v[3], 255);

    Pyramid grey(procs(), 33, 21, Gray8, Flat(0, 0, 0));
    ASSERT_EQ(DecodeJpegFromMemory(&grey.p, PyramidRect{0, 0, 33, 21}, jpeg.data(), jpeg.size()), kJpegOk);
    PyramidGet8(&grey.p, 5, 5, 0, v);
    // Decoding colour into grey uses the weights 77, 150 and 28 over 256: (15400 + 15000 + 1400)
    // >> 8 = 124.
    EXPECT_NEAR(v[0], (77 * 200 + 150 * 100 + 28 * 50) >> 8, 3);
}

// The rectangles are given as left, top, right, bottom, and the target is 40 x 30, filled with 9,
// 8, 7. Only the picture's own 20 x 18 pixels are written at the rectangle's top-left. This holds
// even when the rectangle is larger, as in the grey case (25 x 22), or reaches past the target, as
// in the last case, where only the part inside 40 x 30 is written.
TEST_F(JpegCodec, DecodesIntoItsRectangleOnly) {
    Pyramid colourPic(procs(), 20, 18, Rgba8, Flat(200, 100, 50));
    Pyramid greyPic(procs(), 20, 18, Gray8, Flat(90, 0, 0));
    const std::vector<uint8_t> colour = Encode(&colourPic.p, 95), grey = Encode(&greyPic.p, 95);
    // The same grey conversion as above: 124 for the colour 200, 100, 50.
    const int fromColour = (77 * 200 + 150 * 100 + 28 * 50) >> 8;
    struct Case {
        const char* what;
        const std::vector<uint8_t>& jpeg;
        PixelKind kind;
        PyramidRect rect;
        int r, g, b;
    };
    const Case cases[] = {
        {"colour into colour", colour, Rgba8, {5, 3, 25, 21}, 200, 100, 50},
        {"grey into colour", grey, Rgba8, {5, 3, 30, 25}, 90, 90, 90},
        {"colour into grey", colour, Gray8, {5, 3, 25, 21}, fromColour, 0, 0},
        {"past the right and bottom edges", colour, Rgba8, {30, 20, 50, 38}, 200, 100, 50},
    };
    for (const Case& c : cases) {
        Pyramid target(procs(), 40, 30, c.kind, Flat(9, 8, 7));
        ASSERT_EQ(DecodeJpegFromMemory(&target.p, c.rect, c.jpeg.data(), c.jpeg.size()), kJpegOk) << c.what;
        uint8_t v[4];
        PyramidGet8(&target.p, c.rect.left, c.rect.top, 0, v);
        EXPECT_NEAR(v[0], c.r, 3) << c.what;
        EXPECT_NEAR(v[1], c.g, 3) << c.what;
        EXPECT_NEAR(v[2], c.b, 3) << c.what;
        if (c.kind == Rgba8) {
            EXPECT_EQ(v[3], 255) << c.what;
        }
        // The picture's last pixel is at +19, +17, clamped to the target. In the last case this
        // gives (39, 29), the last pixel that is both in the target and in the picture.
        PyramidGet8(&target.p, std::min(c.rect.left + 19, 39), std::min(c.rect.top + 17, 29), 0, v);
        EXPECT_NEAR(v[0], c.r, 3) << c.what << ": the picture's last pixel";
        // Around the picture nothing changes: before it, and after it inside the rectangle.
        for (auto [x, y] : {std::pair{c.rect.left - 1, c.rect.top}, std::pair{c.rect.left, c.rect.top - 1},
                            std::pair{c.rect.left + 20, c.rect.top}, std::pair{c.rect.left, c.rect.top + 18}}) {
            // In the last case the right and lower probes (50, 20) and (30, 38) fall outside the
            // 40 x 30 target and are skipped.
            if (x >= 40 || y >= 30) continue;
            PyramidGet8(&target.p, x, y, 0, v);
            // Only the first byte is compared; a Gray8 target filled by Flat(9, 8, 7) keeps 9
            // there too.
            EXPECT_EQ(v[0], 9) << c.what << " at " << x << "," << y;
        }
    }
}

// The output is rows of width * 3 bytes, with the row stride set by the buffer width rather than
// the picture width. A buffer narrower or shorter than the picture is refused before any byte is
// written, so the 9s remain.
TEST_F(JpegCodec, DecodesIntoRgbBytes) {
    Pyramid colourPic(procs(), 20, 18, Rgba8, Flat(200, 100, 50));
    Pyramid greyPic(procs(), 20, 18, Gray8, Flat(90, 0, 0));
    const std::vector<uint8_t> colour = Encode(&colourPic.p, 95), grey = Encode(&greyPic.p, 95);
    struct Case {
        const char* what;
        const std::vector<uint8_t>& jpeg;
        int width, height;
        int16_t status;
        int r, g, b;
    };
    const Case cases[] = {
        {"colour, exact", colour, 20, 18, kJpegOk, 200, 100, 50},
        {"grey in a larger buffer", grey, 23, 21, kJpegOk, 90, 90, 90},
        {"colour one column too wide", colour, 19, 18, kJpegFailed, 9, 9, 9},
        {"colour one row too high", colour, 20, 17, kJpegFailed, 9, 9, 9},
    };
    for (const Case& c : cases) {
        // Every byte, including the guard bytes past width * height * 3, starts as 9 so that any
        // stray write shows.
        std::vector<uint8_t> rgb(size_t(c.width) * c.height * 3 + fixture::kGuardBytes, 9);
        EXPECT_EQ(DecodeJpegToRgb(c.jpeg.data(), c.jpeg.size(), c.width, c.height, rgb.data()), c.status) << c.what;
        // Pixel positions use the buffer's width as stride, matching how the decoder lays out rows
        // in a larger buffer.
        for (auto [x, y] : {std::pair{0, 0}, std::pair{19, 17}, std::pair{std::min(19, c.width - 1), 5}}) {
            const uint8_t* px = &rgb[(size_t(y) * c.width + x) * 3];
            EXPECT_NEAR(px[0], c.r, 3) << c.what << " at " << x << "," << y;
            EXPECT_NEAR(px[1], c.g, 3) << c.what << " at " << x << "," << y;
            EXPECT_NEAR(px[2], c.b, 3) << c.what << " at " << x << "," << y;
        }
        // Beside and below the picture, and past the buffer, nothing is written.
        if (c.width > 20) {
            // Byte 60 is pixel (20, 0), the first column right of the picture in the 23-wide
            // buffer.
            EXPECT_EQ(rgb[20 * 3], 9) << c.what;
        }
        if (c.height > 18) {
            // Pixel (0, 18), the first row below the picture.
            EXPECT_EQ(rgb[size_t(18) * c.width * 3], 9) << c.what;
        }
        // ASSERT stops at the first changed byte instead of reporting every guard byte.
        for (size_t i = size_t(c.width) * c.height * 3; i < rgb.size(); ++i) ASSERT_EQ(rgb[i], 9) << c.what;
    }
    EXPECT_EQ(DecodeJpegToRgb(colour.data(), colour.size(), 20, 18, nullptr), kJpegFailed);
}

// Random bytes compress poorly, so the stream of the 64 x 64 picture exceeds both capacities. The
// fixed seed makes the sizes repeatable between runs.
TEST_F(JpegCodec, OutputNeverPassesItsCapacity) {
    std::mt19937 rng(7);
    Pyramid noise(procs(), 64, 64, Rgba8, [&](int, int, float c[3]) {
        for (int i = 0; i < 3; ++i) c[i] = float(rng() & 255);
    });
    // 600 bytes fail at the end of the stream, 5000 when the first 4096-byte block is flushed.
    for (size_t capacity : {size_t{600}, size_t{5000}}) {
        std::vector<uint8_t> out(capacity + fixture::kGuardBytes, fixture::kGuard);
        // An arbitrary sentinel: a failed encode must leave length untouched.
        size_t length = 12345;
        EXPECT_EQ(EncodeJpegToMemory(&noise.p, PyramidRect{0, 0, 64, 64}, out.data(), capacity, 99, &length, nullptr),
                  kJpegFailed);
        EXPECT_EQ(length, 12345u) << "no length for a failed encode";
        for (size_t i = capacity; i < out.size(); ++i) ASSERT_EQ(out[i], fixture::kGuard) << "byte " << i;
    }
    // A failed block is the single word 0: a reader sees "no thumbnail".
    size_t need = JpegOutputCapacity(64, 64, nullptr);
    std::vector<uint8_t> out(need);
    size_t length = 0;
    ASSERT_EQ(EncodeJpegToMemory(&noise.p, PyramidRect{0, 0, 64, 64}, out.data(), need, 99, &length, nullptr), kJpegOk);
    // A successful stream longer than 4096 bytes shows that the block flush also works on the
    // success path.
    EXPECT_GT(length, 4096u);
}

// The capacity formula alone would give 16 * 16 * 6 = 1536 bytes. The encoder must make room for
// the 70000-byte profile so that the block is not refused.
TEST_F(JpegCodec, TinyPictureCarriesLargeMarkers) {
    // W x H x 6 bytes of a 4 x 4 picture (raised to 16 x 16) cannot hold a 70 KB profile.
    std::vector<uint8_t> icc(70000, 0x3C);
    // The field order is EXIF pointer and size, ICC pointer and size, then IPTC pointer and size;
    // only the profile is set here.
    JpegMarkers markers{nullptr, 0, icc.data(), icc.size(), nullptr, 0};
    Pyramid pic(procs(), 4, 4, Rgba8, Flat(1, 2, 3));
    std::vector<uint8_t> block;
    ByteSink sink = VectorSink(&block);
    ASSERT_EQ(EncodePyramid(&pic.p, true, &sink, 80, &markers), 0);
    ASSERT_GE(block.size(), 16u);
    EXPECT_EQ(GetBE32(&block[0]), 1u);
    // The stream length in the fourth header word has to include the whole profile.
    EXPECT_GT(GetBE32(&block[12]), 70000u);
}

// Each refusal has its own code, and none of them reaches the sink, so out stays empty after all
// three encodes.
TEST_F(JpegCodec, RefusalsWriteNothing) {
    std::vector<uint8_t> out;
    ByteSink sink = VectorSink(&out);
    EXPECT_EQ(EncodePyramid(nullptr, true, &sink, 60, nullptr), kEncodeNoPyramid);

    // Init without create gives a pyramid with no tiles.
    ImagePyramid empty;
    PyramidInit(&empty, procs());
    EXPECT_EQ(EncodePyramid(&empty, true, &sink, 60, nullptr), kEncodeNoTiles);

    // The pyramid has no buffer procs, which EncodePyramid reports as its own refusal.
    Pyramid noService(nullptr, 16, 16, Rgba8, Flat(0, 0, 0));
    EXPECT_EQ(EncodePyramid(&noService.p, true, &sink, 60, nullptr), kEncodeNoBufferService);
    EXPECT_TRUE(out.empty());

    uint8_t buffer[64];
    size_t length = 0;
    // The memory encoder and decoder report the empty pyramid with the same kJpegNoTiles code.
    EXPECT_EQ(EncodeJpegToMemory(&empty, PyramidRect{0, 0, 16, 16}, buffer, sizeof buffer, 60, &length, nullptr),
              kJpegNoTiles);
    EXPECT_EQ(DecodeJpegFromMemory(&empty, PyramidRect{0, 0, 16, 16}, buffer, sizeof buffer), kJpegNoTiles);
}

TEST_F(JpegCodec, DamagedDataLeavesPixelsAlone) {
    // A gradient, so a partial decode into the target would leave values other than 9 and 7. x * 6
    // and y * 8 stay below 256 on 40 x 30.
    Pyramid source(procs(), 40, 30, Rgba8, [](int x, int y, float c[3]) { c[0] = x * 6, c[1] = y * 8, c[2] = 77; });
    std::vector<uint8_t> good = Encode(&source.p, 90);
    std::vector<uint8_t> garbage(3000);
    std::mt19937 rng(3);
    for (uint8_t& b : garbage) b = uint8_t(rng());

    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        PyramidRect rect;
    };
    // The cases are unreadable data, a stream cut inside its header, only the first two bytes, and
    // a valid picture whose rectangle is one pixel too small in either direction.
    const Case cases[] = {
        {"garbage", garbage, {0, 0, 40, 30}},
        {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 100), {0, 0, 40, 30}},
        {"only the start marker", std::vector<uint8_t>(good.begin(), good.begin() + 2), {0, 0, 40, 30}},
        {"picture wider than the target", good, {0, 0, 39, 30}},
        {"picture higher than the target", good, {0, 0, 40, 29}},
    };
    for (const Case& c : cases) {
        Pyramid target(procs(), 40, 30, Rgba8, Flat(9, 8, 7));
        EXPECT_EQ(DecodeJpegFromMemory(&target.p, c.rect, c.data.data(), c.data.size()), kJpegFailed) << c.what;
        uint8_t v[4];
        // After each failure the middle pixel must still hold the 9, 8, 7 fill; channels 0 and 2
        // are checked.
        PyramidGet8(&target.p, 20, 15, 0, v);
        EXPECT_EQ(v[0], 9) << c.what;
        EXPECT_EQ(v[2], 7) << c.what;
    }
    // A null data pointer with zero size is a failure, not a no-op success.
    EXPECT_EQ(DecodeJpegFromMemory(&source.p, PyramidRect{0, 0, 40, 30}, nullptr, 0), kJpegFailed);
}

} // namespace
