// Random and plain settings: the bounded draw against the raw rand() stream, Dice's
// ranges, order of draws and water colour, Ecce, and the factory settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "settings/random_settings.h"
#include "settings_fixture.h"

namespace {

TEST(RandomInRange, TakesTheFirstMaskedDrawWithinRange) {
    struct Case {
        int32_t lo, hi;
        uint32_t mask; // smallest 2^k - 1 (k >= 1) not below the span
    };
    // Swapped bounds such as {9, 2} are expected to act as 2..9, with span 7 and mask 7; {5, 5}
    // still gets mask 1, so a masked draw of 1 gives 6 and is redrawn.
    const Case cases[] = {{0, 70, 127}, {30, 60, 31}, {1, 90, 127}, {20, 100, 127}, {3, 80, 127},  {0, 100, 127},
                          {5, 5, 1},    {0, 1, 1},    {0, 2, 3},    {9, 2, 7},      {-10, 10, 31}, {0, 64, 127}};
    for (const Case& c : cases) {
        const int32_t lo = std::min(c.lo, c.hi), hi = std::max(c.lo, c.hi);
        // Forty seeds per case, so the rejection loop is exercised on draws that overshoot hi as
        // well as those that land first time.
        for (unsigned seed = 1; seed <= 40; ++seed) {
            std::srand(seed);
            int32_t expected;
            do {
                // The reference draw drops the low four bits of rand(), masks, and adds lo; for
                // example rand() = 1000 gives 1000 >> 4 = 62, masked by 127 stays 62, and with lo
                // 0 it is accepted because 62 is at most 70.
                expected = lo + int32_t((unsigned(std::rand()) >> 4) & c.mask);
            } while (expected > hi);
            const int after = std::rand();

            std::srand(seed);
            EXPECT_EQ(RandomInRange(c.lo, c.hi), expected) << c.lo << ".." << c.hi << " seed " << seed;
            EXPECT_EQ(std::rand(), after) << "draws consumed, " << c.lo << ".." << c.hi;
        }
    }
}

// With seed 99 fixed the result is repeatable; 16000 draws over the 8 values 3..10 expect 2000
// each, and 200 allows a 10% deviation.
TEST(RandomInRange, CoversTheWholeRangeEvenly) {
    std::srand(99);
    int counts[8] = {};
    for (int i = 0; i < 16000; ++i) {
        int32_t v = RandomInRange(3, 10);
        ASSERT_GE(v, 3);
        ASSERT_LE(v, 10);
        ++counts[v - 3];
    }
    for (int n : counts) EXPECT_NEAR(n, 2000, 200);
}

// Water colour by the HLS model, written with chroma (not the code's formulation).
void ExpectedWaterColour(int hueDraw, int satDraw, int lightDraw, int blackDraw, int out[3]) {
    const double r = 0.04, g = 0.05, b = 0.21;
    const double max = std::max({r, g, b}), min = std::min({r, g, b}), chroma = max - min;
    double l = (max + min) / 2;
    // With these values max is 0.21, min is 0.04 and chroma is 0.17, so l = 0.125 and s = 0.17 /
    // (1 - 0.75) = 0.68.
    double s = chroma / (1 - std::fabs(2 * l - 1));
    double h = (60 * ((r - g) / chroma + 4)) / 360; // blue is the largest
    h += (hueDraw - 50) * 0.05;
    s = satDraw * 0.01 * s;
    // A draw of 50 keeps the lightness at 0.125, and 100 doubles it, so l never goes above 0.25
    // here.
    l = lightDraw * 0.02 * l;
    // Draws 41..100 (60 of the 101 values) force black, and that share is what the ratio check in
    // StaysInRangeAndKeepsTheRest expects.
    if (blackDraw > 40) l = 0;
    h -= std::floor(h);
    const double c = (1 - std::fabs(2 * l - 1)) * s;
    const double hp = h * 6;
    const double x = c * (1 - std::fabs(std::fmod(hp, 2) - 1));
    double rgb[3];
    // hp is below 6 because h lies in [0, 1), so the sector ranges from 0 to 5.
    const int sector = int(hp);
    const double table[6][3] = {{c, x, 0}, {x, c, 0}, {0, c, x}, {0, x, c}, {x, 0, c}, {c, 0, x}};
    for (int k = 0; k < 3; ++k) rgb[k] = table[sector % 6][k] + (l - c / 2);
    // Truncating to int can differ by one or two units from the code's own rounding, which is why
    // the comparisons allow a tolerance of 2.
    for (int k = 0; k < 3; ++k) out[k] = int(rgb[k] * 65535);
}

// Reseeding and replaying the RandomInRange calls in this exact order predicts every field, so any
// reordered or added draw in DiceSettings shifts later values and fails the test.
TEST(DiceSettings, DrawsInOrder) {
    int coloured = 0;
    for (unsigned seed = 1; seed <= 30; ++seed) {
        fixture::Globals host;
        std::srand(seed);
        DiceSettings(&host.g);

        std::srand(seed);
        const int wav = RandomInRange(0, 70), cx = RandomInRange(0, 60), bril = RandomInRange(30, 60);
        // Blur is the product of two draws divided by 100 with integer division, so its largest
        // value is 70 * 70 / 100 = 49.
        const int a = RandomInRange(0, 70), b = RandomInRange(0, 70);
        const int persp = RandomInRange(20, 80), alt = RandomInRange(1, 90), size = RandomInRange(20, 100);
        const int height = RandomInRange(0, 60), und = RandomInRange(3, 80);
        const int hue = RandomInRange(0, 100), sat = RandomInRange(0, 100), light = RandomInRange(0, 100);
        const int black = RandomInRange(0, 100);

        const WaterParams& w = host.s().water;
        EXPECT_EQ(w.waviness, wav);
        EXPECT_EQ(w.complexity, cx);
        EXPECT_EQ(w.brilliance, bril);
        EXPECT_EQ(w.blur, a * b / 100);
        EXPECT_EQ(w.perspective, persp);
        EXPECT_EQ(w.altitude, alt);
        EXPECT_EQ(w.rippleSize, size);
        EXPECT_EQ(w.rippleHeight, height);
        EXPECT_EQ(w.rippleUndulation, und);
        int colour[3];
        ExpectedWaterColour(hue, sat, light, black, colour);
        const Rgb16& c = host.s().palette[0];
        EXPECT_NEAR(c.r, colour[0], 2) << "seed " << seed;
        EXPECT_NEAR(c.g, colour[1], 2) << "seed " << seed;
        EXPECT_NEAR(c.b, colour[2], 2) << "seed " << seed;
        EXPECT_STREQ(host.params->settingsName, "random settings.z8e");
        EXPECT_STREQ(host.params->statusText, "random settings.z8e");
        // Counts the seeds that did not come out black, so that the colour comparison is not met
        // trivially by zeros alone.
        if (c.r + c.g + c.b > 0) ++coloured;
    }
    EXPECT_GE(coloured, 5) << "the colour check needs some non-black draws";
}

TEST(DiceSettings, StaysInRangeAndKeepsTheRest) {
    fixture::Globals host;
    fixture::FillDistinct(&host.s());
    // This copy keeps the FillDistinct values so that fields DiceSettings must not draw can be
    // checked after all 4000 rounds.
    const StoredSettings before = host.s();
    std::srand(5);
    int blacks = 0;
    const int rounds = 4000;
    for (int i = 0; i < rounds; ++i) {
        DiceSettings(&host.g);
        const WaterParams& w = host.s().water;
        ASSERT_TRUE(w.waviness >= 0 && w.waviness <= 70);
        ASSERT_TRUE(w.complexity >= 0 && w.complexity <= 60);
        ASSERT_TRUE(w.brilliance >= 30 && w.brilliance <= 60);
        ASSERT_TRUE(w.blur >= 0 && w.blur <= 49);
        ASSERT_TRUE(w.perspective >= 20 && w.perspective <= 80);
        ASSERT_TRUE(w.altitude >= 1 && w.altitude <= 90);
        ASSERT_TRUE(w.rippleSize >= 20 && w.rippleSize <= 100);
        ASSERT_TRUE(w.rippleHeight >= 0 && w.rippleHeight <= 60);
        ASSERT_TRUE(w.rippleUndulation >= 3 && w.rippleUndulation <= 80);
        const Rgb16& c = host.s().palette[0];
        if (c.r == 0 && c.g == 0 && c.b == 0) ++blacks;
    }
    // 60 of 101 black draws, plus the few whose lightness draw is 0.
    EXPECT_NEAR(double(blacks) / rounds, 60.0 / 101 + 41.0 / 101 / 101, 0.03);

    const WaterParams& w = host.s().water;
    EXPECT_EQ(w.horizon, before.water.horizon);
    EXPECT_EQ(w.offset, before.water.offset);
    EXPECT_EQ(w.glue, before.water.glue);
    EXPECT_EQ(w.randomSeed, before.water.randomSeed);
    EXPECT_EQ(w.xCenter, before.water.xCenter);
    EXPECT_EQ(w.yCenter, before.water.yCenter);
    // Only palette[0] receives the water colour, so the seven entries after it must keep their
    // distinct values.
    EXPECT_EQ(std::memcmp(&host.s().palette[1], &before.palette[1], sizeof(Rgb16) * 7), 0);
    EXPECT_EQ(std::memcmp(host.s().setting, before.setting, sizeof before.setting), 0);
    EXPECT_EQ(std::memcmp(host.s().lightDir, before.lightDir, sizeof before.lightDir), 0);
}

// The expected struct is the current settings with only randomSeed replaced by the first draw from
// the same seed, so the memcmp shows that no other byte changed.
TEST(EcceSeed, ChangesOnlyTheSeed) {
    fixture::Globals host;
    fixture::FillDistinct(&host.s());
    for (unsigned seed : {3u, 8u, 1234u}) {
        StoredSettings want = host.s();
        std::srand(seed);
        // Masking with 2047 keeps the low 11 bits, giving a range of 0..2047.
        want.water.randomSeed = std::rand() & 2047;
        std::srand(seed);
        EcceSeed(&host.g);
        EXPECT_EQ(std::memcmp(&host.s(), &want, sizeof want), 0) << "seed " << seed;
        EXPECT_GE(host.s().water.randomSeed, 0);
        EXPECT_LE(host.s().water.randomSeed, 2047);
        EXPECT_STREQ(host.params->settingsName, "random settings.z8e");
    }
}

// DiceSettings runs first so that the drawn fields and the FillDistinct fields both differ from
// the factory values, and PlainSettings has to overwrite every one of them.
TEST(PlainSettings, RestoresEveryFactoryValueAfterDice) {
    fixture::Globals host;
    fixture::FillDistinct(&host.s());
    std::srand(17);
    DiceSettings(&host.g);
    PlainSettings(&host.g);

    const StoredSettings& s = host.s();
    const WaterParams& w = s.water;
    const int32_t water[] = {w.rippleHeight, w.horizon,    w.perspective, w.rippleUndulation, w.rippleSize,
                             w.offset,       w.waviness,   w.blur,        w.complexity,       w.altitude,
                             w.glue,         w.brilliance, w.randomSeed};
    // Entries follow the same field order as the water array just above.
    const int32_t factoryWater[] = {33, 60, 57, 40, 0, 0, 40, 25, 50, 50, 1, 42, 21};
    for (size_t i = 0; i < std::size(water); ++i) EXPECT_EQ(water[i], factoryWater[i]) << "parameter " << i;
    EXPECT_EQ(w.xCenter, 0.5f);
    EXPECT_EQ(w.yCenter, 0.2f);

    // Rows give palette[0..6]; the failure messages number them from 1.
    const uint16_t palette[7][3] = {{257, 514, 771},       {27632, 33553, 40133}, {3289, 5921, 18421},
                                    {58339, 51400, 37265}, {57825, 58339, 61423}, {65535, 65535, 65535},
                                    {28835, 24903, 13107}};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(s.palette[i].r, palette[i][0]) << "colour " << i + 1;
        EXPECT_EQ(s.palette[i].g, palette[i][1]) << "colour " << i + 1;
        EXPECT_EQ(s.palette[i].b, palette[i][2]) << "colour " << i + 1;
    }
    const int32_t settings[19] = {50, 80, 80, 0, 30, 4, 50, 0, 0, 50, 4, 50, 0, 0, 57, 0, 50, 100, 0};
    for (int i = 0; i < 19; ++i) EXPECT_EQ(s.setting[i], settings[i]) << "setting " << i + 1;
    EXPECT_FLOAT_EQ(s.lightDir[0], -0.68f);
    EXPECT_FLOAT_EQ(s.lightDir[1], -0.68f);
    // The z component completes a unit vector: sqrt(1 - 2 * 0.4624) = sqrt(0.0752), about 0.274.
    EXPECT_NEAR(s.lightDir[2], std::sqrt(1.0 - 2 * 0.68 * 0.68), 1e-6);
    EXPECT_EQ(s.furtherFloats[0], 0.0f);
    EXPECT_EQ(s.furtherFloats[1], -1.0f);
    EXPECT_EQ(s.furtherFloats[2], 0.0f);
    // PlainSettings sets both the name and the status text, just as DiceSettings and EcceSeed do
    // with their own name.
    EXPECT_STREQ(host.params->settingsName, "plain settings.z8e");
    EXPECT_STREQ(host.params->statusText, "plain settings.z8e");
}

} // namespace
