// The opponent lattice: cell and offset, the tetrahedral sum on synthetic tables worked by
// hand, the generated tables' neutral axis, round-trip accuracy, and that the committed
// tables are what the generator makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "render/opponent.h"

namespace {

using Triple = std::array<int32_t, 3>;

Triple Convert(const uint8_t* table, Triple in, int depth) {
    Triple out{-1, -1, -1};
    LatticeConvert(table, in.data(), out.data(), depth);
    return out;
}

// T(c1, c2, c3) = f(c1, c2, c3) for each output byte.
template <class F>
std::vector<uint8_t> MakeTable(F f) {
    std::vector<uint8_t> t(kOpponentTableBytes);
    for (int c3 = 0; c3 < 16; ++c3)
        for (int c2 = 0; c2 < 16; ++c2)
            for (int c1 = 0; c1 < 16; ++c1) {
                const Triple v = f(c1, c2, c3);
                for (int k = 0; k < 3; ++k) t[3 * c1 + 48 * c2 + 768 * c3 + k] = static_cast<uint8_t>(v[k]);
            }
    return t;
}

TEST(Opponent, LatticeCells) {
    const struct {
        int32_t value;
        int depth, cell, offset;
    } cases[] = {
        {0, 8, 0, 0},         {16, 8, 0, 16},        {17, 8, 1, 0},
        {254, 8, 14, 16},     {255, 8, 15, 0}, // only the last lattice point contributes
        {0, 16, 0, 0},        {2184, 16, 0, 2184},   {2185, 16, 1, 0},
        {16444, 16, 7, 1152}, {32768, 16, 14, 2184}, // just short of cell 15: 15 x 2184.5334 is past 32768
    };
    for (const auto& c : cases) {
        const LatticePosition p = LatticeCell(c.value, c.depth);
        EXPECT_EQ(p.cell, c.cell) << c.value << " @" << c.depth;
        EXPECT_EQ(p.offset, c.offset) << c.value << " @" << c.depth;
    }
}

TEST(Opponent, LinearTableIsReproduced) {
    // Tetrahedral interpolation is exact on a linear table: 8-bit values come back unchanged.
    const auto ramp = MakeTable([](int c1, int c2, int c3) { return Triple{17 * c1, 17 * c2, 17 * c3}; });
    for (int v = 0; v < 256; ++v) {
        const Triple in{v, 255 - v, (v * 7) % 256};
        EXPECT_EQ(Convert(ramp.data(), in, 8), in) << v;
    }
    // 16-bit: the weights add up to 2184, so a lattice value c x 17 comes back as 2184 c + offset.
    const Triple in{2185, 32768, 5000};
    EXPECT_EQ(Convert(ramp.data(), in, 16), (Triple{2184 * 1 + 0, 2184 * 14 + 2184, 2184 * 2 + 630}));
}

TEST(Opponent, CornersFollowTheOffsetOrder) {
    // Products of the cell indices are not linear, so the path through the cube shows.
    const auto prod = MakeTable([](int c1, int c2, int c3) { return Triple{c1 * c2, c2 * c3, c3 * c1}; });
    // (100, 200, 150): cells (5, 11, 8), offsets (15, 13, 14): axis 1, then 3, then 2.
    // Weights 2, 1, 1, 13 at (5,11,8), (6,11,8), (6,11,9), (6,12,9).
    EXPECT_EQ(Convert(prod.data(), {100, 200, 150}, 8),
              (Triple{(2 * 55 + 66 + 66 + 13 * 72) / 17, (2 * 88 + 88 + 99 + 13 * 108) / 17,
                      (2 * 40 + 48 + 54 + 13 * 54) / 17}));
    // 16-bit (2185, 32768, 0): offsets (0, 2184, 0); weights trunc(2184.5334 - 2184) = 0 and
    // 2184 at (1, 15, 0).
    EXPECT_EQ(Convert(prod.data(), {2185, 32768, 0}, 16), (Triple{2184 * 15 / 17, 0, 0}));
}

TEST(Opponent, NeutralAxisOfTheGeneratedTables) {
    int32_t out[3];
    const int32_t black[3] = {0, 0, 0}, white8[3] = {255, 255, 255}, white16[3] = {32768, 32768, 32768};
    ToOpponent(black, out, 8);
    EXPECT_EQ((Triple{out[0], out[1], out[2]}), (Triple{0, 128, 128}));
    ToOpponent(white8, out, 8);
    EXPECT_EQ((Triple{out[0], out[1], out[2]}), (Triple{255, 128, 128}));
    // 16-bit: the same entries times 2184 / 17
    ToOpponent(black, out, 16);
    EXPECT_EQ((Triple{out[0], out[1], out[2]}), (Triple{0, 128 * 2184 / 17, 128 * 2184 / 17}));
    ToOpponent(white16, out, 16);
    EXPECT_EQ((Triple{out[0], out[1], out[2]}), (Triple{255 * 2184 / 17, 128 * 2184 / 17, 128 * 2184 / 17}));
    // Every grey lattice point has neutral opponent axes.
    for (int c = 0; c < 16; ++c) {
        const int at = 3 * c + 48 * c + 768 * c;
        EXPECT_EQ(kOpponentForward[at + 1], 128) << c;
        EXPECT_EQ(kOpponentForward[at + 2], 128) << c;
    }
}

int RoundTripError(int r, int g, int b, int depth) {
    const int32_t in[3] = {r, g, b};
    int32_t opp[3], back[3];
    ToOpponent(in, opp, depth);
    FromOpponent(opp, back, depth);
    int e = 0;
    for (int k = 0; k < 3; ++k) e = std::max(e, std::abs(back[k] - in[k]));
    return e;
}

// The 16-cube of 17-unit steps is coarse in Lab, and the inverse lattice clips out-of-gamut
// points, so the way back loses detail: measured over every 8-bit colour the largest channel
// error averages 7.2 and peaks at 68 (saturated cyan); greys stay within 15 (worst at black).
TEST(Opponent, RoundTripStaysClose) {
    long sum = 0, n = 0;
    int worst = 0;
    for (int r = 0; r < 256; r += 5)
        for (int g = 0; g < 256; g += 5)
            for (int b = 0; b < 256; b += 5) {
                const int e = RoundTripError(r, g, b, 8);
                worst = std::max(worst, e);
                sum += e;
                ++n;
            }
    EXPECT_LE(worst, 68);
    EXPECT_LT(static_cast<double>(sum) / n, 7.6);
    for (int v = 0; v < 256; ++v) EXPECT_LE(RoundTripError(v, v, v, 8), 15) << v;
    for (int v = 0; v <= 32768; v += 97) EXPECT_LE(RoundTripError(v, v, v, 16), 15 * 128) << v;
    // Mid-range colours, away from the clipped gamut edges, do better.
    worst = 0;
    for (int r = 51; r <= 204; r += 3)
        for (int g = 51; g <= 204; g += 3)
            for (int b = 51; b <= 204; b += 3) worst = std::max(worst, RoundTripError(r, g, b, 8));
    EXPECT_LE(worst, 38);
}

TEST(Opponent, GeneratorReproducesCommittedTables) {
    const std::string source = ONDEX_SOURCE_DIR;
    const std::string cmd = "python3 '" + source + "/scripts/gen_opponent_tables.py'";
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string generated;
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, pipe)) > 0) generated.append(buf, got);
    ASSERT_EQ(pclose(pipe), 0) << cmd;

    std::ifstream file(source + "/render/opponent_tables.cpp", std::ios::binary);
    ASSERT_TRUE(file) << "render/opponent_tables.cpp";
    std::stringstream committed;
    committed << file.rdbuf();
    EXPECT_EQ(generated, committed.str());
}

} // namespace
