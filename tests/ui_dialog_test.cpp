// The main dialog, headless, through the module's entry point and the test host: a
// filtering run with the dialog shown, driven by scripted input between the modal
// loop's idle moments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "platform/desktop/common_dialogs.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/headless.h"
#include "render/channel_scale.h"
#include "render/geometry.h"
#include "render/glue.h"
#include "resources/bitmaps.h"
#include "ui/control_table.h"
#include "ui/dialog_state.h"
#include "ui_fixture.h"

namespace {

// The expected values put the last pixel that still gives 99 at track.right - 10 and the first
// that gives 100 at track.right - 9. Past the track, the value clamps at 100. Each click is a
// press plus a release, so it also commits and updates the edit box.
TEST_F(UiDialog, SliderPressesAndADragEndToEndWithOneRenderOnRelease) {
    DialogSession s(240, 160);
    const Rect track = LayoutRect(kIdHorizon);
    struct Case {
        int x;
        int32_t value;
    };
    // far left, one short of the last pixel that gives 100, at it, beyond it
    for (const Case& c : {Case{track.left, 0}, Case{track.right - 13 + 3, 99}, Case{track.right - 13 + 4, 100},
                          Case{track.right + 40, 100}}) {
        // c is captured by value because the loop variable is gone by the time Run executes the
        // steps. track lives until the end of the test, so a reference is enough.
        s.Then([&, c] { hl::Click(Dlg(), c.x, track.top + 5); });
        s.Then([&, c] {
            EXPECT_EQ(Dialog().values.value[kIdHorizon], c.value) << "press at " << c.x;
            EXPECT_EQ(s.P().s.water.horizon, c.value) << "the release commits";
            EXPECT_EQ(GetWindowText(Item(kHorizonEdit)), std::to_string(c.value));
        });
    }
    uint32_t shownAtPress = 0;
    // The drag presses near the right end, then moves left 7 pixels at a time to 30 pixels past
    // the left edge. The value therefore clamps at 0 while the button is still held.
    s.Then([&] {
        shownAtPress = s.Renders();
        hl::MouseDown(Dlg(), track.right - 1, track.top + 5);
        for (int x = track.right + 30; x >= track.left - 30; x -= 7) hl::MouseMove(Dlg(), x, track.top + 3);
    });
    s.Then([&] {
        EXPECT_EQ(Dialog().values.value[kIdHorizon], 0);
        EXPECT_EQ(GetWindowText(Item(kHorizonEdit)), "0") << "the edit box follows the drag";
        EXPECT_EQ(s.Renders(), shownAtPress) << "nothing is rendered while dragging";
        EXPECT_EQ(s.P().s.water.horizon, 100) << "nor committed";
        hl::MouseUp(Dlg(), track.left - 30, track.top + 3);
    });
    s.Then([&] {
        EXPECT_EQ(s.Renders(), shownAtPress + 1) << "one rendering on release";
        EXPECT_EQ(s.P().s.water.horizon, 0);
    });
    s.Ok();
    EXPECT_EQ(s.Run(), noErr);
}

// In every case the horizon starts at 40. "250" clamps to 100. For "7" then "5", the keys come at
// 0 and 500 ms and nothing is committed at 1499 ms. Had the first key's timer not been restarted,
// the commit would have come at 1000 ms.
TEST_F(UiDialog, TypedValuesCommitOnceAfterASecondOfQuiet) {
    struct Case {
        std::vector<std::string> keystrokes; // typed 500 ms apart
        int32_t committed;
    };
    for (const Case& c : {Case{{"250"}, 100}, Case{{"7", "5"}, 75}, Case{{""}, 0}}) {
        DialogSession s(200, 150);
        uint32_t shown = 0;
        s.Then([&] {
            shown = s.Renders();
            SetFocus(Item(kHorizonEdit));
            EditSetSelection(Item(kHorizonEdit), 0, -1);
            // Selecting everything and deleting it empties the box, so each case types into empty
            // text.
            hl::KeyPress(Key::Delete);
        });
        for (size_t i = 0; i < c.keystrokes.size(); ++i)
            s.Then([&, i] {
                if (i > 0) hl::AdvanceClock(500);
                hl::Type(c.keystrokes[i]);
            });
        s.Then([&] { hl::AdvanceClock(999); });
        s.Then([&] {
            EXPECT_EQ(s.P().s.water.horizon, 40) << "not yet committed";
            EXPECT_EQ(s.Renders(), shown);
            hl::AdvanceClock(1);
        });
        s.Then([&] {
            EXPECT_EQ(s.P().s.water.horizon, c.committed);
            EXPECT_EQ(s.Renders(), shown + 1) << "committed once, rendered once";
            hl::AdvanceClock(5000);
        });
        s.Then([&] {
            EXPECT_EQ(s.Renders(), shown + 1) << "the timer stopped after its commit";
            hl::KeyPress(Key::Return); // from the edit box: the default button, OK
        });
        EXPECT_EQ(s.Run(), noErr);
    }
}

TEST_F(UiDialog, SettingsFromButtonsRenderOnceAndStartNoTimer) {
    DialogSession s(200, 150);
    // Each button must render exactly once and rewrite all eleven slider edit boxes from the
    // dialog values. It must also leave no commit timer, which the unchanged render count 3 s
    // later shows.
    for (int id : {kIdReset, kIdDice, kIdEcce, kIdUndo, kIdNextGlue}) {
        uint32_t shown = 0;
        s.Then([&] { shown = s.Renders(); });
        s.Press(id);
        s.Then([&, id] {
            EXPECT_EQ(s.Renders(), shown + 1) << "button " << id;
            for (int i = 0; i < 11; ++i)
                EXPECT_EQ(GetWindowText(Item(Spec(kSliderIds[i]).editPartner)),
                          std::to_string(Dialog().values.value[kSliderIds[i]]));
            hl::AdvanceClock(3000);
        });
        s.Then([&, id] { EXPECT_EQ(s.Renders(), shown + 1) << "no commit timer after button " << id; });
    }
    s.Ok();
    EXPECT_EQ(s.Run(), noErr);
}

TEST_F(UiDialog, NextGlueModeWrapsAndSelectsTheList) {
    struct Case {
        int from, to;
    };
    // The combo's index is the glue mode minus one. Worked: 62 wraps to 1. From 0 the initial
    // selection is expected at -1 and the press goes to 1. 1 goes to 2, and 61 to 62.
    for (const Case& c : {Case{62, 1}, Case{0, 1}, Case{1, 2}, Case{61, 62}}) {
        DialogSession s(120, 90, plugInModeRGBColor, 8, 3, Look(c.from));
        s.Then([&] { EXPECT_EQ(ComboGetSelection(Item(kIdGlueCombo)), c.from - 1); });
        s.Press(kIdNextGlue);
        s.Then([&] {
            EXPECT_EQ(s.P().s.water.glue, c.to) << "from " << c.from;
            EXPECT_EQ(ComboGetSelection(Item(kIdGlueCombo)), c.to - 1);
            EXPECT_EQ(ComboGetText(Item(kIdGlueCombo), c.to - 1), GlueName(c.to));
        });
        s.Ok();
        EXPECT_EQ(s.Run(), noErr);
    }
}

// A click at the track's right end takes the horizon from 40 to 100. Each undo swaps the current
// state with the previous one, so two undos come back to 100.
TEST_F(UiDialog, UndoTwiceSwapsTheLastTwoStates) {
    DialogSession s(200, 150);
    const Rect track = LayoutRect(kIdHorizon);
    s.Then([&] { hl::Click(Dlg(), track.right - 1, track.top + 5); });
    s.Press(kIdUndo);
    s.Then([&] { EXPECT_EQ(s.P().s.water.horizon, 40) << "the first undo goes back"; });
    s.Press(kIdUndo);
    s.Then([&] {
        EXPECT_EQ(s.P().s.water.horizon, 100) << "the second comes forward again";
        EXPECT_EQ(Dialog().values.value[kIdHorizon], 100);
    });
    s.Ok();
    EXPECT_EQ(s.Run(), noErr);
}

// Each way changes the horizon to 100 and the glue from 5, then leaves the dialog. Run must report
// userCanceledErr, the parameters must return to 40 and 5, and the output buffer must match its
// copy taken before the run.
TEST_F(UiDialog, CancelEscapeAndCloseBoxRestoreAndWriteNothing) {
    for (int way = 0; way < 3; ++way) {
        DialogSession s(150, 100);
        const std::vector<uint8_t> before = s.host.result;
        s.Then([&] { hl::Click(Dlg(), LayoutRect(kIdHorizon).right - 1, LayoutRect(kIdHorizon).top + 5); });
        s.Press(kIdNextGlue);
        s.Then([&] {
            EXPECT_EQ(s.P().s.water.horizon, 100);
            if (way == 0)
                hl::Click(Dlg(), Centre(LayoutRect(kIdCancelButton)).x, Centre(LayoutRect(kIdCancelButton)).y);
            if (way == 1) hl::KeyPress(Key::Escape);
            if (way == 2) hl::CloseBox(Dlg());
        });
        EXPECT_EQ(s.Run(), userCanceledErr) << "way " << way;
        EXPECT_EQ(s.P().s.water.horizon, 40);
        EXPECT_EQ(s.P().s.water.glue, 5);
        EXPECT_EQ(s.host.result, before) << "nothing written";
        EXPECT_EQ(hl::ActiveWindow(), 0u);
    }
}

// The output after OK is the rendering of the parameters the dialog showed.
TEST_F(UiDialog, OkRendersExactlyTheParametersShown) {
    // A click 50 pixels into the track moves the horizon away from 40, and Next glue moves the
    // glue from 5 to 6. These are the two values checked after OK.
    DialogSession s(180, 120);
    s.Then([&] { hl::Click(Dlg(), LayoutRect(kIdHorizon).left + 50, LayoutRect(kIdHorizon).top + 5); });
    s.Press(kIdNextGlue);
    s.Then([&] {
        UpdateWindow(Dlg());
        // kept as an artefact of the test build: the whole dialog as it looks
        EXPECT_TRUE(WritePng(*GetSurface(Dlg()), ONDEX_BUILD_DIR "/ui_dialog.png"));
        hl::Click(Dlg(), Centre(LayoutRect(kIdOkButton)).x, Centre(LayoutRect(kIdOkButton)).y);
    });
    ASSERT_EQ(s.Run(), noErr);
    const WaterParams shown = s.P().s.water;
    EXPECT_EQ(shown.glue, 6);
    EXPECT_NE(shown.horizon, 40);

    // A second host with the same image renders without a dialog. Its descriptor is Look(6), with
    // its first item replaced by the shown horizon and the seed appended. Equal outputs mean OK
    // rendered exactly what the dialog held.
    TestHost plain(180, 120, plugInModeRGBColor, 8, 3);
    std::vector<DescItem> look = Look(6);
    look[0] = testhost::Int(KeyCode("0005"), shown.horizon);
    look.push_back(testhost::Int(KeyCode("0016"), shown.randomSeed));
    plain.SetDescriptor(look, plugInDialogDontDisplay);
    ASSERT_EQ(plain.Run(), noErr);
    EXPECT_EQ(plain.result, s.host.result);
}

TEST_F(UiDialog, ZoomButtonsEnableStatesAndPercentages) {
    struct State {
        bool out, in, hundred;
        const char* label;
    };
    auto expect = [](const State& st, const char* when) {
        EXPECT_EQ(IsWindowEnabled(Item(kIdZoomOut)), st.out) << when;
        EXPECT_EQ(IsWindowEnabled(Item(kIdZoomIn)), st.in) << when;
        EXPECT_EQ(IsWindowEnabled(Item(kIdZoom100)), st.hundred) << when;
        EXPECT_EQ(GetWindowText(Item(kIdZoom100)), st.label) << when;
    };
    {
        // 1300 x 900 in the 495 x 380 image area: ceil(1300 / 495) = ceil(900 / 380) = 3
        DialogSession s(1300, 900);
        // At the fit factor, zooming out is off. The label shows 100 divided by the factor,
        // truncated: 100 / 3 gives 33, 100 / 2 gives 50.
        s.Then([&] { expect({false, true, true, "33%"}, "at the fit factor"); });
        s.Press(kIdZoomIn);
        s.Then([&] { expect({true, true, true, "50%"}, "at 2"); });
        s.Press(kIdZoomIn);
        s.Then([&] { expect({true, false, true, "100%"}, "at 1"); });
        s.Press(kIdZoomOut);
        s.Then([&] { expect({true, true, true, "50%"}, "back at 2"); });
        s.Press(kIdZoom100);
        s.Then([&] { expect({true, false, true, "100%"}, "after 100 %"); });
        s.Ok();
        EXPECT_EQ(s.Run(), noErr);
    }
    {
        DialogSession s(2000, 1000); // ceil(2000 / 495) = 5 beats ceil(1000 / 380) = 3
        s.Then([&] {
            EXPECT_EQ(s.P().viewScale, 5);
            expect({false, true, true, "20%"}, "2000 x 1000");
        });
        s.Ok();
        EXPECT_EQ(s.Run(), noErr);
    }
    {
        // The preview is 200 x 100, so the image is drawn at its own size, centred in the pane's
        // inner rectangle (inset by 2), with white around it.
        DialogSession s(200, 100); // smaller than the area: nothing to zoom
        s.Then([&] {
            expect({false, false, false, "100%"}, "a small image");
            const auto& last = s.host.displays.back();
            const Rect a = LayoutRect(kIdPreview).Inset(2);
            EXPECT_EQ(last.col, (a.left + a.right - 200) / 2) << "drawn centred";
            EXPECT_EQ(last.row, (a.top + a.bottom - 100) / 2);
            EXPECT_EQ(GetSurface(Dlg())->At(a.left + 3, a.top + 3), kWhite) << "white around it";
        });
        s.Ok();
        EXPECT_EQ(s.Run(), noErr);
    }
}

// At the fit factor, a click at the pane centre must set both centres to 0.5, within one preview
// pixel, which is scale / w of the image. One image is larger than the pane and one is smaller.
TEST_F(UiDialog, ClickAtThePaneCentreAtTheFitFactorCentresTheRipples) {
    for (const auto& [w, h] : {std::pair{1000, 700}, std::pair{300, 200}}) {
        DialogSession s(w, h);
        uint32_t shown = 0;
        s.Then([&] {
            shown = s.Renders();
            const Point c = Centre(LayoutRect(kIdPreview));
            hl::Click(Dlg(), c.x, c.y);
        });
        s.Then([&] {
            const int32_t scale = s.P().viewScale;
            EXPECT_NEAR(s.P().s.water.xCenter, 0.5, 1.0 * scale / w) << w << " x " << h;
            EXPECT_NEAR(s.P().s.water.yCenter, 0.5, 1.0 * scale / h);
            EXPECT_EQ(s.Renders(), shown + 1) << "the click renders at once";
            EXPECT_EQ(s.P().activeControl, -1) << "and captures nothing";
        });
        s.Ok();
        EXPECT_EQ(s.Run(), noErr);
    }
}

// At 100 % on 1300 x 900, the view is 495 x 380, so its origin ranges from 0 to 805 horizontally
// and from 0 to 520 vertically.
TEST_F(UiDialog, PanningStopsAtTheImageBorders) {
    DialogSession s(1300, 900);
    s.Press(kIdZoom100);
    const Point c = Centre(LayoutRect(kIdPreview));
    auto drag = [&](int dx, int dy) {
        s.Then([&, dx, dy] {
            hl::MouseDown(Dlg(), c.x, c.y);
            for (int i = 1; i <= 4; ++i) hl::MouseMove(Dlg(), c.x + dx * i / 4, c.y + dy * i / 4);
            hl::MouseUp(Dlg(), c.x + dx, c.y + dy);
        });
    };
    // The button stays down across steps, so the next step observes the state mid-drag.
    s.Then([&] { // while the view moves it shows the image without water
        hl::MouseDown(Dlg(), c.x, c.y);
        hl::MouseMove(Dlg(), c.x + 30, c.y + 20);
    });
    s.Then([&] {
        const FilterRecord& r = s.host.rec;
        // A drag right and down by (30, 20) is expected to leave the origin at (465, 360): the
        // origin moves against the pointer.
        EXPECT_EQ(s.P().viewOriginX, 495 - 30);
        EXPECT_EQ(s.P().viewOriginY, 380 - 20);
        const auto* in = static_cast<const uint8_t*>(r.inData);
        const auto* out = static_cast<const uint8_t*>(r.outData);
        int same = 0;
        // Compares each of the 380 rows of 495 RGB bytes in the input and output buffers, stepping
        // by each buffer's own row pitch.
        for (int y = 0; y < 380; ++y) same += std::memcmp(in + y * r.inRowBytes, out + y * r.outRowBytes, 495 * 3) == 0;
        EXPECT_EQ(same, 380) << "opaque and unmasked, the checkerboard is hidden";
        hl::MouseUp(Dlg(), c.x + 30, c.y + 20);
    });
    // Three drags of (240, 180) move the origin by up to (720, 540), more than (465, 360), so it
    // must clamp at (0, 0).
    drag(240, 180); // towards the top-left corner, and beyond it
    drag(240, 180);
    drag(240, 180);
    s.Then([&] {
        EXPECT_EQ(s.P().viewOriginX, 0);
        EXPECT_EQ(s.P().viewOriginY, 0);
    });
    // Four drags of (-240, -180) move it by up to (960, 720) from (0, 0), past the limits, so it
    // clamps at (805, 520).
    drag(-240, -180);
    drag(-240, -180);
    drag(-240, -180);
    drag(-240, -180);
    s.Then([&] {
        EXPECT_EQ(s.P().viewOriginX, 1300 - 495);
        EXPECT_EQ(s.P().viewOriginY, 900 - 380);
        EXPECT_EQ(s.P().activeControl, -1);
        // zoomed in, a press and release without moving places the centre
        const Rect a = LayoutRect(kIdPreview).Inset(2);
        // With the origin at (805, 520) and a scale of 1, a click at (10, 20) inside the inset
        // pane lands on image pixel (815, 540). That gives centres of 815/1300 and 540/900.
        hl::Click(Dlg(), a.left + 10, a.top + 20);
    });
    s.Then([&] {
        EXPECT_EQ(s.P().s.water.xCenter, 815.0f / 1300.0f);
        EXPECT_EQ(s.P().s.water.yCenter, 540.0f / 900.0f);
        EXPECT_EQ(s.P().viewOriginX, 1300 - 495) << "the view stays";
    });
    s.Ok();
    EXPECT_EQ(s.Run(), noErr);
}

TEST_F(UiDialog, WithoutAPreviewThePaneStaysEmptyAndZoomIsOff) {
    struct Case {
        const char* what;
        bool display, advance;
        int failAt;
    };
    // Three ways to lose the preview: no displayPixels callback, no advanceState callback, or
    // advanceState failing on its first call. Offer is called after the flags change, before the
    // dialog opens.
    for (const Case& c : {Case{"no displayPixels", false, true, 0}, Case{"no advanceState", true, false, 0},
                          Case{"the source request fails", true, true, 1}}) {
        DialogSession s(1200, 800);
        s.host.offerDisplay = c.display;
        s.host.offerAdvance = c.advance;
        s.host.advanceFailAt = c.failAt;
        s.host.Offer();
        s.Then([&] {
            EXPECT_EQ(s.Renders(), 0u) << c.what;
            for (int id : {int{kIdZoomOut}, int{kIdZoomIn}, int{kIdZoom100}})
                EXPECT_FALSE(IsWindowEnabled(Item(id))) << c.what;
            EXPECT_EQ(s.host.displays.size(), 0u);
        });
        s.Ok();
        EXPECT_EQ(s.Run(), noErr) << c.what << ": the error of the preview's source is cleared";
        // Compared with the result buffer of a fresh host of the same size that never ran, so
        // equality would mean OK rendered nothing.
        EXPECT_NE(s.host.result, TestHost(1200, 800, plugInModeRGBColor, 8, 3).result) << "and OK renders";
    }
}

TEST_F(UiDialog, ThePointerShowsThePaneCursorOverThePane) {
    DialogSession s(200, 150);
    Cursor over, beside;
    // y = 100 at the pane's centre column places the pointer over the pane. x = 30 places it
    // beside the pane, as the arrow expected there shows.
    s.Then([&] { hl::MouseMove(Dlg(), Centre(LayoutRect(kIdPreview)).x, 100); });
    s.Then([&] {
        over = GetCursor();
        hl::MouseMove(Dlg(), 30, 100);
    });
    s.Then([&] { beside = GetCursor(); });
    s.Ok();
    EXPECT_EQ(s.Run(), noErr);
    EXPECT_EQ(over.shape, CursorShape::Picture);
    EXPECT_EQ(over.picture, LoadPicture(kCursorType, kPaneCursor));
    EXPECT_EQ(beside.shape, CursorShape::Arrow);
}

TEST_F(UiDialog, FloatImagesDisableTheGlueControls) {
    struct Case {
        int16_t mode, depth, planes;
        bool glue;
    };
    // The two 32-bit modes must disable the three glue controls, while the 16-bit and 8-bit modes
    // must leave them enabled.
    for (const Case& c : {Case{plugInModeRGB96, 32, 3, false}, Case{plugInModeGray32, 32, 1, false},
                          Case{plugInModeRGB48, 16, 3, true}, Case{plugInModeGrayScale, 8, 1, true}}) {
        DialogSession s(100, 80, c.mode, c.depth, c.planes);
        s.Then([&] {
            for (int id : {kIdGlueLabel, kIdGlueCombo, kIdNextGlue}) {
                EXPECT_EQ(Dialog().enabled[id] != 0, c.glue) << "mode " << c.mode << " id " << id;
                EXPECT_EQ(IsWindowEnabled(Item(id)), c.glue) << "mode " << c.mode << " id " << id;
            }
            // Selection 4 is glue mode 5, since the index is the mode minus one. It is shown even
            // when the controls are off, and survives OK unchanged.
            EXPECT_EQ(ComboGetSelection(Item(kIdGlueCombo)), 4) << "the mode is kept";
        });
        s.Ok();
        EXPECT_EQ(s.Run(), noErr);
        EXPECT_EQ(s.P().s.water.glue, 5);
    }
}

// The preview's view at 100 %, captured from the host's output buffer.
struct PreviewCapture {
    int32_t originX, originY, width, height, rowBytes;
    std::vector<uint8_t> bytes;
};

// Copies rowBytes times height bytes of the host's output buffer. The view size comes from
// outRect, and the origin from the parameters the dialog holds at that moment.
PreviewCapture Capture(TestHost& host) {
    const FilterRecord& r = host.rec;
    PreviewCapture c{host.Params().viewOriginX,
                     host.Params().viewOriginY,
                     r.outRect.right - r.outRect.left,
                     r.outRect.bottom - r.outRect.top,
                     r.outRowBytes,
                     {}};
    const auto* data = static_cast<const uint8_t*>(r.outData);
    c.bytes.assign(data, data + static_cast<size_t>(c.rowBytes) * c.height);
    return c;
}

// Rows of the view that carry the preview's guide lines (two above and below each line).
bool GuideRow(const ParamBlock& p, int16_t mode, int16_t depth, int wholeHeight, int32_t originY, int row) {
    // Builds the water geometry from the current parameters, the first palette colour and the
    // channel depth chosen for this mode. It then marks rows within 2 of where either guide line
    // renders, for the whole image height at scale 1.
    const WaterGeometry geo = ComputeWaterGeometry(p.s.water, p.s.palette[0], ChooseChannelScale(mode, depth).depth);
    for (float line : {geo.H, geo.O})
        if (std::abs(row - RenderedRowOf(line, wholeHeight, 1, originY)) <= 2) return true;
    return false;
}

// At 100 % the preview shows the final rendering: 8-bit and float samples unchanged,
// 16-bit ones as the opaque checkerboard blend leaves them, v x 255 >> 8; the guide
// lines are the preview's own. The view's edges too: inside the image the rows and
// columns beside them are rendered for their footprints.
TEST_F(UiDialog, AtFullSizeThePreviewShowsTheFinalRendering) {
    struct Case {
        int16_t mode, depth, planes;
    };
    constexpr int kW = 700, kH = 900; // at 100 % the view is 495 x 380 inside it
    for (const Case& c : {Case{plugInModeRGBColor, 8, 3}, Case{plugInModeRGB48, 16, 3}, Case{plugInModeRGB96, 32, 3},
                          Case{plugInModeGrayScale, 8, 1}}) {
        DialogSession s(kW, kH, c.mode, c.depth, c.planes);
        std::vector<PreviewCapture> views;
        s.Press(kIdZoom100);
        s.Then([&] { views.push_back(Capture(s.host)); });
        const Point centre = Centre(LayoutRect(kIdPreview));
        // The press at (centre.x - 200, 10) and the moves to +400 in each direction drag the view
        // towards the top-left corner. The checks below expect the origin to clamp at (0, 0).
        s.Then([&] { // pan to the top-left corner
            hl::MouseDown(Dlg(), centre.x - 200, 10);
            for (int i = 1; i <= 4; ++i) hl::MouseMove(Dlg(), centre.x - 200 + 100 * i, 10 + 100 * i);
            hl::MouseUp(Dlg(), centre.x + 200, 410);
        });
        s.Then([&] { views.push_back(Capture(s.host)); });
        s.Ok();
        ASSERT_EQ(s.Run(), noErr);
        ASSERT_EQ(views.size(), 2u);
        EXPECT_GT(views[0].originX, 0);
        EXPECT_GT(views[0].originY, 0);
        EXPECT_EQ(views[1].originX, 0) << "panned to the top-left corner";
        EXPECT_EQ(views[1].originY, 0);

        // Bytes per sample: 1, 2 or 4. Each sample is copied into the low bytes of pre. Float
        // samples are compared by their raw bits.
        const int bps = c.depth / 8;
        for (const PreviewCapture& v : views) {
            ASSERT_EQ(v.width, 495);
            ASSERT_EQ(v.height, 380);
            int compared = 0, differ = 0;
            for (int y = 0; y < v.height; ++y) {
                if (GuideRow(s.P(), c.mode, c.depth, kH, v.originY, y)) continue;
                for (int x = 0; x < v.width; ++x)
                    for (int k = 0; k < c.planes; ++k) {
                        const uint32_t fin = s.host.GetSample(s.host.result, v.originX + x, v.originY + y, k);
                        uint32_t pre = 0;
                        std::memcpy(&pre, &v.bytes[static_cast<size_t>(y) * v.rowBytes + (x * c.planes + k) * bps],
                                    bps);
                        // Worked: a final 16-bit sample of 65535 gives 65535 * 255 = 16711425,
                        // shifted right by 8 to 65279. 8-bit and float samples must match
                        // unchanged.
                        const uint32_t expected = c.depth == 16 ? (fin * 255) >> 8 : fin;
                        differ += pre != expected;
                        ++compared;
                    }
            }
            // At least 495 * 360 positions per plane must be compared, so the guide rows may skip
            // at most 20 of the 380 rows.
            EXPECT_GT(compared, 495 * 360 * c.planes);
            EXPECT_EQ(differ, 0) << "mode " << c.mode << " at " << v.originX << ", " << v.originY;
        }
    }
}

} // namespace

namespace {

TEST_F(UiDialog, SaveAndLoadSettingsFilesThroughTheFileDialogs) {
    const fs::path folder = TestFolder("dialog-files");
    DialogSession s(160, 120);
    std::string proposed, saveTitle;
    uint32_t renders = 0;
    s.Then([&] {
        // Points the first stored file name at the test folder, ending with '/', before the
        // horizon is set to 100 and saved.
        std::snprintf(s.P().fileNames[0], kPathChars, "%s/", folder.c_str());
        hl::Click(Dlg(), LayoutRect(kIdHorizon).right - 1, LayoutRect(kIdHorizon).top + 5);
    });
    s.Press(kIdSave);
    s.Then([&] {
        saveTitle = GetWindowText(Dlg());
        proposed = GetWindowText(GetDlgItem(Dlg(), kFileNameId));
        renders = s.Renders();
        ChooseFile("deep lake");
    });
    s.Then([&] {
        // the file carries a JPEG thumbnail of the preview: the water's rows darker than the sky's
        const FilterGlobals& g = s.host.Globals();
        ASSERT_NE(g.thumbnailPixels, nullptr);
        int top = 0, bottom = 0;
        // The thumbnail is 88 pixels wide with 3 bytes per pixel. The loop sums the first channel
        // of row 2 and of row 85.
        for (int x = 0; x < 88; ++x)
            top += g.thumbnailPixels[(2 * 88 + x) * 3], bottom += g.thumbnailPixels[(85 * 88 + x) * 3];
        EXPECT_NE(top, bottom);
        std::ifstream file(folder / "deep lake.z8e", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_NE(bytes.find("\xFF\xD8\xFF"), std::string::npos) << "a JPEG inside";
        EXPECT_TRUE(fs::exists(folder / "deep lake.z8e"));
        EXPECT_STREQ(s.P().statusText, "deep lake.z8e");
        EXPECT_EQ(s.Renders(), renders) << "saving renders nothing";
    });
    // Reset brings the horizon back to its factory 60. The following cancelled Load must leave it
    // there and must not render.
    s.Press(kIdReset);
    s.Press(kIdLoad);
    s.Then([&] { hl::KeyPress(Key::Escape); }); // a cancelled open changes nothing
    s.Then([&] {
        EXPECT_EQ(s.P().s.water.horizon, 60) << "still the factory horizon";
        renders = s.Renders();
    });
    s.Press(kIdLoad);
    s.Then([&] {
        EXPECT_EQ(GetWindowText(Dlg()), "Open a settings file");
        ChooseFile("deep lake.z8e");
    });
    s.Then([&] {
        EXPECT_EQ(s.P().s.water.horizon, 100);
        EXPECT_EQ(Dialog().values.value[kIdHorizon], 100);
        EXPECT_EQ(GetWindowText(Item(kHorizonEdit)), "100");
        EXPECT_STREQ(s.P().statusText, "deep lake.z8e");
        EXPECT_EQ(s.Renders(), renders + 1);
    });
    s.Ok();
    EXPECT_EQ(s.Run(), noErr);
    EXPECT_EQ(saveTitle, "Save a settings file");
    EXPECT_EQ(proposed, "Ondex settings") << "the settings name without its extension";
}

ColorServicesInfo gAsked;
std::string gPrompt;
OSErr gColourAnswer = noErr;
// Used as the host's colour service. It records the request and copies the length-prefixed prompt,
// whose first byte is its length. It answers 10, 200, 255 and returns whatever gColourAnswer
// holds.
OSErr PickColour(ColorServicesInfo* info) {
    gAsked = *info;
    gPrompt.assign(reinterpret_cast<const char*>(info->pickerPrompt) + 1, info->pickerPrompt[0]);
    info->colorComponents[0] = 10, info->colorComponents[1] = 200, info->colorComponents[2] = 255;
    return gColourAnswer;
}

TEST_F(UiDialog, TheSwatchAsksTheHostsColourServiceOrTheDesktopsChooser) {
    // The palette stores 16-bit components, so an 8-bit answer is multiplied by 256, for example
    // 10 becomes 2560. A cancelled answer must leave the colour and the render count alone.
    for (OSErr answer : {noErr, userCanceledErr}) {
        DialogSession s(100, 80);
        s.host.rec.colorServices = PickColour;
        gColourAnswer = answer;
        uint16_t red = 0;
        uint32_t renders = 0;
        s.Then([&] {
            renders = s.Renders();
            red = s.P().s.palette[0].r;
        });
        s.Press(kIdSwatch);
        s.Then([&] {
            const Rgb16 w = s.P().s.palette[0];
            if (answer == noErr) {
                EXPECT_EQ(w.r, 10 * 256);
                EXPECT_EQ(w.g, 200 * 256);
                EXPECT_EQ(w.b, 255 * 256);
                EXPECT_EQ(s.Renders(), renders + 1);
                UpdateWindow(Dlg());
                EXPECT_EQ(GetSurface(Dlg())->At(Centre(LayoutRect(kIdSwatch)).x, Centre(LayoutRect(kIdSwatch)).y),
                          Rgb(10, 200, 255));
            } else {
                EXPECT_EQ(w.r, red) << "a cancelled choice keeps the colour";
                EXPECT_EQ(s.Renders(), renders);
            }
        });
        s.Ok();
        EXPECT_EQ(s.Run(), noErr);
        EXPECT_EQ(gAsked.selector, plugIncolorServicesChooseColor);
        // red >> 8 is the 8-bit form of the water colour before the swatch was pressed, which is
        // the colour the service must be offered first.
        EXPECT_EQ(gAsked.colorComponents[0], red >> 8) << "starts at the water colour";
        EXPECT_EQ(gPrompt, "- Choose a colour -");
    }
    // With no colour service in the record, the swatch opens the desktop's chooser, titled with
    // the same prompt. Typing 77 into the focused field sets red to 77 * 256 = 19712.
    DialogSession s(100, 80); // no colour service: the desktop's chooser
    std::string title;
    s.Press(kIdSwatch);
    s.Then([&] {
        title = GetWindowText(Dlg());
        EditSetSelection(GetFocus(), 0, -1);
        hl::Type("77");
        hl::KeyPress(Key::Return);
    });
    s.Ok();
    EXPECT_EQ(s.Run(), noErr);
    EXPECT_EQ(title, "- Choose a colour -");
    EXPECT_EQ(s.P().s.palette[0].r, 77 * 256);
}

TEST_F(UiDialog, LogoAndInfoButtonOpenTheirBoxes) {
    DialogSession s(100, 80);
    std::vector<std::string> titles;
    // The logo opens the about box and the Info button opens the info box. Escape closes each one
    // before the next press.
    for (int id : {int{kIdLogo}, int{kIdInfo}}) {
        s.Press(id);
        s.Then([&] {
            titles.push_back(GetWindowText(Dlg()));
            hl::KeyPress(Key::Escape);
        });
    }
    s.Ok();
    EXPECT_EQ(s.Run(), noErr);
    EXPECT_EQ(titles, (std::vector<std::string>{"About Ondex", "Info"}));
}

} // namespace
