// Scaled copies of pyramids: ResamplePyramid into Rgba8 thumbnails, and the
// kind-preserving ScalePyramidInto that starts a PSD export of a chosen size.
#include <gtest/gtest.h>

#include <memory>

#include "render/render_state.h"
#include "render/renderer.h"
#include "render/resample.h"

namespace {

struct Pyramid {
    ImagePyramid p{};
    Pyramid(int w, int h, PixelKind kind) {
        PyramidInit(&p, nullptr);
        EXPECT_TRUE(PyramidCreate(&p, w, h, kind));
    }
    ~Pyramid() { PyramidRelease(&p); }
    template <typename Fn>
    void Fill(Fn&& pixel) {
        for (int y = 0; y < p.levelHeight[0]; ++y)
            for (int x = 0; x < p.levelWidth[0]; ++x) pixel(x, y);
        PyramidBuildLevels(&p);
    }
};

// A uniform source of each kind lands as its byte colour with full alpha, and only
// inside the destination rectangle.
TEST(Resample, UniformSourcesOfEveryKind) {
    struct Case {
        PixelKind kind;
        uint8_t want[3];
    } cases[] = {
        {Rgba8, {200, 50, 7}},       // as they are
        {Rgba16, {200, 50, 7}},      // ((v + 1) & 0xFFFF) >> 7 of 25600, 6400, 896
        {RgbaFloat, {139, 57, 213}}, // trunc(255 sqrt(v)) of 0.3, 0.05, 0.7
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Pyramid src(45, 31, c.kind);
        src.Fill([&](int x, int y) {
            const uint8_t v8[4] = {200, 50, 7, 90};
            const uint16_t v16[4] = {25600, 6400, 896, 1000};
            const float vf[4] = {0.3f, 0.05f, 0.7f, 0.5f};
            if (c.kind == Rgba8) PyramidPut8(&src.p, x, y, 0, v8);
            if (c.kind == Rgba16) PyramidPut16(&src.p, x, y, 0, v16);
            if (c.kind == RgbaFloat) PyramidPutFloat(&src.p, x, y, 0, vf);
        });
        Pyramid dst(97, 95, Rgba8);
        const uint8_t marker[4] = {1, 2, 3, 4};
        dst.Fill([&](int x, int y) { PyramidPut8(&dst.p, x, y, 0, marker); });
        ResamplePyramid(&src.p, &dst.p, PyramidRect{0, 0, 45, 31}, PyramidRect{5, 3, 93, 91}, 0.5f);
        for (int y = 0; y < 95; ++y)
            for (int x = 0; x < 97; ++x) {
                uint8_t v[4];
                PyramidGet8(&dst.p, x, y, 0, v);
                const bool inside = x >= 5 && x < 93 && y >= 3 && y < 91;
                const uint8_t* want = inside ? c.want : marker;
                ASSERT_EQ(v[0], want[0]) << x << "," << y;
                ASSERT_EQ(v[1], want[1]) << x << "," << y;
                ASSERT_EQ(v[2], want[2]) << x << "," << y;
                ASSERT_EQ(v[3], inside ? 255 : 4) << x << "," << y;
            }
        EXPECT_EQ(dst.p.buildState, kPyramidBuilt);
    }
}

// Quadrants of a lopsided source stay where they were at a quarter of the size.
TEST(Resample, KeepsOrientationWhenReducing) {
    Pyramid src(64, 48, Rgba8);
    src.Fill([&](int x, int y) {
        const uint8_t v[4] = {uint8_t(x < 32 ? 255 : 0), uint8_t(y < 24 ? 0 : 200), uint8_t(x < 32 ? 0 : 255), 255};
        PyramidPut8(&src.p, x, y, 0, v);
    });
    Pyramid dst(16, 12, Rgba8);
    ResamplePyramid(&src.p, &dst.p, PyramidRect{0, 0, 64, 48}, PyramidRect{0, 0, 16, 12}, 0.0f);
    struct Probe {
        int x, y;
        bool red, green;
    } probes[] = {{1, 1, true, false}, {14, 1, false, false}, {1, 10, true, true}, {14, 10, false, true}};
    for (const Probe& p : probes) {
        uint8_t v[4];
        PyramidGet8(&dst.p, p.x, p.y, 0, v);
        EXPECT_EQ(v[0] > 200, p.red) << p.x << "," << p.y;
        EXPECT_EQ(v[2] > 200, !p.red) << p.x << "," << p.y;
        EXPECT_EQ(v[1] > 150, p.green) << p.x << "," << p.y;
    }
}

// The export's start picture keeps its kind's scale and alpha. (Enlarged, so that level
// 0 is sampled: coarser levels run slightly bright by their reduction filter.)
TEST(Resample, ScaleIntoKeepsKindAndAlpha) {
    auto kernel = std::make_unique<RenderState>();
    BuildKernelTable(kernel.get());
    Pyramid src(30, 20, Rgba16);
    src.Fill([&](int x, int y) {
        const uint16_t v[4] = {32768, 12345, 0, 20000};
        PyramidPut16(&src.p, x, y, 0, v);
    });
    Pyramid dst(41, 37, Rgba16);
    ASSERT_TRUE(ScalePyramidInto(&src.p, &dst.p, kernel.get()));
    for (int y = 0; y < 37; ++y)
        for (int x = 0; x < 41; ++x) {
            uint16_t v[4];
            PyramidGet16(&dst.p, x, y, 0, v);
            ASSERT_EQ(v[0], 32768);
            ASSERT_EQ(v[1], 12345);
            ASSERT_EQ(v[2], 0);
            ASSERT_EQ(v[3], 20000);
        }
    Pyramid other(41, 37, Rgba8);
    EXPECT_FALSE(ScalePyramidInto(&src.p, &other.p, kernel.get()));
}

} // namespace
