// The information box's picture (165, 702 x 363): the lake with its ripples on the
// left, and on the right a sketch of how the water is made.
#include <span>

#include "resources/bitmaps.h"
#include "resources/bitmaps_art.h"

namespace {

// The scene runs from y 34 to 214, and the water lies directly under it from 214 to 324. The
// sketch spans the same height to the right.
constexpr int kWidth = 702, kHeight = 363;
constexpr desk::Rect kScene = desk::Rect::FromSize(12, 34, 340, 180);
constexpr desk::Rect kWater = desk::Rect::FromSize(12, 214, 340, 110);
constexpr desk::Rect kSketch = desk::Rect::FromSize(370, 34, 320, 290);
constexpr desk::Color kInk = desk::Rgb(52, 64, 80);
constexpr desk::Color kRule = desk::Rgb(150, 160, 175);

void Label(const desk::Canvas& c, int x, int y, const char* text) {
    desk::DrawText(c, desk::DialogFont(), x, y, text, kInk);
}

// Canvas calls and the art helpers both draw onto s, so c must point at s.
void Sketch(desk::Surface& s, const desk::Canvas& c) {
    const desk::Rect r = kSketch;
    desk::FillRect(c, r, desk::Rgb(244, 247, 251));
    desk::FrameRect(c, r, kRule);
    const int horizon = r.top + 110, shore = r.top + 150;
    art::Dashed(s, {r.left + 8, horizon}, {r.right - 8, horizon}, kRule, 4);
    Label(c, r.left + 10, horizon - 16, "horizon");
    desk::FillRect(c, desk::Rect{r.left + 8, shore, r.right - 8, r.bottom - 8}, desk::Rgb(214, 232, 242));
    desk::DrawLine(c, {r.left + 8, shore}, {r.right - 8, shore}, desk::Rgb(70, 120, 160));
    Label(c, r.left + 10, shore + 3, "shore line");
    // A peak and its reflection, mirrored at the shore line.
    const int px = r.left + 230, base = horizon, peak = r.top + 40;
    // The peak's half-width grows from 0 at the peak to 45 at the horizon. Each row is mirrored
    // below the shore at half height plus 8: the horizon row lands 28 below the shore and the peak
    // row 63 below it. Rows past r.bottom - 8 are skipped, which keeps them inside the water.
    for (int y = peak; y < base; ++y) {
        const int half = (y - peak) * 45 / (base - peak);
        desk::FillRect(c, desk::Rect{px - half, y, px + half + 1, y + 1}, desk::Rgb(110, 112, 160));
        const int my = shore + (shore - y) / 2 + 8;
        if (my < r.bottom - 8)
            desk::FillRect(c, desk::Rect{px - half, my, px + half + 1, my + 1}, desk::Rgb(150, 175, 205));
    }
    // The eye, its ray down to the water and up to the peak.
    const desk::Point eye{r.left + 26, r.top + 70}, hit{r.left + 170, shore + 40};
    // The eye is an outlined ellipse with a filled pupil.
    art::Ellipse(s, eye.x, eye.y, 9, 5, kInk, 1.5f, false);
    art::Ellipse(s, eye.x, eye.y, 2.5f, 2.5f, kInk, 1, true);
    // The ray goes from the eye down to a point on the water, then up to six pixels below the
    // peak's tip.
    desk::DrawLine(c, eye, hit, desk::Rgb(200, 120, 40));
    desk::DrawLine(c, hit, {px, peak + 6}, desk::Rgb(200, 120, 40));
    Label(c, hit.x - 40, hit.y + 6, "reflection");
    // Rings of ripples.
    for (int k = 1; k <= 4; ++k)
        art::Ellipse(s, r.left + 80, r.bottom - 44, 12.0f * k, 4.0f * k, desk::Rgb(70, 120, 160), 1.2f, false);
    Label(c, r.left + 40, r.bottom - 24, "ripples");
    // Water colours.
    const desk::Color swatches[] = {desk::Rgb(16, 64, 92), desk::Rgb(30, 110, 130), desk::Rgb(60, 140, 110),
                                    desk::Rgb(120, 90, 60)};
    for (int i = 0; i < 4; ++i) {
        // Four 18-pixel swatches are spaced 24 apart from right - 112, so the last one ends 22
        // pixels short of the right edge.
        const desk::Rect sw = desk::Rect::FromSize(r.right - 112 + i * 24, r.bottom - 40, 18, 18);
        desk::FillRect(c, sw, swatches[i]);
        desk::FrameRect(c, sw, kInk);
    }
    Label(c, r.right - 112, r.bottom - 20, "water colour");
}

std::vector<uint8_t> MakeInfo() {
    desk::Surface s;
    s.Resize(kWidth, kHeight);
    // The canvas covers the whole surface with its origin at 0, 0, so canvas and surface
    // coordinates agree.
    const desk::Canvas c{&s, 0, 0, desk::Rect{0, 0, kWidth, kHeight}};
    desk::FillRect(c, desk::Rect{0, 0, kWidth, kHeight}, desk::kWhite);
    desk::DrawText(c, desk::OpenFont(desk::FontRequest{"Arial", 17, true, false}), 12, 8, "How Ondex draws water",
                   kInk);
    // Both values are constexpr: aspect is 340 / 180, about 1.89, and mirror is 110 / 180, about
    // 0.61. Being constexpr, they can be read inside the capture-less lambdas below.
    constexpr float aspect = static_cast<float>(kScene.Width()) / kScene.Height();
    constexpr float mirror = static_cast<float>(kWater.Height()) / kScene.Height();
    art::Paint(s, kScene, [](float u, float v) { return art::Sky(u, v, aspect); });
    art::Paint(s, kWater, [](float u, float w) { return art::Water(u, w, aspect, mirror); });
    // Five rings widen around one point in the water, each 14 pixels wider and 4.5 pixels taller
    // than the one before.
    for (int k = 1; k <= 5; ++k)
        art::Ellipse(s, kWater.left + 120, kWater.top + 62, 14.0f * k, 4.5f * k, desk::Color{230, 240, 250, 110}, 1.3f,
                     false);
    // One frame surrounds the scene and the water together, one pixel outside them.
    desk::FrameRect(c, desk::Rect{kScene.left - 1, kScene.top - 1, kScene.right + 1, kWater.bottom + 1}, kRule);
    Sketch(s, c);
    desk::DrawText(
        c, desk::DialogFont(), 12, kHeight - 30,
        "Move the sliders, pick a glue mode and a water colour, and click into the preview to centre the ripples.",
        kInk);
    return art::ToBitmapBytes(s);
}

} // namespace

// The picture is made on the first call and kept in a function-local static for later calls.
std::span<const uint8_t> InfoBitmap() {
    static const std::vector<uint8_t> bytes = MakeInfo();
    return bytes;
}
