// Every mode over every 8-bit (t, b) pair and a coarse 16-bit grid: results stay in 0..M,
// and the per-channel modes never let one channel's result depend on another channel.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "render/glue.h"

namespace {

// Modes whose result for one channel depends on the other channels.
const std::set<int> kWholePixelModes = {15, 16, 22, 23, 28, 29, 46, 47, 48, 49, 50, 51, 53, 54, 55, 56, 57, 59, 60, 61};

struct SweepResult {
    long outOfRange = 0;
    long crossTalk = 0;
};

SweepResult Sweep(int mode, int depth, const std::vector<int32_t>& values, const std::vector<int32_t>& others) {
    const int32_t m = depth == 8 ? 255 : 32768;
    const bool perChannel = kWholePixelModes.count(mode) == 0;
    SweepResult r;
    size_t k = 0;
    for (int32_t tv : values) {
        for (int32_t bv : values) {
            // The swept pair moves through all three channel positions; the rest vary.
            const int pos = static_cast<int>(k % 3);
            int32_t t[3] = {others[k % others.size()], others[(k / 3) % others.size()],
                            others[(k / 7) % others.size()]};
            int32_t b[3] = {others[(k / 2) % others.size()], others[(k / 5) % others.size()],
                            others[(k / 11) % others.size()]};
            t[pos] = tv;
            b[pos] = bv;
            ++k;
            int32_t out[3] = {t[0], t[1], t[2]};
            ApplyGlue(mode, out, b, depth);
            for (int c = 0; c < 3; ++c) {
                if (out[c] < 0 || out[c] > m) ++r.outOfRange;
            }
            if (perChannel) {
                // Same swept pair, different neighbours: the swept channel must not change.
                int32_t t2[3] = {m - t[0], m - t[1], m - t[2]};
                int32_t b2[3] = {b[2], b[0], b[1]};
                t2[pos] = tv;
                b2[pos] = bv;
                ApplyGlue(mode, t2, b2, depth);
                if (t2[pos] != out[pos]) ++r.crossTalk;
            }
        }
    }
    return r;
}

TEST(GlueSweep, EveryEightBitPair) {
    std::vector<int32_t> all(256);
    for (int v = 0; v < 256; ++v) all[v] = v;
    const std::vector<int32_t> others = {0, 255, 77, 128, 200, 13, 127, 254};
    for (int mode = 0; mode <= kGlueModeCount + 1; ++mode) {
        const SweepResult r = Sweep(mode, 8, all, others);
        EXPECT_EQ(r.outOfRange, 0) << "mode " << mode;
        EXPECT_EQ(r.crossTalk, 0) << "mode " << mode;
    }
}

TEST(GlueSweep, SixteenBitGrid) {
    std::vector<int32_t> grid;
    for (int v = 0; v <= 32768; v += 257) grid.push_back(v);
    for (int v : {1, 127, 128, 16383, 16384, 16385, 32639, 32640, 32767, 32768}) grid.push_back(v);
    const std::vector<int32_t> others = {0, 32768, 9856, 16384, 25600, 1000, 16383, 32767};
    for (int mode = 0; mode <= kGlueModeCount + 1; ++mode) {
        const SweepResult r = Sweep(mode, 16, grid, others);
        EXPECT_EQ(r.outOfRange, 0) << "mode " << mode;
        EXPECT_EQ(r.crossTalk, 0) << "mode " << mode;
    }
}

} // namespace
