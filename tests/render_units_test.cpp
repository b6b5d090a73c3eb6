// Tests of the renderer's pieces: level logarithm, kernel table, derived values, wave
// and ripple fields, highlight bleed, the pixel writer's clamps, grey weighting, guide
// marks and the preview mask. Oracles are hand-worked numbers or the plain
// re-implementation in render_reference.h.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "render/geometry.h"
#include "render/glue.h"
#include "render/pixel_writer.h"
#include "render/sincos_float.h"
#include "render/source_sample.h"
#include "render/waves.h"
#include "tests/render_fixture.h"
#include "tests/render_reference.h"

using render_test::Depth;
using render_test::Harness;

namespace {

// How RenderRow hands an 8-bit value to the writer.
float N8(int v) { return static_cast<float>(v) * (1.0f / 255.0f); }

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

TEST(LogLevel, KnownPointsAndBelowOne) {
    EXPECT_NEAR(LogLevel(2.0f), 1.0f, 2e-6f);
    EXPECT_NEAR(LogLevel(4.0f), 2.0f, 2e-6f);
    EXPECT_NEAR(LogLevel(1024.0f), 10.0f, 2e-6f);
    for (float x : {1.0f, 0.999f, 0.5f, 0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(LogLevel(x), 0.0f) << x;
    // Just above 1 the fudge of 126.9 keeps the level at or below zero.
    EXPECT_LE(LogLevel(1.0000001f), 0.0f);
}

TEST(LogLevel, MatchesPlainFormulaBitForBit) {
    for (float x = 1.001f; x < 5000.0f; x *= 1.0173f) EXPECT_EQ(Bits(LogLevel(x)), Bits(reference::LogLevel(x))) << x;
}

TEST(Kernel, RowsSumExactlyAndMatchPlainBuild) {
    auto st = std::make_unique<RenderState>();
    BuildKernelTable(st.get());
    const reference::Kernel K = reference::MakeKernel();
    for (int i = 0; i < kKernelFractions; ++i) {
        int s8 = 0, s16 = 0;
        for (int k = 0; k < kKernelTaps; ++k) {
            s8 += st->kernel2048[i][k];
            s16 += st->kernel32768[i][k];
            EXPECT_EQ(Bits(st->kernel[i][k]), Bits(K.f[i][k])) << i << "," << k;
            EXPECT_EQ(st->kernel2048[i][k], K.k2048[i][k]) << i << "," << k;
            EXPECT_EQ(st->kernel32768[i][k], K.k32768[i][k]) << i << "," << k;
        }
        EXPECT_EQ(s8, 2048) << i;
        EXPECT_EQ(s16, 32768) << i;
        const float* w = st->kernel[i];
        EXPECT_EQ((w[0] + w[1] + w[2] + w[3]) + w[4], 1.0f) << i;
    }
    // At fraction 0 the first tap lies at -2 and beyond, where the window is 0.
    EXPECT_EQ(st->kernel[0][0], 0.0f);
    EXPECT_EQ(st->kernel2048[0][0], 0);
    // The centre tap dominates at the pixel centre.
    EXPECT_GT(st->kernel[64][2], 0.8f);
}

TEST(Geometry, DerivedValues) {
    WaterParams w{};
    w.horizon = 60, w.offset = 50, w.perspective = 57, w.altitude = 50, w.rippleSize = 40, w.rippleHeight = 33;
    w.rippleUndulation = 40, w.waviness = 40, w.blur = 25, w.complexity = 50;
    const WaterGeometry g = ComputeWaterGeometry(w, Rgb16{257, 514, 65535}, SampleDepth::Int8);
    const float H = 60.0f * 0.99f * 0.01f;
    EXPECT_EQ(g.H, H);
    EXPECT_EQ(g.O, H + 50.0f * 0.01f * (1.0f - H));
    EXPECT_EQ(g.P, 58.0f * 0.01f * 0.125f * 1.5f);
    EXPECT_EQ(g.Alt, 50.0f * 0.01f * 5.0f);
    EXPECT_EQ(g.RipR, 40.0f * 0.01f * 6.0f * g.Alt);
    EXPECT_EQ(g.RipInv, 1.0f / g.RipR);
    EXPECT_EQ(g.Oct, 50.0f * 0.06f + 1.01f);
    EXPECT_EQ(g.water[0], 1.0f);
    EXPECT_EQ(g.water[2], 255.0f);
    const WaterGeometry g16 = ComputeWaterGeometry(w, Rgb16{257, 514, 65535}, SampleDepth::Int16);
    EXPECT_EQ(g16.water[2], 32767.0f);
    const WaterGeometry gf = ComputeWaterGeometry(w, Rgb16{257, 514, 65535}, SampleDepth::Float32);
    EXPECT_EQ(gf.water[0], 257.0f / 65535.0f);
    EXPECT_EQ(gf.water[2], 1.0f);

    w.rippleSize = 0;
    EXPECT_EQ(ComputeWaterGeometry(w, Rgb16{}, SampleDepth::Int8).RipR, 0.0f);
    w.rippleSize = 40, w.altitude = 0;
    EXPECT_EQ(ComputeWaterGeometry(w, Rgb16{}, SampleDepth::Int8).RipR, 0.0f);
}

TEST(Geometry, BrillianceSetsBaseAndSlope) {
    struct Case {
        int brilliance;
        float base, slope;
    } cases[] = {{0, 0.0f, 1.0f}, {25, 0.5f, 1.0f}, {50, 1.0f, 1.0f}, {75, 1.0f, 0.5f}, {100, 1.0f, 0.0f}};
    for (const Case& c : cases) {
        WaterParams w{};
        w.brilliance = c.brilliance;
        const WaterGeometry g = ComputeWaterGeometry(w, Rgb16{}, SampleDepth::Int8);
        EXPECT_FLOAT_EQ(g.BrBase, c.base) << c.brilliance;
        EXPECT_FLOAT_EQ(g.BrSlope, c.slope) << c.brilliance;
    }
}

TEST(Geometry, RenderedRows) {
    // horizon 100: H is a hair below 0.99 in single precision, so of 100 rows the
    // horizon mark falls on row 98 while only row 99 lies below it
    EXPECT_EQ(RenderedRowOf(100.0f * 0.99f * 0.01f, 100, 1, 0), 98);
    EXPECT_EQ(RenderedRowOf(100.0f * 0.99f * 0.01f, 1000, 1, 0), 989);
    // integer divisions: 23 / 2 = 11 rows, origin 7 / 2 = 3
    EXPECT_EQ(RenderedRowOf(0.5f, 23, 2, 7), static_cast<int>(11.0f * 0.5f - 3.0f));
    EXPECT_EQ(RenderedRowOf(0.5f, 23, 0, 0), 11); // a scale below 1 counts as 1
    EXPECT_EQ(RenderedRowOf(-5000.0f, 1 << 30, 1, 0), -(1 << 30));
}

TEST(WaveField, MatchesPlainLoopAtComplexity0And50And100) {
    auto st = std::make_unique<RenderState>();
    BuildNoisePermutation(st.get(), 21);
    for (int complexity : {0, 50, 100}) {
        const float oct = static_cast<float>(complexity) * 0.06f + 1.01f;
        const WaveOctaves o = SplitOctaves(oct);
        EXPECT_EQ(o.full, complexity / 100.0 * 6 + 1) << complexity;
        for (float x = -3.7f; x < 40.0f; x += 2.93f)
            for (float y = 0.31f; y < 90.0f; y += 7.77f) {
                float ax, ay, ex, ey;
                WaveField(st->noiseCorners, x, y, o, &ax, &ay);
                reference::Waves(st->noisePermutation, x, y, oct, &ex, &ey);
                ASSERT_EQ(Bits(ax), Bits(ex)) << complexity << " " << x << " " << y;
                ASSERT_EQ(Bits(ay), Bits(ey)) << complexity << " " << x << " " << y;
            }
    }
}

// The octave loop inlines its own copy of the noise: it must give the same bits.
// A row evaluates the field four points side by side; every point must keep its bits,
// including the tail that does not fill four and coordinates the noise tames.
TEST(WaveField, RowFormMatchesPointForm) {
    auto st = std::make_unique<RenderState>();
    BuildNoisePermutation(st.get(), -77);
    std::vector<float> xs;
    for (float x = -50.3f; x < 50.0f; x += 0.731f) xs.push_back(x);
    for (float x : {3e9f, -3e9f, std::numeric_limits<float>::quiet_NaN(), 0.0f, -0.0f}) xs.push_back(x);
    for (float oct : {1.0f, 1.01f, 4.01f, 7.01f}) {
        const WaveOctaves o = SplitOctaves(oct);
        for (int n : {1, 3, 4, 7, static_cast<int>(xs.size())}) {
            std::vector<float> ax(n), ay(n);
            WaveFieldRow(st->noiseCorners, xs.data(), 2.25f, o, ax.data(), ay.data(), n);
            for (int i = 0; i < n; ++i) {
                float ex, ey;
                WaveField(st->noiseCorners, xs[i], 2.25f, o, &ex, &ey);
                ASSERT_EQ(Bits(ax[i]), Bits(ex)) << oct << " " << xs[i];
                ASSERT_EQ(Bits(ay[i]), Bits(ey)) << oct << " " << xs[i];
            }
        }
    }
}

TEST(WaveField, InlinedNoiseMatchesGradientNoise) {
    auto st = std::make_unique<RenderState>();
    for (int seed : {0, 21, -77, 1999}) {
        BuildNoisePermutation(st.get(), seed);
        for (float x = -700.3f; x < 700.0f; x += 3.917f)
            for (float y = -90.1f; y < 90.0f; y += 1.093f)
                ASSERT_EQ(Bits(WaveNoise(st->noiseCorners, x, y)), Bits(GradientNoise(st->noisePermutation, x, y)))
                    << seed << " " << x << " " << y;
        for (float v : {0.0f, -0.0f, 1.0f, -1.0f, 255.0f, 256.0f, -256.5f, 16777216.0f, 2.1e9f, -2.1e9f, 0.9999999f})
            for (float w : {0.25f, -3.0f, 7.5f, -1e-30f})
                ASSERT_EQ(Bits(WaveNoise(st->noiseCorners, v, w)), Bits(GradientNoise(st->noisePermutation, v, w)))
                    << seed << " " << v << " " << w;
    }
}

TEST(WaveField, OctaveSplit) {
    struct Case {
        float oct;
        int full;
        float partial;
    } cases[] = {
        {1.01f, 1, 1.01f - 1.0f}, {7.01f, 7, 7.01f - 7.0f},     {4.0f, 3, 0.0f}, {1.0f, 0, 0.0f}, {0.5f, 0, 0.5f},
        {-0.25f, 0, 0.75f},       {1e9f, kMaxWaveOctaves, 0.0f}};
    for (const Case& c : cases) {
        const WaveOctaves o = SplitOctaves(c.oct);
        EXPECT_EQ(o.full, c.full) << c.oct;
        EXPECT_EQ(o.partial, c.partial) << c.oct;
    }
}

TEST(WaveField, WildCoordinatesStayFinite) {
    auto st = std::make_unique<RenderState>();
    BuildNoisePermutation(st.get(), -7);
    const float inf = std::numeric_limits<float>::infinity();
    const float big[] = {3e9f, -3e9f, 1e38f, inf, -inf, std::numeric_limits<float>::quiet_NaN()};
    for (float x : big) {
        // beyond 2^31 a float is a multiple of 256 without fraction: same as 0
        if (std::isfinite(x)) {
            EXPECT_EQ(WaveNoise(st->noiseCorners, x, 0.37f), GradientNoise(st->noisePermutation, 0.0f, 0.37f));
        }
        float ax, ay;
        WaveField(st->noiseCorners, x, 1.5f, SplitOctaves(7.01f), &ax, &ay);
        EXPECT_TRUE(std::isfinite(ax) && std::isfinite(ay)) << x;
    }
}

TEST(Ripples, RingSumsOverNineJitteredCentres) {
    auto st = std::make_unique<RenderState>();
    BuildRandomTables(st.get(), 21);
    WaterParams w{};
    w.horizon = 40, w.perspective = 57, w.altitude = 50, w.rippleSize = 60, w.rippleHeight = 70,
    w.rippleUndulation = 35;
    const WaterGeometry geo = ComputeWaterGeometry(w, Rgb16{}, SampleDepth::Int8);
    const float xc = 0.3f, yc = 0.8f;
    const RippleSet set = BuildRippleSet(geo, st->randomFloats, xc, yc);
    ASSERT_TRUE(set.active);
    const reference::Ripples ref = reference::RippleCentres(st->randomFloats, geo.P, geo.Alt, geo.H, geo.RipR, xc, yc);
    for (int i = 0; i < kRippleCentres; ++i) {
        EXPECT_EQ(set.cu[i], ref.cu[i]);
        EXPECT_EQ(set.cv[i], ref.cv[i]);
    }
    // a row of points at one gz side by side gives every point's bits, the tails that fill
    // no lanes (7 points) included
    std::vector<float> gxs;
    for (float gx = set.cu[0] - 1.2f * geo.RipR; gx < set.cu[0] + 1.2f * geo.RipR; gx += geo.RipR * 0.0731f)
        gxs.push_back(gx);
    int inside = 0;
    for (float gz = set.cv[0] - 1.2f * geo.RipR; gz < set.cv[0] + 1.2f * geo.RipR; gz += geo.RipR * 0.0677f)
        for (int n : {7, static_cast<int>(gxs.size())}) {
            std::vector<float> rxs(n), rys(n);
            RippleDisplacementRow(set, gxs.data(), gz, rxs.data(), rys.data(), n);
            for (int i = 0; i < n; ++i) {
                float rx, ry, ex, ey;
                RippleDisplacement(set, gxs[i], gz, &rx, &ry);
                reference::RippleSum(ref, gxs[i], gz, geo.RipInv, geo.RipH, geo.Und, &ex, &ey);
                ASSERT_EQ(Bits(rx), Bits(ex));
                ASSERT_EQ(Bits(ry), Bits(ey));
                ASSERT_EQ(Bits(rxs[i]), Bits(ex)) << "row of " << n;
                ASSERT_EQ(Bits(rys[i]), Bits(ey)) << "row of " << n;
                inside += ry != 0.0f;
            }
        }
    EXPECT_GT(inside, 100);
}

TEST(Ripples, UndulationZeroIsASmoothBumpAndSizeZeroIsNothing) {
    auto st = std::make_unique<RenderState>();
    BuildRandomTables(st.get(), 3);
    WaterParams w{};
    w.horizon = 40, w.altitude = 50, w.rippleSize = 50, w.rippleHeight = 100, w.rippleUndulation = 0;
    const WaterGeometry geo = ComputeWaterGeometry(w, Rgb16{}, SampleDepth::Int8);
    RippleSet set = BuildRippleSet(geo, st->randomFloats, 0.5f, 0.9f);
    // one ring only, to read off its profile
    for (int i = 1; i < kRippleCentres; ++i) set.cu[i] = set.cv[i] = 1e30f;
    for (float r : {0.0f, 0.25f, 0.5f, 0.9f}) {
        float rx, ry;
        RippleDisplacement(set, set.cu[0] + r * geo.RipR, set.cv[0], &rx, &ry);
        EXPECT_EQ(rx, 0.0f);
        EXPECT_NEAR(ry, (1.0 - r) * (1.0 - r) * 0.2, 2e-6) << r;
    }
    w.rippleSize = 0;
    const RippleSet none =
        BuildRippleSet(ComputeWaterGeometry(w, Rgb16{}, SampleDepth::Int8), st->randomFloats, 0.5f, 0.9f);
    float rx = 1, ry = 1;
    RippleDisplacement(none, 0.0f, 1.0f, &rx, &ry);
    EXPECT_FALSE(none.active);
    EXPECT_EQ(rx, 0.0f);
    EXPECT_EQ(ry, 0.0f);
}

// Arguments from every stretch the sine treats its own way, both signs: tiny, below pi/4, each
// quadrant up to 120, the long reduction up to the largest float, and the floats around each
// boundary, then zero, infinity and NaN.
std::vector<float> SineArguments() {
    std::vector<float> xs;
    auto both = [&](float x) { xs.push_back(x), xs.push_back(-x); };
    for (uint32_t b = 1; b < 0x7f800000u; b += 4093) {
        float x;
        std::memcpy(&x, &b, 4);
        both(x);
    }
    for (float edge : {0x1p-12f, 0.75f, 0.7853982f, 1.5707964f, 3.1415927f, 4.712389f, 120.0f, 125.66371f, 1e30f}) {
        float x = edge;
        for (int i = 0; i < 8; ++i) x = std::nextafter(x, 0.0f);
        for (int i = 0; i < 17; ++i, x = std::nextafter(x, INFINITY)) both(x);
    }
    for (float x : {0.0f, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(), INFINITY, NAN})
        both(x);
    // the only floats below 120 whose results change when the multiple of pi / 2 is taken off as
    // one rounded product
    for (float x : {0x1.1475b6p+4f, 0x1.1475b8p+4f, 0x1.1475bap+4f, 0x1.1475bcp+4f, 0x1.78edb2p+4f, 0x1.05d696p+5f,
                    0x1.ab6152p+5f, 0x1.d0f4aap+5f, 0x1.019c5p+6f, 0x1.0e1c8p+6f, 0x1.46b80ep+6f, 0x1.46ba88p+6f,
                    0x1.52e6cp+6f, 0x1.8abf54p+6f, 0x1.9eb0a8p+6f, 0x1.b1a47cp+6f, 0x1.d0f4aap+6f})
        both(x);
    return xs;
}

bool SameBits(float a, float b) { return Bits(a) == Bits(b) || (std::isnan(a) && std::isnan(b)); }

TEST(SinCosFloat, WithinAUnitInTheLastPlaceAndTheLanesGiveTheSameBits) {
    const std::vector<float> xs = SineArguments();
    const int n = static_cast<int>(xs.size()) - 3; // a tail that fills no lanes
    std::vector<float> rs(n), rc(n);
    SinCosFloatRow(xs.data(), rs.data(), rc.data(), n);
    for (int i = 0; i < n; ++i) {
        const float x = xs[i];
        float s, c;
        SinCosFloat(x, &s, &c);
        ASSERT_TRUE(SameBits(rs[i], s) && SameBits(rc[i], c)) << x;
        if (!std::isfinite(x)) {
            EXPECT_TRUE(std::isnan(s) && std::isnan(c)) << x;
            continue;
        }
        for (auto [got, want] : {std::pair{s, std::sin(double{x})}, std::pair{c, std::cos(double{x})}}) {
            const float w = std::fabs(static_cast<float>(want));
            ASSERT_LE(std::fabs(got - want), std::nextafter(w, INFINITY) - w) << x;
        }
    }
    float s, c;
    SinCosFloat(-0.0f, &s, &c);
    EXPECT_EQ(Bits(s), Bits(-0.0f));
    EXPECT_EQ(c, 1.0f);
}

// The images of the rings keep the bits the C library's sincosf gave them; without FMA that
// library rounds its reduction twice.
TEST(SinCosFloat, GivesTheCLibrarysBits) {
    if (!__builtin_cpu_supports("fma")) GTEST_SKIP() << "the C library rounds otherwise without FMA";
    for (float x : SineArguments()) {
        float s, c, ls, lc;
        SinCosFloat(x, &s, &c);
        ::sincosf(x, &ls, &lc);
        ASSERT_TRUE(SameBits(s, ls) && SameBits(c, lc)) << x;
    }
}

TEST(HighlightBleed, SpreadsExcessByMask) {
    struct Case {
        int32_t in[3], max, out[3];
    } cases[] = {
        {{300, 100, 50}, 255, {300, 105, 55}},     // red over: 45 * 60 >> 8 = 10, halved
        {{400, 250, 10}, 255, {400, 266, 37}},     // green pushed over passes 11 to blue
        {{250, 300, 254}, 255, {259, 300, 259}},   // green over; blue over passes 4 to red
        {{10, 20, 355}, 255, {21, 31, 355}},       // blue over
        {{300, 300, 0}, 255, {300, 300, 21}},      // red and green: blue takes the excess
        {{300, 0, 300}, 255, {300, 21, 300}},      // red and blue: green
        {{0, 400, 400}, 255, {67, 400, 400}},      // green and blue: red
        {{300, 300, 300}, 255, {300, 300, 300}},   // all over: nothing
        {{255, 0, 255}, 255, {255, 0, 255}},       // none over
        {{33768, 0, 0}, 32768, {33768, 117, 117}}, // 16-bit: 1000 * 60 >> 8 = 234
    };
    for (const Case& c : cases) {
        int32_t r = c.in[0], g = c.in[1], b = c.in[2];
        HighlightBleed(r, g, b, c.max);
        EXPECT_EQ(r, c.out[0]) << c.in[0] << "," << c.in[1] << "," << c.in[2];
        EXPECT_EQ(g, c.out[1]) << c.in[0] << "," << c.in[1] << "," << c.in[2];
        EXPECT_EQ(b, c.out[2]) << c.in[0] << "," << c.in[1] << "," << c.in[2];
    }
}

// ---- the pixel writer on host buffers ----

struct WriterCase {
    Depth depth;
    bool grey;
    float colour[4];
    double expect[3];
};

TEST(WritePixel, BleedGreyWeightingAndClamp) {
    const WriterCase cases[] = {
        // red over by 45: green and blue gain 5, red clips
        {Depth::U8, false, {N8(300), N8(100), N8(50), 1}, {255, 105, 55}},
        // grey: (77 * 100 + 150 * 200 + 28 * 50) >> 8
        {Depth::U8, true, {N8(100), N8(200), N8(50), 1}, {152, 0, 0}},
        // grey after the bleed: (300, 105, 55) -> (77 * 300 + 150 * 105 + 28 * 55) >> 8 = 157, no clip
        {Depth::U8, true, {N8(300), N8(100), N8(50), 1}, {157, 0, 0}},
        // equal channels lose a little: 255 * 255 >> 8
        {Depth::U8, true, {1, 1, 1, 1}, {254, 0, 0}},
        {Depth::U16, false, {1.5f, 0.25f, 0, 1}, {32768, 8192 + 1920, 1920}},
        // float: no bleed, no clip; grey weighting in floats
        {Depth::F32, false, {1.5f, 0.25f, -0.5f, 1}, {1.5, 0.25, -0.5}},
        {Depth::F32, true, {0.5f, 0.25f, 1.0f, 1}, {(77.0f * 0.5f + 150.0f * 0.25f + 28.0f * 1.0f) / 255.0f, 0, 0}},
    };
    for (const WriterCase& c : cases) {
        Harness h(3, 1, c.depth, c.grey);
        h.job.water.glue = 1;
        h.job.inData = h.input.data();
        h.job.outData = h.output.data();
        WritePixel(h.job, 1, 0, c.colour);
        for (int k = 0; k < (c.grey ? 1 : 3); ++k) {
            if (c.depth == Depth::F32)
                EXPECT_FLOAT_EQ(h.Out(1, 0, k), c.expect[k]) << k;
            else
                EXPECT_EQ(h.Out(1, 0, k), c.expect[k]) << k;
        }
        for (int k = 0; k < h.planes; ++k) EXPECT_EQ(h.Out(0, 0, k), 0.0) << "neighbour untouched";
    }
}

TEST(WritePixel, ColumnIsClampedIntoTheRow) {
    Harness h(5, 1, Depth::U8);
    h.job.inData = h.input.data();
    h.job.outData = h.output.data();
    const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
    WritePixel(h.job, 5 + 7, 0, red);
    WritePixel(h.job, -3, 0, blue);
    EXPECT_EQ(h.Out(4, 0, 0), 255);
    EXPECT_EQ(h.Out(0, 0, 2), 255);
    for (int x = 1; x < 4; ++x) EXPECT_EQ(h.Out(x, 0, 0) + h.Out(x, 0, 2), 0) << x;
    EXPECT_EQ(h.output.size(), 15u);
}

TEST(WritePixel, AlphaScaledTwiceBy1007AndClamped) {
    Harness h(2, 1, Depth::U8, false, true);
    h.job.inData = h.input.data();
    h.job.outData = h.output.data();
    struct Case {
        float a;
        int stored;
    } cases[] = {{N8(200), 201}, {N8(100), 100}, {1.0f, 255}, {-1.0f, 0}};
    for (const Case& c : cases) {
        const float colour[4] = {0.5f, 0.5f, 0.5f, c.a};
        WritePixel(h.job, 0, 0, colour);
        EXPECT_EQ(h.Out(0, 0, 3), c.stored) << c.a;
    }
}

TEST(WritePixel, SixteenBitIntoByteTargetPyramid) {
    Harness h(4, 2, Depth::U16);
    ASSERT_TRUE(PyramidCreate(&h.target, 4, 2, Rgba8));
    h.job.pyramid = &h.target;
    h.job.target = PyramidTarget;
    const float colour[4] = {1.0f, 16384 / 32768.0f, 127 / 32768.0f, 1.0f};
    WritePixel(h.job, 2, 1, colour);
    uint8_t v[4];
    PyramidGet8(&h.target, 2, 1, 0, v);
    EXPECT_EQ(v[0], 255); // (32768 + 1) >> 7 = 256, clamped
    EXPECT_EQ(v[1], 128); // 16385 >> 7
    EXPECT_EQ(v[2], 1);   // 128 >> 7
    EXPECT_EQ(v[3], 255);
}

// Runs of colours through the eight-pixel lanes and through the scalar writer give the
// same bytes: every glue mode, 8 and 16 bits, grey and alpha, host rows and previews, with
// blocks of eight that need the highlight bleed in one pixel, in none, and a short tail.
TEST(WritePixel, LanesMatchScalarWriterByteForByte) {
    if (!PixelLanesAvailable()) GTEST_SKIP() << "no AVX2 on this processor";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<std::array<float, 4>> colours;
    for (int i = 0; i < 8; ++i) // in range, alpha rising past 1
        colours.push_back({N8(i * 31), N8(255 - i * 29), 0.5f + i * 0.0625f, i * 0.14f});
    for (int i = 0; i < 8; ++i) // one bleeding pixel among seven that do not
        colours.push_back({i == 5 ? 1.3f : N8(i * 7), i == 5 ? 0.1f : 1.0f, N8(i * 19), 1.0f});
    // edges: negative, NaN, exactly full scale, far over, and the 16-bit ceiling
    const std::array<float, 4> odd[] = {
        {-0.5f, 0.0f, -0.0f, -1.0f},  {nan, 0.25f, nan, nan},     {1.0f, 1.0f, 1.0f, 1.0f},
        {2.0e9f, 0.5f, 0.5f, 0.993f}, {1.0f + 0x1p-12f, 0, 0, 1}, {0.2f, 3.0f, 2.0f, 0.5f},
        {0.999f, 0.001f, 0.5f, 0.2f}, {0.3f, 0.6f, 0.9f, 2.0f},   {0.7f, 0.1f, 0.4f, 0.0f},
        {0.1f, 0.2f, 0.3f, 0.4f},     {0.6f, 0.6f, 0.6f, 0.6f}};
    colours.insert(colours.end(), std::begin(odd), std::end(odd));
    const int n = static_cast<int>(colours.size());
    for (Depth d : {Depth::U8, Depth::U16})
        for (int grey = 0; grey < 2; ++grey)
            for (int alpha = 0; alpha < 2; ++alpha)
                for (RenderTarget target : {HostBuffers, PreviewBuffers})
                    for (int glue = 0; glue <= kGlueModeCount; ++glue) {
                        SCOPED_TRACE(std::string(d == Depth::U8 ? "8-bit" : "16-bit") + (grey ? " grey" : "") +
                                     (alpha ? " alpha" : "") + (target == HostBuffers ? " host" : " preview") +
                                     " glue " + std::to_string(glue));
                        Harness h(n + 3, 1, d, grey, alpha);
                        h.FillLopsided();
                        h.job.water.glue = glue;
                        h.job.target = target;
                        h.job.inData = h.input.data();
                        h.job.outData = h.output.data();
                        std::vector<uint8_t> outputs[2];
                        for (bool lanes : {false, true}) {
                            UsePixelLanes(lanes);
                            std::fill(h.output.begin(), h.output.end(), 0);
                            const PixelWriter w = PreparePixelWriter(h.job, 0);
                            ASSERT_TRUE(w.ok);
                            ASSERT_EQ(w.lanes, lanes);
                            w.writeRun(w, 2, reinterpret_cast<const float(*)[4]>(colours.data()), n);
                            outputs[lanes] = h.output;
                        }
                        UsePixelLanes(true);
                        ASSERT_NE(outputs[0], std::vector<uint8_t>(outputs[0].size(), 0));
                        ASSERT_EQ(outputs[1], outputs[0]);
                    }
}

TEST(PreviewMask, OutsideNoMaskAndMaskBytes) {
    Harness h(6, 4, Depth::U8);
    EXPECT_EQ(PreviewMask(h.job, 2, 1), 255); // no mask
    std::vector<uint8_t> mask(8 * 4);
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<uint8_t>(i * 7);
    h.job.mask.rowBytes = 8;
    EXPECT_EQ(PreviewMask(h.job, 2, 1), 255); // row bytes without data
    h.job.mask.data = mask.data();
    struct Case {
        int x, row, expect;
    } cases[] = {{0, 0, 0}, {2, 1, (8 + 2) * 7}, {5, 3, (24 + 5) * 7}, {6, 0, 0}, {0, 4, 0}, {-1, 0, 0}, {0, -1, 0}};
    for (const Case& c : cases) EXPECT_EQ(PreviewMask(h.job, c.x, c.row), c.expect) << c.x << "," << c.row;
}

// Guide lines in a 20-wide preview: offset line magenta ('M'), horizon green ('G').
TEST(GuideMarks, DashesAndArrowHeads) {
    Harness h(20, 40, Depth::U8);
    h.FillInput([](int, int, int) { return 0.5; });
    ASSERT_TRUE(h.BuildSource());
    h.job.water.horizon = 30; // H = 0.297 -> row 11
    h.job.water.offset = 50;  // O = 0.6485 -> row 25
    h.job.water.waviness = 0;
    h.Prepare();
    h.RenderPreview();
    auto pattern = [&](int row) {
        std::string s;
        for (int x = 0; x < 20; ++x) {
            const double r = h.Out(x, row, 0), g = h.Out(x, row, 1), b = h.Out(x, row, 2);
            s += (r == 255 && g == 0 && b == 255) ? 'M' : (r == 0 && g == 255 && b == 0) ? 'G' : '.';
        }
        return s;
    };
    EXPECT_EQ(pattern(9), "G..................G");
    EXPECT_EQ(pattern(10), "GG................GG");
    EXPECT_EQ(pattern(11), "GGG.....G.......GGGG");
    EXPECT_EQ(pattern(12), "GG................GG");
    EXPECT_EQ(pattern(13), "G..................G");
    EXPECT_EQ(pattern(14), "....................");
    EXPECT_EQ(pattern(23), "M..................M");
    EXPECT_EQ(pattern(24), "MM................MM");
    EXPECT_EQ(pattern(25), "MMM.M.......M....MMM");
    EXPECT_EQ(pattern(26), "MM................MM");
    EXPECT_EQ(pattern(27), "M..................M");
    EXPECT_EQ(pattern(28), "....................");
}

TEST(GuideMarks, HorizonWinsWhereBothFall) {
    Harness h(20, 30, Depth::U8);
    h.FillInput([](int, int, int) { return 0.5; });
    ASSERT_TRUE(h.BuildSource());
    h.job.water.offset = 0; // shore on the horizon
    h.Prepare();
    h.RenderPreview();
    const int row = static_cast<int>(30 * (60 * 0.99f * 0.01f));
    for (int x : {0, 8, 16, 19}) EXPECT_EQ(h.Out(x, row, 1), 255) << x;
    EXPECT_EQ(h.Out(4, row, 1), 0); // an offset dash the horizon does not cover
    EXPECT_EQ(h.Out(4, row, 0), 255);
}

TEST(RenderRow, NullBuffersReportOutOfMemoryAndWriteNothing) {
    Harness h(7, 5, Depth::U8);
    h.FillLopsided();
    ASSERT_TRUE(h.BuildSource());
    h.Prepare();
    h.job.inData = nullptr;
    h.job.outData = h.output.data();
    RenderRow(&h.job, 2);
    EXPECT_EQ(h.job.status, memFullErr);
    for (uint8_t b : h.output) ASSERT_EQ(b, 0);
}

// Float images: the integer alpha is 0 below 0.993, so deciding on it would leave
// every semi-transparent pixel without a colour; the float alpha decides instead.
TEST(RenderRow, FloatSemiTransparentPixelsKeepTheirColour) {
    Harness h(9, 20, Depth::F32, false, true);
    h.FillInput([](int, int, int c) { return c == 3 ? 0.5 : 0.2 * (c + 1); });
    ASSERT_TRUE(h.BuildSource());
    h.Prepare();
    h.RenderHost();
    for (int y : {1, 5}) // above the shore
        for (int x : {0, 4, 8}) {
            EXPECT_NEAR(h.Out(x, y, 0), 0.2, 1e-5) << x << "," << y;
            EXPECT_NEAR(h.Out(x, y, 1), 0.4, 1e-5) << x << "," << y;
            EXPECT_NEAR(h.Out(x, y, 2), 0.6, 1e-5) << x << "," << y;
            EXPECT_NEAR(h.Out(x, y, 3), 0.5 * 1.007, 1e-5) << x << "," << y;
        }
}

TEST(RenderRow, PublishesWaterCentre) {
    Harness h(37, 23, Depth::U8);
    h.FillLopsided();
    ASSERT_TRUE(h.BuildSource());
    h.Prepare();
    h.job.water.offset = 20;
    h.RenderHost(0, 0);
    const float H = 60 * 0.99f * 0.01f;
    const float O = H + 20 * 0.01f * (1.0f - H);
    const int offsetRow = static_cast<int>(23.0f * O);
    EXPECT_EQ(h.state->waterCentreX, 18.5f);
    EXPECT_EQ(h.state->waterCentreY, (offsetRow + 23) * 0.5f);
}

} // namespace
