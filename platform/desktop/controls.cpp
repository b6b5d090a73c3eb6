// The child controls: buttons (text, icon, owner-drawn), statics, the single-line
// edit box, the drop-down combo box and the list box it drops down.
#include <algorithm>
#include <cassert>

#include "platform/desktop/desktop_internal.h"
#include "platform/desktop/utf8.h"

namespace desk {

namespace {

// Row pitch of every list, drop-down lists included. OpenDrop sizes a drop-down as rows * 14 plus
// 2 for the frame, so five rows give 72 pixels.
constexpr int kRowHeight = 14; // list rows
constexpr int kScrollBarWidth = 14;
constexpr int kEditPadding = 2;
// The gap between two presses on the same row that still counts as a double click. ListProc
// subtracts tick counts as uint32_t, so the test stays correct when the counter wraps.
constexpr uint32_t kDoubleClickMs = 500;

// Dereferences the control state without a null check, so only call it on a live control. The
// public calls below check Rec or IsClass first.
ControlState& State(Win w) {
    WindowRec* r = Rec(w);
    assert(r && "control call on a window that does not exist");
    return *r->control;
}

// Dialog windows and other classes fail this test, so the Combo*, List* and Edit* calls quietly do
// nothing or return a neutral value on the wrong window.
bool IsClass(Win w, ControlClass cls) {
    WindowRec* r = Rec(w);
    return r && !r->isDialog && r->cls == cls;
}

// For Msg::Paint, wp carries a pointer to the Canvas to draw on.
Canvas& CanvasOf(WParam wp) { return *reinterpret_cast<Canvas*>(wp); }

// Draws a four-row triangle centred in r, with rows 7, 5, 3 and 1 pixels wide. For i = 0 the row
// spans cx-3..cx+4. A down arrow puts its widest row at cy-2, and an up arrow puts it at cy+1.
void DrawArrow(const Canvas& c, const Rect& r, bool down, Color color) {
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    for (int i = 0; i < 4; ++i) {
        const int y = down ? cy - 2 + i : cy + 1 - i;
        FillRect(c, Rect{cx - 3 + i, y, cx + 4 - i, y + 1}, color);
    }
}

} // namespace

// Returns at once on an empty rect, so the Inset(1) below never works on a degenerate rect. A
// disabled face gets only a light frame and no bevel. A pressed face uses darker bevel colours.
void DrawButtonFace(const Canvas& c, const Rect& r, bool pressed, bool enabled) {
    if (r.Empty()) return;
    FillRect(c, r, pressed ? Rgb(205, 212, 222) : kButtonFace);
    if (!enabled) {
        FrameRect(c, r, Rgb(175, 175, 175));
        return;
    }
    // Inside the dark frame sits a one-pixel bevel: light on the top and left edges, darker on the
    // bottom and right.
    FrameRect(c, r, Rgb(112, 112, 112));
    const Rect in = r.Inset(1);
    if (in.Empty()) return;
    const Color hi = pressed ? Rgb(170, 178, 190) : kWhite, lo = pressed ? kButtonFace : Rgb(180, 180, 180);
    FillRect(c, Rect{in.left, in.top, in.right, in.top + 1}, hi);
    FillRect(c, Rect{in.left, in.top, in.left + 1, in.bottom}, hi);
    FillRect(c, Rect{in.left, in.bottom - 1, in.right, in.bottom}, lo);
    FillRect(c, Rect{in.right - 1, in.top, in.right, in.bottom}, lo);
}

void DrawSunkenField(const Canvas& c, const Rect& r, Color fill) {
    FillRect(c, r, fill);
    FrameRect(c, r, Rgb(122, 122, 122));
}

// ============================== buttons ==============================

intptr_t ButtonProc(Win w, Msg m, WParam wp, LParam lp) {
    // A click needs the press and the release both inside the button. The capture taken on press
    // makes the release arrive even when the pointer has left. Moving out and back toggles the
    // pressed look.
    WindowRec* r = Rec(w);
    ControlState& s = *r->control;
    switch (m) {
    case Msg::LButtonDown:
        if (r->style & kTabStop) SetFocus(w);
        s.tracking = s.pressed = true;
        SetCapture(w);
        Invalidate(w);
        return 1;
    case Msg::MouseMove:
        if (s.tracking) {
            const bool inside = GetClientRect(w).Contains(UnpackPoint(lp));
            if (inside != s.pressed) s.pressed = inside, Invalidate(w);
        }
        return 1;
    case Msg::LButtonUp:
        if (s.tracking) {
            const bool click = s.pressed;
            s.tracking = s.pressed = false;
            ReleaseCapture();
            Invalidate(w);
            if (click) NotifyParent(w, kClicked);
        }
        return 1;
    case Msg::CaptureChanged:
        // Losing the capture to another window cancels the press without a kClicked.
        if (s.tracking && GetCapture() != w) s.tracking = s.pressed = false, Invalidate(w);
        return 1;
    case Msg::KeyDown:
        // The space key clicks on key-down itself, with no pressed state shown.
        if (static_cast<Key>(wp) == Key::Space) NotifyParent(w, kClicked);
        return 1;
    case Msg::SetFocus:
    case Msg::KillFocus: Invalidate(w); return 1;
    case Msg::Paint: {
        const Canvas& c = CanvasOf(wp);
        const Rect rc = GetClientRect(w);
        const bool focused = GetFocus() == w;
        // The parent draws an owner-drawn button through Msg::DrawItem, using the pressed, focused
        // and disabled flags. A nonzero reply means the parent painted it; on zero the plain face
        // is drawn instead.
        if (r->cls == ControlClass::OwnerDrawButton) {
            DrawItemInfo info{r->ctrlId, w, c, rc,
                              (s.pressed ? kItemPressed : 0u) | (focused ? kItemFocused : 0u) |
                                  (r->enabled ? 0u : kItemDisabled)};
            if (SendMessage(r->parent, Msg::DrawItem, 0, reinterpret_cast<LParam>(&info))) return 1;
            DrawButtonFace(c, rc, s.pressed, r->enabled);
            return 1;
        }
        Rect face = rc;
        // The default button wears an extra dark frame, and so does the focused one.
        if ((r->style & kDefaultButton) || (focused && r->cls == ControlClass::PushButton)) {
            FrameRect(c, rc, kBlack);
            face = rc.Inset(1);
        }
        DrawButtonFace(c, face, s.pressed, r->enabled);
        // Content moves one pixel right and down while pressed. For example, a 24-pixel button
        // with a 16-pixel icon puts the icon at x = 4, or 5 while pressed.
        const int shift = s.pressed ? 1 : 0;
        if (r->cls == ControlClass::IconButton && s.icon) {
            const int x = (rc.Width() - s.icon->width) / 2 + shift, y = (rc.Height() - s.icon->height) / 2 + shift;
            if (r->enabled)
                DrawPicture(c, x, y, *s.icon);
            else
                DrawPictureDisabled(c, x, y, *s.icon);
        } else if (!r->text.empty()) {
            DrawTextInRect(c, DialogFont(), rc.Offset(shift, shift), r->text, r->enabled ? kBlack : kGreyText,
                           kAlignCentre | kAlignMiddle);
        }
        // The size test keeps Inset(3) from producing an empty or inverted focus rectangle on tiny
        // buttons.
        if (focused && rc.Width() > 8 && rc.Height() > 8) DrawFocusRect(c, rc.Inset(3));
        return 1;
    }
    default: return 0;
    }
}

// ============================== statics ==============================

intptr_t StaticProc(Win w, Msg m, WParam wp, LParam lp) {
    // A static sends kClicked on mouse release only when it has the kNotify style. It takes no
    // capture, so a release counts even without a matching press on it.
    WindowRec* r = Rec(w);
    switch (m) {
    case Msg::LButtonUp:
        if (r->style & kNotify) NotifyParent(w, kClicked);
        return 1;
    case Msg::Paint: {
        const Canvas& c = CanvasOf(wp);
        const Rect rc = GetClientRect(w);
        // The parent may replace the background brush. Msg::CtlColorStatic passes the brush's
        // address in wp and the static's window in lp. Left alone, the brush is the face colour.
        Brush brush = SolidBrush(kFaceColor);
        SendMessage(r->parent, Msg::CtlColorStatic, reinterpret_cast<WParam>(&brush), static_cast<LParam>(w));
        FillRect(c, rc, brush);
        if (r->control->picture) DrawPicture(c, 0, 0, *r->control->picture);
        if (!r->text.empty()) {
            // kTextCentre wins over kTextRight when both are set; with neither, the text is
            // left-aligned.
            const uint32_t align = (r->style & kTextCentre) ? kAlignCentre : (r->style & kTextRight) ? kAlignRight : 0u;
            DrawTextInRect(c, DialogFont(), rc, r->text, r->enabled ? kBlack : kGreyText, align);
        }
        if (r->style & kSunken) FrameRect(c, rc, Rgb(122, 122, 122));
        return 1;
    }
    default: return 0;
    }
}

// ============================== edit box ==============================

namespace {

// Steps back one UTF-8 character by skipping continuation bytes (10xxxxxx). For "é" (C3 A9),
// PrevChar from 2 skips the A9 at 1 and returns 0. Offset 0 and below return 0.
int PrevChar(const std::string& t, int i) {
    if (i <= 0) return 0;
    --i;
    while (i > 0 && (static_cast<uint8_t>(t[static_cast<size_t>(i)]) & 0xC0) == 0x80) --i;
    return i;
}

// Mirror of PrevChar. Offsets at or past the end return the text size.
int NextChar(const std::string& t, int i) {
    const int n = static_cast<int>(t.size());
    if (i >= n) return n;
    ++i;
    while (i < n && (static_cast<uint8_t>(t[static_cast<size_t>(i)]) & 0xC0) == 0x80) ++i;
    return i;
}

// Pixel width of the first `offset` bytes. The offset must be a byte index within the text.
int TextX(const std::string& t, int offset) {
    return MeasureText(DialogFont(), std::string_view(t).substr(0, static_cast<size_t>(offset)));
}

// The character boundary nearest to client x.
int OffsetAt(Win w, int x) {
    WindowRec* r = Rec(w);
    const std::string& t = r->text;
    // Turns client x into text coordinates by removing the left padding and adding the horizontal
    // scroll.
    const int target = x - kEditPadding + r->control->scroll;
    int best = 0, bestDist = std::abs(target);
    // Advances add up, so one pass measures every prefix.
    for (int i = 0, width = 0; i < static_cast<int>(t.size());) {
        const int next = NextChar(t, i);
        width += MeasureText(DialogFont(), std::string_view(t).substr(static_cast<size_t>(i), next - i));
        i = next;
        const int d = std::abs(width - target);
        // The strict comparison keeps the earlier boundary on a tie. With 6-pixel characters, a
        // target of 9 is 3 pixels from both 6 and 12, and it yields 6.
        if (d < bestDist) best = i, bestDist = d;
    }
    return best;
}

// Scrolls just enough to bring the caret inside the usable width: the window width less both
// paddings and one pixel for the caret, at least 1. With width 50 the usable width is 45, and a
// caret at x = 60 with scroll 0 sets scroll to 15.
void KeepCaretVisible(Win w) {
    WindowRec* r = Rec(w);
    ControlState& s = *r->control;
    const int inner = std::max(1, r->rect.Width() - 2 * kEditPadding - 1);
    const int cx = TextX(r->text, s.caret);
    if (cx - s.scroll > inner) s.scroll = cx - inner;
    if (cx < s.scroll) s.scroll = cx;
    s.scroll = std::max(0, s.scroll);
}

// Every edit goes through here: typing, Backspace and Delete. The limit applies to the length the
// text will have once the selection is gone. With limit 10, 8 bytes of text and 2 of them
// selected, room is 4 bytes, and the insert is cut to Utf8Prefix(insert, room).
void EditReplaceSelection(Win w, std::string_view insert) {
    WindowRec* r = Rec(w);
    ControlState& s = *r->control;
    const int a = std::min(s.caret, s.anchor), b = std::max(s.caret, s.anchor);
    const size_t room = static_cast<size_t>(std::max(0, s.limit - (static_cast<int>(r->text.size()) - (b - a))));
    if (insert.size() > room) insert = insert.substr(0, Utf8Prefix(insert, room));
    // With no selection and nothing left to insert, nothing changes and the parent gets no
    // kEditChanged. This covers Backspace at offset 0 and typing into a full box.
    if (a == b && insert.empty()) return;
    r->text.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), insert);
    // The selection collapses to a caret just after the inserted text.
    s.caret = s.anchor = a + static_cast<int>(insert.size());
    KeepCaretVisible(w);
    Invalidate(w);
    NotifyParent(w, kEditChanged);
}

} // namespace

intptr_t EditProc(Win w, Msg m, WParam wp, LParam lp) {
    WindowRec* r = Rec(w);
    ControlState& s = *r->control;
    const int len = static_cast<int>(r->text.size());
    switch (m) {
    case Msg::LButtonDown: {
        SetFocus(w);
        const int at = OffsetAt(w, UnpackPoint(lp).x);
        s.caret = at;
        // For mouse presses the modifier flags arrive in wp, and shift+click extends the selection
        // from the existing anchor. Key messages carry their modifiers in lp instead.
        if (!(wp & kKeyShift)) s.anchor = at;
        s.selecting = true;
        SetCapture(w);
        Invalidate(w);
        return 1;
    }
    case Msg::MouseMove:
        if (s.selecting) {
            s.caret = OffsetAt(w, UnpackPoint(lp).x);
            KeepCaretVisible(w);
            Invalidate(w);
        }
        return 1;
    case Msg::LButtonUp:
        if (s.selecting) s.selecting = false, ReleaseCapture();
        return 1;
    case Msg::CaptureChanged: s.selecting = false; return 1;
    case Msg::SetFocus:
    case Msg::KillFocus: Invalidate(w); return 1;
    case Msg::KeyDown: {
        // Movement keys set the caret and, without shift, drag the anchor along; with shift they
        // extend the selection.
        const bool shift = (lp & kKeyShift) != 0, ctrl = (lp & kKeyControl) != 0;
        int to = s.caret;
        switch (static_cast<Key>(wp)) {
        case Key::Left:
            // Without shift, Left and Right on a selection collapse it to its near edge instead of
            // moving a character.
            to = (!shift && s.caret != s.anchor) ? std::min(s.caret, s.anchor) : PrevChar(r->text, s.caret);
            break;
        case Key::Right:
            to = (!shift && s.caret != s.anchor) ? std::max(s.caret, s.anchor) : NextChar(r->text, s.caret);
            break;
        case Key::Home: to = 0; break;
        case Key::End: to = len; break;
        case Key::Backspace:
            // With no selection, Backspace and Delete first widen the selection by one character,
            // then delete it like any selection.
            if (s.caret == s.anchor) s.anchor = PrevChar(r->text, s.caret);
            EditReplaceSelection(w, {});
            return 1;
        case Key::Delete:
            if (s.caret == s.anchor) s.anchor = NextChar(r->text, s.caret);
            EditReplaceSelection(w, {});
            return 1;
        default:
            // Ctrl+A selects everything.
            if (ctrl && wp == 'A') s.anchor = 0, s.caret = len, Invalidate(w);
            return 1;
        }
        s.caret = to;
        if (!shift) s.anchor = to;
        KeepCaretVisible(w);
        Invalidate(w);
        return 1;
    }
    case Msg::Char: {
        const auto cp = static_cast<char32_t>(wp);
        // Control characters below 32 and DEL never enter the text. kDigitsOnly admits only ASCII
        // 0 to 9.
        if (cp < 32 || cp == 127) return 1;
        if ((r->style & kDigitsOnly) && (cp < '0' || cp > '9')) return 1;
        EditReplaceSelection(w, Utf8(cp));
        return 1;
    }
    case Msg::Paint: {
        const Canvas& c = CanvasOf(wp);
        const Rect rc = GetClientRect(w);
        const Color fill = r->enabled ? kWhite : kFaceColor;
        if (r->style & kBorder)
            DrawSunkenField(c, rc, fill);
        else
            FillRect(c, rc, fill);
        const Rect inner = (r->style & kBorder) ? rc.Inset(1) : rc;
        const Canvas ic = c.ClippedTo(inner);
        const Font* font = DialogFont();
        // Centres one line of text vertically. x0 is where byte 0 lands after horizontal
        // scrolling.
        const int y = (rc.Height() - GetTextMetrics(font).height) / 2;
        const int x0 = kEditPadding - s.scroll;
        const bool focused = GetFocus() == w;
        const int a = std::min(s.caret, s.anchor), b = std::max(s.caret, s.anchor);
        const std::string_view t = r->text;
        // The selection shows only while focused. The text is drawn in three runs so the selected
        // run can be white on the highlight.
        if (focused && a != b) {
            const int xa = x0 + TextX(r->text, a), xb = x0 + TextX(r->text, b);
            FillRect(ic, Rect{xa, inner.top, xb, inner.bottom}, kHighlight);
            DrawText(ic, font, x0, y, t.substr(0, static_cast<size_t>(a)), r->enabled ? kBlack : kGreyText);
            DrawText(ic, font, xa, y, t.substr(static_cast<size_t>(a), static_cast<size_t>(b - a)), kWhite);
            DrawText(ic, font, xb, y, t.substr(static_cast<size_t>(b)), kBlack);
        } else {
            DrawText(ic, font, x0, y, t, r->enabled ? kBlack : kGreyText);
        }
        // The caret is a one-pixel bar, one pixel shorter than the inner area at each end, drawn
        // only while focused.
        if (focused) {
            const int cx = x0 + TextX(r->text, s.caret);
            FillRect(ic, Rect{cx, inner.top + 1, cx + 1, inner.bottom - 1}, kBlack);
        }
        return 1;
    }
    default: return 0;
    }
}

// ============================== list box ==============================

namespace {

// Rows that fit inside the 1-pixel frame, at least 1. A 100-pixel-high list shows 98 / 14 = 7
// rows.
int RowsVisible(Win w) { return std::max(1, (GetClientRect(w).Height() - 2) / kRowHeight); }
int ItemCount(Win w) { return static_cast<int>(State(w).items.size()); }
// The scroll bar appears only when the items outnumber the visible rows. MaxTop is the highest
// topIndex that still fills the view.
bool HasScrollBar(Win w) { return ItemCount(w) > RowsVisible(w); }
int MaxTop(Win w) { return std::max(0, ItemCount(w) - RowsVisible(w)); }

Rect ScrollBarRect(Win w) {
    const Rect rc = GetClientRect(w).Inset(1);
    return Rect{rc.right - kScrollBarWidth, rc.top, rc.right, rc.bottom};
}

// Thumb position along the scroll bar's track, between the two arrow buttons.
Rect ThumbRect(Win w) {
    const Rect bar = ScrollBarRect(w);
    const int track = bar.Height() - 2 * kScrollBarWidth;
    const int count = ItemCount(w), rows = RowsVisible(w);
    const int thumb = std::max(8, track * rows / std::max(1, count));
    const int range = std::max(1, MaxTop(w));
    const int y = bar.top + kScrollBarWidth + (track - thumb) * State(w).topIndex / range;
    return Rect{bar.left, y, bar.right, y + thumb};
}

// Clamps to 0..MaxTop and repaints only on a change, so repeated arrow presses at an end do
// nothing.
void ScrollTo(Win w, int top) {
    ControlState& s = State(w);
    top = std::clamp(top, 0, MaxTop(w));
    if (top != s.topIndex) s.topIndex = top, Invalidate(w);
}

// Scrolls as little as possible, bringing the row to the top or the bottom edge. With 7 rows and
// top 0, index 9 gives top 3. Index -1, meaning no selection, leaves the scroll alone.
void EnsureVisible(Win w, int index) {
    ControlState& s = State(w);
    if (index < 0) return;
    if (index < s.topIndex)
        ScrollTo(w, index);
    else if (index >= s.topIndex + RowsVisible(w))
        ScrollTo(w, index - RowsVisible(w) + 1);
}

// Row under a client point, or -1 outside the rows (the scroll bar is not a row).
int RowAt(Win w, Point p) {
    const Rect rc = GetClientRect(w).Inset(1);
    // The frame and, when shown, the scroll bar are not rows. Points below the last item also give
    // -1.
    if (!rc.Contains(p) || (HasScrollBar(w) && ScrollBarRect(w).Contains(p))) return -1;
    const int row = State(w).topIndex + (p.y - rc.top) / kRowHeight;
    return row < ItemCount(w) ? row : -1;
}

// The index is clamped, so a value past the end selects the last item and an empty list always
// ends at -1. The row is scrolled into view even when the selection is unchanged.
// kSelectionChanged goes out only on a real change and only when notify is set.
void Select(Win w, int index, bool notify) {
    ControlState& s = State(w);
    index = std::clamp(index, -1, ItemCount(w) - 1);
    EnsureVisible(w, index);
    if (index == s.selection) return;
    s.selection = index;
    Invalidate(w);
    if (notify) NotifyParent(w, kSelectionChanged);
}

// A press on the scroll bar: arrows step, the track pages, the thumb drags.
bool ScrollBarPress(Win w, Point p) {
    if (!HasScrollBar(w) || !ScrollBarRect(w).Contains(p)) return false;
    ControlState& s = State(w);
    const Rect bar = ScrollBarRect(w), thumb = ThumbRect(w);
    if (p.y < bar.top + kScrollBarWidth)
        ScrollTo(w, s.topIndex - 1);
    else if (p.y >= bar.bottom - kScrollBarWidth)
        ScrollTo(w, s.topIndex + 1);
    else if (thumb.Contains(p))
        s.thumbDrag = true, s.thumbGrab = p.y - thumb.top;
    else
        ScrollTo(w, s.topIndex + (p.y < thumb.top ? -RowsVisible(w) : RowsVisible(w)));
    return true;
}

// Maps the thumb's top, measured from the start of its free travel, onto 0..MaxTop and rounds to
// the nearest. With 47 pixels of travel, MaxTop 13 and y 24, it computes (312 + 23) / 47 = 7.
void ThumbDrag(Win w, Point p) {
    const Rect bar = ScrollBarRect(w);
    const Rect thumb = ThumbRect(w);
    const int track = bar.Height() - 2 * kScrollBarWidth - thumb.Height();
    if (track <= 0) return;
    const int y = p.y - State(w).thumbGrab - bar.top - kScrollBarWidth;
    ScrollTo(w, (y * MaxTop(w) + track / 2) / track);
}

void PaintList(Win w, const Canvas& c) {
    WindowRec* r = Rec(w);
    ControlState& s = *r->control;
    const Rect rc = GetClientRect(w);
    DrawSunkenField(c, rc, r->enabled ? kWhite : kFaceColor);
    const Rect inner = rc.Inset(1);
    const bool bar = HasScrollBar(w);
    // Rows are clipped short of the scroll bar. The last, partly visible row is clipped at the
    // bottom.
    const Rect rows{inner.left, inner.top, bar ? inner.right - kScrollBarWidth : inner.right, inner.bottom};
    const Canvas rcv = c.ClippedTo(rows);
    const bool focused = GetFocus() == w;
    for (int i = s.topIndex, y = rows.top; i < ItemCount(w) && y < rows.bottom; ++i, y += kRowHeight) {
        const Rect row{rows.left, y, rows.right, y + kRowHeight};
        const bool selected = i == s.selection;
        if (selected) FillRect(rcv, row, kHighlight);
        DrawTextInRect(rcv, DialogFont(), Rect{row.left + 3, row.top, row.right - 2, row.bottom},
                       s.items[static_cast<size_t>(i)], selected ? kWhite : (r->enabled ? kBlack : kGreyText),
                       kAlignMiddle);
        if (selected && focused) DrawFocusRect(rcv, row);
    }
    if (bar) {
        const Rect b = ScrollBarRect(w);
        FillRect(c, b, Rgb(232, 232, 232));
        const Rect up{b.left, b.top, b.right, b.top + kScrollBarWidth};
        const Rect down{b.left, b.bottom - kScrollBarWidth, b.right, b.bottom};
        DrawButtonFace(c, up, false, true);
        DrawButtonFace(c, down, false, true);
        DrawArrow(c, up, false, kBlack);
        DrawArrow(c, down, true, kBlack);
        DrawButtonFace(c, ThumbRect(w), s.thumbDrag, true);
    }
}

} // namespace

intptr_t ListProc(Win w, Msg m, WParam wp, LParam lp) {
    WindowRec* r = Rec(w);
    ControlState& s = *r->control;
    // OpenDrop sets notifyTarget only on its drop-down list. In that mode the list takes no focus
    // or capture, changes its selection silently and never reports double clicks; the combo
    // decides when the choice is accepted.
    const bool dropDown = s.notifyTarget != 0; // driven by its combo, which holds the capture
    const Point p = UnpackPoint(lp);
    switch (m) {
    case Msg::LButtonDown: {
        if (!dropDown) SetFocus(w);
        if (ScrollBarPress(w, p)) {
            if (s.thumbDrag && !dropDown) SetCapture(w);
            return 1;
        }
        const int row = RowAt(w, p);
        if (row < 0) return 1;
        const uint32_t now = TickCount();
        // A double click is a second press on the same row within kDoubleClickMs.
        const bool twice = row == s.lastClickIndex && now - s.lastClickTick <= kDoubleClickMs;
        s.lastClickIndex = row, s.lastClickTick = now;
        Select(w, row, !dropDown);
        if (twice && !dropDown) {
            // Forgets the last row, so a third quick click starts a new pair instead of firing
            // again.
            s.lastClickIndex = -1;
            NotifyParent(w, kDoubleClicked);
        }
        return 1;
    }
    case Msg::MouseMove:
        if (s.thumbDrag)
            ThumbDrag(w, p);
        else if (dropDown && RowAt(w, p) >= 0)
            Select(w, RowAt(w, p), false);
        return 1;
    case Msg::LButtonUp:
        if (s.thumbDrag) {
            s.thumbDrag = false;
            Invalidate(w);
            if (!dropDown) ReleaseCapture();
        }
        return 1;
    case Msg::CaptureChanged:
        if (s.thumbDrag) s.thumbDrag = false, Invalidate(w);
        return 1;
    // The signed wheel delta sits in the high word of wp, and each unit scrolls three rows. A
    // positive delta scrolls towards the top.
    case Msg::MouseWheel: ScrollTo(w, s.topIndex - static_cast<int16_t>(HiWord(wp)) * 3); return 1;
    case Msg::KeyDown: {
        int sel = s.selection;
        switch (static_cast<Key>(wp)) {
        // With no selection, Up and Down both land on item 0. In an empty list every key here ends
        // at -1 after Select clamps.
        case Key::Up: sel = std::max(0, sel - 1); break;
        case Key::Down: sel = std::min(ItemCount(w) - 1, sel + 1); break;
        case Key::PageUp: sel = std::max(0, sel - RowsVisible(w)); break;
        case Key::PageDown: sel = std::min(ItemCount(w) - 1, sel + RowsVisible(w)); break;
        case Key::Home: sel = 0; break;
        case Key::End: sel = ItemCount(w) - 1; break;
        default: return 1;
        }
        Select(w, sel, !dropDown);
        return 1;
    }
    case Msg::SetFocus:
    case Msg::KillFocus: Invalidate(w); return 1;
    case Msg::Paint: PaintList(w, CanvasOf(wp)); return 1;
    default: return 0;
    }
}

// ============================== combo box ==============================

namespace {

// The arrow button is square up to 16 pixels wide and fills the control's height.
Rect ArrowRect(Win w) {
    const Rect rc = GetClientRect(w);
    const int bw = std::min(16, rc.Height());
    return Rect{rc.right - bw, rc.top, rc.right, rc.bottom};
}

// Reads the list's selection before destroying the list. Clearing dropList before DestroyWindow
// and ReleaseCapture means the Msg::CaptureChanged that the release may send finds no list and
// does not close it a second time. Accepting notifies only for a real, different choice.
void CloseDrop(Win combo, bool accept) {
    ControlState& s = State(combo);
    const Win list = s.dropList;
    if (!list) return;
    const int chosen = State(list).selection;
    s.dropList = 0;
    DestroyWindow(list);
    if (GetCapture() == combo) ReleaseCapture();
    Invalidate(combo);
    if (accept && chosen >= 0 && chosen != s.selection) {
        s.selection = chosen;
        NotifyParent(combo, kSelectionChanged);
    }
}

// Does nothing when a list is already open or there are no items. The list is a child of the
// top-level window at the combo's offset, so it can reach past the combo's parent. Its height is
// item count capped at visibleRows, times kRowHeight, plus 2.
void OpenDrop(Win combo) {
    WindowRec* r = Rec(combo);
    ControlState& s = *r->control;
    if (s.dropList || s.items.empty()) return;
    const Win top = GetTopLevel(combo);
    const Rect topRect = GetClientRect(top);
    const Point o = OffsetInTopLevel(combo);
    const int rows = std::clamp(static_cast<int>(s.items.size()), 1, std::max(1, s.visibleRows));
    const int h = rows * kRowHeight + 2;
    int y = o.y + r->rect.Height();
    // Example: combo at y 200 and 20 high, 5 rows (h 72), window bottom 250. Since 292 > 250 and
    // 200 - 72 >= 0, the list opens upwards at y 128.
    if (y + h > topRect.bottom && o.y - h >= 0) y = o.y - h; // no room below: drop upwards
    const Win list =
        CreateControl(top, ControlClass::ListBox, -1, Rect::FromSize(o.x, y, r->rect.Width(), h), "", kVisible);
    ControlState& ls = State(list);
    // The list gets a copy of the items, so strings added while it is open appear only the next
    // time it opens.
    ls.items = s.items;
    ls.notifyTarget = combo;
    s.dropList = list;
    Select(list, s.selection, false);
    // Puts the current choice near the middle when the list scrolls. With selection 10 and 5 rows
    // it asks for top 8, which ScrollTo clamps.
    if (ls.selection >= 0) ScrollTo(list, ls.selection - rows / 2);
    // The combo holds the capture while the list is open, so presses anywhere, even outside the
    // window, reach ComboProc. ComboProc forwards them or closes the list.
    SetCapture(combo);
    Invalidate(combo);
}

// A point of the combo's client space in its drop-down list's client space.
Point ToList(Win combo, Point p) {
    const Win list = State(combo).dropList;
    const Point a = OffsetInTopLevel(combo), b = OffsetInTopLevel(list);
    return {p.x + a.x - b.x, p.y + a.y - b.y};
}

} // namespace

intptr_t ComboProc(Win w, Msg m, WParam wp, LParam lp) {
    WindowRec* r = Rec(w);
    ControlState& s = *r->control;
    const Point p = UnpackPoint(lp);
    switch (m) {
    // While the list is open, a press inside it goes to the list in list coordinates, and a press
    // anywhere else closes it without accepting.
    case Msg::LButtonDown: {
        if (s.dropList) {
            const Point lpnt = ToList(w, p);
            if (GetClientRect(s.dropList).Contains(lpnt)) {
                SendMessage(s.dropList, Msg::LButtonDown, wp, PackPoint(lpnt.x, lpnt.y));
            } else {
                CloseDrop(w, false);
            }
            return 1;
        }
        SetFocus(w);
        OpenDrop(w);
        return 1;
    }
    case Msg::MouseMove:
        if (s.dropList) {
            const Point lpnt = ToList(w, p);
            SendMessage(s.dropList, Msg::MouseMove, wp, PackPoint(lpnt.x, lpnt.y));
        }
        return 1;
    case Msg::LButtonUp:
        if (s.dropList) {
            const Point lpnt = ToList(w, p);
            ControlState& ls = State(s.dropList);
            // A release ends a thumb drag without choosing. Otherwise a release over a row chooses
            // it, so press, drag and release over an item picks it in one gesture.
            if (ls.thumbDrag) {
                SendMessage(s.dropList, Msg::LButtonUp, wp, PackPoint(lpnt.x, lpnt.y));
            } else if (RowAt(s.dropList, lpnt) >= 0) {
                Select(s.dropList, RowAt(s.dropList, lpnt), false);
                CloseDrop(w, true);
            }
        }
        return 1;
    case Msg::MouseWheel:
        if (s.dropList) SendMessage(s.dropList, Msg::MouseWheel, wp, lp);
        return 1;
    case Msg::CaptureChanged:
        // Another window taking the capture closes the list as cancelled.
        if (s.dropList && GetCapture() != w) CloseDrop(w, false);
        return 1;
    case Msg::KeyDown: {
        const Key key = static_cast<Key>(wp);
        // While open, Return accepts, Escape or F4 cancel, and other keys go to the list. There
        // they move the highlighted row silently.
        if (s.dropList) {
            if (key == Key::Return)
                CloseDrop(w, true);
            else if (key == Key::Escape || key == Key::F4)
                CloseDrop(w, false);
            else
                SendMessage(s.dropList, Msg::KeyDown, wp, lp);
            return 1;
        }
        // When closed, F4 or Alt+Down opens the list. Up, Down, Home and End change the selection
        // directly and notify at once.
        if (key == Key::F4 || (key == Key::Down && (lp & kKeyAlt))) {
            OpenDrop(w);
            return 1;
        }
        if (s.items.empty()) return 1; // nothing to select: Up and Home must not pick item 0
        int sel = s.selection;
        if (key == Key::Up)
            sel = std::max(0, sel - 1);
        else if (key == Key::Down)
            sel = std::min(static_cast<int>(s.items.size()) - 1, sel + 1);
        else if (key == Key::Home)
            sel = 0;
        else if (key == Key::End)
            sel = static_cast<int>(s.items.size()) - 1;
        // The sel >= 0 test keeps an unchanged empty selection from reporting a change.
        if (sel != s.selection && sel >= 0) {
            s.selection = sel;
            Invalidate(w);
            NotifyParent(w, kSelectionChanged);
        }
        return 1;
    }
    case Msg::SetFocus: Invalidate(w); return 1;
    case Msg::KillFocus:
        // Losing focus cancels an open list, so its highlighted row is not taken.
        CloseDrop(w, false);
        Invalidate(w);
        return 1;
    case Msg::Destroy:
        // The list is a child of the top-level window, not of the combo, so it is destroyed here
        // explicitly. dropList is cleared first, the same as in CloseDrop.
        if (s.dropList) {
            const Win list = s.dropList;
            s.dropList = 0;
            DestroyWindow(list);
        }
        return 1;
    case Msg::Paint: {
        const Canvas& c = CanvasOf(wp);
        const Rect rc = GetClientRect(w);
        DrawSunkenField(c, rc, r->enabled ? kWhite : kFaceColor);
        const Rect arrow = ArrowRect(w).Inset(1);
        // The arrow button looks pressed while the list is open. The highlighted text field shows
        // focus only while closed.
        DrawButtonFace(c, arrow, s.dropList != 0, r->enabled);
        DrawArrow(c, arrow, true, r->enabled ? kBlack : kGreyText);
        const Rect text{rc.left + 1, rc.top + 1, arrow.left, rc.bottom - 1};
        const bool focused = GetFocus() == w && !s.dropList;
        if (focused) FillRect(c, text.Inset(1), kHighlight);
        if (s.selection >= 0 && s.selection < static_cast<int>(s.items.size()))
            DrawTextInRect(c, DialogFont(), Rect{text.left + 2, text.top, text.right - 1, text.bottom},
                           s.items[static_cast<size_t>(s.selection)],
                           focused ? kWhite : (r->enabled ? kBlack : kGreyText), kAlignMiddle);
        return 1;
    }
    default: return 0;
    }
}

// Group controls have no procedure of their own. Unknown values also give nullptr.
DialogProc ClassProc(ControlClass cls) {
    switch (cls) {
    case ControlClass::PushButton:
    case ControlClass::IconButton:
    case ControlClass::OwnerDrawButton: return ButtonProc;
    case ControlClass::Static: return StaticProc;
    case ControlClass::Edit: return EditProc;
    case ControlClass::Combo: return ComboProc;
    case ControlClass::ListBox: return ListProc;
    case ControlClass::Group: return nullptr;
    }
    return nullptr;
}

// ============================== control calls ==============================

void SetButtonIcon(Win button, const Picture* picture) {
    // Stores only the pointer, so the picture must outlive the button's use of it. Only the
    // window's existence is checked, not its class.
    if (!Rec(button)) return;
    State(button).icon = picture;
    Invalidate(button);
}

void SetStaticPicture(Win control, const Picture* picture) {
    if (!Rec(control)) return;
    State(control).picture = picture;
    Invalidate(control);
}

bool IsButtonPressed(Win button) { return Rec(button) && State(button).pressed; }

// Returns the new item's index. It neither repaints nor selects the item.
int ComboAddString(Win combo, std::string_view text) {
    if (!IsClass(combo, ControlClass::Combo)) return -1;
    State(combo).items.emplace_back(text);
    return static_cast<int>(State(combo).items.size()) - 1;
}

void ComboReset(Win combo) {
    if (!IsClass(combo, ControlClass::Combo)) return;
    // Closes any open list first, so no list is left showing the old items.
    CloseDrop(combo, false);
    State(combo).items.clear();
    State(combo).selection = -1;
    Invalidate(combo);
}

int ComboCount(Win combo) {
    return IsClass(combo, ControlClass::Combo) ? static_cast<int>(State(combo).items.size()) : 0;
}

void ComboSetSelection(Win combo, int index) {
    if (!IsClass(combo, ControlClass::Combo)) return;
    ControlState& s = State(combo);
    // An index out of range clears the selection to -1. This call never notifies the parent.
    s.selection = (index >= 0 && index < static_cast<int>(s.items.size())) ? index : -1;
    Invalidate(combo);
}

int ComboGetSelection(Win combo) { return IsClass(combo, ControlClass::Combo) ? State(combo).selection : -1; }

std::string ComboGetText(Win combo, int index) {
    if (!IsClass(combo, ControlClass::Combo) || index < 0 || index >= ComboCount(combo)) return {};
    return State(combo).items[static_cast<size_t>(index)];
}

bool ComboIsOpen(Win combo) { return IsClass(combo, ControlClass::Combo) && State(combo).dropList != 0; }

void ComboSetVisibleRows(Win combo, int rows) {
    // At least one row, which keeps the drop-down height positive.
    if (IsClass(combo, ControlClass::Combo)) State(combo).visibleRows = std::max(1, rows);
}

int ListAddString(Win list, std::string_view text) {
    if (!IsClass(list, ControlClass::ListBox)) return -1;
    State(list).items.emplace_back(text);
    Invalidate(list);
    return static_cast<int>(State(list).items.size()) - 1;
}

void ListReset(Win list) {
    if (!IsClass(list, ControlClass::ListBox)) return;
    ControlState& s = State(list);
    s.items.clear();
    s.selection = -1;
    s.topIndex = 0;
    // Forgets the last clicked row, so a click after refilling the list cannot pair with one from
    // before.
    s.lastClickIndex = -1;
    Invalidate(list);
}

int ListCount(Win list) { return IsClass(list, ControlClass::ListBox) ? ItemCount(list) : 0; }

void ListSetSelection(Win list, int index) {
    // Selects silently. The index is clamped, so a value past the end selects the last item, and
    // the row is scrolled into view.
    if (IsClass(list, ControlClass::ListBox)) Select(list, index, false);
}

int ListGetSelection(Win list) { return IsClass(list, ControlClass::ListBox) ? State(list).selection : -1; }

std::string ListGetText(Win list, int index) {
    if (!IsClass(list, ControlClass::ListBox) || index < 0 || index >= ItemCount(list)) return {};
    return State(list).items[static_cast<size_t>(index)];
}

int ListTopIndex(Win list) { return IsClass(list, ControlClass::ListBox) ? State(list).topIndex : 0; }

// The start becomes the anchor and the end the caret, both clamped to the text length. A negative
// end means the end of the text, so (0, -1) selects everything.
void EditSetSelection(Win edit, int start, int end) {
    if (!IsClass(edit, ControlClass::Edit)) return;
    ControlState& s = State(edit);
    const int len = static_cast<int>(Rec(edit)->text.size());
    s.anchor = std::clamp(start, 0, len);
    s.caret = end < 0 ? len : std::clamp(end, 0, len);
    KeepCaretVisible(edit);
    Invalidate(edit);
}

// Reports the selection as low and high byte offsets whichever way it was made. Null pointers are
// skipped, and a window that is not an edit box reports 0 and 0.
void EditGetSelection(Win edit, int* start, int* end) {
    if (!IsClass(edit, ControlClass::Edit)) {
        if (start) *start = 0;
        if (end) *end = 0;
        return;
    }
    const ControlState& s = State(edit);
    if (start) *start = std::min(s.caret, s.anchor);
    if (end) *end = std::max(s.caret, s.anchor);
}

void EditSetLimit(Win edit, int maxBytes) {
    // The limit counts bytes and is at least 0. It is checked only when text is inserted through
    // EditReplaceSelection, so text already longer than the limit is not cut.
    if (IsClass(edit, ControlClass::Edit)) State(edit).limit = std::max(0, maxBytes);
}

} // namespace desk
