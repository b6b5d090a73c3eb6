// Scripted headless sessions through a fixture dialog that holds every control kind:
// clicks and drags with capture, typing with notifications, the combo list, keyboard
// navigation, timers on the fake clock, posted messages and painted pixels.
#include <gtest/gtest.h>

#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/desktop/headless.h"

namespace {

using namespace desk;
namespace hl = desk::headless;

enum Ids {
    kPush = 10,
    kIcon = 11,
    kOwner = 12,
    kLabel = 13,
    kGlass = 14,
    kHidden = 15,
    kEdit = 16,
    kCombo = 17,
    kList = 18,
    kDisabled = 19,
    kPicture = 20,
};

constexpr Color kBackground = Rgb(10, 200, 30);
constexpr Color kOwnerFace = Rgb(250, 0, 200), kOwnerPressed = Rgb(0, 250, 250);

constexpr ControlTemplate kControls[] = {
    {ControlClass::PushButton, kPush, 10, 10, 60, 22, "Push", kVisible | kTabStop},
    {ControlClass::IconButton, kIcon, 80, 10, 24, 24, "", kVisible | kTabStop},
    {ControlClass::OwnerDrawButton, kOwner, 110, 10, 30, 22, "", kVisible | kTabStop},
    {ControlClass::Static, kLabel, 10, 40, 100, 16, "Label", kVisible},
    {ControlClass::Static, kGlass, 120, 40, 40, 16, "", kVisible},
    {ControlClass::Static, kHidden, 170, 40, 40, 30, "", 0},
    {ControlClass::Edit, kEdit, 10, 62, 60, 20, "", kVisible | kTabStop | kBorder | kDigitsOnly},
    {ControlClass::Combo, kCombo, 80, 62, 100, 18, "", kVisible | kTabStop},
    {ControlClass::ListBox, kList, 10, 90, 100, 44, "", kVisible | kTabStop},
    {ControlClass::PushButton, kDisabled, 120, 90, 50, 22, "Off", kVisible | kTabStop | kDisabled},
    {ControlClass::PushButton, kIdOk, 120, 134, 50, 22, "OK", kVisible | kTabStop | kDefaultButton},
    {ControlClass::PushButton, kIdCancel, 180, 134, 50, 22, "Cancel", kVisible | kTabStop},
    {ControlClass::Static, kPicture, 190, 10, 5, 3, "", kVisible},
};
constexpr DialogTemplate kFixture{"Fixture", 241, 163, 0, kControls, 0, 0};

struct Event {
    Msg message;
    WParam wParam;
    LParam lParam;
};
std::vector<Event> gEvents;

// Lopsided pictures: a red-to-blue icon and a 5 x 3 bitmap with distinct corners.
Picture MakeIcon() {
    Picture p;
    p.kind = PictureKind::Icon, p.width = 16, p.height = 16, p.channels = 4;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            p.pixels.insert(p.pixels.end(),
                            {uint8_t(x < 8 ? 220 : 0), 0, uint8_t(x < 8 ? 0 : 230), uint8_t(y < 8 ? 255 : 0)});
    return p;
}
Picture MakeBitmap() {
    Picture p;
    p.width = 5, p.height = 3, p.channels = 3;
    for (int i = 0; i < 15; ++i)
        p.pixels.insert(p.pixels.end(), {uint8_t(i * 17), uint8_t(255 - i * 9), uint8_t(i % 5 * 60)});
    return p;
}
const Picture gIcon = MakeIcon();
const Picture gBitmap = MakeBitmap();

intptr_t FixtureProc(Win w, Msg m, WParam wp, LParam lp) {
    switch (m) {
    case Msg::InitDialog:
        SetButtonIcon(GetDlgItem(w, kIcon), &gIcon);
        SetStaticPicture(GetDlgItem(w, kPicture), &gBitmap);
        for (const char* s : {"alpha", "beta", "gamma", "delta", "epsilon"}) ListAddString(GetDlgItem(w, kList), s);
        for (int i = 1; i <= 62; ++i) ComboAddString(GetDlgItem(w, kCombo), "mode " + std::to_string(i));
        ComboSetSelection(GetDlgItem(w, kCombo), 0);
        return 1;
    case Msg::EraseBackground: FillRect(*reinterpret_cast<Canvas*>(wp), GetClientRect(w), kBackground); return 1;
    case Msg::CtlColorStatic:
        if (GetDlgCtrlID(static_cast<Win>(lp)) == kGlass)
            *reinterpret_cast<Brush*>(wp) = kNullBrush;
        else
            *reinterpret_cast<Brush*>(wp) = SolidBrush(kWhite);
        return 1;
    case Msg::DrawItem: {
        auto* info = reinterpret_cast<DrawItemInfo*>(lp);
        FillRect(info->canvas, info->rect, (info->state & kItemPressed) ? kOwnerPressed : kOwnerFace);
        return 1;
    }
    case Msg::Command:
    case Msg::Timer:
    case Msg::MouseMove:
    case Msg::LButtonDown:
    case Msg::LButtonUp:
    case Msg::RButtonDown:
    case Msg::RButtonUp: gEvents.push_back({m, wp, lp}); return 1;
    default:
        if (m >= Msg::User) {
            gEvents.push_back({m, wp, lp});
            return 1;
        }
        return 0;
    }
}

class DesktopControls : public ::testing::Test {
protected:
    void SetUp() override {
        hl::Reset();
        gEvents.clear();
        dlg = CreateDialogWindow(kFixture, 0, FixtureProc, 0);
        ASSERT_NE(dlg, 0u) << LastError();
        PumpMessages();
        gEvents.clear();
    }
    void TearDown() override { DestroyWindow(dlg); }

    Win Item(int id) const { return GetDlgItem(dlg, id); }
    // Centre of a control in dialog client coordinates.
    Point Centre(int id) const {
        const Rect r = GetWindowRect(Item(id));
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    void ClickOn(int id) {
        const Point p = Centre(id);
        hl::Click(dlg, p.x, p.y);
        PumpMessages();
    }
    std::vector<Event> Commands(int code = -1) const {
        std::vector<Event> out;
        for (const Event& e : gEvents)
            if (e.message == Msg::Command && (code < 0 || HiWord(e.wParam) == code)) out.push_back(e);
        return out;
    }
    Color Pixel(int x, int y) const { return GetSurface(dlg)->At(x, y); }

    Win dlg = 0;
};

TEST(DesktopBasics, PointsAndWordsPackSigned) {
    const struct { int x, y; } cases[] = {{0, 0}, {12, 34}, {-5, 7}, {300, -999}, {-32768, 32767}};
    for (const auto& c : cases) {
        const Point p = UnpackPoint(PackPoint(c.x, c.y));
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
    }
    EXPECT_EQ(LoWord(MakeWParam(73, kSelectionChanged)), 73);
    EXPECT_EQ(HiWord(MakeWParam(86, kEditChanged)), 0x300);
    EXPECT_EQ(DialogUnitsToPixelsX(194), 291);
    EXPECT_EQ(DialogUnitsToPixelsY(241), 392);
}

TEST_F(DesktopControls, ButtonClicksOnlyWhenReleasedInside) {
    const Point p = Centre(kPush);
    // Plain click.
    hl::Click(dlg, p.x, p.y);
    PumpMessages();
    ASSERT_EQ(Commands().size(), 1u);
    EXPECT_EQ(LoWord(Commands()[0].wParam), kPush);
    EXPECT_EQ(HiWord(Commands()[0].wParam), kClicked);
    EXPECT_EQ(static_cast<Win>(Commands()[0].lParam), Item(kPush));
    // Press, drag away (the button keeps the capture), release outside: no click.
    gEvents.clear();
    hl::MouseDown(dlg, p.x, p.y);
    hl::MouseMove(dlg, 200, 150, kKeyLButton);
    PumpMessages();
    EXPECT_EQ(GetCapture(), Item(kPush));
    EXPECT_FALSE(IsButtonPressed(Item(kPush)));
    hl::MouseUp(dlg, 200, 150);
    PumpMessages();
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(GetCapture(), 0u);
    EXPECT_FALSE(hl::BackendCaptureHeld());
    // Out and back in before the release: a click.
    hl::MouseDown(dlg, p.x, p.y);
    hl::MouseMove(dlg, -40, -40, kKeyLButton);
    hl::MouseMove(dlg, p.x + 3, p.y, kKeyLButton);
    hl::MouseUp(dlg, p.x + 3, p.y);
    PumpMessages();
    EXPECT_EQ(Commands().size(), 1u);
}

TEST_F(DesktopControls, DisabledButtonAndHiddenStatic) {
    ClickOn(kDisabled);
    EXPECT_TRUE(Commands().empty());
    // An invisible static is only a rectangle: the dialog gets the press, in client coordinates.
    const Point p = Centre(kHidden);
    hl::MouseDown(dlg, p.x, p.y, hl::Button::Left, kKeyControl);
    hl::MouseUp(dlg, p.x, p.y);
    hl::MouseDown(dlg, 7, 151, hl::Button::Right);
    PumpMessages();
    ASSERT_EQ(gEvents.size(), 3u);
    EXPECT_EQ(gEvents[0].message, Msg::LButtonDown);
    EXPECT_EQ(gEvents[0].wParam, kKeyLButton | kKeyControl);
    EXPECT_EQ(UnpackPoint(gEvents[0].lParam), p);
    EXPECT_EQ(gEvents[1].message, Msg::LButtonUp);
    EXPECT_EQ(gEvents[2].message, Msg::RButtonDown);
    EXPECT_EQ(gEvents[2].wParam, static_cast<WParam>(kKeyRButton));
    EXPECT_EQ(UnpackPoint(gEvents[2].lParam), (Point{7, 151}));
}

TEST_F(DesktopControls, DialogCaptureFollowsTheMouseOutsideItsWindow) {
    SetCapture(dlg);
    hl::MouseMove(dlg, -12, 400, kKeyLButton);
    // Even over a control, a captured move goes to the capturing window.
    const Point p = Centre(kPush);
    hl::MouseMove(dlg, p.x, p.y, kKeyLButton);
    PumpMessages();
    ASSERT_EQ(gEvents.size(), 2u);
    EXPECT_EQ(UnpackPoint(gEvents[0].lParam), (Point{-12, 400}));
    EXPECT_EQ(UnpackPoint(gEvents[1].lParam), p);
    EXPECT_TRUE(hl::BackendCaptureHeld());
    ReleaseCapture();
    EXPECT_FALSE(hl::BackendCaptureHeld());
    hl::MouseMove(dlg, p.x, p.y);
    PumpMessages();
    EXPECT_EQ(gEvents.size(), 2u); // now the button has it, not the dialog
}

TEST_F(DesktopControls, EditTakesDigitsAndNotifiesEveryChange) {
    ClickOn(kEdit);
    EXPECT_EQ(GetFocus(), Item(kEdit));
    hl::Type("12a3");
    PumpMessages();
    EXPECT_EQ(GetWindowText(Item(kEdit)), "123");
    EXPECT_EQ(Commands(kEditChanged).size(), 3u); // the letter changes nothing
    EXPECT_EQ(LoWord(Commands(kEditChanged)[0].wParam), kEdit);

    struct Case {
        std::vector<Key> keys;
        uint32_t flags;
        std::string type;
        std::string expect;
    } cases[] = {
        {{Key::Backspace}, 0, "", "12"},
        {{Key::Home, Key::Delete}, 0, "", "2"},
        {{Key::End, Key::Left}, 0, "9", "92"},
        {{Key::Home}, 0, "", "92"},
    };
    for (const Case& c : cases) {
        for (Key k : c.keys) hl::KeyPress(k, c.flags);
        if (!c.type.empty()) hl::Type(c.type);
        PumpMessages();
        EXPECT_EQ(GetWindowText(Item(kEdit)), c.expect);
    }
    // Shift+End selects to the end; typing replaces the selection.
    hl::KeyPress(Key::Right);
    hl::KeyPress(Key::End, kKeyShift);
    PumpMessages();
    int a = 0, b = 0;
    EditGetSelection(Item(kEdit), &a, &b);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    hl::Type("45");
    PumpMessages();
    EXPECT_EQ(GetWindowText(Item(kEdit)), "945");

    // Code that sets the text hears about it too.
    gEvents.clear();
    SetWindowText(Item(kEdit), "250");
    ASSERT_EQ(Commands(kEditChanged).size(), 1u);
    EXPECT_EQ(GetWindowText(Item(kEdit)), "250");
}

TEST_F(DesktopControls, EditLimitNeverSplitsACharacter) {
    const Win edit =
        CreateControl(dlg, ControlClass::Edit, 99, Rect::FromSize(10, 140, 90, 20), "", kVisible | kBorder);
    SetFocus(edit);
    const struct {
        int limit;
        const char* set;
        const char* type;
        const char* expect;
    } cases[] = {
        {4, "123\xC3\xA9", "", "123"},         // set: the cut falls inside a 2-byte character
        {4, "12\xE2\x82\xAC", "", "12"},       // ... inside a 3-byte one
        {4, "123", "\xC3\xA9", "123"},         // typed: no room for both bytes
        {5, "123", "\xC3\xA9", "123\xC3\xA9"}, // exactly enough room
    };
    for (const auto& c : cases) {
        EditSetLimit(edit, c.limit);
        SetWindowText(edit, c.set);
        hl::Type(c.type);
        PumpMessages();
        EXPECT_EQ(GetWindowText(edit), c.expect) << "limit " << c.limit << ", set \"" << c.set << "\"";
    }
    DestroyWindow(edit);
}

TEST_F(DesktopControls, MalformedTypedTextSwallowsNoDigit) {
    ClickOn(kEdit);
    // A broken sequence comes through as U+FFFD, which the digits-only edit refuses.
    for (const char* typed : {"\xC3"
                              "7",
                              "\xE2\x82"
                              "7",
                              "\xF0\x9F"
                              "7"
                              "\x98"}) {
        SetWindowText(Item(kEdit), "");
        hl::Type(typed);
        PumpMessages();
        EXPECT_EQ(GetWindowText(Item(kEdit)), "7") << "typed " << testing::PrintToString(std::string(typed));
    }
}

TEST_F(DesktopControls, EditClickPlacesTheCaretAndDragSelects) {
    SetWindowText(Item(kEdit), "8888");
    const Rect r = GetWindowRect(Item(kEdit));
    const int y = (r.top + r.bottom) / 2;
    hl::MouseDown(dlg, r.left + 2, y); // before the first digit
    hl::MouseMove(dlg, r.right + 30, y, kKeyLButton);
    hl::MouseUp(dlg, r.right + 30, y);
    PumpMessages();
    int a = -1, b = -1;
    EditGetSelection(Item(kEdit), &a, &b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 4);
    EXPECT_EQ(GetCapture(), 0u);
}

TEST_F(DesktopControls, ComboListChoosesWithMouseAndKeys) {
    const Win combo = Item(kCombo);
    ClickOn(kCombo);
    ASSERT_TRUE(ComboIsOpen(combo));
    EXPECT_TRUE(Commands().empty());
    // The list hangs below the combo; its third row is "mode 3".
    const Rect cr = GetWindowRect(combo);
    const int rowY = cr.bottom + 1 + 2 * 14 + 7;
    hl::MouseMove(dlg, cr.left + 20, rowY);
    hl::Click(dlg, cr.left + 20, rowY);
    PumpMessages();
    EXPECT_FALSE(ComboIsOpen(combo));
    EXPECT_EQ(ComboGetSelection(combo), 2);
    ASSERT_EQ(Commands(kSelectionChanged).size(), 1u);
    EXPECT_EQ(LoWord(Commands(kSelectionChanged)[0].wParam), kCombo);

    // Escape closes an open list without a change and without cancelling the dialog.
    gEvents.clear();
    ClickOn(kCombo);
    hl::KeyPress(Key::Down);
    hl::KeyPress(Key::Escape);
    PumpMessages();
    EXPECT_FALSE(ComboIsOpen(combo));
    EXPECT_EQ(ComboGetSelection(combo), 2);
    EXPECT_TRUE(Commands().empty());

    // Closed, the arrow keys step the selection and notify.
    hl::KeyPress(Key::Down);
    PumpMessages();
    EXPECT_EQ(ComboGetSelection(combo), 3);
    EXPECT_EQ(Commands(kSelectionChanged).size(), 1u);

    // Setting it from code does not notify.
    gEvents.clear();
    ComboSetSelection(combo, 61);
    EXPECT_EQ(ComboGetText(combo, ComboGetSelection(combo)), "mode 62");
    EXPECT_TRUE(Commands().empty());

    // A click outside the open list closes it with no change.
    ClickOn(kCombo);
    hl::Click(dlg, 5, 150);
    PumpMessages();
    EXPECT_FALSE(ComboIsOpen(combo));
    EXPECT_EQ(ComboGetSelection(combo), 61);
    EXPECT_TRUE(Commands().empty());
}

TEST_F(DesktopControls, EmptyComboKeysSelectNothing) {
    const Win combo = Item(kCombo);
    ComboReset(combo);
    SetFocus(combo);
    for (Key k : {Key::Up, Key::Home, Key::Down, Key::End}) {
        hl::KeyPress(k);
        PumpMessages();
        EXPECT_EQ(ComboGetSelection(combo), -1) << "key " << static_cast<int>(k);
    }
    EXPECT_TRUE(Commands(kSelectionChanged).empty());
}

TEST_F(DesktopControls, ComboListScrollsToDistantEntries) {
    const Win combo = Item(kCombo);
    ComboSetVisibleRows(combo, 5);
    ComboSetSelection(combo, 0);
    ClickOn(kCombo);
    ASSERT_TRUE(ComboIsOpen(combo));
    const Rect cr = GetWindowRect(combo);
    hl::Wheel(dlg, cr.left + 10, cr.bottom + 20, -3); // 3 steps down, 3 rows a step
    PumpMessages();
    // Top row is now index 9; click the first row.
    hl::MouseMove(dlg, cr.left + 10, cr.bottom + 1 + 7);
    hl::Click(dlg, cr.left + 10, cr.bottom + 1 + 7);
    PumpMessages();
    EXPECT_EQ(ComboGetSelection(combo), 9);
    EXPECT_EQ(Commands(kSelectionChanged).size(), 1u);
}

TEST_F(DesktopControls, ListSelectsAndReportsDoubleClicks) {
    const Win list = Item(kList);
    const Rect r = GetWindowRect(list);
    hl::Click(dlg, r.left + 10, r.top + 1 + 14 + 5); // second row
    PumpMessages();
    EXPECT_EQ(ListGetSelection(list), 1);
    EXPECT_EQ(Commands(kSelectionChanged).size(), 1u);
    hl::Click(dlg, r.left + 10, r.top + 1 + 14 + 5);
    PumpMessages();
    EXPECT_EQ(Commands(kDoubleClicked).size(), 1u);
    // Keys move and scroll: End shows the last entry in the last visible row.
    hl::KeyPress(Key::End);
    PumpMessages();
    EXPECT_EQ(ListGetSelection(list), 4);
    EXPECT_EQ(ListTopIndex(list), 2);
    EXPECT_EQ(ListGetText(list, 4), "epsilon");
}

TEST_F(DesktopControls, TabEnterAndEscape) {
    SetFocus(Item(kPush));
    // Tab order is the template order of visible, enabled tab stops; it wraps.
    const int order[] = {kIcon, kOwner, kEdit, kCombo, kList, kIdOk, kIdCancel, kPush};
    for (int id : order) {
        hl::KeyPress(Key::Tab);
        PumpMessages();
        EXPECT_EQ(GetFocus(), Item(id)) << "expected focus on " << id;
    }
    hl::KeyPress(Key::Tab, kKeyShift);
    PumpMessages();
    EXPECT_EQ(GetFocus(), Item(kIdCancel));

    // Enter on a focused button presses it; in the edit box it presses the default button.
    gEvents.clear();
    SetFocus(Item(kPush));
    hl::KeyPress(Key::Return);
    PumpMessages();
    SetFocus(Item(kEdit));
    hl::KeyPress(Key::Return);
    hl::KeyPress(Key::Escape);
    PumpMessages();
    const auto commands = Commands(kClicked);
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(LoWord(commands[0].wParam), kPush);
    EXPECT_EQ(LoWord(commands[1].wParam), kIdOk);
    EXPECT_EQ(LoWord(commands[2].wParam), kIdCancel);
}

TEST_F(DesktopControls, TimersFireOnlyWhenTheClockPassesThem) {
    SetTimer(dlg, 8064, 1000);
    SetTimer(dlg, 997, 400);
    hl::AdvanceClock(399);
    PumpMessages();
    EXPECT_TRUE(gEvents.empty());
    hl::AdvanceClock(1);
    PumpMessages();
    ASSERT_EQ(gEvents.size(), 1u);
    EXPECT_EQ(gEvents[0].wParam, 997u);
    // Restarting counts the period from now.
    hl::AdvanceClock(500);
    SetTimer(dlg, 8064, 1000);
    hl::AdvanceClock(999);
    PumpMessages();
    // The clock is at 2899: timer 997, overdue, fired once more; the restarted 8064 waits for 2900.
    size_t commitFires = 0;
    for (const Event& e : gEvents) commitFires += e.message == Msg::Timer && e.wParam == 8064;
    EXPECT_EQ(commitFires, 0u);
    EXPECT_TRUE(KillTimer(dlg, 997));
    hl::AdvanceClock(1);
    gEvents.clear();
    PumpMessages();
    ASSERT_EQ(gEvents.size(), 1u);
    EXPECT_EQ(gEvents[0].wParam, 8064u);
    EXPECT_TRUE(KillTimer(dlg, 8064));
    EXPECT_FALSE(KillTimer(dlg, 8064));
    hl::AdvanceClock(5000);
    gEvents.clear();
    PumpMessages();
    EXPECT_TRUE(gEvents.empty());
}

TEST_F(DesktopControls, PostedMessagesArriveInOrderAfterSends) {
    const Msg first = static_cast<Msg>(static_cast<uint32_t>(Msg::User) + 1);
    const Msg second = static_cast<Msg>(static_cast<uint32_t>(Msg::User) + 2);
    PostMessage(dlg, first, 1, 10);
    PostMessage(dlg, Msg::MouseMove, kKeyLButton, PackPoint(3, 4));
    PostMessage(dlg, second, 2, 20);
    EXPECT_EQ(SendMessage(dlg, static_cast<Msg>(static_cast<uint32_t>(Msg::User) + 3), 3, 30), 1);
    ASSERT_EQ(gEvents.size(), 1u); // only the sent one so far
    PumpMessages();
    ASSERT_EQ(gEvents.size(), 4u);
    EXPECT_EQ(gEvents[1].message, first);
    EXPECT_EQ(gEvents[2].message, Msg::MouseMove);
    EXPECT_EQ(gEvents[3].message, second);
    EXPECT_EQ(gEvents[3].lParam, 20);
    EXPECT_FALSE(PostMessage(0, first, 0, 0));
}

TEST_F(DesktopControls, PaintShowsEveryControl) {
    UpdateWindow(dlg);
    // The dialog's own background, and through the null-brush static too.
    EXPECT_EQ(Pixel(2, 2), kBackground);
    EXPECT_EQ(Pixel(140, 47), kBackground);
    // A solid static is white; its text leaves dark pixels inside it.
    EXPECT_EQ(Pixel(108, 54), kWhite);
    int dark = 0;
    for (int y = 40; y < 56; ++y)
        for (int x = 10; x < 60; ++x) dark += Pixel(x, y).r < 100;
    EXPECT_GT(dark, 10);
    // The picture static copies the bitmap pixel for pixel, corners included.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(Pixel(190 + x, 10 + y), gBitmap.At(x, y)) << x << "," << y;
    EXPECT_EQ(Pixel(195, 10), kBackground); // nothing beyond its rectangle
    // The icon: red on the left, blue on the right, transparent below.
    const Rect ir = GetWindowRect(Item(kIcon));
    const int ix = ir.left + (ir.Width() - 16) / 2, iy = ir.top + (ir.Height() - 16) / 2;
    EXPECT_EQ(Pixel(ix + 2, iy + 2), Rgb(220, 0, 0));
    EXPECT_EQ(Pixel(ix + 13, iy + 2), Rgb(0, 0, 230));
    EXPECT_EQ(Pixel(ix + 2, iy + 12), kButtonFace);
    // The owner-drawn button is what its parent drew, pressed while held.
    EXPECT_EQ(Pixel(125, 20), kOwnerFace);
    hl::MouseDown(dlg, 125, 20);
    PumpMessages();
    EXPECT_EQ(Pixel(125, 20), kOwnerPressed);
    hl::MouseUp(dlg, 125, 20);
    PumpMessages();
    EXPECT_EQ(Pixel(125, 20), kOwnerFace);
    // The default button wears a black frame; others do not.
    EXPECT_EQ(Pixel(120, 134), kBlack);
    EXPECT_NE(Pixel(180, 134), kBlack);
}

TEST_F(DesktopControls, RepaintsOnlyWhatChanged) {
    UpdateWindow(dlg);
    // Scribble directly on the window; an invalidated control repaints only its own area.
    const Canvas c = GetCanvas(dlg);
    FillRect(c, GetClientRect(dlg), Rgb(1, 2, 3));
    Invalidate(Item(kPush));
    PumpMessages();
    EXPECT_NE(Pixel(11, 11), Rgb(1, 2, 3));
    EXPECT_EQ(Pixel(5, 5), Rgb(1, 2, 3));
    EXPECT_EQ(Pixel(200, 150), Rgb(1, 2, 3));
}

TEST_F(DesktopControls, CursorAndCaptureEndWithTheWindow) {
    const Picture cursorPicture = MakeIcon();
    SetCursor(Cursor{CursorShape::Picture, &cursorPicture});
    EXPECT_EQ(GetCursor().shape, CursorShape::Picture);
    SetCursor(Cursor{CursorShape::Wait, nullptr});
    EXPECT_EQ(GetCursor().shape, CursorShape::Wait);
    SetCursor(Cursor{});
    EXPECT_EQ(GetCursor().shape, CursorShape::Arrow);
    SetCapture(Item(kPush));
    SetFocus(Item(kEdit));
    const Win push = Item(kPush);
    DestroyWindow(dlg);
    EXPECT_FALSE(IsWindow(push));
    EXPECT_EQ(GetCapture(), 0u);
    EXPECT_EQ(GetFocus(), 0u);
    EXPECT_FALSE(hl::BackendCaptureHeld());
}

// ---- modal sessions ----

intptr_t EndOnCommandProc(Win w, Msg m, WParam wp, LParam lp) {
    if (m == Msg::Command) {
        EndDialog(w, LoWord(wp) + 100);
        return 1;
    }
    return FixtureProc(w, m, wp, lp);
}

TEST(DesktopModal, ScriptedSessionEndsWithTheButtonsResult) {
    hl::Reset();
    bool sawWindow = false;
    hl::AddStep([&] {
        const Win top = hl::ActiveWindow();
        sawWindow = GetWindowText(top) == "Fixture";
        hl::KeyPress(Key::Tab);
        hl::KeyPress(Key::Return); // Tab moved to the icon button: Enter presses it
    });
    EXPECT_EQ(DialogBox(kFixture, 0, EndOnCommandProc, 0), kIcon + 100);
    EXPECT_TRUE(sawWindow);
}

TEST(DesktopModal, RunningOutOfInputEndsTheDialogInsteadOfHanging) {
    hl::Reset();
    EXPECT_EQ(DialogBox(kFixture, 0, EndOnCommandProc, 0), kDialogFailed);
    EXPECT_TRUE(LastError().empty()); // the window did open
}

TEST(DesktopModal, OwnerIsDisabledWhileANestedDialogRuns) {
    hl::Reset();
    gEvents.clear();
    const Win owner = CreateDialogWindow(kFixture, 0, FixtureProc, 0);
    ASSERT_NE(owner, 0u);
    PumpMessages();
    gEvents.clear();
    bool ownerEnabled = true;
    hl::AddStep([&] {
        ownerEnabled = IsWindowEnabled(owner);
        const Rect r = GetWindowRect(GetDlgItem(owner, kPush));
        hl::Click(owner, r.left + 5, r.top + 5); // ignored: the owner is disabled
        hl::CloseBox(hl::ActiveWindow());        // the window manager's close box: Cancel
    });
    EXPECT_EQ(DialogBox(kFixture, owner, EndOnCommandProc, 0), kIdCancel + 100);
    EXPECT_FALSE(ownerEnabled);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_TRUE(gEvents.empty());
    DestroyWindow(owner);
}

// A program without a window owns its dialog through a hidden one: the dialog is placed
// as over the desktop, keys reach the dialog, and the hidden window is never active.
TEST(DesktopModal, HiddenOwnerNamesTheDocumentAndStaysOutOfSight) {
    hl::Reset();
    const Win host = CreateHiddenWindow("lake.jpg - ondex");
    ASSERT_NE(host, 0u);
    EXPECT_EQ(GetWindowText(host), "lake.jpg - ondex");
    EXPECT_FALSE(IsWindowVisible(host));
    EXPECT_EQ(GetWindowRect(host), ScreenRect());
    EXPECT_EQ(hl::ActiveWindow(), 0u);
    Rect placed, free;
    bool ownerEnabled = true;
    Win owner = 0;
    hl::AddStep([&] {
        const Win dialog = hl::ActiveWindow();
        placed = GetWindowRect(dialog);
        owner = GetOwner(dialog);
        ownerEnabled = IsWindowEnabled(host);
        hl::KeyPress(Key::Escape);
    });
    EXPECT_EQ(DialogBox(kFixture, host, EndOnCommandProc, 0), kIdCancel + 100);
    hl::AddStep([&] {
        free = GetWindowRect(hl::ActiveWindow());
        hl::KeyPress(Key::Escape);
    });
    EXPECT_EQ(DialogBox(kFixture, 0, EndOnCommandProc, 0), kIdCancel + 100);
    EXPECT_EQ(owner, host);
    EXPECT_FALSE(ownerEnabled);
    EXPECT_TRUE(IsWindowEnabled(host));
    EXPECT_EQ(placed, free);
    EXPECT_FALSE(placed.Empty());
    EXPECT_EQ(GetSurface(host)->width, 0); // nothing was ever painted for it
    DestroyWindow(host);
    EXPECT_FALSE(IsWindow(host));
}

class HeadlessEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(SelectBackend("headless")); }
    void TearDown() override { Shutdown(); }
};
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new HeadlessEnvironment);

} // namespace
