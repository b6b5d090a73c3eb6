// The preview pane's cursors: an open hand while panning (107) and a crosshair over the
// pane (109). Both are white with a dark outline so they show on light and dark images.
#include "resources/bitmaps.h"
#include "resources/bitmaps_dialog.h"
#include "resources/bitmaps_ink.h"

namespace {

using dialog_art::Once;
using ink::Segment;

constexpr int kCursorSize = 32;
constexpr desk::Color kOutline = desk::Rgb(16, 20, 26);

std::vector<uint8_t> MakeHand() {
    ink::Layer l(kCursorSize, kCursorSize);
    // Fingers from the index (left) to the little finger, their tips and the gaps between.
    const float fingerX[] = {11.0f, 14.8f, 18.6f, 22.3f}, tipY[] = {6.0f, 4.5f, 5.5f, 8.5f};
    ink::Shape hand = ink::Box(8.6f, 13.0f, 24.2f, 27.0f, 4.5f);
    for (int k = 0; k < 4; ++k) hand = ink::Union(hand, Segment(fingerX[k], tipY[k], fingerX[k], 16.0f, 1.85f));
    hand = ink::Union(hand, Segment(5.0f, 12.6f, 10.2f, 19.5f, 1.95f));
    l.Shadow(hand, 1.0f, 1.5f, 1.2f, desk::Color{0, 0, 0, 70});
    l.Fill(hand, desk::kWhite);
    l.Stroke(hand, 1.3f, kOutline);
    for (int k = 0; k < 3; ++k) {
        const float x = (fingerX[k] + fingerX[k + 1]) / 2;
        l.Fill(Segment(x, std::max(tipY[k], tipY[k + 1]) + 2.5f, x, 14.5f, 0.5f), kOutline);
    }
    return l.ToBytes(desk::PictureKind::Cursor, 16, 16);
}

std::vector<uint8_t> MakeCrosshair() {
    ink::Layer l(kCursorSize, kCursorSize);
    constexpr float c = 15.5f, gap = 3.5f, reach = 13.0f;
    const ink::Shape arms[] = {Segment(c, c - reach, c, c - gap, 0.5f), Segment(c, c + gap, c, c + reach, 0.5f),
                               Segment(c - reach, c, c - gap, c, 0.5f), Segment(c + gap, c, c + reach, c, 0.5f)};
    const ink::Shape dot = ink::Box(c - 0.5f, c - 0.5f, c + 0.5f, c + 0.5f, 0.0f);
    for (const ink::Shape& s : arms) l.Fill(ink::Grow(s, 1.0f), desk::Color{255, 255, 255, 230});
    l.Fill(ink::Grow(dot, 1.0f), desk::Color{255, 255, 255, 230});
    for (const ink::Shape& s : arms) l.Fill(s, kOutline);
    l.Fill(dot, kOutline);
    return l.ToBytes(desk::PictureKind::Cursor, 15, 15);
}

} // namespace

std::span<const uint8_t> PanningCursor() { return Once<MakeHand>(); }
std::span<const uint8_t> PaneCrossCursor() { return Once<MakeCrosshair>(); }
