// Tests of the constant tables, the seeded random tables, the noise permutation and
// GradientNoise, each against an oracle written here.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "render/noise.h"
#include "render/render_state.h"

namespace {

// Reads the whole file as bytes, so the comparison below is exact, line endings included; a file
// that cannot be opened gives an empty string.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Pins the first six and last four entries and requires 256 distinct values; the middle entries
// are checked only by that distinctness.
TEST(NoiseConstants, BasePermutationIsTheReferencePermutation) {
    const int head[] = {151, 160, 137, 91, 90, 15};
    const int tail[] = {215, 61, 156, 180};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(BasePermutation[i], head[i]) << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(BasePermutation[252 + i], tail[i]) << i;
    std::set<int> seen(BasePermutation, BasePermutation + 256);
    EXPECT_EQ(seen.size(), 256u);
}

TEST(NoiseConstants, RawTableStartsFixedStaysInRangeAndRepeatsValues) {
    const int first[] = {1317, 807, 1939, 1586, 314, 127, 1935, 1264, 1847, 969, 1075, 1400, 1616, 1864, 282, 1750};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(RawTable[i], first[i]) << i;
    int outside = 0;
    for (int i = 0; i < 2048; ++i) outside += RawTable[i] < 0 || RawTable[i] > 2047;
    EXPECT_EQ(outside, 0);
    // Drawing 2048 values with replacement from 2048 leaves about 2048 × (1 − 1/e) ≈ 1295 distinct
    // ones, which sits inside the 1200 to 1400 window.
    std::set<int> distinct(RawTable, RawTable + 2048);
    EXPECT_LT(distinct.size(), 1400u); // drawn with replacement, not a permutation
    EXPECT_GT(distinct.size(), 1200u);
}

// Runs the generator script into a scratch directory, either ONDEX_SCRATCH or gtest's temp dir,
// and requires its output to equal the checked-in table source byte for byte. python3 must be on
// the path, and any non-zero exit fails the test.
TEST(NoiseConstants, GeneratorReproducesRawTableSource) {
    const char* scratch = std::getenv("ONDEX_SCRATCH");
    std::filesystem::path dir = scratch ? scratch : ::testing::TempDir();
    std::filesystem::create_directories(dir);
    const std::filesystem::path out = dir / "raw_table_regenerated.cpp";
    const std::filesystem::path source = ONDEX_SOURCE_DIR;
    const std::string command =
        "python3 '" + (source / "scripts" / "gen_raw_table.py").string() + "' '" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(ReadFile(out), ReadFile(source / "render" / "raw_table.cpp"));
}

// ---- random tables ----

// The swap loop described by where values end up: entry m keeps RawTable[m] & 255
// unless a later step i > m picked j = m, in which case it holds what entry i held
// just before step i; and that is RawTable[i] & 255 unless an earlier step picked
// j = i, and so on.
std::vector<int> RandomTableOracle(int32_t seed) {
    // The swap index chosen at step i is RawTable at (i + seed) mod 2048. The int64 mask wraps
    // negative seeds too: with seed −5 and i = 0 it reads entry 2043.
    auto pick = [&](int i) { return static_cast<int>(RawTable[(static_cast<int64_t>(i) + seed) & 2047]); };
    std::vector<int> before(2048);
    // before[i] comes from the latest earlier step that picked i, so the search runs downward from
    // i − 1 and stops at the first hit.
    for (int i = 0; i < 2048; ++i) {
        before[i] = RawTable[i] & 255;
        for (int k = i - 1; k >= 0; --k)
            if (pick(k) == i) {
                before[i] = before[k];
                break;
            }
    }
    std::vector<int> out(2048);
    // Scanning steps from 2047 down finds the last step after m that wrote entry m; if there is
    // none, the entry keeps its starting value.
    for (int m = 0; m < 2048; ++m) {
        out[m] = RawTable[m] & 255;
        for (int i = 2047; i > m; --i)
            if (pick(i) == m) {
                out[m] = before[i];
                break;
            }
    }
    return out;
}

// Builds both seeded tables into a zero-initialised RenderState and copies them out as vectors, so
// whole tables compare in one EXPECT.
struct Tables {
    RenderState state{};
    explicit Tables(int32_t seed) {
        BuildRandomTables(&state, seed);
        BuildNoisePermutation(&state, seed);
    }
    std::vector<int> random() const { return {state.randomTable, state.randomTable + kRandomTableSize}; }
    std::vector<int> permutation() const { return {state.noisePermutation, state.noisePermutation + 512}; }
};

// The extreme seeds exercise the masking of negative values and INT32_MIN. Each float is its entry
// times about 1/255, so 255 gives 1.0 and 0 gives 0.0.
TEST(RandomTables, MatchTheWhereValuesEndUpOracle) {
    for (int32_t seed : {0, 1, 777, 2047, -5, INT32_MIN, INT32_MAX}) {
        Tables t(seed);
        EXPECT_EQ(t.random(), RandomTableOracle(seed)) << "seed " << seed;
        for (int i = 0; i < kRandomTableSize; ++i) {
            ASSERT_EQ(t.state.randomFloats[i], static_cast<float>(t.state.randomTable[i] * 0.003921568627451));
            ASSERT_GE(t.state.randomFloats[i], 0.0f);
            ASSERT_LE(t.state.randomFloats[i], 1.0f);
        }
    }
}

// Seeds act modulo 2048 for the random table and modulo 256 for the permutation, so −1 behaves as
// 2047 and as 255.
TEST(RandomTables, SeedsActModulo2048AndModulo256) {
    EXPECT_EQ(Tables(0).random(), Tables(2048).random());
    EXPECT_EQ(Tables(-1).random(), Tables(2047).random());
    EXPECT_NE(Tables(0).random(), Tables(1).random());
    EXPECT_EQ(Tables(0).permutation(), Tables(256).permutation());
    EXPECT_EQ(Tables(-1).permutation(), Tables(255).permutation());
    EXPECT_NE(Tables(0).permutation(), Tables(1).permutation());
}

// Seed 3 starts at the base's fourth entry (91), seed −1 at its last (180), and INT32_MIN ≡ 0 mod
// 256 starts at 151. The copy in the upper half lets lookups reach index 511.
TEST(RandomTables, PermutationIsTheBaseRotatedBySeedTwice) {
    const std::pair<int32_t, int> firsts[] = {{0, 151}, {3, 91}, {-1, 180}, {INT32_MIN, 151}};
    for (auto [seed, first] : firsts) {
        std::vector<int> p = Tables(seed).permutation();
        EXPECT_EQ(p[0], first) << seed;
        for (int i = 0; i < 256; ++i) ASSERT_EQ(p[i + 256], p[i]);
        EXPECT_EQ(std::set<int>(p.begin(), p.begin() + 256).size(), 256u);
    }
}

// ---- gradient noise ----

// Independent double-precision evaluation; gradients as a table of coefficients.
double NoiseOracle(const int32_t* p, double x, double y) {
    // Row h & 15 gives the gradient's x and y coefficients; rows 12 to 15 repeat earlier
    // gradients.
    static const int kGrad[16][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}, {1, 0}, {-1, 0}, {1, 0}, {-1, 0},
                                     {0, 1}, {0, -1}, {0, 1},  {0, -1},  {1, 1}, {-1, 1}, {0, 1}, {0, -1}};
    auto grad = [](int h, double gx, double gy) { return kGrad[h & 15][0] * gx + kGrad[h & 15][1] * gy; };
    auto fade = [](double t) { return t * t * t * (t * (t * 6 - 15) + 10); };
    auto lerp = [](double t, double a, double b) { return a + t * (b - a); };
    const double fx0 = std::floor(x), fy0 = std::floor(y);
    // The cell index wraps to 0..255 after flooring, so x = −0.3 floors to −1 and lands in cell
    // 255 with fraction 0.7.
    const int X = static_cast<int>(static_cast<long long>(fx0) & 255),
              Y = static_cast<int>(static_cast<long long>(fy0) & 255);
    const double fx = x - fx0, fy = y - fy0;
    // With X = Y = 255 the largest index is p[256] + 256, still inside the 512 entries.
    const int aa = p[p[X] + Y], ab = p[p[X] + Y + 1], ba = p[p[X + 1] + Y], bb = p[p[X + 1] + Y + 1];
    const double e0 = lerp(fade(fx), grad(p[aa], fx, fy), grad(p[ba], fx - 1, fy));
    const double e1 = lerp(fade(fx), grad(p[ab], fx, fy - 1), grad(p[bb], fx - 1, fy - 1));
    return lerp(fade(fy), e0, e1);
}

// The points include negatives, cells next to the 255 to 256 wrap and large coordinates. The check
// on the largest value keeps points that all sit near zero from passing trivially.
TEST(GradientNoise, AgreesWithDoublePrecisionWithinOneMillionth) {
    const float points[][2] = {{0.5f, 0.5f},     {0.25f, 0.75f},    {3.7f, 1.2f},     {-0.3f, 2.9f},
                               {-7.61f, -3.05f}, {255.5f, 0.99f},   {300.25f, 17.5f}, {1000.1f, -500.7f},
                               {0.001f, 0.999f}, {12.875f, 99.125f}};
    for (int32_t seed : {0, 5, -77}) {
        Tables t(seed);
        double largest = 0;
        for (auto& pt : points) {
            const float got = GradientNoise(t.state.noisePermutation, pt[0], pt[1]);
            const double want = NoiseOracle(t.state.noisePermutation, pt[0], pt[1]);
            EXPECT_NEAR(got, want, 1e-6) << "seed " << seed << " at " << pt[0] << "," << pt[1];
            largest = std::max(largest, std::fabs(want));
        }
        EXPECT_GT(largest, 0.1) << "the points must not all sit near zero";
    }
}

// At integer coordinates both fractions are 0, so every gradient dot product at the own corner is
// 0 and fade(0) = 0. The steps of 7 and 11 cross the wrap at 256.
TEST(GradientNoise, VanishesAtLatticePointsForAnySeed) {
    for (int32_t seed : {0, 1, 300, -9, INT32_MAX}) {
        Tables t(seed);
        for (int y = -3; y <= 260; y += 7)
            for (int x = -5; x <= 270; x += 11)
                ASSERT_EQ(GradientNoise(t.state.noisePermutation, static_cast<float>(x), static_cast<float>(y)), 0.0f)
                    << seed << " at " << x << "," << y;
    }
}

// Floats at or above 2^24 have no fraction bits, so both fractions are 0. For −∞ the fraction −∞ −
// (−∞) is NaN, which then spreads through the blend.
TEST(GradientNoise, HugeAndNonFiniteCoordinatesStayHarmless) {
    Tables t(0);
    // every float this large is a lattice point
    EXPECT_EQ(GradientNoise(t.state.noisePermutation, 3.0e12f, -5.0e15f), 0.0f);
    EXPECT_TRUE(std::isnan(GradientNoise(t.state.noisePermutation, -INFINITY, 0.5f)));
    EXPECT_TRUE(std::isnan(GradientNoise(t.state.noisePermutation, NAN, 1.5f)));
}

} // namespace
