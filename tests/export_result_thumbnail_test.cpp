// The thumbnail of the result on show, made from the host's output buffer: the centred
// square of the output rectangle at every depth, grey into all three colours.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "export/result_thumbnail.h"
#include "settings_fixture.h"

namespace {

struct Case {
    int16_t mode, depth, planes;
    int expected; // the green of the middle third after conversion to bytes
};

// A 300 x 100 output: red columns 0..99, green 100..199, blue 200..299. Only the middle
// third may reach the thumbnail.
template <typename T>
std::vector<uint8_t> Output(int planes, T full, T green) {
    std::vector<uint8_t> bytes(300 * 100 * planes * sizeof(T));
    T* px = reinterpret_cast<T*>(bytes.data());
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 300; ++x) {
            T* p = px + (y * 300 + x) * planes;
            const T v[3] = {x < 100 ? full : T(0), x >= 100 && x < 200 ? green : T(0), x >= 200 ? full : T(0)};
            for (int k = 0; k < planes; ++k) p[k] = planes < 3 ? v[1] : v[k % 3];
        }
    return bytes;
}

TEST(ResultThumbnail, CentredSquareOfTheOutputAtEveryDepth) {
    // 16-bit (v + 1) >> 7; float trunc(255 sqrt(v)); grey into all three
    const Case cases[] = {{plugInModeRGBColor, 8, 3, 200},
                          {plugInModeRGB48, 16, 3, 200},
                          {plugInModeRGB96, 32, 3, 200},
                          {plugInModeGrayScale, 8, 1, 200},
                          {plugInModeRGBColor, 8, 4, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << ", planes " << c.planes);
        fixture::Globals host;
        std::vector<uint8_t> out = c.depth == 8    ? Output<uint8_t>(c.planes, 255, 200)
                                   : c.depth == 16 ? Output<uint16_t>(c.planes, 32768, 25599)
                                                   : Output<float>(c.planes, 1.0f, 0.6152f);
        host.record.imageMode = c.mode;
        host.record.depth = c.depth;
        host.record.planes = c.planes;
        host.record.outData = out.data();
        host.record.outRowBytes = static_cast<int32_t>(out.size() / 100);
        host.record.outLoPlane = 0;
        host.record.outHiPlane = static_cast<int16_t>(c.planes - 1);
        host.record.outRect = PlugRect{10, 40, 110, 340}; // top, left, bottom, right
        host.g.thumbnailWidth = 0;
        MakeResultThumbnail(&host.g);
        for (int y = 0; y < 88; y += 29)
            for (int x = 0; x < 88; x += 29) {
                const uint8_t* p = &host.thumbnail[(y * 88 + x) * 3];
                const int red = c.planes < 3 ? c.expected : 0, blue = red;
                EXPECT_NEAR(p[0], red, 1) << x << "," << y;
                EXPECT_NEAR(p[1], c.expected, 1) << x << "," << y;
                EXPECT_NEAR(p[2], blue, 1) << x << "," << y;
            }
        EXPECT_EQ(host.g.thumbnailWidth, 0) << "the recorded size is left as it was";
        EXPECT_TRUE(host.GuardIntact());
    }
}

TEST(ResultThumbnail, NothingWithoutOutputData) {
    fixture::Globals host;
    std::memset(host.thumbnail.data(), 7, 88 * 88 * 3);
    host.record.outRect = PlugRect{0, 0, 50, 50};
    MakeResultThumbnail(&host.g);
    EXPECT_EQ(host.thumbnail[0], 7);
}

} // namespace
