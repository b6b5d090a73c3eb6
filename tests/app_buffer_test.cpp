// The host's side of the buffer protocol: what a filter's requests deliver, what its output
// does to the image, and the sample conversions around them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/buffer_protocol.h"
#include "app/document.h"

using namespace ondex;

namespace {

Document MakeDoc(int32_t w, int32_t h, int colorPlanes, bool alpha, int depth) {
    Document d;
    d.width = w;
    d.height = h;
    d.colorPlanes = colorPlanes;
    d.mode = colorPlanes == 1 ? ColorMode::Gray : ColorMode::Rgb;
    d.alpha = alpha;
    d.depth = depth;
    d.Allocate();
    return d;
}

template <typename T>
T At(const std::vector<uint8_t>& buf, size_t index) {
    T v;
    std::memcpy(&v, buf.data() + index * sizeof(T), sizeof v);
    return v;
}

template <typename T>
void Put(Document& d, int32_t x, int32_t y, int plane, T v) {
    std::memcpy(d.pixels.data() + y * d.RowBytes() + (x * d.Planes() + plane) * sizeof(T), &v, sizeof v);
}

template <typename T>
T Get(const Document& d, int32_t x, int32_t y, int plane) {
    T v;
    std::memcpy(&v, d.pixels.data() + y * d.RowBytes() + (x * d.Planes() + plane) * sizeof(T), sizeof v);
    return v;
}

SampleGrid GridOf(const Document& d) { return {d.pixels.data(), d.width, d.height, d.Planes(), d.depth}; }

// 3 x 2 grey samples 10, 11, ... 15.
Document Counting() {
    Document d = MakeDoc(3, 2, 1, false, 8);
    for (size_t i = 0; i < d.pixels.size(); ++i) d.pixels[i] = static_cast<uint8_t>(10 + i);
    return d;
}

// The first row of Counting() in and out, at full size.
FilterRecord FirstRowRequest() {
    FilterRecord rec{};
    rec.inRect = rec.outRect = {0, 0, 1, 3};
    rec.inputRate = rec.maskRate = 0x10000;
    rec.inputPadding = rec.outputPadding = rec.maskPadding = -1;
    return rec;
}

} // namespace

// Every sample differs, so a swapped plane, row or column shows.
TEST(HostBuffer, ReplicatesEdgesAndPicksPlanes) {
    Document d = MakeDoc(3, 2, 3, true, 16);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int p = 0; p < 4; ++p) Put<uint16_t>(d, x, y, p, static_cast<uint16_t>(1000 * y + 100 * x + p));

    struct Case {
        int16_t lo, hi;
    } cases[] = {{0, 3}, {1, 2}, {3, 3}, {0, 0}};
    for (const Case& c : cases) {
        AreaRequest req{{-2, -1, 4, 5}, c.lo, c.hi, 0x10000, -1};
        std::vector<uint8_t> buf;
        int32_t rowBytes = 0;
        ASSERT_EQ(FillArea(GridOf(d), req, &buf, &rowBytes), noErr);
        const int n = c.hi - c.lo + 1;
        ASSERT_EQ(rowBytes, 6 * n * 2);
        for (int r = 0; r < 6; ++r)
            for (int col = 0; col < 6; ++col)
                for (int p = 0; p < n; ++p) {
                    const int y = std::clamp(r - 2, 0, 1), x = std::clamp(col - 1, 0, 2);
                    EXPECT_EQ(At<uint16_t>(buf, (r * 6 + col) * n + p), 1000 * y + 100 * x + c.lo + p)
                        << "planes " << c.lo << ".." << c.hi << " at " << r << "," << col;
                }
    }
}

// 5 x 3 grey image at rate 2: blocks of 2 x 2, cut to what lies inside at the right and
// bottom edges; sums rounded to nearest. Worked by hand:
//   (0,0) 10 20 60 70 -> 40   (0,1) 30 40 80 90 -> 60   (0,2) 50 100 -> 75
//   (1,0) 1 2 -> 1.5 -> 2     (1,1) 3 4 -> 3.5 -> 4     (1,2) 5 -> 5
TEST(HostBuffer, BoxAveragesReducedRequests) {
    Document d = MakeDoc(5, 3, 1, false, 8);
    const uint8_t values[15] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 1, 2, 3, 4, 5};
    std::memcpy(d.pixels.data(), values, 15);
    AreaRequest req{{-1, -1, 3, 4}, 0, 0, 2 * 0x10000, -1};
    std::vector<uint8_t> buf;
    int32_t rowBytes = 0;
    ASSERT_EQ(FillArea(GridOf(d), req, &buf, &rowBytes), noErr);
    const std::vector<uint8_t> expected = {40, 40, 60, 75, 75, //
                                           40, 40, 60, 75, 75, //
                                           2,  2,  4,  5,  5,  //
                                           2,  2,  4,  5,  5};
    EXPECT_EQ(rowBytes, 5);
    EXPECT_EQ(buf, expected);

    // Float samples average without rounding.
    Document f = MakeDoc(3, 1, 1, false, 32);
    const float fv[3] = {0.25f, 0.5f, 1.0f};
    std::memcpy(f.pixels.data(), fv, sizeof fv);
    ASSERT_EQ(FillArea(GridOf(f), {{0, 0, 1, 2}, 0, 0, 2 * 0x10000, -1}, &buf, &rowBytes), noErr);
    EXPECT_FLOAT_EQ(At<float>(buf, 0), 0.375f);
    EXPECT_FLOAT_EQ(At<float>(buf, 1), 1.0f);
}

// The reduced copies give exactly what averaging each request on the fly gives, at every
// depth, for views inside, across and beyond the image edges, and for plane ranges; a
// factor that fell out of the kept ones is made again.
TEST(HostBuffer, ReducedCopiesMatchAveragingOnTheFly) {
    for (const int depth : {8, 16, 32}) {
        Document d = MakeDoc(23, 17, 3, true, depth);
        uint32_t seed = 12345;
        for (int32_t y = 0; y < d.height; ++y)
            for (int32_t x = 0; x < d.width; ++x)
                for (int p = 0; p < 4; ++p) {
                    seed = seed * 1103515245u + 12345u;
                    const uint32_t r = seed >> 16;
                    if (depth == 8) Put<uint8_t>(d, x, y, p, static_cast<uint8_t>(r));
                    if (depth == 16) Put<uint16_t>(d, x, y, p, static_cast<uint16_t>(r % 32769));
                    if (depth == 32) Put<float>(d, x, y, p, static_cast<float>(r % 10007) / 7919.0f);
                }
        const SampleGrid grid = GridOf(d);
        struct Case {
            PlugRect rect;
            int16_t lo, hi;
            int32_t factor;
            int16_t padding;
        } cases[] = {
            {{0, 0, 9, 12}, 0, 3, 2, -1}, {{-2, -3, 4, 7}, 0, 2, 3, -1}, {{1, 2, 5, 6}, 1, 3, 4, 0},
            {{0, 0, 3, 3}, 3, 3, 7, 200}, {{2, 1, 6, 9}, 0, 3, 5, -1},   {{0, 0, 1, 1}, 0, 3, 17, -1},
            {{0, 0, 9, 12}, 2, 2, 2, -1}, {{0, 0, 4, 5}, 0, 3, 23, -1},  {{0, 0, 4, 5}, 0, 3, 3, -3},
            {{-1, 0, 4, 5}, 0, 3, 3, -3},
        };
        ReducedCopies copies;
        for (const Case& c : cases) {
            const AreaRequest asked{c.rect, c.lo, c.hi, c.factor * 0x10000, c.padding};
            std::vector<uint8_t> plain, fast;
            int32_t plainRowBytes = 0, fastRowBytes = 0;
            const OSErr plainErr = FillArea(grid, asked, &plain, &plainRowBytes);
            AreaRequest at = asked;
            const SampleGrid reduced = copies.For(grid, &at);
            EXPECT_EQ(at.rate, 0x10000);
            EXPECT_NE(reduced.data, grid.data);
            EXPECT_EQ(FillArea(reduced, at, &fast, &fastRowBytes), plainErr);
            EXPECT_EQ(fastRowBytes, plainRowBytes);
            EXPECT_EQ(fast, plain) << "depth " << depth << ", factor " << c.factor;
        }
        // Rates that are no whole factor of 2 or more are averaged on the fly.
        for (const Fixed rate : {0x10000, 0x18000, 0x28000}) {
            AreaRequest at{{0, 0, 3, 3}, 0, 3, rate, -1};
            EXPECT_EQ(copies.For(grid, &at).data, grid.data);
            EXPECT_EQ(at.rate, rate);
        }
    }
}

TEST(HostBuffer, PaddingRules) {
    Document d = MakeDoc(2, 2, 1, false, 16);
    Put<uint16_t>(d, 0, 0, 0, 7);
    std::vector<uint8_t> buf;
    int32_t rowBytes = 0;
    // A constant level 0..255 in the image's own range: 128 of 255 is 16448 of 32768.
    ASSERT_EQ(FillArea(GridOf(d), {{-1, 0, 1, 1}, 0, 0, 0x10000, 128}, &buf, &rowBytes), noErr);
    EXPECT_EQ(At<uint16_t>(buf, 0), std::lround(128 * 32768.0 / 255));
    EXPECT_EQ(At<uint16_t>(buf, 1), 7);
    // Refusal outside the image, but not inside it.
    EXPECT_EQ(FillArea(GridOf(d), {{-1, 0, 1, 1}, 0, 0, 0x10000, -3}, &buf, &rowBytes), filterBadParameters);
    EXPECT_EQ(FillArea(GridOf(d), {{0, 0, 2, 2}, 0, 0, 0x10000, -3}, &buf, &rowBytes), noErr);
}

TEST(HostBuffer, RejectsPlanesTheImageDoesNotHave) {
    Document d = MakeDoc(2, 2, 3, false, 8);
    std::vector<uint8_t> buf;
    int32_t rowBytes = 0;
    EXPECT_EQ(FillArea(GridOf(d), {{0, 0, 1, 1}, 0, 3, 0x10000, -1}, &buf, &rowBytes), filterBadParameters);
    EXPECT_EQ(FillArea(GridOf(d), {{0, 0, 1, 1}, 2, 1, 0x10000, -1}, &buf, &rowBytes), filterBadParameters);
    EXPECT_EQ(FillArea(GridOf(d), {{0, 0, 1, 1}, -1, 0, 0x10000, -1}, &buf, &rowBytes), filterBadParameters);
    // An empty rectangle asks for nothing, whatever its planes.
    EXPECT_EQ(FillArea(GridOf(d), {{0, 0, 0, 0}, 0, 9, 0x10000, -1}, &buf, &rowBytes), noErr);
    EXPECT_TRUE(buf.empty());
}

TEST(HostBuffer, StoresOnlyInsideTheImageAndTheRequest) {
    Document orig = MakeDoc(4, 3, 3, false, 8);
    for (size_t i = 0; i < orig.pixels.size(); ++i) orig.pixels[i] = static_cast<uint8_t>(i);
    // Rows -1..1, columns 2..5: only columns 2, 3 of rows 0, 1 exist. Some planes are stored
    // sample by sample, all of them a row at a time.
    for (int16_t lo : {1, 0}) {
        Document dest = orig;
        const AreaRequest req{{-1, 2, 2, 6}, lo, 2, 0x10000, -1};
        const int n = 3 - lo;
        std::vector<uint8_t> out(3 * 4 * n);
        for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(100 + i);
        StoreArea(dest, req, out.data(), 4 * n, orig, nullptr);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                for (int p = 0; p < 3; ++p) {
                    const bool written = y <= 1 && x >= 2 && p >= lo;
                    const int want =
                        written ? 100 + ((y + 1) * 4 + (x - 2)) * n + (p - lo) : Get<uint8_t>(orig, x, y, p);
                    EXPECT_EQ(Get<uint8_t>(dest, x, y, p), want) << x << "," << y << " plane " << p << " from " << lo;
                }
    }
}

TEST(HostBuffer, SelectionMixesOutputWithTheOriginal) {
    struct Case {
        int depth;
        double original, filtered;
    } cases[] = {{8, 100, 200}, {16, 1000, 30000}, {32, 0.25, 0.75}};
    const uint8_t mask[3] = {0, 255, 128};
    for (const Case& c : cases) {
        Document orig = MakeDoc(3, 1, 1, false, c.depth);
        std::vector<uint8_t> out(3 * orig.BytesPerSample());
        for (int x = 0; x < 3; ++x) {
            if (c.depth == 8) {
                Put<uint8_t>(orig, x, 0, 0, static_cast<uint8_t>(c.original));
                out[x] = static_cast<uint8_t>(c.filtered);
            } else if (c.depth == 16) {
                Put<uint16_t>(orig, x, 0, 0, static_cast<uint16_t>(c.original));
                const uint16_t v = static_cast<uint16_t>(c.filtered);
                std::memcpy(&out[x * 2], &v, 2);
            } else {
                Put<float>(orig, x, 0, 0, static_cast<float>(c.original));
                const float v = static_cast<float>(c.filtered);
                std::memcpy(&out[x * 4], &v, 4);
            }
        }
        Document dest = orig;
        StoreArea(dest, {{0, 0, 1, 3}, 0, 0, 0x10000, -1}, out.data(), static_cast<int32_t>(out.size()), orig, mask);
        for (int x = 0; x < 3; ++x) {
            const double mixed = c.original + (c.filtered - c.original) * mask[x] / 255.0;
            if (c.depth == 8)
                EXPECT_EQ(Get<uint8_t>(dest, x, 0, 0), std::lround(mixed)) << x;
            else if (c.depth == 16)
                EXPECT_EQ(Get<uint16_t>(dest, x, 0, 0), std::lround(mixed)) << x;
            else
                EXPECT_NEAR(Get<float>(dest, x, 0, 0), mixed, 1e-6) << x;
        }
    }
}

// The output of one request reaches the image when the filter moves on, not before.
TEST(HostBuffer, OutputGoesBackAtTheNextExchange) {
    Document source = Counting();
    Document dest = source;
    BufferExchange exchange(source, dest, true, true);
    FilterRecord rec = FirstRowRequest();
    ASSERT_EQ(exchange.Sync(rec), noErr);
    ASSERT_NE(rec.outData, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(rec.outData)[1], 11); // the destination's pixels to start with
    std::memset(rec.outData, 99, 3);
    EXPECT_EQ(dest.pixels[0], 10);

    rec.inRect = rec.outRect = {1, 0, 2, 3};
    ASSERT_EQ(exchange.Sync(rec), noErr);
    EXPECT_EQ(std::vector<uint8_t>(dest.pixels.begin(), dest.pixels.begin() + 3), std::vector<uint8_t>(3, 99));
    EXPECT_EQ(static_cast<uint8_t*>(rec.inData)[0], 13); // input always from the untouched source
    static_cast<uint8_t*>(rec.outData)[2] = 77;
    exchange.Flush();
    EXPECT_EQ(dest.pixels[5], 77);
    EXPECT_EQ(source.pixels[5], 15);

    // No mask in the document: a mask request yields no data rather than a failure.
    rec.maskRect = {0, 0, 1, 1};
    ASSERT_EQ(exchange.Sync(rec), noErr);
    EXPECT_EQ(rec.maskData, nullptr);
}

// An empty destination stands for the source until the filter changes a pixel: output
// handed back as it came makes no copy; the first change makes it, with the change.
TEST(HostBuffer, DestinationIsCopiedAtTheFirstChange) {
    Document source = Counting();
    source.mask.assign(6, 128);
    Document dest;
    BufferExchange exchange(source, dest, true, true);
    FilterRecord rec = FirstRowRequest();
    ASSERT_EQ(exchange.Sync(rec), noErr);
    EXPECT_EQ(static_cast<uint8_t*>(rec.outData)[2], 12); // the source's pixels to start with
    rec.outRect = {1, 0, 2, 3};
    ASSERT_EQ(exchange.Sync(rec), noErr);
    EXPECT_TRUE(dest.pixels.empty());

    static_cast<uint8_t*>(rec.outData)[1] = 99;
    rec.outRect = {0, 0, 1, 3};
    ASSERT_EQ(exchange.Sync(rec), noErr);
    EXPECT_EQ(dest.pixels, (std::vector<uint8_t>{10, 11, 12, 13, 99, 15}));
    EXPECT_EQ(source.pixels[4], 14);
    // Nothing written: no selection to apply, and still no copy.
    Document untouched;
    BufferExchange idle(source, untouched, true, true);
    idle.ApplySelection();
    EXPECT_TRUE(untouched.pixels.empty());
}

// In place the output replaces the source as it comes back; afterwards no input request may
// reach a changed row, whether directly, through a reduced block or by edge replication.
// Output handed back unchanged changes nothing and blocks nothing.
TEST(HostBuffer, InPlaceRefusesInputFromChangedRows) {
    Document doc = MakeDoc(3, 4, 1, false, 8);
    for (size_t i = 0; i < doc.pixels.size(); ++i) doc.pixels[i] = static_cast<uint8_t>(10 + i);
    BufferExchange exchange(doc, doc, true, false);
    FilterRecord rec = FirstRowRequest();
    ASSERT_EQ(exchange.Sync(rec), noErr);
    rec.inRect = rec.outRect = {3, 0, 4, 3}; // row 0 handed back as it was
    ASSERT_EQ(exchange.Sync(rec), noErr);
    EXPECT_EQ(static_cast<uint8_t*>(rec.inData)[0], 19);
    std::memset(rec.outData, 99, 3);
    rec.inRect = rec.outRect = {0, 0, 1, 3};
    ASSERT_EQ(exchange.Sync(rec), noErr);
    EXPECT_EQ(std::vector<uint8_t>(doc.pixels.begin() + 9, doc.pixels.end()), std::vector<uint8_t>(3, 99));
    EXPECT_EQ(doc.pixels[0], 10);

    struct Case {
        PlugRect rect;
        Fixed rate;
        int16_t padding;
        OSErr expected;
    } cases[] = {
        {{0, 0, 3, 3}, 0x10000, -1, noErr},               // rows 0..2
        {{2, 0, 4, 3}, 0x10000, -1, filterBadParameters}, // reaches row 3
        {{5, 0, 6, 3}, 0x10000, -1, filterBadParameters}, // replicates row 3
        {{5, 0, 6, 3}, 0x10000, 0, noErr},                // a constant below the image
        {{0, 0, 1, 2}, 0x20000, -1, noErr},               // blocks of rows 0 and 1
        {{1, 0, 2, 2}, 0x20000, -1, filterBadParameters}, // blocks of rows 2 and 3
    };
    for (const Case& c : cases) {
        rec.inRect = c.rect;
        rec.inputRate = c.rate;
        rec.inputPadding = c.padding;
        rec.outRect = {0, 0, 0, 0};
        EXPECT_EQ(exchange.Sync(rec), c.expected) << c.rect.top << ".." << c.rect.bottom << " rate " << c.rate;
    }
    EXPECT_EQ(doc.pixels[11], 99);
}

// The filter always sees its own output, however it moves between areas; the selection
// mixes it with the source once, after the run.
TEST(HostBuffer, SelectionAppliesAfterTheRun) {
    for (int depth : {8, 32}) {
        Document source = MakeDoc(3, 2, 1, false, depth);
        source.mask = {255, 0, 128, 255, 0, 64};
        const auto sample = [&](const Document& d, const void* data, int i) {
            return depth == 8 ? double(static_cast<const uint8_t*>(data)[i])
                              : double(static_cast<const float*>(data)[i]);
        };
        const auto put = [&](void* data, int i, double v) {
            if (depth == 8)
                static_cast<uint8_t*>(data)[i] = static_cast<uint8_t>(v);
            else
                static_cast<float*>(data)[i] = static_cast<float>(v);
        };
        for (int i = 0; i < 6; ++i) put(source.pixels.data(), i, depth == 8 ? 10 : 0.1);
        Document dest = source;
        BufferExchange exchange(source, dest, true, true);
        FilterRecord rec{};
        rec.inRect = rec.outRect = {0, 0, 1, 3};
        rec.inputRate = rec.maskRate = 0x10000;
        rec.inputPadding = rec.outputPadding = rec.maskPadding = -1;
        ASSERT_EQ(exchange.Sync(rec), noErr);
        for (int i = 0; i < 3; ++i) put(rec.outData, i, depth == 8 ? 200 : 0.9);
        rec.inRect = rec.outRect = {1, 0, 2, 3};
        ASSERT_EQ(exchange.Sync(rec), noErr);
        for (int i = 0; i < 3; ++i) put(rec.outData, i, depth == 8 ? 200 : 0.9);
        rec.inRect = rec.outRect = {0, 0, 1, 3};
        ASSERT_EQ(exchange.Sync(rec), noErr);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(sample(dest, rec.outData, i), depth == 8 ? 200 : double(0.9f))
                << "depth " << depth << " pixel " << i;
        exchange.Flush();
        exchange.ApplySelection();
        const double lo = depth == 8 ? 10 : double(0.1f), hi = depth == 8 ? 200 : double(0.9f);
        EXPECT_EQ(sample(dest, dest.pixels.data(), 0), hi); // selected
        EXPECT_EQ(sample(dest, dest.pixels.data(), 1), lo); // outside the selection
        EXPECT_NEAR(sample(dest, dest.pixels.data(), 2), lo + (hi - lo) * 128 / 255, depth == 8 ? 0.5 : 1e-6);
        EXPECT_NEAR(sample(dest, dest.pixels.data(), 5), lo + (hi - lo) * 64 / 255, depth == 8 ? 0.5 : 1e-6);
    }
}

// In place, the selection mixes each output area with the source as it is written back:
// writing the same area again mixes with the source, not with the last mix, and handing
// the source back restores it. Another area cannot reach rows already mixed.
TEST(HostBuffer, InPlaceSelectionMixesEachAreaOnceWithTheSource) {
    Document doc = MakeDoc(3, 2, 1, false, 8);
    doc.pixels = {10, 20, 30, 40, 50, 60};
    doc.mask = {255, 0, 128, 64, 255, 0};
    BufferExchange exchange(doc, doc, true, true);
    FilterRecord rec{};
    rec.inputRate = rec.maskRate = 0x10000;
    rec.inputPadding = rec.outputPadding = rec.maskPadding = -1;
    const auto mixed = [](int original, int filtered, int m) {
        return (filtered * m + original * (255 - m) + 127) / 255;
    };
    rec.outRect = {0, 0, 1, 3};
    ASSERT_EQ(exchange.Sync(rec), noErr);
    EXPECT_EQ(static_cast<uint8_t*>(rec.outData)[2], 30);
    std::memset(rec.outData, 200, 3);
    for (int again = 0; again < 3; ++again) {
        ASSERT_EQ(exchange.Sync(rec), noErr);
        EXPECT_EQ(std::vector<uint8_t>(doc.pixels.begin(), doc.pixels.begin() + 3),
                  (std::vector<uint8_t>{200, 20, static_cast<uint8_t>(mixed(30, 200, 128))}))
            << "write " << again;
    }
    // The filter still sees its own output there.
    EXPECT_EQ(static_cast<uint8_t*>(rec.outData)[1], 200);

    rec.outRect = {1, 0, 2, 3};
    ASSERT_EQ(exchange.Sync(rec), noErr);
    std::memset(rec.outData, 0, 3);
    ASSERT_EQ(exchange.Sync(rec), noErr);
    EXPECT_EQ(std::vector<uint8_t>(doc.pixels.begin() + 3, doc.pixels.end()),
              (std::vector<uint8_t>{static_cast<uint8_t>(mixed(40, 0, 64)), 0, 60}));
    const uint8_t source[3] = {40, 50, 60};
    std::memcpy(rec.outData, source, 3);
    ASSERT_EQ(exchange.Sync(rec), noErr);
    EXPECT_EQ(std::vector<uint8_t>(doc.pixels.begin() + 3, doc.pixels.end()), (std::vector<uint8_t>{40, 50, 60}));

    rec.outRect = {0, 0, 2, 3};
    EXPECT_EQ(exchange.Sync(rec), filterBadParameters);
    exchange.ApplySelection(); // already mixed: nothing changes
    EXPECT_EQ(doc.pixels, (std::vector<uint8_t>{200, 20, static_cast<uint8_t>(mixed(30, 200, 128)), 40, 50, 60}));
}

TEST(HostBuffer, SixteenBitFilesMapToTheHostRange) {
    EXPECT_EQ(FileToHost16(0), 0);
    EXPECT_EQ(FileToHost16(65535), 32768);
    EXPECT_EQ(HostToFile16(32768), 65535);
    EXPECT_EQ(HostToFile16(40000), 65535); // above the range: clamped
    for (uint32_t h = 0; h <= 32768; ++h) {
        const uint16_t v = HostToFile16(static_cast<uint16_t>(h));
        ASSERT_EQ(v, std::lround(h * 65535.0 / 32768)) << h;
        ASSERT_EQ(FileToHost16(v), h) << h;
    }
    for (uint32_t v = 0; v <= 65535; ++v) {
        const uint16_t h = FileToHost16(static_cast<uint16_t>(v));
        ASSERT_EQ(h, std::lround(v * 32768.0 / 65535)) << v;
        ASSERT_LE(std::abs(static_cast<int>(HostToFile16(h)) - static_cast<int>(v)), 1) << v;
    }
}

TEST(HostBuffer, ModeAndDepthConversions) {
    Document d = MakeDoc(1, 1, 3, true, 8);
    const uint8_t px[4] = {200, 100, 50, 77};
    std::memcpy(d.pixels.data(), px, 4);
    Document grey = d;
    ConvertMode(grey, ColorMode::Gray);
    ASSERT_EQ(grey.Planes(), 2);
    EXPECT_EQ(grey.pixels[0], std::lround(0.299 * 200 + 0.587 * 100 + 0.114 * 50));
    EXPECT_EQ(grey.pixels[1], 77);
    EXPECT_EQ(grey.ImageMode(), 1);
    ConvertMode(grey, ColorMode::Rgb);
    EXPECT_EQ(grey.pixels, (std::vector<uint8_t>{124, 124, 124, 77}));

    Document multi = d;
    ConvertMode(multi, ColorMode::Multichannel);
    EXPECT_EQ(multi.ImageMode(), 7);
    EXPECT_EQ(multi.pixels, d.pixels);

    // 8 -> 16 -> 8 and 8 -> 32 -> 8 keep every value; the modes follow the depth.
    Document all = MakeDoc(256, 1, 1, false, 8);
    for (int i = 0; i < 256; ++i) all.pixels[i] = static_cast<uint8_t>(i);
    for (int depth : {16, 32}) {
        Document c = all;
        ConvertDepth(c, depth);
        EXPECT_EQ(c.ImageMode(), depth == 16 ? 10 : 17);
        if (depth == 16)
            EXPECT_EQ(Get<uint16_t>(c, 255, 0, 0), 32768);
        else
            EXPECT_FLOAT_EQ(Get<float>(c, 255, 0, 0), 1.0f);
        ConvertDepth(c, 8);
        EXPECT_EQ(c.pixels, all.pixels) << "via " << depth;
    }
    Document rgb16 = MakeDoc(1, 1, 3, false, 16), rgb32 = MakeDoc(1, 1, 3, false, 32);
    EXPECT_EQ(rgb16.ImageMode(), 11);
    EXPECT_EQ(rgb32.ImageMode(), 16);
}
