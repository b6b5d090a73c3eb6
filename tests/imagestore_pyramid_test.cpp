// Tests of the tiled image pyramid: geometry, memory, level build, rebuild, grey
// conversion, copy and accessors. Built levels are compared with a direct 6 x 6
// weighted sum written here over plain arrays.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "imagestore/image_pyramid.h"

namespace {

// ---- host buffer service with counters and failure injection ----

struct FakeBuffers {
    int allocations = 0, frees = 0, locks = 0, unlocks = 0;
    // Each counter is bumped by its callback, so tests can check that every host block was locked
    // once and that every block was later unlocked and freed.
    int failAfter = -1; // allocations allowed before every further one fails
    bool failLock = false;
};
FakeBuffers g_fake;

OSErr FakeAllocate(int64_t size, BufferID* id) {
    // failAfter -1 means no limit. With N >= 0 the first N calls succeed and every later one
    // returns memFullErr before malloc is reached, without counting. For example, failAfter 3 lets
    // three blocks through and refuses the fourth.
    if (g_fake.failAfter >= 0 && g_fake.allocations >= g_fake.failAfter) return memFullErr;
    *id = std::malloc(static_cast<size_t>(size));
    if (!*id) return memFullErr;
    ++g_fake.allocations;
    return noErr;
}
// The flag argument is ignored. Every call is counted, including the ones that return null while
// failLock is set.
void* FakeLock(BufferID id, uint8_t) {
    ++g_fake.locks;
    return g_fake.failLock ? nullptr : id;
}
void FakeUnlock(BufferID) { ++g_fake.unlocks; }
// The free is counted before std::free runs, so frees can be compared with allocations even for
// blocks that were never locked.
void FakeFree(BufferID id) {
    ++g_fake.frees;
    std::free(id);
}
// Reports 2^40 bytes free, so the host's space check never limits a test. Only the allocation
// counter (failAfter) or the address-space cap does.
int64_t FakeSpace() { return int64_t{1} << 40; }

BufferProcs MakeProcs() {
    // Zero-initialised first, so any field not set below is null or 0. numBufferProcs 5 matches
    // the five callbacks that are filled in.
    BufferProcs b{};
    b.bufferProcsVersion = kCurrentBufferProcsVersion;
    b.numBufferProcs = 5;
    b.allocateProc = FakeAllocate;
    b.lockProc = FakeLock;
    b.unlockProc = FakeUnlock;
    b.freeProc = FakeFree;
    b.spaceProc = FakeSpace;
    return b;
}

class PyramidMemory : public ::testing::Test {
protected:
    // Both the counters and the table are reset before each test, so each test starts from zero
    // and may edit procs freely.
    void SetUp() override {
        g_fake = FakeBuffers{};
        procs = MakeProcs();
    }
    BufferProcs procs;
};

// Owns an initialised pyramid on the plain heap.
struct Pyr {
    ImagePyramid p;
    // Null procs mean no host service, so every tile comes from the process heap. The record is
    // initialised before anything else touches it.
    Pyr() { PyramidInit(&p, nullptr); }
    // Delegating to the default constructor initialises the record first, so the destructor's
    // PyramidRelease also runs on a record whose create failed. EXPECT_TRUE records that failure
    // but does not stop the test.
    Pyr(int w, int h, PixelKind k) : Pyr() { EXPECT_TRUE(PyramidCreate(&p, w, h, k)); }
    ~Pyr() { PyramidRelease(&p); }
    ImagePyramid* operator->() { return &p; }
    ImagePyramid* get() { return &p; }
};

uint32_t Lcg(uint32_t& s) {
    // 32-bit linear congruential step that wraps modulo 2^32. The low bits of such a generator
    // repeat quickly, so only the top 24 bits are returned, giving values below 2^24.
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}

// ---- an independent reference of the level build over plain arrays ----

constexpr int kK[6][6] = {
    {0, 1, 4, 4, 1, 0},       {1, 16, 64, 64, 16, 1}, {4, 64, 256, 256, 64, 4},
    {4, 64, 256, 256, 64, 4}, {1, 16, 64, 64, 16, 1}, {0, 1, 4, 4, 1, 0},
};

// Reference image held as doubles. The 6 x 6 kernel kK has row sums 10, 162, 648, 648, 162, 10, so
// its weights total 1640.
struct Plane {
    int w = 0, h = 0, c = 0;
    std::vector<double> v; // channel values, pixel-interleaved
    double at(int x, int y, int ch) const {
        // Coordinates are clamped to the edge, so taps outside the image repeat the border pixel.
        // For example, x = -2 on a 5-wide plane reads column 0, and x = 7 reads column 4.
        x = x < 0 ? 0 : (x >= w ? w - 1 : x);
        y = y < 0 ? 0 : (y >= h ? h - 1 : y);
        return v[(static_cast<size_t>(y) * w + x) * c + ch];
    }
};

bool IsFloatKind(PixelKind k) { return k == GrayFloat || k == RgbaFloat; }

// Each output pixel (x, y) weights the source window spanning columns 2x-2..2x+3 and rows
// 2y-2..2y+3. Clamped reads stand in for taps past the edge.
Plane ReferenceReduce(const Plane& s, int w, int h, PixelKind kind) {
    Plane d{w, h, s.c, std::vector<double>(static_cast<size_t>(w) * h * s.c)};
    // Byte kinds cap at 255. Every other kind that reaches the integer path (the 16-bit ones) caps
    // at 32768.
    const int maxValue = (kind == Gray8 || kind == Rgba8 || kind == Rgb8) ? 255 : 32768;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int ch = 0; ch < s.c; ++ch) {
                double out;
                if (IsFloatKind(kind)) {
                    // The comparison with the build is exact, so the float accumulator and the
                    // row-then-column order of the additions are part of what is checked.
                    float sum = 0.0f;
                    for (int r = 0; r < 6; ++r)
                        for (int c = 0; c < 6; ++c)
                            sum += static_cast<float>(kK[r][c]) *
                                   static_cast<float>(s.at(2 * x - 2 + c, 2 * y - 2 + r, ch));
                    // Dividing by the full weight sum of 1640 reproduces a uniform float plane.
                    // Results clamp to 0..65535, so the extremes of 1e8 and -3.5 written by
                    // FillRandom hit both bounds.
                    float f = sum * (1.0f / 1640.0f);
                    out = f < 0.0f ? 0.0f : (f > 65535.0f ? 65535.0f : f);
                } else {
                    int64_t sum = 0;
                    for (int r = 0; r < 6; ++r)
                        for (int c = 0; c < 6; ++c)
                            sum += kK[r][c] * static_cast<int64_t>(s.at(2 * x - 2 + c, 2 * y - 2 + r, ch));
                    // The integer path scales by 1/1630, which is less than the weight sum,
                    // through float, and the int cast truncates. A uniform 200 gives 328000 / 1630
                    // = 201.2, so 201.
                    int v = static_cast<int>(static_cast<float>(sum) * (1.0f / 1630.0f));
                    // Only an upper clamp is needed because integer sources are never negative. An
                    // all-255 window gives 255 * 1640 / 1630 = 256.6, so 256, clamped to 255.
                    out = v > maxValue ? maxValue : v;
                }
                d.v[(static_cast<size_t>(y) * w + x) * s.c + ch] = out;
            }
    return d;
}

// Reads one level through the checked getters.
Plane ReadLevel(const ImagePyramid* p, int level) {
    int32_t w, h;
    // The size comes from the pyramid, so a wrong level size would also show up as a size mismatch
    // in the caller's comparison.
    PyramidLevelSize(p, level, &w, &h);
    Plane out{w, h, p->channels, std::vector<double>(static_cast<size_t>(w) * h * p->channels)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double* o = &out.v[(static_cast<size_t>(y) * w + x) * p->channels];
            // Chosen by bytes per channel: 1 for Gray8, Rgba8 and Rgb8, 2 for the 16-bit kinds,
            // otherwise float. The four-slot buffers cover the widest kinds, and only the first
            // channels entries are kept.
            if (p->bytesPerChannel == 1) {
                uint8_t v[4];
                PyramidGet8(p, x, y, level, v);
                for (int c = 0; c < p->channels; ++c) o[c] = v[c];
            } else if (p->bytesPerChannel == 2) {
                uint16_t v[4];
                PyramidGet16(p, x, y, level, v);
                for (int c = 0; c < p->channels; ++c) o[c] = v[c];
            } else {
                float v[4];
                PyramidGetFloat(p, x, y, level, v);
                for (int c = 0; c < p->channels; ++c) o[c] = v[c];
            }
        }
    return out;
}

// Lopsided random level 0: every channel has its own range, with runs of extremes so
// the clamps are reached.
Plane FillRandom(ImagePyramid* p, uint32_t seed) {
    const int w = p->levelWidth[0], h = p->levelHeight[0], c = p->channels;
    Plane out{w, h, c, std::vector<double>(static_cast<size_t>(w) * h * c)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Marks 5 x 3 blocks along diagonals as extreme. For example, x 0..4 with y 0..2 gives
            // (0 + 0) % 7 == 0.
            bool extreme = ((x / 5 + y / 3) % 7) == 0;
            double v[4];
            for (int ch = 0; ch < c; ++ch) {
                uint32_t r = Lcg(seed);
                switch (p->kind) {
                case Gray8:
                case Rgba8:
                // Each channel gets a narrower range, 60 less per channel. Channel 0 spans 0..255,
                // channel 3 spans 0..75, and extremes are 255.
                case Rgb8: v[ch] = extreme ? 255 : r % (256 - 60 * ch); break;
                case Gray16:
                // Normal values stay at or below full scale, 32768 for channel 0, but extremes
                // write 65535. This makes the reference's cap at 32768 come into play.
                case Rgba16: v[ch] = extreme ? 65535 : r % (32769 - 7000 * ch); break;
                default: {
                    // Float channels span 0..1+ch. Extremes put 1e8 on even channels and -3.5 on
                    // odd ones, so the build's upper and lower clamps are both reached.
                    float f = static_cast<float>(r % 100000) / 99999.0f * (1.0f + ch);
                    if (extreme) f = (ch & 1) ? -3.5f : 1.0e8f;
                    v[ch] = f;
                }
                }
                out.v[(static_cast<size_t>(y) * w + x) * c + ch] = v[ch];
            }
            // Only level 0 is written, through the checked putters. The returned Plane holds the
            // same values as doubles, which are exact for every kind here.
            if (p->bytesPerChannel == 1) {
                uint8_t b[4] = {};
                for (int ch = 0; ch < c; ++ch) b[ch] = static_cast<uint8_t>(v[ch]);
                PyramidPut8(p, x, y, 0, b);
            } else if (p->bytesPerChannel == 2) {
                uint16_t s[4] = {};
                for (int ch = 0; ch < c; ++ch) s[ch] = static_cast<uint16_t>(v[ch]);
                PyramidPut16(p, x, y, 0, s);
            } else {
                float f[4] = {};
                for (int ch = 0; ch < c; ++ch) f[ch] = static_cast<float>(v[ch]);
                PyramidPutFloat(p, x, y, 0, f);
            }
        }
    return out;
}

// Compares every level above 0 with the reference; returns the first mismatch.
::testing::AssertionResult LevelsMatchReference(const ImagePyramid* p, Plane level0) {
    // Each level's reference is reduced from the previous reference, not from the pyramid's own
    // level. A mismatch therefore points at the first level where the build departs.
    Plane ref = std::move(level0);
    for (int l = 1; l <= p->topLevel; ++l) {
        ref = ReferenceReduce(ref, p->levelWidth[l], p->levelHeight[l], p->kind);
        Plane got = ReadLevel(p, l);
        // Exact double equality. The message turns the flat index into pixel i / c and channel i %
        // c.
        for (size_t i = 0; i < ref.v.size(); ++i)
            if (got.v[i] != ref.v[i])
                return ::testing::AssertionFailure() << "level " << l << " pixel " << i / ref.c << " channel "
                                                     << i % ref.c << ": got " << got.v[i] << ", want " << ref.v[i];
    }
    return ::testing::AssertionSuccess();
}

std::vector<uint8_t> LevelBytes(const ImagePyramid* p, int level) {
    std::vector<uint8_t> out;
    // Concatenates the raw tile bytes of one level in tile-index order, taking width * height *
    // bytesPerPixel bytes from each tile. Comparing two of these results compares a level byte for
    // byte.
    for (int i = p->firstTile[level]; i <= p->lastTile[level]; ++i) {
        const PyramidTile& t = p->tiles[i];
        out.insert(out.end(), t.pixels, t.pixels + static_cast<size_t>(t.width) * t.height * p->bytesPerPixel);
    }
    return out;
}

// ---- geometry ----

struct SizeCase {
    int w, h;
    // Expected width and height of each level, from level 0 to the top. Levels beyond the list are
    // expected to be 0 x 0.
    std::vector<int> widths, heights;
};

TEST(PyramidGeometry, LevelSizesHalveRaiseOddToEvenAndStopAtOnePixel) {
    // Each step halves, rounds up, and then raises an odd result to the next even one, except that
    // a result of 1 stays 1. For example, 250 -> 125 -> 126, 513 -> 257 -> 258, 5 -> 3 -> 4, and 2
    // -> 1. The longer side decides the level count, while the shorter side sits at 1.
    const SizeCase cases[] = {
        {1000, 1000, {1000, 500, 250, 126, 64, 32, 16, 8, 4, 2, 1}, {1000, 500, 250, 126, 64, 32, 16, 8, 4, 2, 1}},
        {1, 1, {1}, {1}},
        {1, 1000, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1000, 500, 250, 126, 64, 32, 16, 8, 4, 2, 1}},
        {3, 5, {3, 2, 1, 1}, {5, 4, 2, 1}},
        {7, 2, {7, 4, 2, 1}, {2, 1, 1, 1}},
        {513, 3, {513, 258, 130, 66, 34, 18, 10, 6, 4, 2, 1}, {3, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h);
        int32_t w[kMaxLevels], h[kMaxLevels];
        PyramidLevelSizes(c.w, c.h, w, h);
        Pyr p(c.w, c.h, Gray8);
        // The level count equals the number of expected sizes, such as 11 for 1000.
        ASSERT_EQ(PyramidLevelCount(p.get()), static_cast<int>(c.widths.size()));
        for (int l = 0; l < kMaxLevels; ++l) {
            int ew = l < static_cast<int>(c.widths.size()) ? c.widths[l] : 0;
            int eh = l < static_cast<int>(c.heights.size()) ? c.heights[l] : 0;
            EXPECT_EQ(w[l], ew) << "level " << l;
            EXPECT_EQ(h[l], eh) << "level " << l;
            int32_t pw, ph;
            PyramidLevelSize(p.get(), l, &pw, &ph);
            EXPECT_EQ(pw, ew) << "level " << l;
            EXPECT_EQ(ph, eh) << "level " << l;
        }
        for (int bad : {-1, kMaxLevels, kMaxLevels + 5}) {
            // Preset to 7 so the test can see that an out-of-range level writes 0 into both
            // outputs instead of leaving them untouched.
            int32_t pw = 7, ph = 7;
            PyramidLevelSize(p.get(), bad, &pw, &ph);
            EXPECT_EQ(pw, 0);
            EXPECT_EQ(ph, 0);
            EXPECT_EQ(PyramidLevelArea(p.get(), bad), 0);
        }
    }
}

TEST(PyramidGeometry, TileGridLastColumnAndRowAreNarrow) {
    Pyr p(1030, 520, Rgba8);
    // Tiles are 512 pixels on a side, judging by the expected bounds: 1030 columns need 3 tile
    // columns (0..511, 512..1023, 1024..1029) and 520 rows need 2.
    EXPECT_EQ(p->tilesPerRow[0], 3);
    EXPECT_EQ(PyramidTilesInLevel(p.get(), 0), 6);
    // A tile's index is the level's firstTile plus row * tilesPerRow plus column, so row 1, column
    // 2 is the last tile of level 0.
    PyramidRect last = PyramidTileRect(p.get(), p->firstTile[0] + 2 + 1 * 3);
    EXPECT_EQ(last.left, 1024);
    EXPECT_EQ(last.top, 512);
    EXPECT_EQ(last.right, 1030);
    EXPECT_EQ(last.bottom, 520);
    // level 1 is 516 x 260: two columns, the second 4 wide
    EXPECT_EQ(p->firstTile[1], 6);
    // Level 1 is numbered straight after level 0's six tiles.
    EXPECT_EQ(PyramidTilesInLevel(p.get(), 1), 2);
    PyramidRect second = PyramidTileRect(p.get(), 7);
    EXPECT_EQ(second.left, 512);
    EXPECT_EQ(second.right - second.left, 4);
    // The top level's last tile is the last in the whole array, so the levels' tiles run on
    // without gaps.
    EXPECT_EQ(p->lastTile[p->topLevel], p->tileCount - 1);
    // An index one past the end gives an empty rectangle.
    PyramidRect outside = PyramidTileRect(p.get(), p->tileCount);
    EXPECT_EQ(outside.right - outside.left, 0);

    Pyr q(513, 3, Gray8);
    EXPECT_EQ(PyramidTilesInLevel(q.get(), 0), 2);
    PyramidRect narrow = PyramidTileRect(q.get(), 1);
    EXPECT_EQ(narrow.left, 512);
    EXPECT_EQ(narrow.right, 513);
}

TEST(PyramidGeometry, EveryPixelOfEveryLevelHasItsOwnPlace) {
    // Each pixel stores its own x, y and level. Any two pixels that shared storage across tiles or
    // levels would overwrite one another and be counted below. 16-bit channels hold x up to 1029.
    Pyr p(1030, 600, Rgba16);
    for (int l = 0; l <= p->topLevel; ++l)
        for (int y = 0; y < p->levelHeight[l]; ++y)
            for (int x = 0; x < p->levelWidth[l]; ++x) {
                const uint16_t v[4] = {static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(l), 7};
                PyramidPut16(p.get(), x, y, l, v);
            }
    int wrong = 0;
    for (int l = 0; l <= p->topLevel; ++l)
        for (int y = 0; y < p->levelHeight[l]; ++y)
            for (int x = 0; x < p->levelWidth[l]; ++x) {
                uint16_t v[4];
                PyramidGet16(p.get(), x, y, l, v);
                // The bool adds 1 for each pixel that reads back anything other than what was
                // written.
                wrong += v[0] != x || v[1] != y || v[2] != l || v[3] != 7;
            }
    EXPECT_EQ(wrong, 0);
}

TEST(PyramidGeometry, RecordFieldsFollowKindAndSize) {
    Pyr p(600, 200, Rgba16);
    int32_t w[kMaxLevels], h[kMaxLevels];
    PyramidLevelSizes(600, 200, w, h);
    int64_t bytes = 0;
    // Rgba16 uses 8 bytes a pixel. Levels past the top have zero size and add nothing.
    for (int l = 0; l < kMaxLevels; ++l) bytes += int64_t{w[l]} * h[l] * 8;
    EXPECT_EQ(p->totalBytes, bytes);
    EXPECT_EQ(p->topLevel, 10); // 600 300 150 76 38 20 10 6 4 2 1
    EXPECT_EQ(p->lowerLevel, 7);
    EXPECT_EQ(p->bytesPerPixel, 8);
    EXPECT_EQ(p->channels, 4);
    EXPECT_EQ(p->bytesPerChannel, 2);
    EXPECT_FLOAT_EQ(p->fullScale, 32768.0f);
    EXPECT_FLOAT_EQ(p->invFullScale, 1.0f / 32768.0f);
    // aspect is height over width. A wide image sets aspectX to width / height with aspectY 1; the
    // tall 2 x 3 image below does the reverse.
    EXPECT_FLOAT_EQ(p->aspect, 200.0f / 600.0f);
    EXPECT_FLOAT_EQ(p->aspectX, 3.0f);
    EXPECT_FLOAT_EQ(p->aspectY, 1.0f);
    // Level 1 is 300 x 100, so its last column is 299 and the inverse height is 1/100.
    EXPECT_FLOAT_EQ(p->lastColumnF[1], 299.0f);
    EXPECT_FLOAT_EQ(p->invHeight[1], 0.01f);
    EXPECT_EQ(p->edgeMode, 0);
    EXPECT_EQ(p->buildState, kPyramidCreated);

    Pyr tall(2, 3, GrayFloat);
    EXPECT_EQ(tall->lowerLevel, 0);
    EXPECT_FLOAT_EQ(tall->aspectX, 1.0f);
    EXPECT_FLOAT_EQ(tall->aspectY, 1.5f);
}

TEST(PyramidGeometry, KindTablesAndPlaneMapping) {
    struct KindCase {
        PixelKind kind;
        int bytes, channels;
        float full;
    };
    // Entries give bytes per pixel, channels and full scale. The cast values 6, 8 and 11 are not
    // kinds, and each lookup returns 0 for them.
    const KindCase kinds[] = {{Gray8, 1, 1, 255},
                              {Gray16, 2, 1, 32768},
                              {Mono16, 2, 1, 1},
                              {Rgba8, 4, 4, 255},
                              {Rgba16, 8, 4, 32768},
                              {GrayFloat, 4, 1, 1},
                              {Vec16x3, 6, 3, 1},
                              {RgbaFloat, 16, 4, 1},
                              {Rgb8, 3, 3, 255},
                              {static_cast<PixelKind>(6), 0, 0, 0},
                              {static_cast<PixelKind>(8), 0, 0, 0},
                              {static_cast<PixelKind>(11), 0, 0, 0}};
    for (const KindCase& k : kinds) {
        EXPECT_EQ(BytesPerPixelOf(k.kind), k.bytes) << k.kind;
        EXPECT_EQ(ChannelsOf(k.kind), k.channels) << k.kind;
        EXPECT_EQ(FullScaleOf(k.kind), k.full) << k.kind;
    }
    // Plane counts 1 and 2 map to the two one-channel kinds, and 3, 4 and 0 all give Rgba8.
    const std::pair<int, PixelKind> planes[] = {{1, Gray8}, {2, Mono16}, {3, Rgba8}, {4, Rgba8}, {0, Rgba8}};
    for (auto [n, kind] : planes) {
        Pyr p;
        ASSERT_TRUE(PyramidCreateForPlanes(p.get(), 5, 5, n));
        EXPECT_EQ(p->kind, kind) << n << " planes";
    }
}

// ---- memory ----

TEST_F(PyramidMemory, TilesComeFromTheHostAndAllGoBack) {
    ImagePyramid p;
    PyramidInit(&p, &procs);
    ASSERT_TRUE(PyramidCreate(&p, 600, 600, Rgba8));
    // One host block for each tile, plus one for the tile array, and each block is locked once.
    EXPECT_EQ(g_fake.allocations, p.tileCount + 1); // and the tile array
    EXPECT_EQ(g_fake.locks, g_fake.allocations);
    for (int i = 0; i < p.tileCount; ++i) EXPECT_NE(p.tiles[i].handle, nullptr);
    EXPECT_NE(p.tilesHandle, nullptr);
    // creating again releases the first set
    ASSERT_TRUE(PyramidCreate(&p, 3, 3, Gray8));
    // A second create must first release the first set, so only the new tiles and array are still
    // held.
    EXPECT_EQ(g_fake.allocations - g_fake.frees, p.tileCount + 1);
    PyramidRelease(&p);
    EXPECT_EQ(g_fake.frees, g_fake.allocations);
    // Release unlocks and frees every block the pyramid obtained from the host.
    EXPECT_EQ(g_fake.unlocks, g_fake.allocations);
    EXPECT_FALSE(PyramidHasTiles(&p));
    // The second release finds no tiles and calls the host no more.
    PyramidRelease(&p); // twice is harmless
    EXPECT_EQ(g_fake.frees, g_fake.allocations);
}

#if defined(__SANITIZE_ADDRESS__)
// Set under GCC through __SANITIZE_ADDRESS__, or under Clang through __has_feature.
#define ONDEX_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ONDEX_TEST_ASAN 1
#endif
#endif

TEST_F(PyramidMemory, FailedAllocationReleasesEverythingAndLeavesAnEmptyPyramid) {
#ifdef ONDEX_TEST_ASAN
    GTEST_SKIP() << "an address-space limit cannot coexist with the sanitizer's shadow memory";
#endif
    // In a child with a capped address space: three blocks come from the host, then
    // the heap runs dry part-way through a 20000 x 20000 float pyramid (about 8.5 GB).
    pid_t pid = fork();
    // The address-space cap is applied only in the child, so the test runner keeps its own limits.
    // The child reports its result only through _exit codes.
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        long pages = 0;
        // The first field of /proc/self/statm is the process's total size in pages.
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        rlimit limit{};
        // The cap is the current size plus 512 MiB, far short of the roughly 8.5 GB needed, so the
        // heap fallback runs dry part-way through. 20000 * 20000 * 16 bytes is 6.4 GB at level 0
        // alone.
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (rlim_t{512} << 20);
        if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(10);
        // The host grants three blocks and refuses the rest, so the remaining tiles must come from
        // the heap until the cap stops them.
        g_fake.failAfter = 3;
        ImagePyramid p;
        PyramidInit(&p, &procs);
        if (PyramidCreate(&p, 20000, 20000, RgbaFloat)) _exit(11);
        // Both the three host blocks and any heap tiles must be given back before create returns
        // false.
        if (g_fake.allocations != 3 || g_fake.frees != 3) _exit(12);
        if (PyramidHasTiles(&p) || PyramidLevelCount(&p) != 0) _exit(13);
        float v[4] = {9, 9, 9, 9};
        // Preset to 9 so the test can see that a read from the failed, empty pyramid writes zeros.
        PyramidGetFloat(&p, 0, 0, 0, v);
        if (v[0] != 0.0f) _exit(14);
        PyramidRelease(&p);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 setup, 11 created, 12 leaked, 13 not empty, 14 read";
}

TEST_F(PyramidMemory, AbsurdSizesAreRefusedBeforeAllocating) {
    ImagePyramid p;
    PyramidInit(&p, &procs);
    EXPECT_FALSE(PyramidCreate(&p, 1 << 30, 1 << 30, Rgba8)); // 2^42 tiles
    // The size check comes before any host call, so the allocation counter stays at 0.
    EXPECT_EQ(g_fake.allocations, 0);
    EXPECT_FALSE(PyramidHasTiles(&p));
}

TEST_F(PyramidMemory, RefusedOrUnlockableHostBlocksFallBackToZeroedHeap) {
    // Every lock returns null, so no host block can be used.
    g_fake.failLock = true;
    ImagePyramid p;
    PyramidInit(&p, &procs);
    ASSERT_TRUE(PyramidCreate(&p, 700, 9, Rgba8));
    // Each unlockable block is freed straight away, and the tiles fall back to the heap with null
    // handles.
    EXPECT_EQ(g_fake.frees, g_fake.allocations); // every unlockable block went back at once
    for (int i = 0; i < p.tileCount; ++i) EXPECT_EQ(p.tiles[i].handle, nullptr);
    uint8_t v[4];
    PyramidGet8(&p, 699, 8, 0, v);
    // The far corner pixel of the last tile reads all zeros, so heap tiles start cleared.
    EXPECT_EQ(v[0] + v[1] + v[2] + v[3], 0);
    PyramidRelease(&p);

    g_fake = FakeBuffers{};
    // With failAfter 0 the host refuses the very first block, and create still succeeds from the
    // heap without counting a single allocation.
    g_fake.failAfter = 0;
    ASSERT_TRUE(PyramidCreate(&p, 700, 9, Rgba8));
    EXPECT_EQ(g_fake.allocations, 0);
    PyramidRelease(&p);
}

TEST_F(PyramidMemory, IncompleteServiceIsNotUsed) {
    // Each copy spoils one thing: an old version number, too few callbacks, no space callback, or
    // no free callback.
    BufferProcs variants[4] = {procs, procs, procs, procs};
    variants[0].bufferProcsVersion = 1;
    variants[1].numBufferProcs = 4;
    variants[2].spaceProc = nullptr;
    variants[3].freeProc = nullptr;
    for (BufferProcs& b : variants) {
        ImagePyramid p;
        PyramidInit(&p, &b);
        ASSERT_TRUE(PyramidCreate(&p, 20, 20, Gray8));
        PyramidRelease(&p);
    }
    // None of the four broken tables may be called at all, so both counters stay 0 while create
    // still succeeds.
    EXPECT_EQ(g_fake.allocations + g_fake.locks, 0);
}

TEST_F(PyramidMemory, BadSizesAndKindsAreRefusedWithoutAllocating) {
    ImagePyramid p;
    PyramidInit(&p, &procs);
    // Zero or negative sides are refused, and so is the value 6, which is not a kind.
    const int sizes[][2] = {{0, 5}, {5, 0}, {-3, 5}, {5, -1}, {0, 0}};
    for (auto& s : sizes) EXPECT_FALSE(PyramidCreate(&p, s[0], s[1], Rgba8)) << s[0] << " x " << s[1];
    EXPECT_FALSE(PyramidCreate(&p, 5, 5, static_cast<PixelKind>(6)));
    EXPECT_EQ(g_fake.allocations, 0);
    // A null record is refused, and releasing null does nothing.
    EXPECT_FALSE(PyramidCreate(nullptr, 5, 5, Gray8));
    PyramidRelease(&p);
    PyramidRelease(nullptr);
}

// ---- level build ----

TEST(PyramidBuild, UniformTwoHundredBecomesTwoHundredOneThenTwoHundredTwo) {
    // The three kinds with one byte per channel share the integer path.
    for (PixelKind kind : {Gray8, Rgba8, Rgb8}) {
        Pyr p(37, 21, kind);
        const uint8_t v[4] = {200, 200, 200, 200};
        for (int y = 0; y < 21; ++y)
            for (int x = 0; x < 37; ++x) PyramidPut8(p.get(), x, y, 0, v);
        // After the build the record reports kPyramidBuilt.
        PyramidBuildLevels(p.get());
        EXPECT_EQ(p->buildState, kPyramidBuilt);
        for (int level : {1, 2}) {
            const int want = level == 1 ? 201 : 202; // 200 * 1640 / 1630, then 201 * 1640 / 1630
            for (int y = 0; y < p->levelHeight[level]; ++y)
                for (int x = 0; x < p->levelWidth[level]; ++x) {
                    uint8_t g[4];
                    PyramidGet8(p.get(), x, y, level, g);
                    for (int c = 0; c < p->channels; ++c) ASSERT_EQ(g[c], want) << kind << " level " << level;
                }
        }
    }
}

TEST(PyramidBuild, CornerPixelsAreRepeatedIntoTheClampedTaps) {
    // 5 x 5 -> 4 x 4 with only the two corners (0, 0) and (4, 4) lit at 255. A level-1
    // pixel takes each corner with the sum of the kernel weights whose clamped taps
    // land on it:
    //   (0, 0): taps -2, -1, 0 on both axes  -> top-left 3 x 3 block = 410  -> 64.1
    //   (1, 1): taps 4, 5 reach (4, 4)        -> K[4..5][4..5] = 18         -> 2.8
    //   (2, 2): taps 4..7 reach (4, 4)        -> K[2..5][2..5] = 1314       -> 205.6
    //   (3, 3): every tap is (4, 4)           -> 1640 -> 256.5, clamped to 255
    Pyr p(5, 5, Gray8);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            const uint8_t v[4] = {static_cast<uint8_t>((x == 0 && y == 0) || (x == 4 && y == 4) ? 255 : 0)};
            PyramidPut8(p.get(), x, y, 0, v);
        }
    PyramidBuildLevels(p.get());
    // The corner weights scaled by 255 / 1630 truncate to 64, 2, 205 and 256, and the last is
    // capped at 255.
    const int want[4] = {64, 2, 205, 255};
    for (int d = 0; d < 4; ++d) {
        uint8_t v[4];
        PyramidGet8(p.get(), d, d, 1, v);
        EXPECT_EQ(v[0], want[d]) << "diagonal " << d;
    }
}

TEST(PyramidBuild, EveryKindMatchesTheDirectWeightedSum) {
    // The sizes cross tile borders (517, 1030) and include one- and two-pixel sides. The seed
    // changes with the size and kind, so each run tests different data.
    const int sizes[][2] = {{517, 300}, {300, 517}, {1030, 3}, {7, 5}, {1, 9}, {3, 1}, {2, 2}};
    for (PixelKind kind : {Gray8, Rgba8, Rgb8, Gray16, Rgba16, GrayFloat, RgbaFloat}) {
        for (auto& s : sizes) {
            SCOPED_TRACE(::testing::Message() << "kind " << kind << ", " << s[0] << " x " << s[1]);
            Pyr p(s[0], s[1], kind);
            Plane level0 = FillRandom(p.get(), 17u * s[0] + s[1] + kind);
            PyramidBuildLevels(p.get());
            EXPECT_TRUE(LevelsMatchReference(p.get(), std::move(level0)));
        }
    }
}

// Large levels go in bands of rows on several threads; odd sizes put the band seams
// at uneven rows. Every level, and a rebuild of the whole, must be the one-thread bytes.
TEST(PyramidBuild, BandsOnSeveralThreadsGiveTheOneThreadBytes) {
    for (PixelKind kind : {Gray8, Rgba8, Rgb8, Gray16, Rgba16, GrayFloat, RgbaFloat}) {
        SCOPED_TRACE(::testing::Message() << "kind " << kind);
        // Both pyramids get the same level 0 from the same seed. one is built on a single thread
        // as the baseline, and many is rebuilt once for each thread count.
        Pyr one(1101, 603, kind), many(1101, 603, kind);
        FillRandom(one.get(), 31u + kind);
        FillRandom(many.get(), 31u + kind);
        // The thread count is process-wide, so it is reset to 0 at the end for later tests.
        PyramidSetBuildThreads(1);
        PyramidBuildLevels(one.get());
        for (int threads : {2, 3, 7}) {
            PyramidSetBuildThreads(threads);
            PyramidBuildLevels(many.get());
            for (int l = 1; l <= one->topLevel; ++l)
                ASSERT_EQ(LevelBytes(many.get(), l), LevelBytes(one.get(), l)) << threads << " threads, level " << l;
        }
        // The first row of each level's first tile is overwritten with 0x5A, so only a real
        // rewrite of every level can give back the baseline bytes.
        for (int l = 1; l <= many->topLevel; ++l) { // spoil each level's first tile row
            const PyramidTile& t = many->tiles[many->firstTile[l]];
            std::fill(t.pixels, t.pixels + static_cast<size_t>(t.width) * many->bytesPerPixel, 0x5A);
        }
        // A rectangle covering all of level 0, with levels 0 through kMaxLevels, asks for the
        // whole pyramid to be rebuilt.
        PyramidRebuild(many.get(), PyramidRect{0, 0, 1101, 603}, 0, kMaxLevels);
        for (int l = 1; l <= one->topLevel; ++l)
            ASSERT_EQ(LevelBytes(many.get(), l), LevelBytes(one.get(), l)) << "rebuild, level " << l;
    }
    PyramidSetBuildThreads(0);
}

TEST(PyramidBuild, Vec16x3UsesATwoByTwoBoxWithClampedReads) {
    // 5 x 3 -> 4 x 2; columns 5..7 and row 3 are clamped to the edge.
    Pyr p(5, 3, Vec16x3);
    // Mirror of level 0, indexed [y][x][component], kept for the expected values below.
    int16_t src[3][5][3];
    uint32_t seed = 99;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            for (int k = 0; k < 3; ++k)
                src[y][x][k] = static_cast<int16_t>(static_cast<int>(Lcg(seed) % 65535) - 32767);
            PyramidPutVec(p.get(), x, y, 0, src[y][x]);
        }
    // The top-left 2 x 2 block becomes full-scale, so the level-1 pixel (0, 0) gets 4 * 32767 / 2
    // in component 0, which is more than an int16 can hold.
    const int16_t big[3] = {32767, -32767, 32767};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            PyramidPutVec(p.get(), x, y, 0, big);
            for (int k = 0; k < 3; ++k) src[y][x][k] = big[k];
        }
    const int16_t odd[3] = {-1, -1, -1};
    const int16_t odd2[3] = {-2, -2, -2};
    // Level-1 pixel (1, 1) reads source columns 2..3 and rows 2..3, and row 3 is clamped to row 2.
    // Its four taps are therefore -1, -2, -1, -2.
    PyramidPutVec(p.get(), 2, 2, 0, odd);
    PyramidPutVec(p.get(), 3, 2, 0, odd2);
    for (int k = 0; k < 3; ++k) src[2][2][k] = odd[k], src[2][3][k] = odd2[k];
    PyramidBuildLevels(p.get());
    ASSERT_EQ(p->levelWidth[1], 4);
    ASSERT_EQ(p->levelHeight[1], 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            // Box taps past the last column (4) or row (2) are clamped to the edge.
            int x0 = std::min(2 * x, 4), x1 = std::min(2 * x + 1, 4), y0 = std::min(2 * y, 2),
                y1 = std::min(2 * y + 1, 2);
            int16_t got[3];
            PyramidGetVec(p.get(), x, y, 1, got);
            for (int k = 0; k < 3; ++k) {
                long sum = long{src[y0][x0][k]} + src[y0][x1][k] + src[y1][x0][k] + src[y1][x1][k];
                // Components 0 and 1 divide the four-tap sum by 2 and component 2 divides it by 4.
                // The result truncates toward zero and is clamped to ±32767.
                double q = static_cast<double>(sum) / (k < 2 ? 2 : 4);
                long want = static_cast<long>(std::trunc(q));
                want = std::max(-32767L, std::min(32767L, want));
                EXPECT_EQ(got[k], want) << x << "," << y << " component " << k;
            }
        }
    int16_t v[3];
    PyramidGetVec(p.get(), 1, 1, 1, v); // (-1 -1 -2 -2) / 2 = -3, (-6) / 4 = -1.5 -> -1
    EXPECT_EQ(v[0], -3);
    EXPECT_EQ(v[2], -1);
    PyramidGetVec(p.get(), 0, 0, 1, v);
    EXPECT_EQ(v[0], 32767); // clamped, not wrapped
}

// ---- partial rebuild ----

TEST(PyramidRebuild, CarriedRectangleGivesTheFullBuildAndTouchesNothingElse) {
    // a is built and then copied into b, and both get the same change. a is then rebuilt only
    // where needed while b gets a full build, and the bytes must agree.
    Pyr a(700, 600, Rgba8), b(700, 600, Rgba8);
    FillRandom(a.get(), 5);
    PyramidBuildLevels(a.get());
    ASSERT_TRUE(PyramidCopy(a.get(), b.get()));

    const PyramidRect changed{511, 50, 530, 95};
    uint32_t seed = 77;
    for (int y = changed.top; y < changed.bottom; ++y)
        for (int x = changed.left; x < changed.right; ++x) {
            uint8_t v[4] = {static_cast<uint8_t>(Lcg(seed)), 0, 255, static_cast<uint8_t>(x)};
            PyramidPut8(a.get(), x, y, 0, v);
            PyramidPut8(b.get(), x, y, 0, v);
        }
    // far from the change: must survive the rebuild
    const uint8_t poison[4] = {1, 2, 3, 4};
    // Level-1 pixel (20, 250) lies far from the changed rectangle, so a partial rebuild must leave
    // this marker in place.
    PyramidPut8(a.get(), 20, 250, 1, poison);
    const std::vector<uint8_t> level3Before = LevelBytes(a.get(), 3);

    PyramidRebuild(a.get(), changed, 0, 1); // levels 1 and 2
    EXPECT_EQ(a->buildState, kPyramidRebuilt);
    PyramidBuildLevels(b.get());
    uint8_t v[4];
    PyramidGet8(a.get(), 20, 250, 1, v);
    EXPECT_EQ(v[3], 4);
    // b gets the same marker, so the level comparisons below include it.
    PyramidPut8(b.get(), 20, 250, 1, poison);
    EXPECT_EQ(LevelBytes(a.get(), 1), LevelBytes(b.get(), 1));
    EXPECT_EQ(LevelBytes(a.get(), 2), LevelBytes(b.get(), 2));
    // Level 3 of a is untouched by the partial rebuild. The next line checks that a full build
    // does change level 3, so the equality is not trivial.
    EXPECT_EQ(LevelBytes(a.get(), 3), level3Before); // beyond the last level asked for
    EXPECT_NE(LevelBytes(b.get(), 3), level3Before);

    // A last level of kMaxLevels carries the change up to the top.
    PyramidRebuild(a.get(), changed, 0, kMaxLevels);
    PyramidBuildLevels(b.get());
    for (int l = 3; l <= a->topLevel; ++l) EXPECT_EQ(LevelBytes(a.get(), l), LevelBytes(b.get(), l)) << l;
}

TEST(PyramidRebuild, RectangleIsHalvedAndWidenedByTwo) {
    // Level-0 rectangle 511..530 x 50..95 becomes 253..267 x 23..49 on level 1.
    Pyr p(700, 600, Gray8);
    FillRandom(p.get(), 21);
    PyramidBuildLevels(p.get());
    // The probes lie just inside and just outside each side of the expected level-1 rectangle. Its
    // right and bottom ends (267 and 49) are exclusive.
    const int inside[][2] = {{253, 30}, {266, 30}, {260, 23}, {260, 48}};
    const int outside[][2] = {{252, 30}, {267, 30}, {260, 22}, {260, 49}};
    // Records each probe's true value and then flips its bits. After the rebuild, pixels inside
    // must come back and pixels outside must stay flipped.
    auto poison = [&](const int(&at)[4][2]) {
        std::vector<int> truth;
        for (auto& a : at) {
            uint8_t v[4];
            PyramidGet8(p.get(), a[0], a[1], 1, v);
            truth.push_back(v[0]);
            v[0] ^= 0xFF;
            PyramidPut8(p.get(), a[0], a[1], 1, v);
        }
        return truth;
    };
    const std::vector<int> insideTruth = poison(inside), outsideTruth = poison(outside);
    // Levels 0 to 0 rebuild only level 1.
    PyramidRebuild(p.get(), PyramidRect{511, 50, 530, 95}, 0, 0);
    for (int i = 0; i < 4; ++i) {
        uint8_t v[4];
        PyramidGet8(p.get(), inside[i][0], inside[i][1], 1, v);
        EXPECT_EQ(v[0], insideTruth[i]) << "recomputed " << inside[i][0] << "," << inside[i][1];
        PyramidGet8(p.get(), outside[i][0], outside[i][1], 1, v);
        EXPECT_EQ(v[0], outsideTruth[i] ^ 0xFF) << "left alone " << outside[i][0] << "," << outside[i][1];
    }
}

TEST(PyramidRebuild, OutOfRangeRequestsDoNothing) {
    Pyr p(40, 40, Gray8);
    FillRandom(p.get(), 3);
    PyramidBuildLevels(p.get());
    const std::vector<uint8_t> before = LevelBytes(p.get(), 1);
    // A first level below 0, or at kMaxLevels and beyond, is ignored, so the state stays
    // kPyramidBuilt.
    PyramidRebuild(p.get(), PyramidRect{0, 0, 40, 40}, -1, 5);
    PyramidRebuild(p.get(), PyramidRect{0, 0, 40, 40}, kMaxLevels, kMaxLevels);
    EXPECT_EQ(p->buildState, kPyramidBuilt);
    // An oversized rectangle is clamped to level 0. Since level 0 is unchanged, level 1 must keep
    // its bytes.
    PyramidRebuild(p.get(), PyramidRect{-100, -100, 1000, 1000}, 0, 0); // clamped to the level
    EXPECT_EQ(LevelBytes(p.get(), 1), before);
    Pyr empty;
    // An empty pyramid ignores both rebuild and build and stays in the created state.
    PyramidRebuild(empty.get(), PyramidRect{0, 0, 4, 4}, 0, 3);
    PyramidBuildLevels(empty.get());
    EXPECT_EQ(empty->buildState, kPyramidCreated);
}

// ---- grey conversion ----

Pyr* ColourFixture(PixelKind kind, const double rgb[3]) {
    // Heap-allocated and owned by the caller. All 15 pixels get the same colour, with alpha 7.
    auto* p = new Pyr(5, 3, kind);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            if (kind == Rgba8) {
                uint8_t v[4] = {static_cast<uint8_t>(rgb[0]), static_cast<uint8_t>(rgb[1]),
                                static_cast<uint8_t>(rgb[2]), 7};
                PyramidPut8(p->get(), x, y, 0, v);
            } else if (kind == Rgba16) {
                uint16_t v[4] = {static_cast<uint16_t>(rgb[0]), static_cast<uint16_t>(rgb[1]),
                                 static_cast<uint16_t>(rgb[2]), 7};
                PyramidPut16(p->get(), x, y, 0, v);
            } else {
                float v[4] = {static_cast<float>(rgb[0]), static_cast<float>(rgb[1]), static_cast<float>(rgb[2]), 7};
                PyramidPutFloat(p->get(), x, y, 0, v);
            }
        }
    return p;
}

double GreyAt(const ImagePyramid* g, int x, int y, int level) {
    // Channel 0 is read with the getter that matches the grey kind, and float is used for every
    // other kind.
    if (g->kind == Gray8) {
        uint8_t v[4];
        PyramidGet8(g, x, y, level, v);
        return v[0];
    }
    if (g->kind == Gray16) {
        uint16_t v[4];
        PyramidGet16(g, x, y, level, v);
        return v[0];
    }
    float v[4];
    PyramidGetFloat(g, x, y, level, v);
    return v[0];
}

TEST(PyramidToGrey, WeightsPickTheirChannelAndZeroWeightsMeanEqual) {
    // The weights form three 16-bit fields: red in bits 0..15, green in 16..31 and blue in 32..47.
    // One full field picks that channel alone, while all zero or all equal weights average the
    // three.
    const uint64_t kRed = 0xFFFF, kGreen = 0xFFFFull << 16, kBlue = 0xFFFFull << 32;
    struct GreyCase {
        PixelKind colour, grey;
        double rgb[3];
        uint64_t weights;
        double want;
    };
    const GreyCase cases[] = {
        {Rgba8, Gray8, {200, 100, 31}, kRed, 200},
        {Rgba8, Gray8, {200, 100, 31}, kGreen, 100},
        {Rgba8, Gray8, {200, 100, 31}, kBlue, 31},
        // each table entry truncated: 66 + 33 + 10
        {Rgba8, Gray8, {200, 100, 31}, 0, 109},
        {Rgba8, Gray8, {200, 100, 31}, kRed | kGreen | kBlue, 109},
        {Rgba8, Gray8, {255, 255, 255}, 0, 255},
        {Rgba16, Gray16, {300, 600, 900}, 0, 600},
        {Rgba16, Gray16, {40000, 600, 900}, kRed, 32768},
        {Rgba16, Gray16, {40000, 600, 900}, kBlue, 900},
        {RgbaFloat, GrayFloat, {0.25, 0.75, 0.5}, kGreen, 0.75},
        {RgbaFloat, GrayFloat, {0.25, 0.75, 0.5}, 0, 0.5},
        {RgbaFloat, GrayFloat, {90000, 0, 0}, kRed, 32768},
    };
    for (const GreyCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.colour << " weights " << std::hex << c.weights);
        std::unique_ptr<Pyr> colour(ColourFixture(c.colour, c.rgb));
        Pyr grey(5, 3, c.grey);
        // Colour source first and grey target second. The check below reads the far corner (4, 2).
        ASSERT_TRUE(PyramidToGrey(colour->get(), grey.get(), c.weights));
        EXPECT_NEAR(GreyAt(grey.get(), 4, 2, 0), c.want, 1e-6);
        // Conversion also builds the grey levels.
        EXPECT_EQ(grey->buildState, kPyramidBuilt);
    }
}

TEST(PyramidToGrey, GreyLevelsAreBuilt) {
    const double rgb[3] = {200, 200, 200};
    std::unique_ptr<Pyr> colour(ColourFixture(Rgba8, rgb));
    Pyr grey(5, 3, Gray8);
    // A red weight alone gives grey 200, which level 1 raises to 201 as in the uniform build.
    ASSERT_TRUE(PyramidToGrey(colour->get(), grey.get(), 0xFFFF)); // red only: 200
    EXPECT_EQ(GreyAt(grey.get(), 0, 0, 1), 201);
}

TEST(PyramidToGrey, MismatchesWriteNothing) {
    const double rgb[3] = {10, 20, 30};
    std::unique_ptr<Pyr> colour(ColourFixture(Rgba8, rgb));
    Pyr otherSize(5, 4, Gray8), otherKind(5, 3, Gray16), greyIn(5, 3, Gray8), empty;
    // One target differs in size and the other in kind. Both are refused, and level 0 must keep
    // its bytes.
    for (ImagePyramid* g : {otherSize.get(), otherKind.get()}) {
        const std::vector<uint8_t> before = LevelBytes(g, 0);
        EXPECT_FALSE(PyramidToGrey(colour->get(), g, 0));
        EXPECT_EQ(LevelBytes(g, 0), before);
    }
    EXPECT_FALSE(PyramidToGrey(colour->get(), empty.get(), 0));
    EXPECT_FALSE(PyramidToGrey(empty.get(), greyIn.get(), 0));
    // A grey pyramid cannot be the colour source, even into itself.
    EXPECT_FALSE(PyramidToGrey(greyIn.get(), greyIn.get(), 0)); // grey is no colour source
}

// ---- copy ----

TEST(PyramidCopy, CopiesEveryLevelAndTheBuildState) {
    Pyr a(600, 40, Rgba8), b(600, 40, Rgba8);
    FillRandom(a.get(), 11);
    PyramidBuildLevels(a.get());
    ASSERT_TRUE(PyramidCopy(a.get(), b.get()));
    EXPECT_EQ(b->buildState, kPyramidBuilt);
    for (int l = 0; l <= a->topLevel; ++l) EXPECT_EQ(LevelBytes(a.get(), l), LevelBytes(b.get(), l)) << l;
}

// An image without alpha held in 3 bytes a pixel copies into the Rgba8 pyramid that the
// same image loaded as Rgba8 makes: every level, alpha 255 included (the level kernel
// keeps a constant 255, also where full-scale runs meet the clamp).
TEST(PyramidCopy, ThreeBytePixelsCopyIntoTheWordsOfTheSameImage) {
    const int w = 1100, h = 530;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    uint32_t seed = 5;
    // The index i / 3 is the pixel number, so every fourth run of 9 pixels is 255 in all three
    // channels. That puts full-scale runs where the upper clamp applies.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = (i / 3 / 9) % 4 == 0 ? 255 : static_cast<uint8_t>(Lcg(seed));
    Pyr rgb8(w, h, Rgb8), words(w, h, Rgba8), copy(w, h, Rgba8);
    for (ImagePyramid* p : {rgb8.get(), words.get()}) {
        // Three samples a pixel with alpha index -1 loads the same RGB into both kinds. Both
        // builds then run on their own data.
        ASSERT_TRUE(PyramidWriteInterleaved(p, 0, 0, w, h, rgb.data(), 3 * w, 3, -1));
        PyramidBuildLevels(p);
    }
    ASSERT_TRUE(PyramidCopy(rgb8.get(), copy.get()));
    EXPECT_EQ(copy->buildState, kPyramidBuilt);
    // The copy from Rgb8 must match the Rgba8 build at every level, so each level's alpha must be
    // a constant 255.
    for (int l = 0; l <= words->topLevel; ++l) EXPECT_EQ(LevelBytes(copy.get(), l), LevelBytes(words.get(), l)) << l;
    EXPECT_FALSE(PyramidCopy(words.get(), rgb8.get())) << "no way back: alpha would be lost";
}

TEST(PyramidCopy, RefusesOtherGeometryAndEmptyPyramids) {
    Pyr src(30, 20, Rgba8), empty;
    FillRandom(src.get(), 2);
    Pyr wider(31, 20, Rgba8), taller(30, 21, Rgba8), narrowPixels(30, 20, Gray8), widePixels(30, 20, Rgba16);
    // Each target differs in width, height or pixel size. Every one is refused and keeps its
    // level-0 bytes.
    for (ImagePyramid* to : {wider.get(), taller.get(), narrowPixels.get(), widePixels.get()}) {
        const std::vector<uint8_t> before = LevelBytes(to, 0);
        EXPECT_FALSE(PyramidCopy(src.get(), to));
        EXPECT_EQ(LevelBytes(to, 0), before);
    }
    EXPECT_FALSE(PyramidCopy(src.get(), empty.get()));
    EXPECT_FALSE(PyramidCopy(empty.get(), src.get()));
}

// ---- accessors ----

TEST(PyramidAccess, Rgba8PacksRedHighAlphaLow) {
    Pyr p(3, 2, Rgba8);
    const uint8_t v[4] = {0x0A, 0x14, 0x1E, 0x28};
    PyramidPut8(p.get(), 2, 1, 0, v);
    // In the packed word, red is the top byte and alpha the bottom.
    EXPECT_EQ(PyramidGetRgba8WordUnchecked(p.get(), 2, 1, 0), 0x0A141E28u);
    uint8_t g[4];
    PyramidGet8(p.get(), 2, 1, 0, g);
    EXPECT_EQ(g[0], 0x0A);
    EXPECT_EQ(g[3], 0x28);
}

// The sampler reads an Rgb8 pixel as the low-alpha word less its alpha byte.
TEST(PyramidAccess, Rgb8HoldsBlueGreenRedAndReadsFullAlpha) {
    Pyr p(3, 2, Rgb8);
    const uint8_t v[4] = {0x0A, 0x14, 0x1E, 0x28};
    PyramidPut8(p.get(), 2, 1, 0, v);
    const uint8_t* a = PyramidPixelAddress(p.get(), 2, 1, 0);
    // Rgb8 stores blue, green and red in that order.
    EXPECT_EQ(std::vector<uint8_t>(a, a + 3), (std::vector<uint8_t>{0x1E, 0x14, 0x0A}));
    // Pixel (2, 1) sits 15 bytes in, which is 3 bytes * (1 row * 3 pixels + 2), so rows in a tile
    // are packed without padding.
    EXPECT_EQ(a - PyramidPixelAddress(p.get(), 0, 0, 0), 3 * (3 + 2));
    uint8_t g[4];
    PyramidGet8(p.get(), 2, 1, 0, g);
    // The getter returns red, green, blue and adds an alpha of 255.
    EXPECT_EQ(std::vector<uint8_t>(g, g + 4), (std::vector<uint8_t>{0x0A, 0x14, 0x1E, 255}));
}

TEST(PyramidAccess, GetClampsAndPutIgnoresOutsidePositions) {
    Pyr p(5, 3, Rgba8);
    FillRandom(p.get(), 8);
    struct ClampCase {
        int x, y, cx, cy;
    };
    // Each read outside the level is expected to equal a read of the nearest edge pixel.
    const ClampCase clamps[] = {{-3, 1, 0, 1}, {99, 99, 4, 2}, {2, -1, 2, 0}, {5, 0, 4, 0}};
    for (const ClampCase& c : clamps) {
        uint8_t got[4], want[4];
        PyramidGet8(p.get(), c.x, c.y, 0, got);
        PyramidGet8Unchecked(p.get(), c.cx, c.cy, 0, want);
        EXPECT_EQ(std::vector<uint8_t>(got, got + 4), std::vector<uint8_t>(want, want + 4)) << c.x << "," << c.y;
    }
    const std::vector<uint8_t> before = LevelBytes(p.get(), 0);
    const uint8_t v[4] = {1, 2, 3, 4};
    // These cover coordinates off every side and levels below 0, above the top (3 here) and at
    // kMaxLevels. Every such write must be dropped.
    const int outside[][3] = {{-1, 0, 0}, {5, 0, 0}, {0, 3, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 4}, {0, 0, kMaxLevels}};
    for (auto& o : outside) PyramidPut8(p.get(), o[0], o[1], o[2], v);
    EXPECT_EQ(LevelBytes(p.get(), 0), before);

    uint8_t g[4] = {9, 9, 9, 9};
    PyramidGet8(p.get(), 0, 0, 4, g); // above the top level (5 x 3, 4 x 2, 2 x 1, 1 x 1)
    EXPECT_EQ(g[0] + g[1] + g[2] + g[3], 0);
    uint16_t w[4] = {9, 9, 9, 9};
    // A 16-bit getter on an Rgba8 pyramid reads zeros, and the matching putter below changes
    // nothing.
    PyramidGet16(p.get(), 0, 0, 0, w); // another family
    EXPECT_EQ(w[0] + w[1] + w[2] + w[3], 0);
    const uint16_t w2[4] = {7, 7, 7, 7};
    PyramidPut16(p.get(), 0, 0, 0, w2);
    EXPECT_EQ(LevelBytes(p.get(), 0), before);
}

TEST(PyramidAccess, EmptyPyramidReadsZeroAndTakesNoWrites) {
    Pyr p;
    uint8_t b[4] = {1, 1, 1, 1};
    uint16_t s[4] = {1, 1, 1, 1};
    float f[4] = {1, 1, 1, 1};
    int16_t v[3] = {1, 1, 1};
    PyramidGet8(p.get(), 0, 0, 0, b);
    PyramidGet16(p.get(), 0, 0, 0, s);
    PyramidGetFloat(p.get(), 0, 0, 0, f);
    PyramidGetVec(p.get(), 0, 0, 0, v);
    // Every getter on the empty pyramid overwrites its preset 1s with zeros.
    EXPECT_EQ(b[0] + b[3] + s[0] + s[3] + v[0] + v[2], 0);
    EXPECT_EQ(f[0] + f[3], 0.0f);
    PyramidPut8(p.get(), 0, 0, 0, b);
    PyramidPutFloat(p.get(), 0, 0, 0, f);
    EXPECT_EQ(PyramidSampleGray8(p.get(), 0.5f, 0.5f, 0), 0);
    EXPECT_EQ(PyramidLevelCount(p.get()), 0);
    EXPECT_EQ(PyramidTilesInLevel(p.get(), 0), 0);
}

TEST(PyramidAccess, NormalisedGreySampleScalesBothAxesByTheWidth) {
    Pyr p(8, 4, Gray8);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint8_t v[4] = {static_cast<uint8_t>(x + 10 * y)};
            PyramidPut8(p.get(), x, y, 0, v);
        }
    struct SampleCase {
        float x, y;
        int want;
    };
    // Both coordinates are scaled by the width (8), reduced by 0.5 and truncated, then clamped to
    // 0..7 and 0..3. For example, (2.0, 2.0) gives (15.5, 15.5), clamped to (7, 3), which holds 7
    // + 30 = 37.
    const SampleCase cases[] = {
        {0.3f, 0.1f, 1},   // trunc(1.9), trunc(0.3)
        {0.5f, 0.4f, 23},  // trunc(3.5), trunc(2.7): y in units of the width
        {0.05f, 0.0f, 0},  // trunc(-0.1) is 0
        {2.0f, 2.0f, 37},  // clamped to the last column and row
        {-1.0f, -1.0f, 0}, // clamped to the first
        {NAN, NAN, 0},
    };
    for (const SampleCase& c : cases) EXPECT_EQ(PyramidSampleGray8(p.get(), c.x, c.y, 0), c.want) << c.x << "," << c.y;
    Pyr rgba(8, 4, Rgba8);
    // A non-grey kind samples as 0.
    EXPECT_EQ(PyramidSampleGray8(rgba.get(), 0.5f, 0.5f, 0), 0);
}

TEST(PyramidAccess, FloatToByteIsTruncatedSquareRoot) {
    // Results follow trunc(255 * sqrt(v)). For example, 0.25 -> 127.5 -> 127 and 0.9 -> 241.9 ->
    // 241. Negative values and NaN give 0, and values of 1 or more give 255.
    const std::pair<float, int> cases[] = {{-1.0f, 0},      {0.0f, 0},   {1e-6f, 0},      {0.25f, 127},
                                           {0.5f, 180},     {0.9f, 241}, {1.0f, 255},     {4.0f, 255},
                                           {70000.0f, 255}, {NAN, 0},    {INFINITY, 255}, {-INFINITY, 0}};
    for (auto [v, want] : cases) EXPECT_EQ(FloatToByte(v), want) << v;
}

// ---- loading interleaved samples ----

TEST(PyramidLoad, InterleavedRgbGreyAndAlphaPlanes) {
    // 8-bit RGB into Rgba8, placed partly outside the level on the left
    Pyr p(520, 2, Rgba8);
    // Each source row has 5 bytes of padding past its 523 pixels, so rowBytes, not the pixel
    // count, must step the rows.
    const int64_t rowBytes = 3 * 523 + 5; // padded rows
    std::vector<uint8_t> rgb(rowBytes * 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 523; ++x) {
            uint8_t* s = &rgb[y * rowBytes + 3 * x];
            s[0] = static_cast<uint8_t>(x), s[1] = static_cast<uint8_t>(100 + y), s[2] = 250;
        }
    // Placed at x = -3, so the first three source columns fall off the left and are dropped. Alpha
    // index -1 means the alpha is set to 255.
    ASSERT_TRUE(PyramidWriteInterleaved(p.get(), -3, 0, 523, 2, rgb.data(), rowBytes, 3, -1));
    uint8_t v[4];
    PyramidGet8(p.get(), 515, 1, 0, v); // source column 518, in the second tile
    EXPECT_EQ(v[0], static_cast<uint8_t>(518));
    EXPECT_EQ(v[1], 101);
    EXPECT_EQ(v[2], 250);
    EXPECT_EQ(v[3], 255);

    // the same into Rgb8, and grey into all three colours
    Pyr t(520, 2, Rgb8);
    ASSERT_TRUE(PyramidWriteInterleaved(t.get(), -3, 0, 523, 2, rgb.data(), rowBytes, 3, -1));
    PyramidGet8(t.get(), 515, 1, 0, v);
    EXPECT_EQ(std::vector<uint8_t>(v, v + 4), (std::vector<uint8_t>{6, 101, 250, 255})); // 518 mod 256
    // With one sample a pixel, each sample fills all three colours. Pixel 1 takes byte 1 of row 0,
    // which is 100.
    ASSERT_TRUE(PyramidWriteInterleaved(t.get(), 0, 0, 520, 1, rgb.data(), rowBytes, 1, -1));
    PyramidGet8(t.get(), 1, 0, 0, v); // one plane: pixel 1 is sample 1, the green of pixel 0
    EXPECT_EQ(std::vector<uint8_t>(v, v + 4), (std::vector<uint8_t>{100, 100, 100, 255}));

    // grey with alpha into Rgba16
    Pyr q(3, 1, Rgba16);
    const uint16_t ga[6] = {100, 32768, 200, 0, 300, 5};
    // Two samples a pixel with alpha at index 1. Grey 300 fills red, green and blue, and the alpha
    // is 5.
    ASSERT_TRUE(PyramidWriteInterleaved(q.get(), 0, 0, 3, 1, ga, sizeof(ga), 2, 1));
    uint16_t w[4];
    PyramidGet16(q.get(), 2, 0, 0, w);
    EXPECT_EQ(std::vector<uint16_t>(w, w + 4), (std::vector<uint16_t>{300, 300, 300, 5}));

    // RGBA floats, alpha in plane 3
    Pyr f(1, 1, RgbaFloat);
    const float rgba[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    ASSERT_TRUE(PyramidWriteInterleaved(f.get(), 0, 0, 1, 1, rgba, sizeof(rgba), 4, 3));
    float fv[4];
    PyramidGetFloat(f.get(), 0, 0, 0, fv);
    EXPECT_EQ(std::vector<float>(fv, fv + 4), std::vector<float>(rgba, rgba + 4));

    Pyr vec(2, 2, Vec16x3), empty;
    // Refused are a Vec16x3 target, an empty pyramid and null data.
    EXPECT_FALSE(PyramidWriteInterleaved(vec.get(), 0, 0, 1, 1, ga, 12, 3, -1));
    EXPECT_FALSE(PyramidWriteInterleaved(empty.get(), 0, 0, 1, 1, ga, 12, 3, -1));
    EXPECT_FALSE(PyramidWriteInterleaved(q.get(), 0, 0, 1, 1, nullptr, 12, 3, -1));
    // A stride of 4 bytes is less than one row of 3 pixels * 2 samples * 2 bytes = 12, so the load
    // is refused.
    EXPECT_FALSE(PyramidWriteInterleaved(q.get(), 0, 0, 3, 2, ga, 4, 2, -1)); // rows overlap
}

} // namespace
