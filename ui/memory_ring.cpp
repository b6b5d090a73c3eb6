/*
 * Keeps the memory-slot dots and the thumbnail square in step with the settings state. Each dot's
 * state lives in settingsState->dotState and its kept word in slotWords, while the square's
 * picture and its hover and shown slot live in the dialog state. Clicks store, recall, unkeep or
 * empty a slot through the slot functions, then redraw the affected dot and the square at once on
 * the dialog canvas. Every public function that reads a slot checks settingsState first, because
 * the State and Kept helpers dereference it unchecked.
 */
#include "ui/memory_ring.h"

#include <cstdio>
#include <cstring>

#include "export/result_thumbnail.h"
#include "host/filter_globals.h"
#include "platform/status_codes.h"
#include "resources/bitmaps.h"
#include "settings/memory_slots.h"
#include "settings/settings_state.h"
#include "ui/control_table.h"
#include "ui/dialog_paint.h"
#include "ui/dialog_state.h"
#include "ui/main_dialog.h"

namespace {

// Bit in the dot's entry of Dialog().values.value; while it is set, DrawMemoryDot picks the
// pressed picture.
constexpr int32_t kPressedFlag = 2;

// Picture by state, kept word and pressed flag; kept slots are round.
struct DotPictures {
    int16_t normal, pressed;
};
constexpr DotPictures kEmptyPictures{kEmptyDotBitmap, kEmptyDotPressedBitmap};
// Indexed by whether the slot's kept word is non-zero: entry 0 is a slot filled for this run only,
// entry 1 a kept one.
constexpr DotPictures kFilledPictures[2] = {{kFilledDotBitmap, kFilledDotPressedBitmap},
                                            {kKeptDotBitmap, kKeptDotPressedBitmap}};
constexpr DotPictures kCurrentPictures[2] = {{kCurrentDotBitmap, kCurrentDotPressedBitmap},
                                             {kCurrentKeptDotBitmap, kCurrentKeptDotPressedBitmap}};

bool ValidSlot(int n) { return n >= 0 && n < kSlotCount; }
int SlotOf(int id) { return id - kIdFirstDot; }
int16_t& State(FilterGlobals* g, int n) { return g->settingsState->dotState[n]; }
int32_t& Kept(FilterGlobals* g, int n) { return g->settingsState->slotWords[n]; }

void RedrawDot(int n) { DrawMemoryDot(DialogCanvas(), kIdFirstDot + n); }
void RedrawSquare() { DrawSlotSquare(DialogCanvas()); }

// Clearing the mark first leaves at most one current slot among those set through this function.
void MakeCurrent(FilterGlobals* g, int n) {
    ClearCurrentMark(g);
    State(g, n) = kSlotCurrent;
    RedrawDot(n);
}

// Zero width and height make DrawSlotSquare show only the face; -1 means no slot is hovered or
// shown.
void ClearThumbnail() {
    SlotSquare& sq = Dialog().square;
    sq.width = sq.height = 0;
    sq.hoverSlot = sq.shownSlot = -1;
    RedrawSquare();
}

// A slot without a readable thumbnail keeps the picture on show but becomes the shown slot.
void ShowThumbnail(FilterGlobals* g, int n) {
    if (!ValidSlot(n)) return;
    SlotSquare& sq = Dialog().square;
    if (g->thumbnailPixels && ReadSlotThumbnail(g, n)) {
        // the buffer's rows are as long as the picture is wide
        const int w = g->thumbnailWidth > 0 ? g->thumbnailWidth : kSquarePictureSide;
        const int h = g->thumbnailHeight > 0 ? g->thumbnailHeight : kSquarePictureSide;
        // A larger thumbnail is cut to the square's side from its top-left: each copied row takes
        // the first sq.width pixels of a source row of w pixels, and the destination rows are
        // packed at sq.width * 3 bytes.
        sq.width = w > kSquarePictureSide ? kSquarePictureSide : w;
        sq.height = h > kSquarePictureSide ? kSquarePictureSide : h;
        for (int y = 0; y < sq.height; ++y)
            std::memcpy(sq.pixels + y * sq.width * 3, g->thumbnailPixels + y * w * 3, sq.width * 3);
        RedrawSquare();
    }
    sq.hoverSlot = sq.shownSlot = n;
}

void Store(FilterGlobals* g, int n, int32_t kept) {
    if (!ValidSlot(n)) return;
    // The result thumbnail is made before the slot is written. A failed write only sets the status
    // line; the dot still becomes current and shows its thumbnail.
    MakeResultThumbnail(g);
    if (StoreSlot(g, n, kept) != noErr) {
        char text[96];
        std::snprintf(text, sizeof text, "Memory slot %d could not be written to the scratch folder", n + 1);
        SetStatusText(g, text);
    }
    MakeCurrent(g, n);
    Dialog().square.shownSlot = -1;
    ShowThumbnail(g, n);
}

// Fails only for an invalid slot number, as when the square shows no slot (-1). The controls are
// refreshed after the recall so that they show the recalled parameters.
bool Recall(FilterGlobals* g, int n) {
    if (!ValidSlot(n)) return false;
    RecallSlot(g, n);
    MakeCurrent(g, n);
    ParamsToControls(g);
    return true;
}

// Free means not kept: a slot filled for this run only counts as free.
int FirstFreeSlot(FilterGlobals* g) {
    for (int n = 0; n < kSlotCount; ++n)
        if (Kept(g, n) == 0) return n;
    return -1;
}

} // namespace

void InitDots(FilterGlobals* g) {
    SlotSquare& sq = Dialog().square;
    sq.hoverSlot = sq.shownSlot = -1;
    sq.width = sq.height = 0;
    if (!g->settingsState) return;
    // The square is reset even without a settings state; any slot whose kept word is 0 starts
    // empty.
    for (int n = 0; n < kSlotCount; ++n) State(g, n) = Kept(g, n) != 0 ? kSlotFilled : kSlotEmpty;
}

void ParkOpeningSettings(FilterGlobals* g) {
    if (!g->settingsState) return;
    const int n = FirstFreeSlot(g);
    if (n < 0) return;
    // Kept word 0: the parked settings stay filled for this run only.
    Store(g, n, 0); // shows its thumbnail too
}

// An empty dot stores the current settings, kept unless Ctrl was held, whatever the button. On a
// filled dot the right button empties it and drops its kept word, Ctrl drops only the kept word,
// and a plain click recalls. Only a recall returns true.
bool DotClick(FilterGlobals* g, int id) {
    const int n = SlotOf(id);
    if (!g->settingsState || !ValidSlot(n)) return false;
    if (State(g, n) == kSlotEmpty) {
        Store(g, n, g->ctrlClick ? 0 : 1);
        return false;
    }
    if (g->rightButton) {
        State(g, n) = kSlotEmpty;
        Kept(g, n) = 0;
        RedrawDot(n);
        ClearThumbnail();
        return false;
    }
    if (g->ctrlClick) {
        Kept(g, n) = 0; // filled for the rest of this run, gone at the next
        RedrawDot(n);
        return false;
    }
    return Recall(g, n);
}

// A shownSlot of -1 fails ValidSlot inside Recall, so a click on an empty square recalls nothing.
bool SquareClick(FilterGlobals* g) { return g->settingsState && Recall(g, Dialog().square.shownSlot); }

void ClearCurrentMark(FilterGlobals* g) {
    if (!g->settingsState) return;
    for (int n = 0; n < kSlotCount; ++n)
        if (State(g, n) == kSlotCurrent) {
            State(g, n) = kSlotFilled;
            RedrawDot(n);
        }
}

bool SlotFilledFor(const FilterGlobals* g, int id) {
    const SettingsState* s = g->settingsState;
    if (!s) return false;
    // The square counts as filled while any slot is current.
    if (id == kIdSlotPreview) {
        for (int16_t state : s->dotState)
            if (state == kSlotCurrent) return true;
        return false;
    }
    const int n = SlotOf(id);
    return ValidSlot(n) && s->dotState[n] != kSlotEmpty;
}

void HoverDots(FilterGlobals* g, desk::LParam lParam) {
    if (!g->settingsState) return;
    const desk::Point pt = desk::UnpackPoint(lParam);
    for (int n = 0; n < kSlotCount; ++n) {
        if (!LayoutRect(kIdFirstDot + n).Contains(pt)) continue;
        // A filled dot already on show is skipped, so moving inside it does not read its thumbnail
        // again on every move.
        if (State(g, n) == kSlotEmpty)
            ClearThumbnail();
        else if (n != Dialog().square.shownSlot)
            ShowThumbnail(g, n);
    }
}

void DrawMemoryDot(const desk::Canvas& c, int id) {
    const MainDialogState& d = Dialog();
    const int n = SlotOf(id);
    const desk::Rect r = LayoutRect(id);
    // The background is painted first, so without globals, a settings state or a valid slot the
    // rectangle is left blank. Any state other than empty or filled uses the current pictures.
    PaintBackground(c, r);
    if (!d.g || !d.g->settingsState || !ValidSlot(n)) return;
    const int16_t state = d.g->settingsState->dotState[n];
    const bool kept = d.g->settingsState->slotWords[n] != 0;
    const DotPictures& set = state == kSlotEmpty    ? kEmptyPictures
                             : state == kSlotFilled ? kFilledPictures[kept]
                                                    : kCurrentPictures[kept];
    const bool pressed = d.values.value[id] & kPressedFlag;
    // Centred: in a 20-pixel-wide rectangle, a 14-pixel picture starts 3 pixels in.
    if (const desk::Picture* pic = LoadPicture(kBitmapType, pressed ? set.pressed : set.normal))
        desk::DrawPicture(c, r.left + (r.Width() - pic->width) / 2, r.top + (r.Height() - pic->height) / 2, *pic);
}

void DrawSlotSquare(const desk::Canvas& c) {
    const SlotSquare& sq = Dialog().square;
    const desk::Rect r = LayoutRect(kIdSlotPreview);
    // Without the face bitmap the background is painted instead. A thumbnail with a size is then
    // centred on top, at 3 bytes per pixel in rows of width * 3.
    if (const desk::Picture* face = LoadPicture(kBitmapType, kSlotSquareBitmap))
        desk::DrawPicture(c, r.left, r.top, *face);
    else
        PaintBackground(c, r);
    if (sq.width > 0 && sq.height > 0)
        desk::DrawPixels(c, r.left + (r.Width() - sq.width) / 2, r.top + (r.Height() - sq.height) / 2, sq.width,
                         sq.height, sq.pixels, sq.width * 3, 3, 1, 3);
}

void TrackDotPress(int id, desk::LParam lParam) {
    int32_t& v = Dialog().values.value[id];
    const bool inside = LayoutRect(id).Contains(desk::UnpackPoint(lParam));
    const int32_t next = inside ? (v | kPressedFlag) : (v & ~kPressedFlag);
    // Redraws only when the pointer crosses the dot's edge, not on every move.
    if (next == v) return;
    v = next;
    DrawMemoryDot(DialogCanvas(), id);
}

// Clears the pressed flag whether or not the pointer is still inside.
void ReleaseDot(int id) {
    Dialog().values.value[id] &= ~kPressedFlag;
    DrawMemoryDot(DialogCanvas(), id);
}
