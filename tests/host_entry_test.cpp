// The entry point's dispatch: globals and parameter block across calls, selectors,
// refused images, the dialog hand-over.
#include <cstdlib>
#include <string>

#include "tests/host_fixture.h"

using testhost::Empty;
using testhost::Int;
using testhost::TestHost;

namespace {

// The mode code every test in this file uses unless it needs another image state.
constexpr int16_t kRGB = plugInModeRGBColor;

} // namespace

// The document is 37 x 11 pixels. The second prepare changes only the filter rectangle, and the
// checks then show what is reused and what is recomputed.
TEST(Entry, PrepareTwiceReusesGlobalsAndParameterBlock) {
    TestHost host(37, 11, kRGB, 8, 3);
    ASSERT_EQ(host.Call(filterSelectorPrepare), noErr);
    const intptr_t slot = host.globals;
    const Handle params = host.rec.parameters;
    // A zero slot or a null parameter handle means prepare kept nothing. Every later check
    // dereferences these, so these are hard assertions.
    ASSERT_NE(slot, 0);
    ASSERT_NE(params, nullptr);
    // line = max(2 (37 + 4), 3 x 37 + 2184) = 2295; 2295 x 88 + 32 + 5 x 16 + 1000
    EXPECT_EQ(host.rec.bufferSpace, 203072);
    // 18 and 5 are 37 / 2 and 11 / 2 rounded down.
    EXPECT_EQ(host.Params().centreX, 18);
    EXPECT_EQ(host.Params().centreY, 5);

    host.Params().s.water.horizon = 71; // only the kept block can carry this over
    host.rec.filterRect = PlugRect{0, 0, 2000, 10};
    // filterRect is now 2000 rows of 10 pixels, so the filter's width and height are swapped
    // relative to the document.
    ASSERT_EQ(host.Call(filterSelectorPrepare), noErr);
    EXPECT_EQ(host.globals, slot);
    EXPECT_EQ(host.rec.parameters, params);
    // Two live handles, the globals and the parameter block, show that the second prepare
    // allocated nothing new.
    EXPECT_EQ(host.liveHandles(), 2);
    EXPECT_EQ(host.Params().s.water.horizon, 71);
    // line = max(2 (2000 + 4), 3 x 10 + 2184) = 4008
    EXPECT_EQ(host.rec.bufferSpace, 4008 * 88 + 32 + 80 + 1000);
    EXPECT_EQ(host.Globals().filterWidth, 10);
    EXPECT_EQ(host.Globals().filterHeight, 2000);
}

TEST(Entry, UnknownSelectorsAreRefusedAndLeaveGlobalsIntact) {
    // Each value lies outside the selectors the entry handles. A fresh host per value keeps one
    // refusal from affecting the next.
    for (int16_t selector : {int16_t{6}, int16_t{-1}, int16_t{300}}) {
        TestHost host(9, 7, kRGB, 8, 3);
        ASSERT_EQ(host.Call(filterSelectorPrepare), noErr);
        const intptr_t slot = host.globals;
        // A value written into the block just before the bad call proves the refusal left the
        // block's contents alone.
        host.Params().s.water.blur = 93;
        EXPECT_EQ(host.Call(selector), filterBadParameters) << selector;
        EXPECT_EQ(host.globals, slot);
        EXPECT_EQ(host.liveHandles(), 2);
        EXPECT_EQ(host.Globals().imageWidth, 9);
        EXPECT_EQ(host.Globals().imageHeight, 7);
        EXPECT_EQ(host.Params().s.water.blur, 93);
    }
}

TEST(Entry, NoGlobalsWhenTheHostHasNoMemory) {
    TestHost host(9, 7, kRGB, 8, 3);
    // NewH now returns nullptr for every request, so prepare cannot get its globals handle.
    host.failNewHandle = true;
    EXPECT_EQ(host.Call(filterSelectorPrepare), memFullErr);
    // No handle was made, and a half-built state was not left behind either.
    EXPECT_EQ(host.globals, 0);
    EXPECT_EQ(host.liveHandles(), 0);
}

TEST(Entry, RunsOnItsOwnMemoryWithoutHostHandleServices) {
    TestHost host(9, 7, kRGB, 8, 3);
    // With rec.handleProcs null, the filter must allocate its globals and parameters through its
    // own movable memory. Params() and Globals() then read through MovableDeref.
    host.offerHandles = false;
    host.Offer();
    EXPECT_EQ(host.Run(), noErr);
    ASSERT_NE(host.globals, 0);
    ASSERT_NE(host.rec.parameters, nullptr);
    // BlockOf knows only handles that NewH made, so nullptr shows the parameters came from the
    // filter's own allocator.
    EXPECT_EQ(host.BlockOf(host.rec.parameters), nullptr); // ours, not the host's
    EXPECT_EQ(host.Params().s.water.horizon, 60);
    EXPECT_EQ(host.liveBuffers(), 0);
    // The host's destructor frees only its own blocks, so the test releases the filter's two
    // movable blocks itself.
    MovableDispose(host.rec.parameters);
    MovableDispose(reinterpret_cast<Handle>(host.globals));
}

TEST(Entry, ImageStatesTheRendererCannotReadAreRefusedWithOne) {
    struct Case {
        int16_t mode, depth, planes;
        int16_t expected;
    };
    // An expected result of 1 marks an image state that the entry refuses. Result 0 marks a state
    // it renders.
    const Case cases[] = {
        {plugInModeMultichannel, 8, 3, 1}, {plugInModeCMYKColor, 8, 4, 1}, {plugInModeLabColor, 8, 3, 1},
        {plugInModeRGBColor, 16, 3, 1},    {plugInModeGray16, 8, 1, 1},    {plugInModeGrayScale, 8, 1, 0},
        {plugInModeRGBColor, 8, 3, 0},     {plugInModeGray16, 16, 1, 0},   {plugInModeRGB48, 16, 3, 0},
        {plugInModeGray32, 32, 1, 0},      {plugInModeRGB96, 32, 3, 0},    {plugInModeRGBColor, 32, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " depth " << c.depth);
        TestHost host(5, 4, c.mode, c.depth, c.planes);
        EXPECT_EQ(host.Run(), c.expected);
        EXPECT_EQ(host.liveBuffers(), 0);
        // Whether refused or rendered, the run must end with no rectangle still requested.
        EXPECT_TRUE(Empty(host.rec.inRect) && Empty(host.rec.outRect) && Empty(host.rec.maskRect));
        if (c.expected == 1) {
            // A refused image must be turned away before any buffers are delivered.
            EXPECT_TRUE(host.deliveries.empty());
        }
    }
}

TEST(Entry, StartWithoutParametersCallRendersWithoutDialog) {
    // With a descriptor its values count; without scripting the kept values do.
    for (bool scripting : {true, false}) {
        TestHost host(6, 5, kRGB, 8, 3);
        host.offerDescriptors = scripting;
        host.Offer();
        // With scripting, a descriptor carries 77 and playInfo tells the filter not to show its
        // dialog. Without scripting, no descriptor is set, so the kept default of 60 stays.
        if (scripting) host.SetDescriptor({Int(FOURCC('0', '0', '0', '5'), 77)}, plugInDialogDontDisplay);
        EXPECT_EQ(host.Run(), noErr);
        EXPECT_EQ(host.Params().s.water.horizon, scripting ? 77 : 60);
        EXPECT_EQ(host.Params().showDialog, 0);
        // A non-empty delivery log shows the run went on to render.
        EXPECT_FALSE(host.deliveries.empty());
        EXPECT_EQ(host.liveBuffers(), 0);
    }
}

// Without a display a run that asks for the dialog says so in one line and ends
// cleanly with result 1: nothing rendered, nothing left allocated.
TEST(Entry, DialogRequestWithoutADisplayEndsCleanly) {
    // Clearing these variables leaves the desktop layer no display to open.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "ONDEX_DESKTOP"}) unsetenv(name);
    TestHost host(6, 5, kRGB, 8, 3);
    host.offerDescriptors = false;
    host.Offer();
    // The message is captured so it can be compared exactly, including its single trailing
    // newline.
    testing::internal::CaptureStderr();
    // Run(true) issues filterSelectorParameters first, which is where the dialog is requested.
    const int16_t result = host.Run(true);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(err, "Ondex: no display available for the dialog\n");
    EXPECT_EQ(host.Params().showDialog, 0);
    EXPECT_EQ(host.liveBuffers(), 0);
    EXPECT_TRUE(Empty(host.rec.inRect) && Empty(host.rec.outRect) && Empty(host.rec.maskRect));
    // Zero continue calls means the run stopped before the render loop began.
    EXPECT_EQ(host.continueCalls, 0);
}

TEST(Entry, HostSignaturePSP8ReadsNothingButFinishStillWrites) {
    TestHost host(6, 5, kRGB, 8, 3);
    // This host signature makes the filter skip reading the descriptor, so the 77 below is
    // ignored.
    host.rec.hostSig = FOURCC('P', 'S', 'P', '8');
    host.SetDescriptor({Int(FOURCC('0', '0', '0', '5'), 77)}, plugInDialogDisplay);
    // Play information "display" is not consulted either: no dialog.
    EXPECT_EQ(host.Run(), noErr);
    EXPECT_EQ(host.Params().s.water.horizon, 60);
    // Disposed at finish and replaced: globals, parameters and the new descriptor remain.
    EXPECT_EQ(host.liveHandles(), 3);
    const auto written = host.Items(host.descriptor().descriptor);
    // Finish writes 18 items. The fifth carries key '0005' with the kept value 60 rather than the
    // ignored 77.
    ASSERT_EQ(written.size(), 18u);
    EXPECT_EQ(written[4].key, FOURCC('0', '0', '0', '5'));
    EXPECT_EQ(written[4].integer, 60);
}

TEST(Entry, NewParameterBlockStartsFromFactoryValues) {
    TestHost host(9, 7, kRGB, 8, 3);
    // The parameters selector alone, with no prepare before it, creates both the globals and a
    // parameter block.
    ASSERT_EQ(host.Call(filterSelectorParameters), noErr);
    const ParamBlock& p = host.Params();
    EXPECT_STREQ(p.settingsName, "Ondex settings.z8e");
    EXPECT_EQ(p.showDialog, 1);
    // The block points back at the globals, which is the host block that Globals() dereferences.
    EXPECT_EQ(p.globalsBack, &host.Globals());
    EXPECT_EQ(p.renderTarget, HostBuffers);
    EXPECT_EQ(p.dialogWord, 1);
    EXPECT_EQ(p.dialogMinusOne[1], -1);
    EXPECT_EQ(p.dialogTriple[0], 1);
    EXPECT_EQ(p.dialogTriple[1], 0);
    EXPECT_EQ(p.dialogTriple[2], 1);
    EXPECT_EQ(p.dialogBytes1[1], 1);
    EXPECT_EQ(p.s.water.horizon, 60);
    EXPECT_EQ(p.s.palette[0].b, 771);
    // The flag is 1 because this is the first parameters call on a fresh host.
    EXPECT_EQ(host.Globals().firstParametersCall, 1);
}
