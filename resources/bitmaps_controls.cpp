// The slider pictures (tracks 101 and 102, thumb 120) and the logo (bitmap 183 on the
// left column, icon 241 with transparent corners).
#include "resources/bitmaps.h"
#include "resources/bitmaps_art.h"
#include "resources/bitmaps_dialog.h"
#include "resources/bitmaps_ink.h"

namespace {

using dialog_art::Once;

uint8_t Mix(uint8_t a, uint8_t b, float t) { return static_cast<uint8_t>(std::lround(a + (b - a) * t)); }
desk::Color Mix(desk::Color a, desk::Color b, float t) {
    return desk::Rgb(Mix(a.r, b.r, t), Mix(a.g, b.g, t), Mix(a.b, b.b, t));
}

// A rounded groove that runs from dark on the left to light on the right. Every row
// is scaled by one factor, so each row stays dark-to-light: a shade at the top makes
// it look sunk into the panel, a glint on the bottom row lifts its lower lip.
std::vector<uint8_t> MakeTrack(desk::Color dark, desk::Color light) {
    ink::Layer l(kTrackWidth, kTrackHeight);
    l.Fill(ink::Box(0, 0, kTrackWidth, kTrackHeight, 0), dialog_art::kPanel);
    const ink::Shape groove = ink::Box(0, 0, kTrackWidth, kTrackHeight, 4.0f);
    l.Fill(groove, [&](float x, float y) {
        const desk::Color c = Mix(dark, light, std::clamp((x - 1.0f) / (kTrackWidth - 2.0f), 0.0f, 1.0f));
        const float shade = y < 4.0f ? 0.80f + 0.05f * y : (y > 10.0f ? 1.06f : 1.0f);
        auto scale = [shade](uint8_t v) { return static_cast<uint8_t>(std::min(255.0f, v * shade)); };
        return desk::Rgb(scale(c.r), scale(c.g), scale(c.b));
    });
    l.Stroke(ink::Grow(groove, -0.5f), 1.0f, desk::Color{28, 40, 52, 150});
    return l.ToBytes(desk::PictureKind::Bitmap);
}

std::vector<uint8_t> MakeGreenTrack() { return MakeTrack(desk::Rgb(54, 84, 64), desk::Rgb(214, 232, 206)); }
std::vector<uint8_t> MakeBlueTrack() { return MakeTrack(desk::Rgb(46, 66, 102), desk::Rgb(212, 226, 242)); }

// A raised knob with two grip grooves; opaque, so its outline runs to the corners.
std::vector<uint8_t> MakeThumb() {
    ink::Layer l(kThumbWidth, kThumbHeight);
    l.Fill(ink::Box(0, 0, kThumbWidth, kThumbHeight, 0), desk::Rgb(72, 82, 94));
    l.Fill(ink::Box(1, 1, kThumbWidth - 1, kThumbHeight - 1, 1.2f),
           ink::Gradient(desk::kWhite, desk::Rgb(196, 204, 214), 1, kThumbHeight - 1));
    for (const int x : {4, 7}) {
        l.Fill(ink::Box(static_cast<float>(x), 3, x + 1.0f, 7, 0), desk::Rgb(112, 122, 136));
        l.Fill(ink::Box(x + 1.0f, 3, x + 2.0f, 7, 0), desk::kWhite);
    }
    return l.ToBytes(desk::PictureKind::Bitmap);
}

// The lake at sunset in a rounded tile: sky and hills above the shore, the water with
// two ripple rings below.
constexpr int kLogoSize = 32;

ink::Layer Logo(bool onColumn) {
    desk::Surface scene;
    scene.Resize(kLogoSize, kLogoSize);
    constexpr int horizon = 19;
    art::Paint(scene, desk::Rect{0, 0, kLogoSize, horizon}, [](float u, float v) { return art::Sky(u, v, 1.6f); });
    art::Paint(scene, desk::Rect{0, horizon, kLogoSize, kLogoSize},
               [](float u, float w) { return art::Water(u, w, 1.6f, 0.7f); });
    art::Ellipse(scene, 13, 25.5f, 5, 1.6f, desk::Color{235, 246, 252, 170}, 1.0f, false);
    art::Ellipse(scene, 13, 25.5f, 10, 3.4f, desk::Color{235, 246, 252, 110}, 1.0f, false);
    ink::Layer l(kLogoSize, kLogoSize);
    if (onColumn)
        l.Fill(ink::Box(0, 0, kLogoSize, kLogoSize, 0), [](float, float y) { return dialog_art::Column(495 + y); });
    const ink::Shape tile = ink::Box(0.5f, 0.5f, kLogoSize - 0.5f, kLogoSize - 0.5f, 6.0f);
    l.Place(scene, 0, 0, tile);
    l.Stroke(tile, 1.0f, desk::Color{255, 255, 255, 120});
    return l;
}

std::vector<uint8_t> MakeLogoBitmap() { return Logo(true).ToBytes(desk::PictureKind::Bitmap); }
std::vector<uint8_t> MakeLogoIcon() { return Logo(false).ToBytes(desk::PictureKind::Icon); }

} // namespace

std::span<const uint8_t> GreenTrackBitmap() { return Once<MakeGreenTrack>(); }
std::span<const uint8_t> BlueTrackBitmap() { return Once<MakeBlueTrack>(); }
std::span<const uint8_t> SliderThumbBitmap() { return Once<MakeThumb>(); }
std::span<const uint8_t> LogoBitmap() { return Once<MakeLogoBitmap>(); }
std::span<const uint8_t> LogoGroupIcon() { return Once<MakeLogoIcon>(); }
