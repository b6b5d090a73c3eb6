// The pyramid sampler on images larger than one tile: samples across tile seams, on
// every level, with and without interpolation, in clamp and wrap modes, and the row
// sums of land rows, all against the plain 5 x 5 sum of render_reference.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "render/render_state.h"
#include "render/source_sample.h"
#include "tests/render_fixture.h"
#include "tests/render_reference.h"

using render_test::Depth;
using render_test::Harness;

namespace {

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Positions that put the 5 x 5 block across the seam at 512 and at the image edges.
std::vector<float> Positions(int size) {
    std::vector<float> s;
    for (int px : {0, 1, 2, 3, 255, 509, 510, 511, 512, 513, 514, size - 3, size - 2, size - 1})
        for (float f : {0.1f, 0.5f, 0.93f}) s.push_back((px + f) / size);
    s.push_back(0.0f);
    s.push_back(1.0f);
    return s;
}

TEST(SourceSample, AcrossTilesLevelsAndModes) {
    // 8-bit with alpha (4 bytes a pixel) and without (3 bytes), 16-bit, float
    const std::pair<Depth, bool> kinds[] = {
        {Depth::U8, true}, {Depth::U8, false}, {Depth::U16, true}, {Depth::F32, true}};
    for (auto [d, alpha] : kinds) {
        Harness h(530, 523, d, false, alpha);
        h.FillLopsided();
        ASSERT_TRUE(h.BuildSource());
        BuildKernelTable(h.state.get());
        const reference::Kernel K = reference::MakeKernel();
        const ImagePyramid* p = &h.source;
        for (bool wrap : {false, true}) {
            h.source.edgeMode = wrap ? 1 : 0;
            for (int level = 0; level <= p->topLevel; ++level)
                for (float fraction : {0.0f, 0.37f}) {
                    // coarse levels are small: positions scale with the level
                    const std::vector<float> us = Positions(530), vs = Positions(523);
                    for (size_t i = 0; i < us.size(); i += level ? 3 : 1)
                        for (size_t j = 0; j < vs.size(); j += level ? 3 : 1) {
                            float got[4], want[4];
                            SourceSample(p, h.state.get(), level, fraction, us[i], vs[j], got);
                            reference::Sample(p, K, level, fraction, us[i], vs[j], want, wrap);
                            for (int c = 0; c < 4; ++c)
                                ASSERT_EQ(Bits(got[c]), Bits(want[c]))
                                    << "depth " << static_cast<int>(d) << " alpha " << alpha << " wrap " << wrap
                                    << " level " << level << " fraction " << fraction << " at " << us[i] << "," << vs[j]
                                    << " channel " << c;
                        }
                }
            // The same positions as runs of points, each point on its own level (beyond
            // the top and below 0 too) and with its own fraction (NaN and negative ones),
            // and wild positions that are pinned to the level.
            const std::vector<float> us = Positions(530), vs = Positions(523);
            std::vector<int32_t> levels;
            std::vector<float> fractions, su, sv;
            const float odd[] = {0.0f, 0.37f, -0.25f, std::nanf(""), 1e-30f};
            for (size_t i = 0; i < us.size(); ++i)
                for (size_t j = 0; j < vs.size(); ++j) {
                    const size_t k = levels.size();
                    levels.push_back(static_cast<int32_t>(k % (p->topLevel + 3)) - 1);
                    fractions.push_back(odd[k % 5]);
                    su.push_back(us[i]), sv.push_back(vs[j]);
                }
            const float wild[] = {std::nanf(""), INFINITY, -INFINITY, 3e9f, -2.0f, 0.5f};
            for (float a : wild)
                for (float b : wild) {
                    levels.push_back(static_cast<int32_t>(levels.size() % 4));
                    fractions.push_back(0.5f);
                    su.push_back(a), sv.push_back(b);
                }
            const size_t count = levels.size();
            std::vector<float> run(4 * count);
            for (size_t k = 0; k < count; k += 150) {
                const int n = static_cast<int>(std::min<size_t>(150, count - k));
                SourceSampleRun(p, h.state.get(), n, &levels[k], &fractions[k], &su[k], &sv[k],
                                reinterpret_cast<float(*)[4]>(run.data() + 4 * k));
            }
            for (size_t k = 0; k < count; ++k) {
                float want[4];
                SourceSample(p, h.state.get(), levels[k], fractions[k], su[k], sv[k], want);
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(Bits(run[4 * k + c]), Bits(want[c]))
                        << "run, depth " << static_cast<int>(d) << " alpha " << alpha << " wrap " << wrap << " level "
                        << levels[k] << " fraction " << fractions[k] << " at " << su[k] << "," << sv[k] << " channel "
                        << c;
            }
        }
    }
}

// 16-bit samples may use all 16 bits: stripes of 65535 and 0 make row sums beyond
// 32 bits and negative ones, which the sampler must carry exactly.
TEST(SourceSample, FullRange16BitSamplesStayExact) {
    Harness h(40, 37, Depth::U16, false, true);
    h.FillLopsided();
    ASSERT_TRUE(h.BuildSource());
    BuildKernelTable(h.state.get());
    const reference::Kernel K = reference::MakeKernel();
    ImagePyramid* p = &h.source;
    for (int level = 0; level <= p->topLevel; ++level)
        for (int y = 0; y < p->levelHeight[level]; ++y)
            for (int x = 0; x < p->levelWidth[level]; ++x) {
                const uint16_t on = (x / 2 + y) % 3 == 0 ? 0 : 65535;
                const uint16_t v[4] = {on, static_cast<uint16_t>(65535 - on), static_cast<uint16_t>(x * 1601), 65535};
                PyramidPut16(p, x, y, level, v);
            }
    for (int level = 0; level < p->topLevel; ++level)
        for (float su = 0.0f; su <= 1.0f; su += 0.0371f)
            for (float sv = 0.0f; sv <= 1.0f; sv += 0.0433f) {
                float got[4], want[4];
                SourceSample(p, h.state.get(), level, 0.0f, su, sv, got);
                reference::Sample(p, K, level, 0.0f, su, sv, want);
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(Bits(got[c]), Bits(want[c]))
                        << "level " << level << " at " << su << "," << sv << " channel " << c;
            }
}

// The 16-bit lanes sum a row from the samples less 32768 in 32 bits and add 32768 times
// the weights' sum back: that needs every weight in 16 bits, magnitudes summing below
// 65536 and the weights summing to 32768.
TEST(SourceSample, SixteenBitWeightsFitTheLanes) {
    const auto st = std::make_unique<RenderState>();
    BuildKernelTable(st.get());
    for (int i = 0; i < kKernelFractions; ++i) {
        int sum = 0, magnitude = 0;
        for (int k = 0; k < kKernelTaps; ++k) {
            const int32_t w = st->kernel32768[i][k];
            EXPECT_TRUE(w >= -32768 && w <= 32767) << i << "," << k;
            sum += w, magnitude += w < 0 ? -w : w;
        }
        EXPECT_EQ(sum, 32768) << i;
        EXPECT_LT(magnitude, 65536) << i;
    }
}

// Full blur drives the level to the top index; the sample then comes from the level
// below it, and the top level is reached only as the upper level of a blend.
TEST(SourceSample, TopLevelOnlyAsUpperLevelOfABlend) {
    Harness h(37, 23, Depth::U8);
    h.FillLopsided();
    ASSERT_TRUE(h.BuildSource());
    BuildKernelTable(h.state.get());
    const ImagePyramid* p = &h.source;
    const int top = p->topLevel;
    ASSERT_GE(top, 2);
    float atTop[4], below[4], upper[4], blend[4];
    SourceSample(p, h.state.get(), top, 0.0f, 0.3f, 0.9f, atTop);
    FilterLevel(p, h.state.get(), top - 1, 0.3f, 0.9f, below);
    FilterLevel(p, h.state.get(), top, 0.3f, 0.9f, upper);
    SourceSample(p, h.state.get(), top - 1, 0.25f, 0.3f, 0.9f, blend);
    ASSERT_NE(below[0] + below[1] + below[2], upper[0] + upper[1] + upper[2])
        << "levels must differ to tell them apart";
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(atTop[c], below[c]);
        EXPECT_EQ(blend[c], below[c] + (upper[c] - below[c]) * 0.25f);
    }
    SourceSample(p, h.state.get(), 99, 0.5f, 0.3f, 0.9f, atTop);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(atTop[c], below[c] + (upper[c] - below[c]) * 0.5f);

    // A single pixel has level 0 only: nothing is blended into it, in runs too.
    for (Depth d : {Depth::U8, Depth::U16}) {
        Harness one(1, 1, d);
        one.FillLopsided();
        ASSERT_TRUE(one.BuildSource());
        BuildKernelTable(one.state.get());
        const int32_t levels[8] = {0, 1, 2, 0, 5, 0, -1, 3};
        const float fractions[8] = {0.5f, 0.5f, 0.9f, 0.1f, 0.5f, 0.5f, 0.5f, 0.5f};
        const float su[8] = {0.5f, 0.1f, 0.9f, 0.0f, 1.0f, 0.5f, 0.3f, 0.7f};
        float run[8][4], only[4];
        SourceSampleRun(&one.source, one.state.get(), 8, levels, fractions, su, su, run);
        FilterLevel(&one.source, one.state.get(), 0, 0.5f, 0.5f, only);
        for (int k = 0; k < 8; ++k)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(Bits(run[k][c]), Bits(only[c])) << "point " << k << " channel " << c;
    }
}

TEST(SourceSample, RowSumsGiveTheDirectSample) {
    for (bool alpha : {true, false}) { // 4 and 3 bytes a pixel
        SCOPED_TRACE(alpha ? "with alpha" : "without alpha");
        Harness h(530, 523, Depth::U8, false, alpha);
        h.FillLopsided();
        ASSERT_TRUE(h.BuildSource());
        BuildKernelTable(h.state.get());
        const ImagePyramid* p = &h.source;
        std::vector<float> store(540 * 7);
        for (bool wrap : {false, true}) {
            h.source.edgeMode = wrap ? 1 : 0;
            for (float sv : {0.0f, 0.0031f, 0.5f, 511.5f / 523.0f, 0.999f, 1.0f})
                for (int level = 0; level < 3; ++level) {
                    RowSums rs;
                    ASSERT_TRUE(BuildRowSums(p, h.state.get(), level, sv, store.data(), 7, 540, &rs));
                    for (float su = 0.0f; su <= 1.0f; su += 0.00097f) {
                        float got[4], want[4];
                        SampleWithRowSums(rs, h.state.get(), su, got);
                        FilterLevel(p, h.state.get(), level, su, sv, want);
                        for (int c = 0; c < 4; ++c)
                            ASSERT_EQ(Bits(got[c]), Bits(want[c])) << wrap << " " << level << " " << su << "," << sv;
                    }
                }
        }
        RowSums rs;
        EXPECT_FALSE(BuildRowSums(p, h.state.get(), 0, 0.5f, store.data(), 7, 529, &rs)) << "capacity below the width";
    }
    std::vector<float> store(540 * 7);
    RowSums rs;
    Harness deep(20, 10, Depth::U16);
    deep.FillLopsided();
    ASSERT_TRUE(deep.BuildSource());
    EXPECT_FALSE(BuildRowSums(&deep.source, deep.state.get(), 0, 0.5f, store.data(), 7, 540, &rs)) << "16-bit sums";
}

// A land row's cache forms column sums only where its pixels read them: pixels taken
// from the middle onwards (a worker's part of the row), backwards and scattered must
// all give SourceSample's bits, in clamp and wrap modes.
TEST(SourceSample, RowCacheFormsTheColumnsItsPixelsRead) {
    for (bool alpha : {true, false}) { // 4 and 3 bytes a pixel
        SCOPED_TRACE(alpha ? "with alpha" : "without alpha");
        Harness h(1100, 300, Depth::U8, false, alpha);
        h.FillLopsided();
        ASSERT_TRUE(h.BuildSource());
        BuildKernelTable(h.state.get());
        const ImagePyramid* p = &h.source;
        std::vector<int> middleOn, backwards, scattered;
        for (int x = 530; x < 1100; ++x) middleOn.push_back(x);
        for (int x = 1099; x >= 0; --x) backwards.push_back(x);
        for (int k = 0; k < 1100; ++k) scattered.push_back((k * 379) % 1100);
        constexpr int kStride = 22;
        std::vector<float> store(1101 * kStride);
        for (bool wrap : {false, true}) {
            h.source.edgeMode = wrap ? 1 : 0;
            for (const std::vector<int>* order : {&middleOn, &backwards, &scattered})
                for (float sv : {0.0f, 0.41f, 1.0f}) {
                    RowSumsCache cache;
                    cache.Start(p, h.state.get(), sv, store.data(), kStride, 1101);
                    for (size_t k = 0; k < order->size(); ++k) {
                        const int x = (*order)[k];
                        const float su = (x + 0.5f) / 1100.0f;
                        const int level = static_cast<int>(k % 4);
                        const float fraction = k % 3 ? 0.0f : 0.3f;
                        float got[4], want[4];
                        SourceSampleRow(&cache, level, fraction, su, sv, got);
                        SourceSample(p, h.state.get(), level, fraction, su, sv, want);
                        for (int c = 0; c < 4; ++c)
                            ASSERT_EQ(Bits(got[c]), Bits(want[c]))
                                << "wrap " << wrap << " column " << x << " level " << level << " sv " << sv;
                    }
                    // The same points in runs of 37, every seventh off the cache's height and
                    // some on levels beyond the cache: each as SourceSample gives it.
                    const size_t count = order->size();
                    std::vector<int32_t> levels(count);
                    std::vector<float> fractions(count), us(count), vs(count);
                    for (size_t k = 0; k < count; ++k) {
                        levels[k] = static_cast<int32_t>(k % 9);
                        fractions[k] = k % 3 ? 0.0f : 0.3f;
                        us[k] = ((*order)[k] + 0.5f) / 1100.0f;
                        vs[k] = k % 7 ? sv : 0.77f;
                    }
                    std::vector<float> rowRun(count * 4), run(count * 4);
                    RowSumsCache runCache;
                    runCache.Start(p, h.state.get(), sv, store.data(), kStride, 1101);
                    for (size_t k = 0; k < count; k += 37) {
                        const int n = static_cast<int>(std::min<size_t>(37, count - k));
                        auto at = [k](std::vector<float>& v) {
                            return reinterpret_cast<float(*)[4]>(v.data() + 4 * k);
                        };
                        SourceSampleRowRun(&runCache, n, &levels[k], &fractions[k], &us[k], &vs[k], at(rowRun));
                        SourceSampleRun(p, h.state.get(), n, &levels[k], &fractions[k], &us[k], &vs[k], at(run));
                    }
                    for (size_t k = 0; k < count; ++k) {
                        float want[4];
                        SourceSample(p, h.state.get(), levels[k], fractions[k], us[k], vs[k], want);
                        for (int c = 0; c < 4; ++c) {
                            ASSERT_EQ(Bits(rowRun[4 * k + c]), Bits(want[c]))
                                << "row run, wrap " << wrap << " point " << k;
                            ASSERT_EQ(Bits(run[4 * k + c]), Bits(want[c])) << "run, wrap " << wrap << " point " << k;
                        }
                    }
                }
        }
    }
}

// An 8-bit image without alpha is held in 3 bytes a pixel. Every way of sampling it must
// give the bits of the same image held as Rgba8 words (alpha 255): points on every level,
// blended or not, across tile seams, at the sides and on small levels, one by one and in
// runs, and land rows through their column sums, in clamp and wrap modes.
TEST(SourceSample, ThreeBytePixelsSampleAsTheirWords) {
    Harness h(1030, 517, Depth::U8);
    h.FillLopsided();
    for (int y = 0; y < h.height; ++y) // full-scale runs reach the kernel's overshoot
        for (int x = 0; x < h.width; x += 7) h.SetIn(x, y, y % 3, 255);
    ASSERT_TRUE(h.BuildSource());
    ASSERT_EQ(h.source.kind, Rgb8);
    ImagePyramid words;
    PyramidInit(&words, nullptr);
    ASSERT_TRUE(PyramidCreate(&words, h.width, h.height, Rgba8));
    ASSERT_TRUE(PyramidWriteInterleaved(&words, 0, 0, h.width, h.height, h.input.data(), h.rowBytes, 3, -1));
    PyramidBuildLevels(&words);
    BuildKernelTable(h.state.get());
    const RenderState* ks = h.state.get();
    const ImagePyramid* p = &h.source;

    // points around the seams at 512 and 1024 and the sides of every level, and spread ones
    std::vector<int32_t> levels;
    std::vector<float> fractions, su, sv;
    uint32_t seed = 7;
    auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (int level = -1; level <= p->topLevel + 1; ++level) {
        const int l = std::clamp(level, 0, p->topLevel);
        const int w = p->levelWidth[l], hgt = p->levelHeight[l];
        for (int k = 0; k < 3000; ++k) {
            const int edges[] = {0,   1,    2,    3,    509,  510,  511,   512,   513,
                                 514, 1021, 1022, 1023, 1024, 1025, w - 3, w - 2, w - 1};
            const int x = k % 3 ? static_cast<int>(next() % w) : edges[next() % 18] % w;
            const int y = k % 2 ? static_cast<int>(next() % hgt) : edges[next() % 18] % hgt;
            levels.push_back(level);
            fractions.push_back(k % 4 ? 0.0f : static_cast<float>(next() % 1000) / 1000.0f);
            su.push_back((x + static_cast<float>(next() % 128) / 128.0f) / w);
            sv.push_back((y + static_cast<float>(next() % 128) / 128.0f) / hgt);
        }
    }
    const size_t count = levels.size();
    std::vector<float> store(1031 * 22);
    // both paths: the lanes, and the baseline with its copies of blocks across tile seams
    for (const bool lanes : {false, true})
        for (const bool wrap : {false, true}) {
            if (SetSamplerLanes(lanes) != lanes) continue;
            h.source.edgeMode = words.edgeMode = wrap ? 1 : 0;
            std::vector<float> got(4 * count), want(4 * count);
            auto at = [](std::vector<float>& v, size_t k) { return reinterpret_cast<float(*)[4]>(v.data() + 4 * k); };
            auto same = [&](const char* how) {
                for (size_t k = 0; k < 4 * count; ++k)
                    if (Bits(got[k]) != Bits(want[k]))
                        return ::testing::AssertionFailure()
                               << how << ", lanes " << lanes << ", wrap " << wrap << ": point " << k / 4 << " level "
                               << levels[k / 4] << " at " << su[k / 4] << "," << sv[k / 4] << " channel " << k % 4
                               << ": " << got[k] << " against " << want[k];
                return ::testing::AssertionSuccess();
            };
            for (size_t k = 0; k < count; ++k) {
                SourceSample(p, ks, levels[k], fractions[k], su[k], sv[k], *at(got, k));
                SourceSample(&words, ks, levels[k], fractions[k], su[k], sv[k], *at(want, k));
            }
            EXPECT_TRUE(same("one by one"));
            for (size_t k = 0; k < count; k += 100) {
                const int n = static_cast<int>(std::min<size_t>(100, count - k));
                SourceSampleRun(p, ks, n, &levels[k], &fractions[k], &su[k], &sv[k], at(got, k));
            }
            EXPECT_TRUE(same("runs"));
            // land rows: each run of 100 points shares the height of its first point
            std::vector<float> rowV(sv);
            for (size_t k = 0; k < count; ++k) rowV[k] = sv[k - k % 100];
            for (size_t k = 0; k < count; ++k)
                SourceSample(&words, ks, levels[k], fractions[k], su[k], rowV[k], *at(want, k));
            for (size_t k = 0; k < count; k += 100) {
                const int n = static_cast<int>(std::min<size_t>(100, count - k));
                RowSumsCache cache;
                cache.Start(p, ks, rowV[k], store.data(), 22, 1031);
                SourceSampleRowRun(&cache, n, &levels[k], &fractions[k], &su[k], &rowV[k], at(got, k));
            }
            EXPECT_TRUE(same("row runs"));
        }
    SetSamplerLanes(true);
    PyramidRelease(&words);
}

} // namespace
