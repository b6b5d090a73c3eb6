// The memory ring's pictures: the ten 8 x 8 dot pictures (empty, filled, current;
// kept slots round, temporary ones square; darker while pressed) and the thumbnail
// square's empty face.
#include "resources/bitmaps.h"
#include "resources/bitmaps_dialog.h"
#include "resources/bitmaps_ink.h"

namespace {

using desk::Color;
using desk::Rgb;
using dialog_art::kSocket;
using dialog_art::Once;

// Scales each channel by three quarters in integer arithmetic and truncates, so 255 becomes 191
// (765 / 4). The multiplication is done in int, so it cannot wrap before the division.
Color Darker(Color c) {
    auto d = [](uint8_t v) { return static_cast<uint8_t>(v * 3 / 4); };
    return Rgb(d(c.r), d(c.g), d(c.b));
}

// A round or square face with a darker rim and a light top.
std::vector<uint8_t> MakeDot(Color face, bool round, bool pressed) {
    // The 8 x 8 picture is first filled with kSocket, so the pixels outside the dot's shape match
    // the socket that the background draws under each dot.
    ink::Layer l(kDotPictureSide, kDotPictureSide);
    l.Fill(ink::Box(0, 0, kDotPictureSide, kDotPictureSide, 0), kSocket);
    // A pressed dot darkens its face first, so the highlight, the fill and the rim below all
    // follow from the darker colour.
    const Color c = pressed ? Darker(face) : face;
    // The round face is a circle of radius 3.9 centred in the picture. The square one is inset
    // half a pixel on every side and has corners of radius 1.
    const ink::Shape s = round ? ink::Circle(4.0f, 4.0f, 3.9f) : ink::Box(0.5f, 0.5f, 7.5f, 7.5f, 1.0f);
    // The highlight lies halfway between the face and white. For kFilled (110, 138, 176) it is
    // (182, 196, 215).
    const Color top = Rgb(static_cast<uint8_t>((c.r + 255) / 2), static_cast<uint8_t>((c.g + 255) / 2),
                          static_cast<uint8_t>((c.b + 255) / 2));
    // An unpressed dot shades from the highlight at y 0.5 to the face at y 5. A pressed dot gets
    // the face at both ends, so it is flat and looks pushed in.
    l.Fill(s, ink::Gradient(pressed ? c : top, c, 0.5f, 5.0f));
    // The rim is Darker applied twice, about nine sixteenths of the face. For the white empty dot
    // that gives 255, then 191, then 143.
    l.Stroke(ink::Grow(s, -0.5f), 1.0f, Darker(Darker(c)));
    return l.ToBytes(desk::PictureKind::Bitmap);
}

constexpr Color kEmpty = desk::kWhite;
constexpr Color kFilled = Rgb(110, 138, 176); // grey-blue
constexpr Color kKept = Rgb(164, 198, 234);   // light
constexpr Color kCurrent = Rgb(206, 160, 92); // tan

// The thumbnail square without a picture: its well, and faint rings where a drop fell.
std::vector<uint8_t> MakeSlotSquare() {
    // The square gets the same top-to-bottom gradient and edge colours that the background's Ring
    // uses for its thumbnail square.
    ink::Layer l(kSlotSquareSide, kSlotSquareSide);
    const float side = static_cast<float>(kSlotSquareSide);
    l.Fill(ink::Box(0, 0, side, side, 0), ink::Gradient(Rgb(232, 236, 242), Rgb(214, 220, 228), 0, side));
    l.Stroke(ink::Box(0.5f, 0.5f, side - 0.5f, side - 0.5f, 0), 1.0f, Rgb(150, 162, 178));
    // The rings are centred on the square. Their alpha is 120 - 2r, which gives 104, 84 and 60, so
    // the outer rings are fainter.
    for (const float r : {8.0f, 18.0f, 30.0f})
        l.Stroke(ink::Circle(side / 2, side / 2, r), 1.0f, Color{150, 162, 178, static_cast<uint8_t>(120 - r * 2)});
    return l.ToBytes(desk::PictureKind::Bitmap);
}

// Empty and kept slots are round, and filled slots are square. A current slot is square unless it
// is also kept, and then it is round. Each pair differs only in the pressed flag.
std::vector<uint8_t> MakeEmptyDot() { return MakeDot(kEmpty, true, false); }
std::vector<uint8_t> MakeEmptyDotPressed() { return MakeDot(kEmpty, true, true); }
std::vector<uint8_t> MakeFilledDot() { return MakeDot(kFilled, false, false); }
std::vector<uint8_t> MakeFilledDotPressed() { return MakeDot(kFilled, false, true); }
std::vector<uint8_t> MakeKeptDot() { return MakeDot(kKept, true, false); }
std::vector<uint8_t> MakeKeptDotPressed() { return MakeDot(kKept, true, true); }
std::vector<uint8_t> MakeCurrentDot() { return MakeDot(kCurrent, false, false); }
std::vector<uint8_t> MakeCurrentDotPressed() { return MakeDot(kCurrent, false, true); }
std::vector<uint8_t> MakeCurrentKeptDot() { return MakeDot(kCurrent, true, false); }
std::vector<uint8_t> MakeCurrentKeptDotPressed() { return MakeDot(kCurrent, true, true); }

} // namespace

// Each accessor makes its bytes on the first call through Once and returns the same span after
// that.
std::span<const uint8_t> EmptyDotBitmap() { return Once<MakeEmptyDot>(); }
std::span<const uint8_t> EmptyDotPressedBitmap() { return Once<MakeEmptyDotPressed>(); }
std::span<const uint8_t> FilledDotBitmap() { return Once<MakeFilledDot>(); }
std::span<const uint8_t> FilledDotPressedBitmap() { return Once<MakeFilledDotPressed>(); }
std::span<const uint8_t> KeptDotBitmap() { return Once<MakeKeptDot>(); }
std::span<const uint8_t> KeptDotPressedBitmap() { return Once<MakeKeptDotPressed>(); }
std::span<const uint8_t> CurrentDotBitmap() { return Once<MakeCurrentDot>(); }
std::span<const uint8_t> CurrentDotPressedBitmap() { return Once<MakeCurrentDotPressed>(); }
std::span<const uint8_t> CurrentKeptDotBitmap() { return Once<MakeCurrentKeptDot>(); }
std::span<const uint8_t> CurrentKeptDotPressedBitmap() { return Once<MakeCurrentKeptDotPressed>(); }
std::span<const uint8_t> SlotSquareBitmap() { return Once<MakeSlotSquare>(); }
