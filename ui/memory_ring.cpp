#include "ui/memory_ring.h"

#include "ui/control_table.h"
#include "ui/dialog_paint.h"
#include "ui/dialog_state.h"

namespace {

constexpr int32_t kPressedFlag = 2;
constexpr desk::Color kRing = desk::Rgb(120, 120, 120);
constexpr desk::Color kPressedFace = desk::Rgb(190, 190, 190);

// An empty slot: an 8 x 8 disc, white (grey while pressed), centred in the dot.
void Disc(const desk::Canvas& c, const desk::Rect& r, desk::Color face) {
    const int x0 = r.left + (r.Width() - 8) / 2, y0 = r.top + (r.Height() - 8) / 2;
    static constexpr int kSpan[8][2] = {{2, 6}, {1, 7}, {0, 8}, {0, 8}, {0, 8}, {0, 8}, {1, 7}, {2, 6}};
    for (int y = 0; y < 8; ++y) {
        const bool edgeRow = y == 0 || y == 7;
        for (int x = kSpan[y][0]; x < kSpan[y][1]; ++x) {
            const bool edge = edgeRow || x == kSpan[y][0] || x == kSpan[y][1] - 1;
            desk::SetPixel(c, {x0 + x, y0 + y}, edge ? kRing : face);
        }
    }
}

} // namespace

void DrawMemoryDot(const desk::Canvas& c, int id) {
    const desk::Rect r = LayoutRect(id);
    PaintBackground(c, r);
    Disc(c, r, (Dialog().values.value[id] & kPressedFlag) ? kPressedFace : desk::kWhite);
}

void DrawSlotSquare(const desk::Canvas& c) {
    const desk::Rect r = LayoutRect(kIdSlotPreview);
    desk::FillRect(c, r, desk::kWhite);
    desk::FrameRect(c, r, kRing);
}

void TrackDotPress(int id, desk::LParam lParam) {
    int32_t& v = Dialog().values.value[id];
    const bool inside = LayoutRect(id).Contains(desk::UnpackPoint(lParam));
    const int32_t next = inside ? (v | kPressedFlag) : (v & ~kPressedFlag);
    if (next == v) return;
    v = next;
    DrawMemoryDot(DialogCanvas(), id);
}

void ReleaseDot(int id) {
    Dialog().values.value[id] &= ~kPressedFlag;
    DrawMemoryDot(DialogCanvas(), id);
}
