// HSL, HSy, Veil, bell and the polar hue form against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "render/colour_models.h"
#include "render/glue_ops.h"

namespace {

constexpr float kTol = 2e-6f;

struct HslCase {
    float r, g, b;
    float hue, sat, light;
};

// One colour per sector of the hue rule, greys, and both saturation formulas.
const HslCase kHslCases[] = {
    {1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.5f}, // pure red lands on 6/6
    {1.0f, 1.0f, 0.0f, 1.0f / 6, 1.0f, 0.5f},
    {0.0f, 1.0f, 0.0f, 2.0f / 6, 1.0f, 0.5f},
    {0.0f, 1.0f, 1.0f, 3.0f / 6, 1.0f, 0.5f},
    {0.0f, 0.0f, 1.0f, 4.0f / 6, 1.0f, 0.5f},
    {1.0f, 0.0f, 1.0f, 5.0f / 6, 1.0f, 0.5f},
    {0.25f, 0.5f, 0.75f, 3.5f / 6, 0.5f, 0.5f}, // blue largest, red smallest: 3 + gc
    {0.625f, 0.75f, 0.875f, 3.5f / 6, 0.5f, 0.75f},
    {0.875f, 0.625f, 0.75f, 5.5f / 6, 0.5f, 0.75f}, // red largest, green smallest: 5 + bc
    {0.75f, 0.625f, 0.875f, 4.5f / 6, 0.5f, 0.75f}, // s = d / (2 - mx - mn) above l = 0.5
    {0.5f, 0.75f, 0.25f, 1.5f / 6, 0.5f, 0.5f},     // green largest, blue smallest: 1 + rc
    {0.3f, 0.3f, 0.3f, 0.0f, 0.0f, 0.3f},
    {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f},
};

TEST(ColourModels, HslBothWays) {
    for (const HslCase& c : kHslCases) {
        const Hsl h = ToHsl(c.r, c.g, c.b);
        EXPECT_NEAR(h.hue, c.hue, kTol) << c.r << " " << c.g << " " << c.b;
        EXPECT_NEAR(h.sat, c.sat, kTol) << c.r << " " << c.g << " " << c.b;
        EXPECT_NEAR(h.light, c.light, kTol) << c.r << " " << c.g << " " << c.b;
        const UnitRgb back = FromHsl(c.hue, c.sat, c.light);
        EXPECT_NEAR(back.r, c.r, kTol) << c.hue << " " << c.sat << " " << c.light;
        EXPECT_NEAR(back.g, c.g, kTol) << c.hue << " " << c.sat << " " << c.light;
        EXPECT_NEAR(back.b, c.b, kTol) << c.hue << " " << c.sat << " " << c.light;
    }
}

TEST(ColourModels, FromHslEdges) {
    // v <= 0: black whatever the hue
    const UnitRgb black = FromHsl(0.4f, 1.0f, 0.0f);
    EXPECT_EQ(black.r, 0.0f);
    EXPECT_EQ(black.g, 0.0f);
    EXPECT_EQ(black.b, 0.0f);
    // k = 6 wraps to the red sector with f taken before the wrap (0): exactly red
    const UnitRgb red = FromHsl(1.0f, 1.0f, 0.5f);
    EXPECT_EQ(red.r, 1.0f);
    EXPECT_EQ(red.g, 0.0f);
    EXPECT_EQ(red.b, 0.0f);
}

TEST(ColourModels, HueLumaWeights) {
    EXPECT_NEAR(HueLuma(1.0f, 1.0f), 0.28f, kTol);     // red
    EXPECT_NEAR(HueLuma(2.0f / 6, 1.0f), 0.52f, kTol); // green
    EXPECT_NEAR(HueLuma(4.0f / 6, 1.0f), 0.2f, kTol);  // blue
    EXPECT_NEAR(HueLuma(1.0f / 6, 1.0f), 0.8f, kTol);  // yellow
    EXPECT_NEAR(HueLuma(0.0f, 0.0f), 0.5f, kTol);      // grey
}

TEST(ColourModels, ToHsy) {
    // A grey keeps its lightness as y.
    for (float v : {0.0f, 0.1f, 0.5f, 0.7f, 1.0f}) {
        const Hsy g = ToHsy(v, v, v);
        EXPECT_EQ(g.hue, 0.0f);
        EXPECT_EQ(g.sat, 0.0f);
        EXPECT_NEAR(g.y, v, kTol);
    }
    EXPECT_NEAR(ToHsy(1.0f, 0.0f, 0.0f).y, 0.28f, kTol); // pure red at its own luma
    EXPECT_NEAR(ToHsy(0.5f, 0.0f, 0.0f).y, 0.14f, kTol); // l = 0.25: half of K
    EXPECT_NEAR(ToHsy(1.0f, 0.5f, 0.5f).y, 0.64f, kTol); // l = 0.75: K + 0.5 (1 - K)
}

TEST(ColourModels, FromHsyLimitsAndRoundTrip) {
    for (float hue : {0.0f, 0.1f, 0.5f, 0.9f, 1.0f}) {
        for (float sat : {0.0f, 0.6f, 1.0f}) {
            for (float y : {1.0f, 1.5f}) {
                const UnitRgb w = FromHsy(hue, sat, y);
                EXPECT_NEAR(w.r, 1.0f, kTol);
                EXPECT_NEAR(w.g, 1.0f, kTol);
                EXPECT_NEAR(w.b, 1.0f, kTol);
            }
            for (float y : {0.0f, -0.2f}) {
                const UnitRgb k = FromHsy(hue, sat, y);
                EXPECT_EQ(k.r, 0.0f);
                EXPECT_EQ(k.g, 0.0f);
                EXPECT_EQ(k.b, 0.0f);
            }
        }
    }
    const float colours[][3] = {{0.9f, 0.2f, 0.1f}, {0.1f, 0.6f, 0.3f}, {0.3f, 0.3f, 0.8f}, {0.5f, 0.5f, 0.5f}};
    for (const auto& c : colours) {
        const Hsy h = ToHsy(c[0], c[1], c[2]);
        const UnitRgb back = FromHsy(h.hue, h.sat, h.y);
        EXPECT_NEAR(back.r, c[0], 1e-5f);
        EXPECT_NEAR(back.g, c[1], 1e-5f);
        EXPECT_NEAR(back.b, c[2], 1e-5f);
    }
}

TEST(ColourModels, Veil) {
    const struct {
        float a, c, want;
    } cases[] = {
        {0.2f, 0.8f, 0.125f}, {0.8f, 0.2f, 0.875f}, {0.0f, 0.0f, 1.0f},  {0.5f, 0.5f, 0.5f},
        {0.0f, 0.5f, 0.0f},   {0.5f, 0.0f, 1.0f},   {1.0f, 0.5f, 0.75f}, {0.25f, 1.0f, 0.125f},
    };
    for (const auto& c : cases) EXPECT_NEAR(Veil(c.a, c.c), c.want, kTol) << c.a << " " << c.c;
}

TEST(ColourModels, Bell) {
    EXPECT_EQ(Bell(0.0f), 0.0f);
    EXPECT_EQ(Bell(0.5f), 1.0f);
    EXPECT_EQ(Bell(1.0f), 0.0f);
    EXPECT_EQ(Bell(0.25f), 0.9375f); // 1 - 0.5^4
    EXPECT_EQ(Bell(0.75f), 0.9375f); // mirrored: x = 2 - 1.5
}

TEST(ColourModels, PolarHue) {
    const HueVector up = HueToVector(0.25f, 0.5f);
    EXPECT_NEAR(up.x, 0.0f, kTol);
    EXPECT_NEAR(up.y, 0.5f, kTol);
    const struct {
        HueVector v;
        float hue, sat;
    } cases[] = {
        {{1.0f, 0.0f}, 0.0f, 1.0f},       {{0.0f, 1.0f}, 0.25f, 1.0f},
        {{-1.0f, 0.0f}, 0.5f, 1.0f},      {{0.0f, -1.0f}, 0.75f, 1.0f}, // below the x axis: into 0..1, not negative
        {{3.0f, 4.0f}, 0.1475836f, 5.0f}, {{0.0f, 0.0f}, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        float hue = -1, sat = -1;
        VectorToHue(c.v, hue, sat);
        EXPECT_NEAR(hue, c.hue, kTol) << c.v.x << " " << c.v.y;
        EXPECT_NEAR(sat, c.sat, kTol) << c.v.x << " " << c.v.y;
    }
}

} // namespace
