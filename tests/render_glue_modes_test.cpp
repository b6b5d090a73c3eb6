// Glue modes against values worked out by hand from the mode formulas, per family and
// depth. Channels are lopsided on purpose so a swapped channel or operand shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "render/glue.h"
#include "render/opponent.h"

namespace {

using Px = std::array<int32_t, 3>;

struct Case {
    int mode;
    int depth;
    Px t, b, want;
};

Px Glue(int mode, Px t, Px b, int depth) {
    ApplyGlue(mode, t.data(), b.data(), depth);
    return t;
}

void CheckCases(const Case* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(Glue(c.mode, c.t, c.b, c.depth), c.want)
            << "mode " << c.mode << " (" << GlueName(c.mode) << ") depth " << c.depth << " t " << c.t[0] << ","
            << c.t[1] << "," << c.t[2] << " b " << c.b[0] << "," << c.b[1] << "," << c.b[2];
    }
}

constexpr int32_t K16 = 32768;

TEST(GlueName, NamesEveryModeAndNothingElse) {
    EXPECT_STREQ(GlueName(1), "normal");
    EXPECT_STREQ(GlueName(2), "procedural +");
    EXPECT_STREQ(GlueName(27), "soft light");
    EXPECT_STREQ(GlueName(52), "hard mix");
    EXPECT_STREQ(GlueName(60), "anterior");
    EXPECT_STREQ(GlueName(62), "screendim");
    for (int mode : {-1, 0, 63, 1000}) EXPECT_STREQ(GlueName(mode), "") << mode;
    // Names are unique, so the selector and the scripting terminology can tell modes apart.
    for (int a = 1; a <= kGlueModeCount; ++a) {
        ASSERT_GT(std::strlen(GlueName(a)), 0u) << a;
        for (int b = a + 1; b <= kGlueModeCount; ++b) EXPECT_STRNE(GlueName(a), GlueName(b)) << a << " " << b;
    }
}

TEST(ApplyGlue, NormalAndUnknownModesAndFloatDepthLeaveTheWater) {
    const Px t{201, 7, 99}, b{3, 250, 128};
    for (int mode : {-3, 0, 1, 63, 99}) {
        EXPECT_EQ(Glue(mode, t, b, 8), t) << mode;
        EXPECT_EQ(Glue(mode, {30000, 12, 32768}, b, 16), (Px{30000, 12, 32768})) << mode;
    }
    // Float data are never combined: any other depth leaves the water for every mode.
    for (int mode = 2; mode <= kGlueModeCount; ++mode) EXPECT_EQ(Glue(mode, t, b, 32), t) << mode;
}

TEST(ApplyGlue, TentOfProceduralPlus) {
    int32_t tent[256];
    FillGlueTent(tent);
    EXPECT_EQ(tent[0], 0);
    EXPECT_EQ(tent[1], 2);
    EXPECT_EQ(tent[127], 254);
    EXPECT_EQ(tent[128], 255);
    EXPECT_EQ(tent[129], 253);
    EXPECT_EQ(tent[255], 1);
}

// Integer modes that treat each channel on its own.
const Case kChannelCases[] = {
    // procedural +: bases 0 and 255 stay nearly as they are, 128 takes the water
    {2, 8, {200, 200, 200}, {0, 128, 255}, {0, 199, 253}},
    {2, 16, {20000, 20000, 20000}, {0, 16384, K16}, {0, 18192, K16}},
    {3, 8, {100, 200, 255}, {50, 128, 255}, {119, 255, 255}},
    {4, 8, {0, 255, 100}, {255, 255, 50}, {254, 0, 110}},
    {4, 16, {0, K16, 10000}, {K16, K16, 20000}, {K16, 0, 17792}},
    {5, 8, {10, 200, 100}, {20, 100, 200}, {20, 200, 200}},
    {6, 8, {10, 200, 100}, {20, 100, 200}, {10, 100, 100}},
    {7, 8, {10, 200, 100}, {20, 100, 200}, {30, 255, 255}},
    {8, 8, {10, 200, 100}, {20, 100, 200}, {0, 100, 0}},
    {9, 8, {255, 128, 77}, {255, 128, 200}, {254, 64, 60}},
    {9, 16, {K16, 16384, 1000}, {K16, 16384, 3000}, {K16, 8192, 91}},
    {10, 8, {0, 128, 255}, {255, 128, 0}, {254, 191, 255}},
    {11, 8, {128, 127, 200}, {100, 100, 50}, {102, 99, 167}},
    {11, 16, {16384, 16383, 30000}, {10000, 10000, 5000}, {10000, 9999, 28077}},
    {12, 8, {100, 100, 50}, {128, 127, 200}, {102, 99, 167}},
    {13, 8, {100, 0, 255}, {200, 0, 255}, {252, 0, 255}},
    {14, 8, {0, 255, 255}, {255, 0, 255}, {255, 254, 0}},
    {14, 16, {0, K16, 16384}, {K16, 0, 16384}, {K16, K16, 16384}},
    {17, 8, {127, 128, 0}, {100, 0, 200}, {98, 1, 0}},
    {17, 16, {16383, 16384, 30000}, {100, 0, 20000}, {98, 0, K16}},
    {20, 8, {0, 127, 255}, {100, 100, 100}, {0, 100, 255}},
    {20, 8, {100, 128, 200}, {200, 100, 100}, {185, 100, 230}},
    // vivid a at 16 bits: through 8-bit scale and back as (e << 7) | (e >> 1), 255 as 32768
    {20, 16, {25600, K16, 12800}, {12800, 12800, 25600}, {29555, K16, 23772}},
    {21, 8, {200, 10, 100}, {100, 50, 50}, {255, 0, 150}},
    {24, 8, {0, 100, 255}, {0, 155, 200}, {0, 255, 55}},
    {25, 8, {128, 0, 200}, {128, 128, 100}, {255, 0, 186}},
    {25, 16, {16384, 0, 20000}, {16384, 16384, 10000}, {K16, 0, 29389}},
    {26, 8, {10, 200, 0}, {30, 50, 255}, {20, 150, 255}},
    // soft light: the upper half uses 130 and 258
    {27, 8, {0, 128, 255}, {200, 0, 100}, {156, 0, 161}},
    // at 16 bits a white base under the upper formula would give 257 << 7: held at white
    {27, 16, {0, 16384, K16}, {20000, K16, 12800}, {12207, K16, 20736}},
    {30, 8, {0, 255, 128}, {100, 1, 100}, {100, 255, 200}},
    {30, 16, {K16, 16384, 0}, {0, 10000, 12345}, {K16, 20000, 12345}},
    {31, 8, {0, 255, 127}, {254, 100, 200}, {0, 100, 145}},
    {31, 16, {0, K16, 16383}, {32767, 0, 30000}, {0, 1, 27232}},
    {32, 8, {0, 255, 100}, {200, 200, 50}, {200, 254, 69}},
    {32, 16, {0, K16, 16384}, {20000, 20000, 16384}, {20000, K16, 16384}},
    {33, 8, {255, 0, 100}, {128, 255, 50}, {191, 0, 59}},
    {33, 16, {K16, 0, 16384}, {K16, K16, 16384}, {K16, 0, 16384}},
    {34, 8, {127, 255, 50}, {255, 0, 200}, {191, 0, 79}},
    {34, 16, {16384, K16, 0}, {K16, 0, 20000}, {24576, 0, 0}},
    {35, 8, {255, 0, 100}, {254, 255, 50}, {254, 255, 90}},
    {35, 16, {K16, 0, 16384}, {0, K16, 16384}, {K16, K16, 16384}},
    {36, 8, {0xF0, 0x0F, 0xAA}, {0x3C, 0x3C, 0x55}, {0x30, 0x0C, 0x00}},
    {37, 8, {0xF0, 0x0F, 0xAA}, {0x3C, 0x3C, 0x55}, {0xFC, 0x3F, 0xFF}},
    {38, 8, {0xF0, 0x0F, 0xAA}, {0x3C, 0x3C, 0x55}, {0xCC, 0x33, 0xFF}},
    // 32768 owns a bit of its own: OR and XOR with it are held at white
    {36, 16, {K16, K16, 0x1234}, {1, K16, 0x0F0F}, {0, K16, 0x0204}},
    {37, 16, {K16, K16, 0x1234}, {1, K16, 0x0F0F}, {K16, K16, 0x1F3F}},
    {38, 16, {K16, K16, 0x1234}, {1, K16, 0x0F0F}, {K16, 0, 0x1D3B}},
    {39, 8, {0, 128, 200}, {255, 128, 100}, {0, 112, 132}},
    {39, 16, {K16, 16384, 0}, {K16, 16384, 5}, {K16, 14336, 0}},
    // hard mix: t + b against M + 1
    {52, 8, {128, 127, 255}, {128, 128, 0}, {255, 0, 0}},
    {52, 16, {16384, 16383, K16}, {16384, 16384, 1}, {0, 0, K16}},
    {58, 8, {204, 51, 0}, {51, 204, 0}, {31, 223, 255}},
    {58, 16, {K16, 16384, 0}, {16384, K16, K16}, {8192, 24576, K16}},
    {62, 8, {255, 0, 128}, {0, 0, 128}, {255, 0, 144}},
    {62, 16, {K16, 0, 16384}, {0, 0, 16384}, {K16, 0, 18432}},
};

TEST(ApplyGlue, ChannelModes) { CheckCases(kChannelCases, std::size(kChannelCases)); }

// Pin light, and pin light over hard light and overlay.
const Case kPinLightCases[] = {
    {18, 8, {200, 100, 128}, {50, 150, 0}, {145, 150, 1}},
    {19, 8, {50, 150, 0}, {200, 100, 128}, {145, 150, 1}},
    {40, 8, {100, 50, 255}, {200, 50, 128}, {155, 100, 255}},
    {40, 16, {16384, 0, K16}, {16384, K16, 0}, {16384, K16, 0}},
    {41, 8, {200, 50, 128}, {100, 50, 255}, {155, 100, 255}},
    {42, 8, {100, 200, 0}, {200, 100, 0}, {213, 57, 0}},
    {42, 16, {10000, 0, K16}, {20000, 0, K16}, {24976, 0, K16}},
    {43, 8, {155, 55, 255}, {200, 100, 0}, {213, 57, 0}},
    {44, 8, {100, 200, 0}, {200, 100, 0}, {189, 156, 0}},
    {45, 8, {100, 200, 0}, {200, 100, 0}, {156, 189, 0}},
};

TEST(ApplyGlue, PinLightCompositions) { CheckCases(kPinLightCases, std::size(kPinLightCases)); }

// Whole-pixel modes: every result comes from the pixels as they were before the mode.
const Case kWholePixelCases[] = {
    // bright: luma 76 (water) against 75 and 82; the whole pixel goes, never single channels
    {28, 8, {255, 0, 0}, {0, 128, 0}, {255, 0, 0}},
    {28, 8, {255, 0, 0}, {0, 140, 0}, {0, 140, 0}},
    {28, 16, {K16, 0, 0}, {0, 16384, 0}, {K16, 0, 0}},
    {28, 16, {K16, 0, 0}, {0, 17000, 0}, {0, 17000, 0}},
    {29, 8, {255, 0, 0}, {0, 128, 0}, {0, 128, 0}},
    {29, 8, {255, 0, 0}, {0, 140, 0}, {255, 0, 0}},
    // equal lumas (76): both keep the water
    {28, 8, {255, 0, 0}, {0, 130, 0}, {255, 0, 0}},
    {29, 8, {255, 0, 0}, {0, 130, 0}, {255, 0, 0}},
    // north..west: with red updated first, blue's weight would change (40, not 34)
    {48, 8, {200, 100, 50}, {10, 20, 30}, {125, 84, 34}},
    {49, 8, {200, 100, 50}, {10, 20, 30}, {162, 37, 42}},
    {50, 8, {200, 100, 50}, {10, 20, 30}, {185, 90, 49}},
    {51, 8, {200, 100, 50}, {10, 20, 30}, {177, 96, 48}},
    {48, 16, {K16, 8192, 0}, {0, K16, 16384}, {24576, 8192, 16384}},
    // wax and wane: saturation 127/255 at lightness 0.5 (bell 1)
    {46, 8, {191, 64, 64}, {0, 0, 255}, {95, 31, 159}},
    {47, 8, {191, 64, 64}, {0, 0, 255}, {95, 32, 159}},
    {46, 8, {255, 0, 0}, {10, 20, 30}, {255, 0, 0}},
    {46, 8, {128, 128, 128}, {10, 20, 30}, {10, 20, 30}},
};

TEST(ApplyGlue, WholePixelModes) { CheckCases(kWholePixelCases, std::size(kWholePixelCases)); }

// Colour-model modes, worked through HSL and HSy with K = 0.28 for red, 0.2 for blue, 0.5 for grey.
const Case kColourModelCases[] = {
    // color: red hue at the luma 50 of the base: y below K, l = (y / K) / 2, red = 2l = 50 / 0.28
    {15, 8, {255, 0, 0}, {51, 51, 51}, {178, 0, 0}},
    {16, 8, {51, 51, 51}, {255, 0, 0}, {178, 0, 0}},
    // saturation of a grey on red: grey at red's y (0.28)
    {22, 8, {90, 90, 90}, {255, 0, 0}, {71, 71, 71}},
    // hue of blue on dark red (y 0.1405): l = 0.1405 / 0.2 / 2, blue = 2l
    {23, 8, {0, 0, 255}, {128, 0, 0}, {0, 0, 179}},
    // frontal: full weight at mid lightness takes the base hue; a white base (bell 0) keeps the water
    {53, 8, {255, 0, 0}, {0, 0, 255}, {0, 0, 255}},
    {53, 8, {255, 0, 0}, {255, 255, 255}, {255, 0, 0}},
    // sinister: grey water (y 0.502) veiled under base luma 254/255
    {59, 8, {128, 128, 128}, {255, 255, 255}, {190, 190, 190}},
    // anterior and posterior on greys: p = 0.902 x 0.4, m = p (2 - p), then the pull at r > 0.8
    {60, 8, {230, 230, 230}, {102, 102, 102}, {191, 191, 191}},
    {60, 8, {215, 215, 215}, {102, 102, 102}, {158, 158, 158}},
    {61, 8, {230, 230, 230}, {102, 102, 102}, {150, 150, 150}},
    // r < 0.2 pulls m down towards r
    {60, 8, {25, 25, 25}, {200, 200, 200}, {31, 31, 31}},
};

TEST(ApplyGlue, ColourModelModes) { CheckCases(kColourModelCases, std::size(kColourModelCases)); }

// Opponent-space modes: lattice points give table entries exactly; the way back is worked
// from the inverse table's corners with the tetrahedral weights written out.
int32_t Corner(const uint8_t* table, int c1, int c2, int c3, int k) { return table[3 * c1 + 48 * c2 + 768 * c3 + k]; }

TEST(ApplyGlue, OpponentModes) {
    const uint8_t* inv = kOpponentInverse;
    // occipital, black on black: (0, 128, 128) stays; back at offsets (0, 9, 9) in cell (0, 7, 7)
    Px want;
    for (int k = 0; k < 3; ++k) want[k] = (8 * Corner(inv, 0, 7, 7, k) + 9 * Corner(inv, 0, 8, 8, k)) / 17;
    EXPECT_EQ(Glue(56, {0, 0, 0}, {0, 0, 0}, 8), want);
    EXPECT_EQ(Glue(57, {0, 0, 0}, {0, 0, 0}, 8), want);

    // parietal, white on white: (255,128,128) twice gives MUL 254, OV 129 -> offsets (16, 10, 10)
    for (int k = 0; k < 3; ++k) {
        want[k] = (1 * Corner(inv, 14, 7, 7, k) + 6 * Corner(inv, 15, 7, 7, k) + 10 * Corner(inv, 15, 8, 8, k)) / 17;
    }
    EXPECT_EQ(Glue(54, {255, 255, 255}, {255, 255, 255}, 8), want);

    // temporal, black on black: screen gives 1, OV 129 -> offsets (1, 10, 10)
    for (int k = 0; k < 3; ++k) {
        want[k] = (7 * Corner(inv, 0, 7, 7, k) + 9 * Corner(inv, 0, 8, 8, k) + 1 * Corner(inv, 1, 8, 8, k)) / 17;
    }
    EXPECT_EQ(Glue(55, {0, 0, 0}, {0, 0, 0}, 8), want);

    // 16-bit occipital, black on black: (0, 16444, 16444), cell 7 offset 1152 on the way back
    for (int k = 0; k < 3; ++k) want[k] = (1032 * Corner(inv, 0, 7, 7, k) + 1152 * Corner(inv, 0, 8, 8, k)) / 17;
    EXPECT_EQ(Glue(56, {0, 0, 0}, {0, 0, 0}, 16), want);
}

// A plain reference for unequal pixels: the tetrahedron found by sorting (offset, axis)
// pairs, its vertices walked one axis at a time.
Px RefLattice(const uint8_t* table, Px in, int depth) {
    const float s = depth == 8 ? 17.0f : 2184.5334f;
    int cell[3];
    std::array<std::pair<int, int>, 3> order;
    for (int a = 0; a < 3; ++a) {
        cell[a] = std::min(15, static_cast<int>(static_cast<float>(in[a]) / s));
        order[a] = {static_cast<int>(static_cast<float>(in[a]) - static_cast<float>(cell[a]) * s), a};
    }
    std::sort(order.begin(), order.end(), [](auto x, auto y) { return x.first > y.first; });
    const int w[4] = {static_cast<int>(s - static_cast<float>(order[0].first)), order[0].first - order[1].first,
                      order[1].first - order[2].first, order[2].first};
    Px sum{0, 0, 0};
    int at[3] = {cell[0], cell[1], cell[2]};
    for (int v = 0; v < 4; ++v) {
        if (v > 0) at[order[v - 1].second] = std::min(15, at[order[v - 1].second] + 1);
        for (int k = 0; k < 3; ++k) sum[k] += w[v] * Corner(table, at[0], at[1], at[2], k);
    }
    return {sum[0] / 17, sum[1] / 17, sum[2] / 17};
}

TEST(ApplyGlue, OpponentModesOnUnequalPixels) {
    const struct {
        int depth;
        Px t, b;
    } pairs[] = {
        {8, {250, 30, 90}, {20, 140, 230}},
        {8, {128, 200, 16}, {77, 77, 255}},
        {8, {0, 255, 0}, {255, 0, 255}},
        {16, {31000, 4000, 12000}, {2500, 18000, 29000}},
        {16, {16384, 32768, 0}, {9000, 9000, 32768}},
    };
    for (const auto& p : pairs) {
        const int32_t m = p.depth == 8 ? 255 : 32768, h = p.depth == 8 ? 128 : 16384, s = p.depth == 8 ? 8 : 15;
        auto ov = [&](int32_t t, int32_t b) {
            return b >= h ? m - (((m - t) * (m - b)) >> (s - 1)) : (t * b) >> (s - 1);
        };
        auto pl = [&](int32_t t, int32_t b) { return t >= h ? std::max(b, m - 2 * (m - t)) : std::min(b, 2 * t); };
        const Px ot = RefLattice(kOpponentForward, p.t, p.depth), ob = RefLattice(kOpponentForward, p.b, p.depth);
        const Px parietal{(ot[0] * ob[0]) >> s, ov(ot[1], ob[1]), ov(ot[2], ob[2])};
        const Px temporal{m - (((m - ot[0]) * (m - ob[0])) >> s), ov(ot[1], ob[1]), ov(ot[2], ob[2])};
        const Px occipital{pl(ot[0], ob[0]), pl(ot[1], ob[1]), pl(ot[2], ob[2])};
        const Px limbic{pl(ob[0], ot[0]), pl(ob[1], ot[1]), pl(ob[2], ot[2])};
        EXPECT_EQ(Glue(54, p.t, p.b, p.depth), RefLattice(kOpponentInverse, parietal, p.depth));
        EXPECT_EQ(Glue(55, p.t, p.b, p.depth), RefLattice(kOpponentInverse, temporal, p.depth));
        EXPECT_EQ(Glue(56, p.t, p.b, p.depth), RefLattice(kOpponentInverse, occipital, p.depth));
        EXPECT_EQ(Glue(57, p.t, p.b, p.depth), RefLattice(kOpponentInverse, limbic, p.depth));
    }
}

} // namespace
