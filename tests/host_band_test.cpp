// The band driver: what it asks the host for, row by row, with and without
// advanceState; progress and cancellation; the source load; region and fit requests;
// render jobs built from the globals; rendering into an image.
#include <climits>
#include <cstring>
#include <memory>

#include "host/band_driver.h"
#include "host/render_job_setup.h"
#include "host/water_params.h"
#include "host/work_buffers.h"
#include "render/render_state.h"
#include "tests/host_fixture.h"

using testhost::Empty;
using testhost::Request;
using testhost::Same;
using testhost::TestHost;

namespace {

// The colour mode used by most band tests; the source tests below pick their own modes.
constexpr int16_t kRGB = plugInModeRGBColor;

// True only for a request whose output rectangle is one row tall and exactly as wide as the filter
// rectangle. Source tiles (a 1 x 1 output at the filter corner) and preview regions never match,
// so only rendered rows pass.
bool IsFullRow(const Request& q, const PlugRect& f) {
    return q.out.bottom - q.out.top == 1 && q.out.left == f.left && q.out.right == f.right;
}

// Rows (relative to the filter rectangle) of the single-row requests, repeats of
// one request counted once.
std::vector<int> RequestedRows(const TestHost& host, const PlugRect& f) {
    std::vector<int> rows;
    for (const Request& q : host.deliveries)
        if (IsFullRow(q, f) && (rows.empty() || rows.back() != q.out.top - f.top)) rows.push_back(q.out.top - f.top);
    return rows;
}

// The rows 0..n-1 in order, e.g. Sequence(3) = {0, 1, 2}: what RequestedRows must return when
// every row is rendered once, top to bottom.
std::vector<int> Sequence(int n) {
    std::vector<int> v(n);
    for (int i = 0; i < n; ++i) v[i] = i;
    return v;
}

// A finished pass must leave all three rectangles empty so the host delivers nothing more. The
// tests use this both as the end check and as the loop condition that keeps calling Continue.
bool NothingRequested(const FilterRecord& r) { return Empty(r.inRect) && Empty(r.outRect) && Empty(r.maskRect); }

} // namespace

// Without advanceState the driver gets exactly one row per Continue call, and each row's mask
// request reaches a little above and below the row.
TEST(BandDriver, OneRowPerContinueWithoutAdvanceStateAndMaskRowsAround) {
    TestHost host(20, 15, kRGB, 8, 3);
    host.offerAdvance = false;
    host.Offer();
    // Rectangles here are {top, left, bottom, right}: rows 3..9 and columns 4..12 of the 20 x 15
    // document.
    const PlugRect f{3, 4, 10, 13}; // 9 x 7, away from every document edge
    host.rec.filterRect = f;
    host.rec.haveMask = 1;
    ASSERT_EQ(host.Run(), noErr);

    // Seven calls for seven rows, and no source tiles among the deliveries: without advanceState
    // the source is not read from the host (see WithoutAdvanceStateTheSourceIsOpaqueBlack).
    ASSERT_EQ(host.continueCalls, 7);
    ASSERT_EQ(host.deliveries.size(), 7u);
    // Each row's mask spans two rows above it and one below, clipped to the filter rows 3..9, not
    // to the document. For example, r = 3 is document row 6 and gets rows 4..7 ({4, 8}), while r =
    // 0 (row 3) gets only {3, 5}.
    const int maskRows[7][2] = {{3, 5}, {3, 6}, {3, 7}, {4, 8}, {5, 9}, {6, 10}, {7, 10}};
    for (int r = 0; r < 7; ++r) {
        const Request& q = host.deliveries[r];
        SCOPED_TRACE(r);
        EXPECT_TRUE(Same(q.in, PlugRect{3 + r, 4, 4 + r, 13}));
        EXPECT_TRUE(Same(q.out, q.in));
        EXPECT_TRUE(Same(q.mask, PlugRect{maskRows[r][0], 4, maskRows[r][1], 13}));
        EXPECT_EQ(q.inLo, 0);
        EXPECT_EQ(q.inHi, 2);
        EXPECT_EQ(q.outLo, 0);
        EXPECT_EQ(q.outHi, 2);
        // 65536 is a rate of one in the 16.16 fixed-point form; RequestRegion's 3 * 65536 for
        // scale 3 shows the same form.
        EXPECT_EQ(q.inputRate, 65536);
        EXPECT_EQ(q.maskRate, 65536);
        EXPECT_EQ(q.inPad, -1);
        EXPECT_EQ(q.outPad, -1);
        EXPECT_EQ(q.maskPad, -1);
    }
    // Once the last row is done the rectangles are cleared and every working buffer is freed, with
    // no extra call needed.
    EXPECT_TRUE(NothingRequested(host.rec));
    EXPECT_EQ(host.liveBuffers(), 0);

    // Nothing outside the filter rectangle was written.
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 20; ++x) {
            // Only pixels outside the filter rectangle are compared with the host's starting
            // pattern; those inside are the filter's own output.
            if (y >= f.top && y < f.bottom && x >= f.left && x < f.right) continue;
            for (int p = 0; p < 3; ++p) ASSERT_EQ(host.GetSample(host.result, x, y, p), host.Pattern(x, y, p));
        }
}

// haveMask is left unset here, so every row request carries an empty mask rectangle even though
// the rows themselves are still requested.
TEST(BandDriver, NoMaskRowsWithoutSelection) {
    TestHost host(5, 4, kRGB, 8, 3);
    host.offerAdvance = false;
    host.Offer();
    ASSERT_EQ(host.Run(), noErr);
    ASSERT_EQ(host.deliveries.size(), 4u);
    for (const Request& q : host.deliveries) EXPECT_TRUE(Empty(q.mask));
}

// Checked both with and without advanceState. A single row has no neighbours, so its mask is just
// that row ({0, 0, 1, 7}), and one Continue call is enough.
TEST(BandDriver, OneRowImageRendersItsRowThenEnds) {
    for (bool advance : {false, true}) {
        TestHost host(7, 1, kRGB, 8, 3);
        host.offerAdvance = advance;
        host.Offer();
        host.rec.haveMask = 1;
        ASSERT_EQ(host.Run(), noErr);
        EXPECT_EQ(host.continueCalls, 1);
        EXPECT_EQ(RequestedRows(host, host.rec.filterRect), std::vector<int>{0});
        for (const Request& q : host.deliveries)
            if (IsFullRow(q, host.rec.filterRect)) {
                EXPECT_TRUE(Same(q.mask, PlugRect{0, 0, 1, 7}));
            }
        EXPECT_TRUE(NothingRequested(host.rec));
        EXPECT_EQ(host.liveBuffers(), 0);
    }
}

// The host keeps its default offer of advanceState, so all nine rows are fetched from inside one
// Continue call.
TEST(BandDriver, AdvanceStateRendersEveryRowInOneContinueCall) {
    TestHost host(4, 9, kRGB, 8, 3);
    ASSERT_EQ(host.Run(), noErr);
    EXPECT_EQ(host.continueCalls, 1);
    EXPECT_EQ(RequestedRows(host, host.rec.filterRect), Sequence(9));
    EXPECT_EQ(host.liveBuffers(), 0);
}

// Row reports come at row 0 and then every 32 rows, counted against the 70 rows. The cancel
// question is asked at rows 32 and 64 but not at row 0.
TEST(BandDriver, ProgressForTheFirstRowAndEvery32nd) {
    TestHost host(3, 70, kRGB, 8, 3);
    ASSERT_EQ(host.Run(), noErr);
    // The source load reports 1 in 100 first.
    const std::vector<std::pair<int32_t, int32_t>> expected = {{1, 100}, {0, 70}, {32, 70}, {64, 70}};
    EXPECT_EQ(host.progress, expected);
    EXPECT_EQ(host.abortCalls, 2); // rows 32 and 64
}

// The first ask comes at row 32, so rows 0..31 are already rendered when a cancel answer ends the
// pass with userCanceledErr. The rectangles and buffers are cleaned up just as on a normal end.
TEST(BandDriver, CancelAtTheFirstAskEndsThePassAfter32Rows) {
    for (bool advance : {true, false}) {
        TestHost host(3, 70, kRGB, 8, 3);
        host.offerAdvance = advance;
        host.Offer();
        host.abortAnswer = [](int) { return true; };
        EXPECT_EQ(host.Run(), userCanceledErr);
        EXPECT_EQ(host.abortCalls, 1);
        EXPECT_EQ(RequestedRows(host, host.rec.filterRect), Sequence(32));
        EXPECT_TRUE(NothingRequested(host.rec));
        EXPECT_EQ(host.liveBuffers(), 0);
    }
}

// The host's error code comes back unchanged as the result of Run, and the pass is still torn
// down.
TEST(BandDriver, AdvanceStateErrorEndsTheCallAndFreesThePass) {
    TestHost host(3, 10, kRGB, 8, 3);
    host.advanceFailAt = 6; // after the source tile, the region, rows 0, 1 and 2
    EXPECT_EQ(host.Run(), -9);
    EXPECT_EQ(host.liveBuffers(), 0);
    EXPECT_TRUE(NothingRequested(host.rec));
}

// A zero-area filter rectangle fails with 999 before anything is requested from the host or left
// allocated.
TEST(BandDriver, EmptyFilterRectangleCannotHaveASource) {
    TestHost host(5, 5, kRGB, 8, 3);
    host.rec.filterRect = PlugRect{2, 2, 2, 2};
    EXPECT_EQ(host.Run(), 999);
    EXPECT_EQ(host.liveBuffers(), 0);
    EXPECT_TRUE(NothingRequested(host.rec));
}

// The source is fetched in tiles of at most 512 x 512, row of tiles by row of tiles. The 600 x 520
// filter area starting at left 3, top 2 splits at column 515 and row 514, and the last tiles hold
// the 88-column and 8-row remainders.
TEST(SourceLoad, AsksTileByTileAndCopiesThePixels) {
    TestHost host(603, 523, kRGB, 8, 3);
    const PlugRect f{2, 3, 522, 603}; // 600 x 520: two tile columns and two tile rows
    host.rec.filterRect = f;
    ASSERT_EQ(host.Call(filterSelectorPrepare), noErr);
    ASSERT_EQ(host.Call(filterSelectorStart), noErr);

    // Beyond the four tiles the deliveries may go on to the pass itself, so only the first four
    // are checked.
    ASSERT_GE(host.deliveries.size(), 4u);
    const PlugRect tiles[4] = {{2, 3, 514, 515}, {2, 515, 514, 603}, {514, 3, 522, 515}, {514, 515, 522, 603}};
    for (int i = 0; i < 4; ++i) {
        const Request& q = host.deliveries[i];
        SCOPED_TRACE(i);
        // Each tile request asks for a 1 x 1 output at the filter corner and an empty mask, so
        // only the input is wanted.
        EXPECT_TRUE(Same(q.in, tiles[i]));
        EXPECT_TRUE(Same(q.out, PlugRect{2, 3, 3, 4}));
        EXPECT_TRUE(Same(q.mask, PlugRect{2, 3, 2, 3}));
        EXPECT_EQ(q.inputRate, 65536);
        EXPECT_EQ(q.inHi, 2);
    }

    // Without a transparency plane the source is held in 3 bytes a pixel; it reads as opaque.
    const ImagePyramid& source = host.Globals().source;
    ASSERT_EQ(source.kind, Rgb8);
    // Points sit on both sides of the 511/512 tile seams and at the far corner (599, 519). Source
    // coordinates are relative to the filter, hence the (+3, +2) on the pattern lookup.
    const int points[][2] = {{0, 0}, {599, 0}, {511, 511}, {512, 512}, {599, 519}, {123, 456}, {513, 7}};
    for (const auto& pt : points) {
        uint8_t v[4];
        PyramidGet8(&source, pt[0], pt[1], 0, v);
        for (int p = 0; p < 3; ++p) EXPECT_EQ(v[p], host.Pattern(pt[0] + 3, pt[1] + 2, p)) << pt[0] << "," << pt[1];
        EXPECT_EQ(v[3], 255);
    }
    EXPECT_EQ(source.buildState, kPyramidBuilt);

    // Drives the rest of the pass to its end so that freeing the buffers can be checked.
    while (!NothingRequested(host.rec)) {
        host.Deliver();
        ASSERT_EQ(host.Call(filterSelectorContinue), noErr);
    }
    EXPECT_EQ(host.liveBuffers(), 0);
}

// Grey documents copy their one plane into all three colours. A transparency plane becomes alpha
// only when the filter case marks it editable, as set below for the 2- and 4-plane cases.
TEST(SourceLoad, GreyRepeatsItsPlaneAndAlphaComesFromTheTransparencyPlane) {
    struct Case {
        int16_t mode, depth, planes;
    };
    const Case cases[] = {
        {plugInModeGray16, 16, 2}, {plugInModeGrayScale, 8, 2}, {plugInModeRGB96, 32, 4}, {plugInModeRGB48, 16, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        TestHost host(5, 4, c.mode, c.depth, c.planes);
        if (c.planes == 2 || c.planes == 4) host.rec.filterCase = filterCaseEditableTransparencyNoSelection;
        ASSERT_EQ(host.Call(filterSelectorPrepare), noErr);
        ASSERT_EQ(host.Call(filterSelectorStart), noErr);
        const ImagePyramid& s = host.Globals().source;
        const bool grey = c.mode == plugInModeGray16 || c.mode == plugInModeGrayScale;
        const int colour = grey ? 1 : 3;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) {
                uint32_t want[4];
                // For grey modes plane 0 is the expected value of every colour channel; for RGB
                // channel ch reads plane ch.
                for (int ch = 0; ch < 3; ++ch) want[ch] = host.Pattern(x, y, grey ? 0 : ch);
                // The plane right after the colour planes is the alpha; every 8-bit case here has
                // one.
                want[3] = c.planes > colour ? host.Pattern(x, y, colour) : 0;
                if (c.depth == 8) {
                    uint8_t v[4];
                    PyramidGet8(&s, x, y, 0, v);
                    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(v[ch], want[ch]) << x << "," << y << " " << ch;
                } else if (c.depth == 16) {
                    uint16_t v[4];
                    PyramidGet16(&s, x, y, 0, v);
                    // With no transparency plane a 16-bit source reads as opaque with alpha 32768,
                    // not 65535.
                    if (c.planes <= colour) want[3] = 32768;
                    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(v[ch], want[ch]) << x << "," << y << " " << ch;
                } else {
                    float v[4];
                    PyramidGetFloat(&s, x, y, 0, v);
                    for (int ch = 0; ch < 4; ++ch) {
                        float w;
                        // At 32 bits the host's pattern value is the sample's raw bit pattern, so
                        // it is reinterpreted as a float rather than converted.
                        std::memcpy(&w, &want[ch], 4);
                        EXPECT_EQ(v[ch], w) << x << "," << y << " " << ch;
                    }
                }
            }
        while (!NothingRequested(host.rec)) {
            host.Deliver();
            ASSERT_EQ(host.Call(filterSelectorContinue), noErr);
        }
    }
}

// Without advanceState no tiles can be fetched during Start, so the source is filled opaque black
// rather than left unset.
TEST(SourceLoad, WithoutAdvanceStateTheSourceIsOpaqueBlack) {
    TestHost host(6, 3, kRGB, 8, 3);
    host.offerAdvance = false;
    host.Offer();
    ASSERT_EQ(host.Call(filterSelectorPrepare), noErr);
    ASSERT_EQ(host.Call(filterSelectorStart), noErr);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) {
            uint8_t v[4];
            PyramidGet8(&host.Globals().source, x, y, 0, v);
            EXPECT_EQ(v[0] | v[1] | v[2], 0);
            EXPECT_EQ(v[3], 255);
        }
    while (!NothingRequested(host.rec)) {
        host.Deliver();
        ASSERT_EQ(host.Call(filterSelectorContinue), noErr);
    }
}

namespace {

// Result and call count shared with CountingAdvance; RequestContext resets both, since they
// outlive each test.
OSErr g_advanceResult = noErr;
int g_advanceCalls = 0;
OSErr CountingAdvance() {
    ++g_advanceCalls;
    return g_advanceResult;
}
// Accepts every display call and draws nothing. A non-null displayPixels is one of the three
// things that allow a reduced scale (see WithoutSamplingTheScaleIsOne).
OSErr NoDisplay(const PSPixelMap*, const PlugRect*, int32_t, int32_t, void*) { return noErr; }

// A filter record and globals for calling the request functions directly.
struct RequestContext {
    FilterRecord rec{};
    FilterGlobals g{};
    ParamBlock p{};
    int16_t result = 0;
    RequestContext() {
        rec.filterRect = PlugRect{10, 20, 110, 220};
        rec.planes = 4;
        rec.advanceState = CountingAdvance;
        rec.displayPixels = NoDisplay;
        rec.samplingSupport = 1;
        rec.hostSig = FOURCC('T', 'E', 'S', 'T');
        g.record = &rec;
        g.params = &p;
        g.result = &result;
        g.displayWidth = 50;
        g.displayHeight = 20;
        p.viewOriginX = 30;
        p.viewOriginY = 10;
        p.viewScale = 7;
        g_advanceResult = noErr;
        g_advanceCalls = 0;
    }
};

} // namespace

TEST(RequestRegion, MovesClipsReducesAndCutsToTheDisplay) {
    RequestContext c;
    // Beyond the rectangles, the request replaces the view scale with the requested 3, sets the
    // image size to the display size, and calls advanceState exactly once.
    EXPECT_EQ(RequestRegion(&c.g, 3), noErr);
    // (20, 50, 120, 250) clipped to (20, 50, 110, 220), / 3 = (6, 16, 36, 73), cut to 50 x 20
    EXPECT_TRUE(Same(c.rec.inRect, PlugRect{6, 16, 26, 66}));
    // The output is the display-sized 20 x 50 block at the filter's top-left corner, whatever the
    // view origin.
    EXPECT_TRUE(Same(c.rec.outRect, PlugRect{10, 20, 30, 70}));
    EXPECT_TRUE(Same(c.rec.maskRect, c.rec.inRect));
    EXPECT_EQ(c.rec.inputRate, 3 * 65536);
    EXPECT_EQ(c.rec.maskRate, 3 * 65536);
    EXPECT_EQ(c.rec.inLoPlane, 0);
    EXPECT_EQ(c.rec.inHiPlane, 3);
    EXPECT_EQ(c.rec.outHiPlane, 3);
    EXPECT_EQ(c.rec.maskPadding, -1);
    EXPECT_EQ(g_advanceCalls, 1);
    EXPECT_EQ(c.p.viewScale, 3);
    EXPECT_EQ(c.g.imageWidth, 50);
    EXPECT_EQ(c.g.imageHeight, 20);
}

TEST(RequestRegion, HostPSP8GetsItsMaskFromTheOrigin) {
    RequestContext c;
    c.rec.hostSig = FOURCC('P', 'S', 'P', '8');
    ASSERT_EQ(RequestRegion(&c.g, 3), noErr);
    EXPECT_TRUE(Same(c.rec.maskRect, PlugRect{3, 10, 23, 60})); // size 20 x 50 at (10 / 3, 30 / 3)
    ASSERT_EQ(RequestRegion(&c.g, 1), noErr);                   // only reductions move it
    EXPECT_TRUE(Same(c.rec.maskRect, c.rec.inRect));
}

// Any one of a missing sampling flag, display callback or advanceState forces scale 1. The input
// is then the origin-shifted corner (20, 50), cut to the 20 x 50 display at full resolution.
TEST(RequestRegion, WithoutSamplingTheScaleIsOne) {
    const std::function<void(RequestContext&)> withouts[] = {
        [](RequestContext& c) { c.rec.samplingSupport = 0; },
        [](RequestContext& c) { c.rec.displayPixels = nullptr; },
        [](RequestContext& c) { c.rec.advanceState = nullptr; },
    };
    for (const auto& without : withouts) {
        RequestContext c;
        without(c);
        EXPECT_EQ(RequestRegion(&c.g, 4), noErr);
        EXPECT_TRUE(Same(c.rec.inRect, PlugRect{20, 50, 40, 100}));
        EXPECT_TRUE(Same(c.rec.outRect, PlugRect{10, 20, 30, 70}));
        EXPECT_EQ(c.rec.inputRate, 65536);
        EXPECT_EQ(c.p.viewScale, 1);
    }
}

// On a host error the code is both returned and stored in *result, and the view keeps its old
// scale 7 and image width 0.
TEST(RequestRegion, HostErrorIsReturnedAndLeavesTheView) {
    RequestContext c;
    g_advanceResult = -7;
    EXPECT_EQ(RequestRegion(&c.g, 2), -7);
    EXPECT_EQ(c.result, -7);
    EXPECT_EQ(c.p.viewScale, 7);
    EXPECT_EQ(c.g.imageWidth, 0);
}

// The scale is the larger of ceil(width / area width) and ceil(height / area height). The fitted
// area is the image rectangle divided by it with integer division, e.g. {10, 20, 1010, 2020} / 5 =
// {2, 4, 202, 404}. The chosen scale is also stored as largestZoom.
TEST(FitScale, SmallestReductionThatFits) {
    struct Case {
        PlugRect image, area;
        bool sampling;
        int32_t scale;
        PlugRect fitted;
    };
    // For a tall 400 x 1000 image, ceil(1000 / 380) = 3 wins over ceil(400 / 495) = 1, giving 1000
    // / 3 = 333 rows and 400 / 3 = 133 columns.
    const Case cases[] = {
        // 2000 x 1000 in 495 x 380: ceil(2000 / 495) = 5 beats ceil(1000 / 380) = 3
        {{0, 0, 1000, 2000}, {0, 0, 380, 495}, true, 5, {0, 0, 200, 400}},
        {{10, 20, 1010, 2020}, {0, 0, 380, 495}, true, 5, {2, 4, 202, 404}},
        {{0, 0, 100, 150}, {0, 0, 380, 495}, true, 1, {0, 0, 100, 150}},
        {{0, 0, 1000, 400}, {0, 0, 380, 495}, true, 3, {0, 0, 333, 133}},
        {{0, 0, 1000, 2000}, {0, 0, 380, 495}, false, 1, {0, 0, 1000, 2000}},
    };
    for (const Case& k : cases) {
        RequestContext c;
        c.rec.samplingSupport = k.sampling;
        PlugRect area = k.area;
        EXPECT_EQ(FitScale(&c.g, k.image, &area), k.scale);
        EXPECT_TRUE(Same(area, k.fitted)) << area.top << " " << area.left << " " << area.bottom << " " << area.right;
        EXPECT_EQ(c.g.largestZoom, k.scale);
    }
}

// A preview renders what the last region request delivered, through the view kept in
// the parameter block, with the look and the pass's tables.
TEST(RenderJobSetUp, PreviewJobFollowsTheRegionRequest) {
    RequestContext c;
    // The job's view, output size and mask size must all come from this request: scale 3, origin
    // (30, 10), 50 x 20.
    ASSERT_EQ(RequestRegion(&c.g, 3), noErr); // 50 x 20 at scale 3, origin (30, 10)
    uint8_t in[8], out[8], mask[8];
    float history[44];
    auto tables = std::make_unique<RenderState>();
    c.rec.imageMode = plugInModeRGB48;
    c.rec.depth = 16;
    c.rec.filterCase = filterCaseEditableTransparencyNoSelection;
    c.rec.outLayerPlanes = 3;
    c.rec.inData = in, c.rec.outData = out, c.rec.maskData = mask;
    c.rec.inRowBytes = 11, c.rec.outRowBytes = 13, c.rec.maskRowBytes = 17;
    c.rec.haveMask = 1;
    c.g.filterWidth = 200, c.g.filterHeight = 100;
    c.g.render = tables.get();
    c.g.columnHistory.data = history;
    c.g.columnHistory.size = sizeof history;
    c.p.s.water.horizon = 33;
    c.p.s.water.randomSeed = -5;
    c.p.s.palette[0] = Rgb16{1, 2, 3};

    // The input and output plane counts follow rec.planes (4), and the history size is sizeof
    // history, i.e. 44 floats, in bytes.
    const RenderJob job = MakeRenderJob(&c.g, PreviewBuffers);
    EXPECT_EQ(job.target, PreviewBuffers);
    EXPECT_EQ(job.source, &c.g.source);
    EXPECT_EQ(job.pyramid, nullptr);
    EXPECT_EQ(job.viewScale, 3);
    EXPECT_EQ(job.viewOriginX, 30);
    EXPECT_EQ(job.viewOriginY, 10);
    EXPECT_EQ(job.outWidth, 50);
    EXPECT_EQ(job.outHeight, 20);
    EXPECT_EQ(job.mask.width, 50);
    EXPECT_EQ(job.mask.height, 20);
    EXPECT_EQ(job.mask.data, mask);
    EXPECT_EQ(job.mask.rowBytes, 17);
    EXPECT_EQ(job.inData, in);
    EXPECT_EQ(job.outData, out);
    EXPECT_EQ(job.inRowBytes, 11);
    EXPECT_EQ(job.outRowBytes, 13);
    EXPECT_EQ(job.inPlanes, 4);
    EXPECT_EQ(job.outPlanes, 4);
    EXPECT_EQ(job.outAlphaPlane, 3);
    EXPECT_EQ(job.channels.depth, SampleDepth::Int16);
    EXPECT_TRUE(job.editableAlpha);
    EXPECT_FALSE(job.grey);
    EXPECT_EQ(job.wholeWidth, 200);
    EXPECT_EQ(job.wholeHeight, 100);
    EXPECT_EQ(job.water.horizon, 33);
    EXPECT_EQ(job.water.randomSeed, -5);
    EXPECT_EQ(job.waterColour.b, 3);
    EXPECT_EQ(job.history, history);
    EXPECT_EQ(job.historyBytes, static_cast<int64_t>(sizeof history));
    EXPECT_EQ(job.tables, tables.get());
    EXPECT_EQ(job.status, noErr);
}

// An export covers the whole image whatever the preview shows, and needs no host buffers.
TEST(RenderJobSetUp, PyramidJobCoversTheWholeImageAtScaleOne) {
    // The view of 7 at (30, 10) and the host buffers set below must all be ignored by a pyramid
    // job.
    RequestContext c; // view 7 at (30, 10)
    uint8_t in[8];
    c.rec.inData = in;
    c.rec.haveMask = 1;
    c.rec.maskData = in;
    ImagePyramid image{};
    PyramidInit(&image, nullptr);
    ASSERT_TRUE(PyramidCreate(&image, 13, 9, Rgba8));
    const RenderJob job = MakeRenderJob(&c.g, PyramidTarget, &image);
    EXPECT_EQ(job.target, PyramidTarget);
    EXPECT_EQ(job.pyramid, &image);
    EXPECT_EQ(job.source, nullptr);
    EXPECT_EQ(job.viewScale, 1);
    EXPECT_EQ(job.viewOriginX, 0);
    EXPECT_EQ(job.viewOriginY, 0);
    EXPECT_EQ(job.outWidth, 13);
    EXPECT_EQ(job.outHeight, 9);
    EXPECT_EQ(job.inData, nullptr);
    EXPECT_EQ(job.mask.data, nullptr);
    PyramidRelease(&image);
}

// The sample type follows depth, not mode: RGBColor at depth 32 gives Float32. editableAlpha is
// true only for the editable-transparency filter cases, and grey only for the grey modes.
TEST(RenderJobSetUp, ImageModeGivesChannelsAlphaAndGrey) {
    struct Case {
        int16_t mode, depth, planes, filterCase;
        SampleDepth channels;
        bool alpha, grey;
    } cases[] = {
        {plugInModeRGBColor, 8, 3, filterCaseFlatImageNoSelection, SampleDepth::Int8, false, false},
        {plugInModeGrayScale, 8, 2, filterCaseEditableTransparencyWithSelection, SampleDepth::Int8, true, true},
        {plugInModeGray16, 16, 1, filterCaseProtectedTransparencyNoSelection, SampleDepth::Int16, false, true},
        {plugInModeRGB48, 16, 4, filterCaseEditableTransparencyNoSelection, SampleDepth::Int16, true, false},
        {plugInModeRGBColor, 32, 3, filterCaseFlatImageWithSelection, SampleDepth::Float32, false, false},
        {plugInModeGray32, 32, 1, filterCaseFlatImageNoSelection, SampleDepth::Float32, false, true},
    };
    for (const Case& k : cases) {
        RequestContext c;
        c.rec.imageMode = k.mode, c.rec.depth = k.depth, c.rec.planes = k.planes, c.rec.filterCase = k.filterCase;
        const RenderJob job = MakeRenderJob(&c.g, HostBuffers);
        SCOPED_TRACE(std::to_string(k.mode) + " " + std::to_string(k.depth));
        EXPECT_EQ(job.channels.depth, k.channels);
        EXPECT_EQ(job.editableAlpha, k.alpha);
        EXPECT_EQ(job.grey, k.grey);
        EXPECT_EQ(job.outPlanes, k.planes);
    }
}

// Between rows only what the host delivers changes: a mask needs both the flag and its
// data, and no rectangle gives a negative or overflowing size.
TEST(RenderJobSetUp, DeliveredBuffersTakeMaskAndOutputSize) {
    // Only the mask and output size are taken from the host record. inPlanes is inHiPlane -
    // inLoPlane + 1 = 3 - 1 + 1 = 3.
    uint8_t maskBytes[4];
    struct Case {
        uint8_t haveMask;
        bool maskData;
        PlugRect out;
        bool masked;
        int32_t width, height;
    } cases[] = {
        {0, true, {2, 3, 6, 9}, false, 6, 4},
        {1, false, {2, 3, 6, 9}, false, 6, 4},
        {1, true, {2, 3, 6, 9}, true, 6, 4},
        {0, false, {6, 9, 2, 3}, false, 0, 0},
        {0, false, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, false, INT_MAX, INT_MAX},
    };
    for (const Case& k : cases) {
        FilterRecord rec{};
        rec.haveMask = k.haveMask;
        rec.maskData = k.maskData ? maskBytes : nullptr;
        rec.outRect = k.out;
        rec.inLoPlane = 1, rec.inHiPlane = 3;
        RenderJob job{};
        job.mask.width = 7;
        TakeDeliveredBuffers(&job, &rec);
        EXPECT_EQ(job.mask.data, k.masked ? maskBytes : nullptr) << int(k.haveMask) << k.maskData;
        EXPECT_EQ(job.outWidth, k.width);
        EXPECT_EQ(job.outHeight, k.height);
        EXPECT_EQ(job.inPlanes, 3);
        EXPECT_EQ(job.mask.width, 7); // the area's bounds are not the host's to change
    }
}

namespace {

std::vector<std::pair<uint32_t, uint32_t>> g_pyramidReports;
int g_pyramidCloses = 0;
// These record the progress calls of the pyramid render, so tests can check each report and how
// often the display was closed.
void ReportToDisplay(FilterGlobals*, uint32_t done, uint32_t total) { g_pyramidReports.emplace_back(done, total); }
void CloseDisplay(FilterGlobals*) { ++g_pyramidCloses; }

// The state the dialog is in when an export renders: working buffers allocated, a
// preview region delivered, no host pass running.
struct DialogPass {
    TestHost& host;
    FilterGlobals g{};
    ParamBlock p{};
    int16_t result = noErr;
    ImagePyramid image{};

    explicit DialogPass(TestHost& h) : host(h) {
        ApplyFactoryDefaults(&p);
        p.renderTarget = PreviewBuffers;
        g.record = &host.rec;
        g.params = &p;
        g.result = &result;
        // The saved rectangle is what RenderToImage must put back; the filter size and buffer
        // sizes come from it too.
        g.savedFilterRect = host.rec.filterRect;
        g.filterWidth = host.rec.filterRect.right - host.rec.filterRect.left;
        g.filterHeight = host.rec.filterRect.bottom - host.rec.filterRect.top;
        g.displayWidth = g.displayHeight = 100;
        ComputeBufferSizes(&g, g.filterWidth, g.filterHeight);
        EXPECT_TRUE(AllocWorkBuffers(&g));
        // Delivers a region covering the whole filter area, so host buffers are live as they would
        // be behind an open dialog.
        host.rec.inRect = host.rec.outRect = host.rec.filterRect;
        host.Deliver();
        PyramidInit(&image, nullptr);
        EXPECT_TRUE(PyramidCreate(&image, 13, 9, Rgba8));
        // Fills the 13 x 9 target with a varying pattern so that the render has something to
        // overwrite.
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 13; ++x) {
                const uint8_t v[4] = {static_cast<uint8_t>(x * 19), static_cast<uint8_t>(y * 27), 200, 255};
                PyramidPut8(&image, x, y, 0, v);
            }
        g_pyramidReports.clear();
        g_pyramidCloses = 0;
        SetPyramidProgressDisplay(ReportToDisplay, CloseDisplay);
    }
    ~DialogPass() {
        SetPyramidProgressDisplay(nullptr, nullptr);
        PyramidRelease(&image);
        FreeWorkBuffers(&g);
    }
    bool Render() {
        bool cancelled = false;
        RenderToImage(&g, &image, &cancelled);
        return cancelled;
    }
};

} // namespace

// The filter rectangle {1, 0, 5, 6} is 6 wide and 4 tall, while the target image has 9 rows. The
// view of scale 2 at (2, 1) must survive the render.
TEST(RenderToImage, RendersEveryRowAndRestoresTheView) {
    TestHost host(6, 5, kRGB, 8, 3);
    host.offerDisplay = true;
    host.Offer();
    host.rec.samplingSupport = 1;
    host.rec.filterRect = PlugRect{1, 0, 5, 6};
    {
        DialogPass pass(host);
        pass.p.viewOriginX = 2;
        pass.p.viewOriginY = 1;
        pass.p.viewScale = 2;
        const StoredSettings before = pass.p.s;

        EXPECT_FALSE(pass.Render());
        // One report per target row, i.e. i of 9 for rows 0..8. There is no close call because the
        // render was not cancelled.
        ASSERT_EQ(g_pyramidReports.size(), 9u);
        for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(g_pyramidReports[i], std::make_pair(i, 9u));
        EXPECT_EQ(g_pyramidCloses, 0);
        EXPECT_EQ(host.abortCalls, 7); // rows 1..7; row 8 is a multiple of 8
        EXPECT_TRUE(Same(host.rec.filterRect, PlugRect{1, 0, 5, 6}));
        EXPECT_EQ(pass.p.renderTarget, PreviewBuffers);
        EXPECT_EQ(pass.p.viewOriginX, 2);
        EXPECT_EQ(pass.p.viewOriginY, 1);
        EXPECT_EQ(pass.p.viewScale, 2);
        // The stored settings must come back byte for byte, along with the target, the view and
        // the filter rectangle.
        EXPECT_EQ(std::memcmp(&pass.p.s, &before, sizeof before), 0);
        EXPECT_EQ(pass.g.hostPass.pyramid, nullptr); // the image is not left attached
        // The preview region again: (2, 2, 6, 8) clipped to (2, 2, 5, 6), halved.
        EXPECT_TRUE(Same(host.rec.inRect, PlugRect{1, 1, 2, 3}));
        EXPECT_EQ(host.rec.inputRate, 2 * 65536);
    }
    EXPECT_EQ(host.liveBuffers(), 0);
}

TEST(RenderToImage, CancelIsAskedOnRowsThatAreNotMultiplesOf8) {
    TestHost host(6, 5, kRGB, 8, 3);
    // Cancel is asked at rows 1 and 2, and only the second ask answers yes.
    host.abortAnswer = [](int ask) { return ask == 2; };
    DialogPass pass(host);
    EXPECT_TRUE(pass.Render());
    // Rows 1 and 2 are asked; the answer at row 2 stops the rendering after its band.
    EXPECT_EQ(host.abortCalls, 2);
    // Rows 0, 1 and 2 were reported before stopping, and a cancelled render closes the progress
    // display once.
    EXPECT_EQ(g_pyramidReports.size(), 3u);
    EXPECT_EQ(g_pyramidCloses, 1);
}
