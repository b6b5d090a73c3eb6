// The main dialog's button icons. The seven wide buttons carry a pictogram and a short
// word, because Dice and the new seed would be guesswork from a picture alone; the
// small buttons carry a glyph only.
#include <cmath>

#include "resources/bitmaps.h"
#include "resources/bitmaps_dialog.h"
#include "resources/bitmaps_ink.h"

namespace {

using desk::Color;
using desk::Rgb;
using dialog_art::Once;
using ink::Box;
using ink::Circle;
using ink::Layer;
using ink::Polygon;

// Wide icons are 52 x 19 and hold a 17 x 17 pictogram, so the pictogram sits one pixel down ((19 -
// 17) / 2).
constexpr int kWideIconWidth = 52, kWideIconHeight = 19, kPictogram = 17;

// ---- pictograms of the wide buttons, 17 x 17 ----

void Folder(Layer& l) {
    const Color edge = Rgb(120, 82, 22);
    // The back polygon has a tab along its top left. The flap is drawn after it and overlaps its
    // lower part, which leaves the tab and a strip of the back visible above the flap.
    const ink::Shape back = Polygon({1.5f, 2.5f, 6.5f, 2.5f, 8.5f, 4.5f, 15.5f, 4.5f, 15.5f, 14.5f, 1.5f, 14.5f});
    l.Fill(back, Rgb(206, 150, 52));
    l.Stroke(back, 1.0f, edge);
    const ink::Shape flap = Polygon({4.5f, 7.5f, 16.5f, 7.5f, 14.0f, 14.5f, 1.5f, 14.5f});
    l.Fill(flap, ink::Gradient(Rgb(255, 222, 130), Rgb(240, 184, 80), 7.5f, 14.5f));
    l.Stroke(flap, 1.0f, edge);
}

void Floppy(Layer& l) {
    // The body's top right corner is cut off by the edge from (12.5, 1.5) to (15.5, 4.5). The
    // boxes after it add the shutter with its slot and then the label with two ruled lines.
    const ink::Shape body = Polygon({1.5f, 1.5f, 12.5f, 1.5f, 15.5f, 4.5f, 15.5f, 15.5f, 1.5f, 15.5f});
    l.Fill(body, ink::Gradient(Rgb(72, 118, 186), Rgb(44, 84, 148), 1.5f, 15.5f));
    l.Stroke(body, 1.0f, Rgb(22, 44, 86));
    l.Fill(Box(4.5f, 2.0f, 11.5f, 6.5f, 0.5f), Rgb(214, 222, 232));
    l.Fill(Box(9.0f, 2.5f, 10.5f, 5.5f, 0.0f), Rgb(52, 92, 156));
    l.Fill(Box(3.5f, 9.0f, 13.5f, 15.0f, 0.8f), desk::kWhite);
    for (const float y : {11.0f, 13.0f}) l.Fill(Box(5.0f, y, 12.0f, y + 0.8f, 0.0f), Rgb(150, 164, 184));
}

void Die(Layer& l) {
    const ink::Shape die = Box(1.5f, 1.5f, 15.5f, 15.5f, 3.2f);
    l.Fill(die, ink::Gradient(desk::kWhite, Rgb(222, 228, 236), 1.5f, 15.5f));
    l.Stroke(die, 1.2f, Rgb(58, 64, 76));
    // Five pips: the four corners and the centre, at 5.2, 8.5 and 11.8 on each axis.
    for (const auto& [x, y] : {std::pair{5.2f, 5.2f}, {11.8f, 5.2f}, {8.5f, 8.5f}, {5.2f, 11.8f}, {11.8f, 11.8f}})
        l.Fill(Circle(x, y, 1.45f), Rgb(38, 44, 56));
}

// A four-pointed star centred at (cx, cy).
ink::Shape Star(float cx, float cy, float outer, float inner) {
    // Eight vertices 45 degrees apart, clockwise from straight up. Even k use the outer radius and
    // make the points, and odd k use the inner radius and make the notches. For Star(7.5, 9.5,
    // 7.5, 2), k = 0 gives (7.5, 2) and k = 2 gives (15, 9.5).
    std::vector<float> xy;
    for (int k = 0; k < 8; ++k) {
        const float a = static_cast<float>(k) * 3.14159265f / 4, r = k % 2 ? inner : outer;
        xy.push_back(cx + r * std::sin(a));
        xy.push_back(cy - r * std::cos(a));
    }
    return Polygon(std::move(xy));
}

void Sparkle(Layer& l) {
    // One gradient spans y 1 to 16 for both stars, so the small star near the top takes the
    // lighter end.
    const auto gold = ink::Gradient(Rgb(255, 236, 140), Rgb(238, 160, 24), 1.0f, 16.0f);
    for (const ink::Shape& s : {Star(7.5f, 9.5f, 7.5f, 2.0f), Star(13.8f, 3.4f, 3.2f, 0.9f)}) {
        l.Fill(s, gold);
        l.Stroke(s, 1.0f, Rgb(150, 92, 8));
    }
    l.Fill(Circle(14.2f, 13.8f, 1.3f), Rgb(238, 170, 40));
}

// An arc of a ring around (cx, cy) with everything in `cut` taken away.
ink::Shape Arc(float cx, float cy, float r, float width, ink::Shape cut) {
    // The ring is the band between radius r - width / 2 and r + width / 2. The shape in cut is
    // then taken out of it to leave an arc.
    return ink::Minus(ink::Minus(Circle(cx, cy, r + width / 2), Circle(cx, cy, r - width / 2)), std::move(cut));
}

void UndoArrow(Layer& l) {
    // A U-turn: the head points back along the top, the tail bends round on the right.
    constexpr float cx = 9.5f, cy = 9.6f, r = 4.6f, w = 2.6f;
    // Cutting away everything left of cx leaves the right half of the ring. The top bar and the
    // tail bar run left from its two ends.
    const ink::Shape bend = Arc(cx, cy, r, w, Box(0.0f, 0.0f, cx, 17.0f, 0.0f));
    const ink::Shape top = Box(5.5f, cy - r - w / 2, cx, cy - r + w / 2, 0.0f);
    const ink::Shape tail = Box(5.0f, cy + r - w / 2, cx, cy + r + w / 2, 0.0f);
    // The head's tip is at x 0.8, and the head is centred on y cy - r = 5.0, the middle of the top
    // bar (3.7 to 6.3). Its base spans y 0.6 to 9.4.
    const ink::Shape head = Polygon({0.8f, cy - r, 6.2f, cy - r - 4.4f, 6.2f, cy - r + 4.4f});
    const ink::Shape arrow = ink::Union(ink::Union(bend, top), ink::Union(tail, head));
    l.Fill(arrow, Rgb(44, 112, 200));
    l.Stroke(arrow, 0.9f, Rgb(20, 62, 128));
}

void ResetArrow(Layer& l) {
    // Round from the top, clockwise, almost all the way back to where it began.
    const ink::Shape arc = Arc(8.5f, 9.0f, 5.4f, 2.6f, Polygon({8.5f, 9.0f, 8.5f, -4.0f, 21.0f, -4.0f, 21.0f, 5.0f}));
    const ink::Shape head = Polygon({7.6f, -0.2f, 7.6f, 7.2f, 12.6f, 3.5f});
    const ink::Shape arrow = ink::Union(arc, head);
    l.Fill(arrow, Rgb(38, 142, 108));
    l.Stroke(arrow, 0.9f, Rgb(18, 86, 62));
}

void Layers(Layer& l) {
    const Color fills[] = {Rgb(48, 90, 156), Rgb(84, 150, 204), Rgb(196, 228, 246)};
    for (int k = 0; k < 3; ++k) {
        // The sheets are centred at y 12.5, 8.9 and 5.3. Each later sheet is drawn over the one
        // before, so the lightest sheet lies on top.
        const float cy = 12.5f - 3.6f * static_cast<float>(k);
        const ink::Shape sheet = Polygon({1.0f, cy, 8.5f, cy - 3.8f, 16.0f, cy, 8.5f, cy + 3.8f});
        l.Fill(sheet, fills[k]);
        l.Stroke(sheet, 1.0f, Rgb(26, 46, 84));
    }
}

// The pictogram is drawn into its own 17 x 17 layer. Then the pictogram, a four-pixel gap and the
// word are centred as one group. For a word 24 pixels wide the group is 45 wide and starts at x 3.
// A word wider than 31 pixels makes x negative.
std::vector<uint8_t> WideIcon(void (*pictogram)(Layer&), const char* word) {
    Layer picture(kPictogram, kPictogram);
    pictogram(picture);
    Layer l(kWideIconWidth, kWideIconHeight);
    const desk::Font* font = desk::DialogFont();
    const int gap = 4, width = kPictogram + gap + desk::MeasureText(font, word);
    const int x = (kWideIconWidth - width) / 2;
    l.Draw(picture, x, (kWideIconHeight - kPictogram) / 2);
    // The word is centred vertically by the font's height, and the pictogram is centred by its
    // own.
    l.Text(font, x + kPictogram + gap, (kWideIconHeight - desk::GetTextMetrics(font).height) / 2, word,
           dialog_art::kInk);
    return l.ToBytes(desk::PictureKind::Icon);
}

// Each wide icon pairs one pictogram with its word. MakeEcce shows the sparkle with "Seed".
std::vector<uint8_t> MakeLoad() { return WideIcon(Folder, "Load"); }
std::vector<uint8_t> MakeSave() { return WideIcon(Floppy, "Save"); }
std::vector<uint8_t> MakeDice() { return WideIcon(Die, "Dice"); }
std::vector<uint8_t> MakeEcce() { return WideIcon(Sparkle, "Seed"); }
std::vector<uint8_t> MakeUndo() { return WideIcon(UndoArrow, "Undo"); }
std::vector<uint8_t> MakeReset() { return WideIcon(ResetArrow, "Reset"); }
std::vector<uint8_t> MakePsd() { return WideIcon(Layers, "PSD"); }

// ---- the small buttons ----
// A focused button wears a dotted rectangle three pixels in; these glyphs stay inside it.

constexpr Color kGlyph = Rgb(34, 58, 92);

std::vector<uint8_t> MakeNextGlue() {
    Layer l(7, 6);
    // The shaft ends at x 3.5 and the triangle starts at x 3, so they overlap and the union has no
    // gap where they meet.
    l.Fill(ink::Union(Box(0.0f, 2.0f, 3.5f, 4.0f, 0.0f), Polygon({3.0f, 0.0f, 7.0f, 3.0f, 3.0f, 6.0f})), kGlyph);
    return l.ToBytes(desk::PictureKind::Icon);
}

std::vector<uint8_t> MakeZoomIn() {
    Layer l(6, 6);
    // The two 2-pixel bars cross in the middle of the 6 x 6 glyph.
    l.Fill(ink::Union(Box(0.0f, 2.0f, 6.0f, 4.0f, 0.0f), Box(2.0f, 0.0f, 4.0f, 6.0f, 0.0f)), kGlyph);
    return l.ToBytes(desk::PictureKind::Icon);
}

std::vector<uint8_t> MakeZoomOut() {
    Layer l(6, 6);
    // This bar matches the zoom-in glyph's horizontal bar, so the minus lines up with the plus.
    l.Fill(Box(0.0f, 2.0f, 6.0f, 4.0f, 0.0f), kGlyph);
    return l.ToBytes(desk::PictureKind::Icon);
}

std::vector<uint8_t> MakeGallery() {
    Layer l(7, 7);
    const Color tiles[] = {Rgb(52, 98, 156), Rgb(96, 150, 200), Rgb(96, 150, 200), Rgb(52, 98, 156)};
    for (int k = 0; k < 4; ++k) {
        // Four 2 x 2 tiles start at 1 and 4 on each axis and are one pixel apart. The diagonal
        // tiles share a colour, which gives a checker.
        const float x = 1.0f + 3.0f * static_cast<float>(k % 2), y = 1.0f + 3.0f * static_cast<float>(k / 2);
        l.Fill(Box(x, y, x + 2.0f, y + 2.0f, 0.0f), tiles[k]);
    }
    return l.ToBytes(desk::PictureKind::Icon);
}

std::vector<uint8_t> MakeInfo() {
    Layer l(14, 14);
    const ink::Shape disc = Circle(7.0f, 7.0f, 6.5f);
    // The dot and the rounded stem drawn over the disc form an "i".
    l.Fill(disc, ink::Gradient(Rgb(84, 152, 228), Rgb(30, 88, 170), 0.5f, 13.5f));
    l.Stroke(ink::Grow(disc, -0.5f), 1.0f, Rgb(18, 58, 122));
    l.Fill(Circle(7.0f, 3.9f, 1.25f), desk::kWhite);
    l.Fill(Box(6.0f, 5.8f, 8.0f, 11.0f, 0.4f), desk::kWhite);
    return l.ToBytes(desk::PictureKind::Icon);
}

} // namespace

std::span<const uint8_t> LoadButtonIcon() { return Once<MakeLoad>(); }
std::span<const uint8_t> SaveButtonIcon() { return Once<MakeSave>(); }
std::span<const uint8_t> DiceButtonIcon() { return Once<MakeDice>(); }
std::span<const uint8_t> EcceButtonIcon() { return Once<MakeEcce>(); }
std::span<const uint8_t> UndoButtonIcon() { return Once<MakeUndo>(); }
std::span<const uint8_t> ResetButtonIcon() { return Once<MakeReset>(); }
std::span<const uint8_t> PsdButtonIcon() { return Once<MakePsd>(); }
std::span<const uint8_t> NextGlueButtonIcon() { return Once<MakeNextGlue>(); }
std::span<const uint8_t> ZoomInButtonIcon() { return Once<MakeZoomIn>(); }
std::span<const uint8_t> ZoomOutButtonIcon() { return Once<MakeZoomOut>(); }
std::span<const uint8_t> GalleryButtonIcon() { return Once<MakeGallery>(); }
std::span<const uint8_t> InfoButtonIcon() { return Once<MakeInfo>(); }
