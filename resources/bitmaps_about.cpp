// Pictures of the about box: the title strip (127) and the lake scene (136) above its
// reflection (159), which together make the main picture.
#include <span>

#include "resources/bitmaps.h"
#include "resources/bitmaps_art.h"

namespace {

// kAspect is the scene's width over its height, 271 / 120 ≈ 2.26; the scene and the water both
// pass it to Sky and Water, so the sun's glow and its glitter column are measured in the same
// units on both sides of the seam.
constexpr int kWidth = 271;
constexpr int kTitleHeight = 48, kSceneHeight = 120, kWaterHeight = 80;
constexpr float kAspect = static_cast<float>(kWidth) / kSceneHeight;

// The u gradient is overlaid with three pale bands near v = 0.62, 0.74 and 0.86, each wobbling by
// up to 0.05; within 0.03 of a band the blend weight falls linearly from 0.45 at its centre to 0
// at its edge.
std::vector<uint8_t> MakeTitle() {
    desk::Surface s;
    s.Resize(kWidth, kTitleHeight);
    art::Paint(s, desk::Rect{0, 0, kWidth, kTitleHeight}, [](float u, float v) {
        art::Rgbf c = art::Mix({0.07f, 0.20f, 0.43f}, {0.12f, 0.47f, 0.59f}, u);
        // Three soft swells along the bottom.
        for (int k = 0; k < 3; ++k) {
            const float y = 0.62f + 0.12f * k + 0.05f * std::sin(u * 12.0f + k * 1.7f);
            const float d = std::fabs(v - y);
            if (d < 0.03f) c = art::Mix(c, {0.75f, 0.92f, 0.97f}, 0.45f * (1.0f - d / 0.03f));
        }
        return c;
    });
    const desk::Canvas c{&s, 0, 0, desk::Rect{0, 0, kWidth, kTitleHeight}};
    const desk::Font* big = desk::OpenFont(desk::FontRequest{"Arial", 26, true, false});
    desk::DrawText(c, big, 14, 6, "Ondex", desk::kWhite);
    desk::DrawTextInRect(c, desk::DialogFont(), desk::Rect{0, 14, kWidth - 12, 30}, "Varnholt",
                         desk::Rgb(210, 236, 244), desk::kAlignRight);
    return art::ToBitmapBytes(s);
}

std::vector<uint8_t> MakeScene() {
    desk::Surface s;
    s.Resize(kWidth, kSceneHeight);
    art::Paint(s, desk::Rect{0, 0, kWidth, kSceneHeight}, [](float u, float v) { return art::Sky(u, v, kAspect); });
    return art::ToBitmapBytes(s);
}

std::vector<uint8_t> MakeWater() {
    desk::Surface s;
    s.Resize(kWidth, kWaterHeight);
    // mirror = 80 / 120 ≈ 0.667, so water row w (0 at top, 1 at bottom) samples the sky at v = 1 −
    // 0.667·w: the top water row reflects the scene's bottom row, and the bottom water row
    // reflects the scene one third of the way down.
    constexpr float mirror = static_cast<float>(kWaterHeight) / kSceneHeight;
    art::Paint(s, desk::Rect{0, 0, kWidth, kWaterHeight},
               [](float u, float w) { return art::Water(u, w, kAspect, mirror); });
    return art::ToBitmapBytes(s);
}

} // namespace

// The function-local static is built once, on the first call, and the returned span refers to it
// for the rest of the program.
std::span<const uint8_t> AboutTitleBitmap() {
    static const std::vector<uint8_t> bytes = MakeTitle();
    return bytes;
}

std::span<const uint8_t> AboutSceneBitmap() {
    static const std::vector<uint8_t> bytes = MakeScene();
    return bytes;
}

std::span<const uint8_t> AboutWaterBitmap() {
    static const std::vector<uint8_t> bytes = MakeWater();
    return bytes;
}
