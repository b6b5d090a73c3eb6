// The globals' thumbnail: made from a rendered result, written as a block or a plain
// JPEG file (read back with ImageMagick), and read back from a block.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "platform/byte_order.h"
#include "settings/thumbnail_block.h"
#include "settings_fixture.h"

namespace {

// Holds a pyramid of w by h made through procs and releases it at scope exit. A failed creation is
// recorded as a test failure, not a stop.
struct Result {
    ImagePyramid p;
    Result(BufferProcs* procs, int w, int h, PixelKind kind) {
        PyramidInit(&p, procs);
        EXPECT_TRUE(PyramidCreate(&p, w, h, kind));
    }
    ~Result() { PyramidRelease(&p); }
};

// Gives pixel x, y of host's thumbnail, which is 88 pixels wide with 3 bytes (RGB) per pixel.
const uint8_t* At(const fixture::Globals& host, int x, int y) { return &host.thumbnail[(y * 88 + x) * 3]; }

// The centred square of a 300 by 100 result is 100 wide, so only green may show. Samples at 0, 29,
// 58 and 87 on each axis reach all four edges, where red or blue would leak in first.
TEST(MakeThumbnail, UsesTheCentredSquare) {
    fixture::Globals host;
    // 300 x 100: the square is columns 100..199, painted green; red left, blue right.
    Result result(&host.procs, 300, 100, Rgba8);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 300; ++x) {
            uint8_t v[4] = {uint8_t(x < 100 ? 255 : 0), uint8_t(x >= 100 && x < 200 ? 250 : 0),
                            uint8_t(x >= 200 ? 255 : 0), 255};
            PyramidPut8(&result.p, x, y, 0, v);
        }
    host.g.thumbnailWidth = 17; // left as it is
    MakeThumbnailFromPyramid(&host.g, &result.p);
    for (int y = 0; y < 88; y += 29)
        for (int x = 0; x < 88; x += 29) {
            EXPECT_LE(At(host, x, y)[0], 2) << x << "," << y;
            EXPECT_GE(At(host, x, y)[1], 246) << x << "," << y;
            EXPECT_LE(At(host, x, y)[2], 2) << x << "," << y;
        }
    // Making a thumbnail does not touch thumbnailWidth, and the fixture's GuardIntact check still
    // passes.
    EXPECT_EQ(host.g.thumbnailWidth, 17);
    EXPECT_TRUE(host.GuardIntact());
}

TEST(MakeThumbnail, ConvertsDeepAndGreyResults) {
    struct Case {
        PixelKind kind;
        int expected[3];
    };
    // 16-bit (v + 1) >> 7; float trunc(255 sqrt(v)); grey into all three.
    const Case cases[] = {{Rgba16, {128, 64, 255}},
                          {Gray16, {128, 128, 128}},
                          {RgbaFloat, {127, 25, 255}},
                          {GrayFloat, {127, 127, 127}},
                          {Gray8, {77, 77, 77}}};
    // Each kind gets a fresh host and every pixel holds the same value, so pixel 40, 40 must equal
    // the converted value within 1.
    for (const Case& c : cases) {
        fixture::Globals host;
        Result result(&host.procs, 90, 120, c.kind);
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 90; ++x) {
                if (c.kind == Rgba16 || c.kind == Gray16) {
                    // As 16-bit values: (16383 + 1) >> 7 = 128, (8191 + 1) >> 7 = 64, and (32768 +
                    // 1) >> 7 = 256, which shows as 255. The grey case takes only the first, 128.
                    const uint16_t v[4] = {16383, 8191, 32768, 32768};
                    PyramidPut16(&result.p, x, y, 0, v);
                } else if (c.kind == Gray8) {
                    const uint8_t v[4] = {77, 0, 0, 0};
                    PyramidPut8(&result.p, x, y, 0, v);
                } else {
                    // As floats: 255 * sqrt(0.25) = 127.5, giving 127; 255 * sqrt(0.01) = 25.5,
                    // giving 25; 255 * sqrt(4) = 510, which shows as 255.
                    const float v[4] = {0.25f, 0.01f, 4.0f, 1.0f};
                    PyramidPutFloat(&result.p, x, y, 0, v);
                }
            }
        MakeThumbnailFromPyramid(&host.g, &result.p);
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(At(host, 40, 40)[ch], c.expected[ch], 1) << "kind " << c.kind;
    }
}

// A pyramid that was initialised but never created leaves the thumbnail untouched.
TEST(MakeThumbnail, PlaceholderWhenThereIsNothingToShow) {
    fixture::Globals host;
    ImagePyramid empty;
    PyramidInit(&empty, &host.procs);
    std::memset(host.thumbnail.data(), 3, fixture::kThumbnailBytes);
    MakeThumbnailFromPyramid(&host.g, &empty);
    EXPECT_EQ(At(host, 0, 0)[0], 3) << "no result: untouched";

    // The placeholder makes row r grey with value 255 - r in all three channels, checked at one
    // pixel in each of rows 0, 1, 44 and 87.
    FillThumbnailPlaceholder(&host.g);
    for (int r : {0, 1, 44, 87}) {
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(At(host, r % 88, r)[ch], 255 - r);
    }
    EXPECT_TRUE(host.GuardIntact());
}

// The thumbnail is split into quadrants: red is 220 on the left and 30 on the right, blue is 20 on
// top and 200 below, and green is 60 throughout. Written as a plain JPEG (block false), it must
// start with the JPEG start-of-image marker FF D8.
TEST(WriteThumbnail, BlockOrPlainFile) {
    fixture::Globals host;
    for (int y = 0; y < 88; ++y)
        for (int x = 0; x < 88; ++x) {
            uint8_t* p = &host.thumbnail[(y * 88 + x) * 3];
            p[0] = uint8_t(x < 44 ? 220 : 30), p[1] = 60, p[2] = uint8_t(y < 44 ? 20 : 200);
        }
    std::vector<uint8_t> jpeg;
    ByteSink sink = VectorSink(&jpeg);
    ASSERT_EQ(WriteThumbnail(&host.g, &sink, false, 88, 88, 80, nullptr), 0);
    ASSERT_GT(jpeg.size(), 2u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);

    const std::string convert = "/usr/bin/convert";
    if (std::system((convert + " -version > /dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "ImageMagick is not installed";
    const std::string folder = fixture::TestFolder("jpeg-thumbnail");
    std::ofstream(folder + "/thumb.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
    // convert decodes the JPEG into raw 8-bit RGB, which must be exactly 88 by 88 by 3 bytes. Each
    // quadrant is then probed within 10 of its colours.
    ASSERT_EQ(std::system((convert + " '" + folder + "/thumb.jpg' -depth 8 'rgb:" + folder + "/thumb.rgb'").c_str()),
              0);
    std::ifstream in(folder + "/thumb.rgb", std::ios::binary);
    std::vector<uint8_t> rgb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(rgb.size(), 88u * 88 * 3);
    struct Probe {
        int x, y, r, b;
    };
    for (Probe p : {Probe{10, 10, 220, 20}, Probe{70, 10, 30, 20}, Probe{10, 70, 220, 200}, Probe{70, 70, 30, 200}}) {
        const uint8_t* px = &rgb[(p.y * 88 + p.x) * 3];
        EXPECT_NEAR(px[0], p.r, 10) << p.x << "," << p.y;
        EXPECT_NEAR(px[1], 60, 10) << p.x << "," << p.y;
        EXPECT_NEAR(px[2], p.b, 10) << p.x << "," << p.y;
    }
}

// Without a pixel buffer, or without buffer procs, the block form is four zero bytes and the call
// still returns 0.
TEST(WriteThumbnail, NoBufferOrNoServiceGivesTheEmptyBlock) {
    fixture::Globals host;
    std::vector<uint8_t> out;
    ByteSink sink = VectorSink(&out);
    host.g.thumbnailPixels = nullptr;
    ASSERT_EQ(WriteThumbnail(&host.g, &sink, true, 88, 88, 60, nullptr), 0);
    EXPECT_EQ(out, std::vector<uint8_t>(4, 0));

    fixture::Globals noService;
    noService.record.bufferProcs = nullptr;
    out.clear();
    ASSERT_EQ(WriteThumbnail(&noService.g, &sink, true, 88, 88, 60, nullptr), 0);
    EXPECT_EQ(out, std::vector<uint8_t>(4, 0));
}

TEST(ReadThumbnail, ModeThreeReadsNothing) {
    fixture::Globals host;
    std::vector<uint8_t> block;
    ByteSink sink = VectorSink(&block);
    ASSERT_EQ(WriteThumbnail(&host.g, &sink, true, 88, 88, 60, nullptr), 0);
    // The reader records how far it has read, which shows how much of the block each mode takes.
    MemoryReader reader{block.data(), block.size(), 0};
    ByteSource source = MemorySource(&reader);
    bool loaded = false;
    // kThumbnailReadNothing reads no byte and leaves loaded false. Mode 0 then reads the whole
    // block and sets loaded.
    EXPECT_EQ(ReadThumbnailBlock(&host.g, &source, &loaded, kThumbnailReadNothing), 0);
    EXPECT_EQ(reader.position, 0u);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(ReadThumbnailBlock(&host.g, &source, &loaded, 0), 0);
    EXPECT_EQ(reader.position, block.size());
    EXPECT_TRUE(loaded);
}

} // namespace
