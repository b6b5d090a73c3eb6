// The memory-slot ring through the real module: the opening settings parked, dots
// stored, recalled, made temporary and emptied, press tracking, hover, the square,
// and the map file that the next run starts from.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "host/filter_globals.h"
#include "platform/scratch.h"
#include "resources/bitmaps.h"
#include "settings/memory_slots.h"
#include "settings/settings_state.h"
#include "ui/memory_ring.h"
#include "ui_fixture.h"

namespace {

using hl::Button;

// Tests the dialog's memory-slot dots headlessly. SetUp deletes every slot file and the map, and
// each test opens a DialogSession and clicks or hovers dots through scripted steps. It then reads
// the live dotState and slotWords, the square's thumbnail, and the pixels the window drew. The map
// file is a sequence of big-endian 32-bit words: a leading word, 40 in every map here, then each
// slot's kept flag at index 1 + n. A later session started from that map shows which slots
// survive.
constexpr int kAll = kSlotCount;

void ForgetSlots() {
    // remove_all rather than remove, because one test puts a folder at slot 0's file path.
    for (int n = 0; n < kAll; ++n) fs::remove_all(SlotFilePath(n));
    fs::remove(ScratchPath(kSlotMapFile));
}

void WriteMap(const std::vector<uint32_t>& words) {
    FILE* f = std::fopen(ScratchPath(kSlotMapFile).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (uint32_t w : words) {
        // Most significant byte first, matching MapWords' decoding.
        const uint8_t b[4] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
        std::fwrite(b, 1, 4, f);
    }
    std::fclose(f);
}

std::vector<uint32_t> MapWords() {
    std::vector<uint32_t> words;
    FILE* f = std::fopen(ScratchPath(kSlotMapFile).c_str(), "rb");
    if (!f) return words;
    uint8_t b[4];
    while (std::fread(b, 1, 4, f) == 4) words.push_back(uint32_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]);
    std::fclose(f);
    return words;
}

int16_t State(int n) { return Dialog().g->settingsState->dotState[n]; }
int32_t KeptWord(int n) { return Dialog().g->settingsState->slotWords[n]; }
Point DotCentre(int n) { return Centre(LayoutRect(kIdFirstDot + n)); }

// The 8 x 8 picture drawn in the middle of dot n, as the window shows it.
bool DotShows(int n, int16_t bitmap) {
    UpdateWindow(Dlg());
    const Picture* pic = LoadPicture(kBitmapType, bitmap);
    const Rect r = LayoutRect(kIdFirstDot + n);
    // A missing picture or one that is not 8 x 8 counts as not shown.
    if (!pic || pic->width != 8 || pic->height != 8) return false;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (GetSurface(Dlg())->At(r.left + 2 + x, r.top + 2 + y) != pic->At(x, y)) return false;
    return true;
}

// The square shows slot n's picture, and the window shows it centred in the square.
void ExpectSquareShows(int n) {
    const SlotSquare& sq = Dialog().square;
    EXPECT_EQ(sq.shownSlot, n);
    ASSERT_EQ(sq.width, 88);
    ASSERT_EQ(sq.height, 88);
    UpdateWindow(Dlg());
    const Rect r = LayoutRect(kIdSlotPreview);
    // Samples row 10, column 70 of the 88 x 88 RGB thumbnail, index (10 * 88 + 70) * 3 = 2850. The
    // window draws the square 4 pixels inside its layout rectangle.
    const uint8_t* p = &sq.pixels[(10 * 88 + 70) * 3];
    EXPECT_EQ(GetSurface(Dlg())->At(r.left + 4 + 70, r.top + 4 + 10), Rgb(p[0], p[1], p[2]));
}

class UiMemoryRing : public UiDialog {
protected:
    void SetUp() override { ForgetSlots(); }
};

void ClickDot(DialogSession& s, int n, Button b = Button::Left, uint32_t keys = 0) {
    s.Then([=] { hl::Click(Dlg(), DotCentre(n).x, DotCentre(n).y, b, keys); });
}

TEST_F(UiMemoryRing, StoreRecallAndTheCurrentMark) {
    DialogSession s(300, 100);
    const Rect track = LayoutRect(kIdHorizon);
    s.Then([&] {
        EXPECT_EQ(State(0), kSlotCurrent) << "the opening settings are parked in slot 0";
        EXPECT_EQ(KeptWord(0), 0);
        EXPECT_TRUE(DotShows(0, kCurrentDotBitmap)) << "a tan square";
        EXPECT_TRUE(DotShows(1, kEmptyDotBitmap));
        EXPECT_TRUE(fs::exists(SlotFilePath(0)));
        ExpectSquareShows(0);
        // the result's thumbnail, not the placeholder ramp
        const uint8_t* px = Dialog().square.pixels;
        // The placeholder ramp holds 255 - 40 at row 40, so a different value shows a rendered
        // thumbnail.
        EXPECT_NE(px[(40 * 88 + 40) * 3], 255 - 40);
        hl::Click(Dlg(), track.right - 1, track.top + 5); // horizon 100
    });
    ClickDot(s, 3);
    s.Then([&] {
        EXPECT_EQ(State(3), kSlotCurrent);
        EXPECT_EQ(KeptWord(3), 1);
        EXPECT_TRUE(DotShows(3, kCurrentKeptDotBitmap)) << "a tan disc";
        EXPECT_EQ(State(0), kSlotFilled) << "the previous current slot is demoted";
        EXPECT_TRUE(DotShows(0, kFilledDotBitmap));
        ExpectSquareShows(3);
    });
    ClickDot(s, 5);
    s.Then([&] {
        EXPECT_TRUE(DotShows(3, kKeptDotBitmap)) << "a light disc";
        EXPECT_TRUE(DotShows(5, kCurrentKeptDotBitmap));
    });
    // Reset sets the horizon to 60, which must drop the current mark from slot 5.
    s.Press(kIdReset);
    uint32_t renders = 0;
    s.Then([&] {
        EXPECT_EQ(State(5), kSlotFilled) << "an undoable button clears the current mark";
        EXPECT_EQ(s.P().s.water.horizon, 60);
        renders = s.Renders();
    });
    ClickDot(s, 3);
    s.Then([&] {
        EXPECT_EQ(s.P().s.water.horizon, 100) << "recalled";
        EXPECT_EQ(Dialog().values.value[kIdHorizon], 100);
        EXPECT_EQ(State(3), kSlotCurrent);
        // Recalling must re-render the preview exactly once.
        EXPECT_EQ(s.Renders(), renders + 1);
        hl::MouseMove(Dlg(), DotCentre(0).x, DotCentre(0).y);
    });
    s.Then([&] {
        ExpectSquareShows(0);
        EXPECT_EQ(State(3), kSlotCurrent) << "hovering changes no state";
        hl::MouseMove(Dlg(), DotCentre(9).x, DotCentre(9).y);
    });
    s.Then([&] {
        EXPECT_EQ(Dialog().square.shownSlot, -1) << "an empty dot clears the square";
        EXPECT_EQ(Dialog().square.width, 0);
        hl::MouseMove(Dlg(), DotCentre(0).x, DotCentre(0).y);
    });
    s.Press(kIdSlotPreview);
    s.Then([&] {
        EXPECT_EQ(s.P().s.water.horizon, 40) << "the square recalls the slot it shows";
        EXPECT_EQ(State(0), kSlotFilled) << "and leaves it filled, not current";
        EXPECT_EQ(State(3), kSlotFilled);
    });
    s.Ok();
    EXPECT_EQ(s.Run(), noErr);
    // Slot 0 held only the parked opening settings, so its kept flag stays 0. Slots 3 and 5 were
    // stored with a plain click and are kept.
    std::vector<uint32_t> expected(26, 0);
    expected[0] = 40;
    expected[1 + 3] = expected[1 + 5] = 1;
    EXPECT_EQ(MapWords(), expected);
}

TEST_F(UiMemoryRing, TemporaryAndEmptiedSlotsAreGoneAtTheNextRun) {
    {
        DialogSession s(120, 90);
        ClickDot(s, 2);
        // Ctrl on the current kept slot makes it temporary: the kept word drops to 0 but the slot
        // stays filled.
        ClickDot(s, 2, Button::Left, kKeyControl);
        s.Then([&] {
            EXPECT_EQ(KeptWord(2), 0);
            EXPECT_EQ(State(2), kSlotCurrent) << "it stays filled for this run";
            EXPECT_TRUE(DotShows(2, kCurrentDotBitmap)) << "a square now";
        });
        ClickDot(s, 4);
        // A right click on a filled dot empties it and clears the square.
        ClickDot(s, 4, Button::Right);
        s.Then([&] {
            EXPECT_EQ(State(4), kSlotEmpty);
            EXPECT_EQ(KeptWord(4), 0);
            EXPECT_TRUE(DotShows(4, kEmptyDotBitmap));
            EXPECT_EQ(Dialog().square.shownSlot, -1);
            EXPECT_EQ(Dialog().square.width, 0);
        });
        ClickDot(s, 6, Button::Left, kKeyControl);
        s.Then([&] {
            EXPECT_EQ(State(6), kSlotCurrent) << "Ctrl on an empty dot stores a temporary slot";
            EXPECT_EQ(KeptWord(6), 0);
            EXPECT_TRUE(fs::exists(SlotFilePath(6)));
        });
        ClickDot(s, 8, Button::Right); // an empty dot: stored and kept
        s.Press(kIdCancelButton);
        // Cancel returns userCanceledErr, yet the map must still be written.
        EXPECT_EQ(s.Run(), userCanceledErr);
        std::vector<uint32_t> expected(26, 0);
        expected[0] = 40;
        expected[1 + 8] = 1;
        EXPECT_EQ(MapWords(), expected) << "Cancel writes the map too";
    }
    DialogSession s(120, 90);
    s.Then([&] {
        // The temporary slots 2 and 6 and the emptied slot 4 are gone in the next session; only
        // kept slot 8 remains.
        for (int n : {2, 4, 6}) EXPECT_TRUE(DotShows(n, kEmptyDotBitmap)) << "slot " << n;
        EXPECT_TRUE(DotShows(8, kKeptDotBitmap));
        EXPECT_EQ(State(0), kSlotCurrent) << "slot 0 is free again and parks the opening settings";
    });
    s.Ok();
    EXPECT_EQ(s.Run(), noErr);
}

TEST_F(UiMemoryRing, PressMoveOutAndReleaseStillClicks) {
    DialogSession s(120, 90);
    // A point 60 pixels right of and 40 above dot 7, outside it.
    const Point in = DotCentre(7), out{in.x + 60, in.y - 40};
    s.Then([&] { hl::MouseDown(Dlg(), in.x, in.y); });
    s.Then([&] {
        EXPECT_TRUE(DotShows(7, kEmptyDotPressedBitmap));
        hl::MouseMove(Dlg(), out.x, out.y);
    });
    s.Then([&] {
        EXPECT_TRUE(DotShows(7, kEmptyDotBitmap)) << "outside: drawn as not pressed";
        EXPECT_EQ(State(7), kSlotEmpty) << "nothing happens before the release";
        hl::MouseUp(Dlg(), out.x, out.y);
    });
    s.Then([&] {
        EXPECT_EQ(State(7), kSlotCurrent);
        EXPECT_EQ(KeptWord(7), 1);
        EXPECT_TRUE(DotShows(7, kCurrentKeptDotBitmap));
    });
    s.Ok();
    EXPECT_EQ(s.Run(), noErr);
}

TEST_F(UiMemoryRing, NothingIsParkedWhenEverySlotIsKept) {
    // Every slot's kept flag is 1, so there is no free slot to park the opening settings in.
    std::vector<uint32_t> map(26, 1);
    map[0] = 40;
    WriteMap(map);
    DialogSession s(120, 90);
    s.Then([&] {
        for (int n = 0; n < kAll; ++n) EXPECT_EQ(State(n), kSlotFilled) << n;
        EXPECT_EQ(Dialog().square.shownSlot, -1);
        EXPECT_FALSE(fs::exists(SlotFilePath(0)));
    });
    s.Ok();
    EXPECT_EQ(s.Run(), noErr);
}

TEST_F(UiMemoryRing, ASlotThatCannotBeWrittenSaysSo) {
    // Writing slot 0's file must then fail. The status names it slot 1, a one-based number.
    fs::create_directories(SlotFilePath(0)); // a folder where the slot file belongs
    DialogSession s(120, 90);
    s.Then([&] {
        EXPECT_EQ(std::string(s.P().statusText), "Memory slot 1 could not be written to the scratch folder");
        EXPECT_TRUE(fs::is_directory(SlotFilePath(0))) << "nothing replaced";
    });
    s.Ok();
    EXPECT_EQ(s.Run(), noErr);
    fs::remove_all(SlotFilePath(0));
}

} // namespace
