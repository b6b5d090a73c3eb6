// The main dialog's background (239, 881 x 541): the client area under every control.
// The dialog paints its labels, sliders, buttons and the preview over it, so this picture
// only frames where they sit: a left column with the product's name and its lake, light
// panels with section headings behind the slider groups and the buttons, a canvas behind
// the preview, a well for the memory ring and a tool strip with the status line.
#include <cmath>

#include "resources/bitmaps.h"
#include "resources/bitmaps_art.h"
#include "resources/bitmaps_dialog.h"
#include "resources/bitmaps_ink.h"

namespace {

using namespace dialog_art;
using desk::Color;
using desk::Rgb;
using ink::Box;
using ink::Layer;

constexpr int kWidth = kDialogBackgroundWidth, kHeight = kDialogBackgroundHeight;

// Where the controls sit (left, top, right, bottom), as far as the picture frames them.
constexpr desk::Rect kPreview{366, 0, 865, 384};
constexpr desk::Rect kSliderPanel{46, 2, 352, 358};
constexpr desk::Rect kButtonPanel{108, 360, 272, 533};
constexpr desk::Rect kSwatch = desk::Rect::FromSize(317, 121, 20, 20);
constexpr desk::Rect kRingWell{336, 378, 500, 539};
constexpr desk::Rect kThumbnail = desk::Rect::FromSize(366, 399, 96, 96);
constexpr desk::Rect kToolPanel{506, 392, 874, 489};
constexpr desk::Rect kStatus = desk::Rect::FromSize(514, 462, 350, 18);

// The slider panel's sections: heading and the row of its text.
struct Section {
    const char* heading;
    int top;
};
constexpr Section kSections[] = {{"Reflection", 4}, {"Surface", 106}, {"Ripples", 218}, {"Blending", 315}};

// The memory ring's dots (left, top; 12 x 12), down the left, round the bottom, up the right.
constexpr desk::Point kDots[25] = {{348, 388}, {352, 400}, {352, 412}, {348, 425}, {344, 438}, {340, 451}, {340, 464},
                                   {344, 476}, {351, 487}, {359, 497}, {370, 505}, {382, 514}, {395, 520}, {410, 524},
                                   {425, 524}, {439, 520}, {452, 514}, {464, 505}, {473, 493}, {479, 480}, {483, 465},
                                   {483, 450}, {479, 436}, {473, 423}, {464, 411}};

ink::Shape Rounded(const desk::Rect& r, float radius) {
    return Box(static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
               static_cast<float>(r.bottom), radius);
}

const desk::Font* HeadingFont() { return desk::OpenFont(desk::FontRequest{"Arial", 12, true, false}); }

// A raised panel: soft shadow, light face, hairline edge.
void Panel(Layer& l, const desk::Rect& r) {
    const ink::Shape s = Rounded(r, 5.0f);
    l.Shadow(s, 0.0f, 1.0f, 1.5f, Color{20, 40, 70, 40});
    l.Fill(s, kPanel);
    l.Stroke(ink::Grow(s, -0.5f), 1.0f, kPanelEdge);
}

// A sunken well: darker face with a shade along its top edge.
void Well(Layer& l, const desk::Rect& r, Color face, float radius) {
    const ink::Shape s = Rounded(r, radius);
    l.Fill(s, face);
    l.Fill(ink::Minus(s, ink::Grow(Rounded(r.Offset(0, 2), radius), -1.0f)), Color{20, 40, 70, 36});
    l.Stroke(ink::Grow(s, -0.5f), 1.0f, Rgb(150, 162, 178));
}

// A heading with a hairline running on to the panel's right edge.
void Heading(Layer& l, int x, int y, const char* text) {
    const int w = l.Text(HeadingFont(), x, y, text, kHeading);
    const float line = static_cast<float>(y) + 7.5f;
    l.Fill(Box(static_cast<float>(x + w + 8), line, static_cast<float>(kSliderPanel.right - 12), line + 1.0f, 0.0f),
           Rgb(200, 210, 222));
}

// A gentle swell: a sine line from x0 to x1 around row y.
ink::Shape Swell(float x0, float x1, float y, float amplitude, float period) {
    ink::Shape line = ink::Segment(x0, y, x0, y, 0.0f);
    for (float x = x0; x < x1; x += 1.0f) {
        auto at = [&](float t) { return y + amplitude * std::sin((t - x0) * 6.2831853f / period); };
        line = ink::Union(std::move(line), ink::Segment(x, at(x), x + 1.0f, at(x + 1.0f), 0.0f));
    }
    return line;
}

constexpr int kWaterline = 182; // in the left column, where the name meets its reflection

// The column lies under the slider panel's left edge, so its pictures keep to the
// part that stays in view.
void LeftColumn(Layer& l) {
    l.Fill(Box(0, 0, kColumnWidth, kHeight, 0), [](float, float y) { return Column(y); });
    l.Fill(Box(kColumnWidth - 1.0f, 0, kColumnWidth, kHeight, 0), Color{255, 255, 255, 40});
    // The lake in a small tile at the top, with rings where a drop fell.
    const desk::Rect tile = desk::Rect::FromSize(6, 8, 34, 60);
    constexpr int horizon = 34;
    desk::Surface scene;
    scene.Resize(tile.Width(), tile.Height());
    constexpr float aspect = 34.0f / horizon;
    art::Paint(scene, desk::Rect{0, 0, tile.Width(), horizon}, [](float u, float v) { return art::Sky(u, v, aspect); });
    art::Paint(scene, desk::Rect{0, horizon, tile.Width(), tile.Height()},
               [](float u, float w) { return art::Water(u, w, aspect, 0.75f); });
    for (int k = 1; k <= 3; ++k)
        art::Ellipse(scene, 14, 47, 4.0f * k, 1.4f * k, Color{232, 244, 252, static_cast<uint8_t>(190 - 45 * k)}, 1.0f,
                     false);
    const ink::Shape frame = Rounded(tile, 5.0f);
    l.Shadow(frame, 0.0f, 1.5f, 2.0f, Color{0, 0, 0, 90});
    l.Place(scene, tile.left, tile.top, frame);
    l.Stroke(ink::Grow(frame, -0.5f), 1.0f, Color{255, 255, 255, 90});
    // The name, reading upwards under the lake, and lying in the water below it:
    // mirrored, swaying and fading with depth.
    Layer name(kColumnWidth, kWaterline);
    name.TextUpwards(desk::OpenFont(desk::FontRequest{"Arial", 28, true, false}), 8, kWaterline - 4, "Ondex",
                     Color{236, 244, 250, 235});
    l.Draw(name, 0, 0);
    constexpr int depth = 96;
    for (int k = 0; k < depth; ++k) {
        const float fade = 0.32f * std::pow(1.0f - static_cast<float>(k) / depth, 1.5f);
        const int sway = static_cast<int>(std::lround(1.4f * std::sin(static_cast<float>(k) * 0.6f)));
        for (int x = 0; x < kColumnWidth; ++x) {
            Color c = name.At(x - sway, kWaterline - 1 - k);
            c.a = static_cast<uint8_t>(c.a * fade);
            l.Blend(x, kWaterline + k, c);
        }
    }
    l.Fill(Box(6.0f, kWaterline, 40.0f, kWaterline + 1.0f, 0.0f), Color{180, 214, 230, 110});
    for (int k = 1; k <= 3; ++k)
        l.Stroke(Swell(8.0f, 38.0f, kWaterline + 14.0f * static_cast<float>(k), 1.4f, 15.0f), 1.0f,
                 Color{150, 204, 224, static_cast<uint8_t>(110 - 30 * k)});
}

void Sliders(Layer& l) {
    Panel(l, kSliderPanel);
    for (const Section& section : kSections) Heading(l, kSliderPanel.left + 10, section.top, section.heading);
    // The water colour swatch sits on a little plate with its caption.
    const ink::Shape plate = Rounded(kSwatch.Inset(-4), 3.0f);
    l.Fill(plate, Rgb(228, 233, 240));
    l.Stroke(ink::Grow(plate, -0.5f), 1.0f, Rgb(196, 206, 218));
    l.TextCentred(desk::DialogFont(), (kSwatch.left + kSwatch.right) / 2, kSwatch.bottom + 6, "Water", kQuiet);
}

void Buttons(Layer& l) {
    Panel(l, kButtonPanel);
    l.Text(HeadingFont(), kButtonPanel.left + 10, kButtonPanel.top + 3, "Settings", kHeading);
}

void PreviewCanvas(Layer& l) {
    const ink::Shape back = Rounded(kPreview.Inset(-3), 3.0f);
    l.Shadow(back, 0.0f, 1.5f, 2.0f, Color{20, 40, 70, 60});
    l.Fill(back, Rgb(92, 102, 116));
    l.Fill(Box(kPreview.left, kPreview.top, kPreview.right, kPreview.bottom, 0), Rgb(206, 212, 220));
}

void Ring(Layer& l) {
    Well(l, kRingWell, Rgb(206, 213, 222), 10.0f);
    for (const desk::Point& d : kDots) {
        const ink::Shape socket = ink::Circle(d.x + 6.0f, d.y + 6.0f, 5.0f);
        l.Fill(socket, kSocket);
        l.Stroke(ink::Grow(socket, -0.5f), 1.0f, Rgb(170, 180, 194));
    }
    const ink::Shape square = Rounded(kThumbnail, 2.0f);
    l.Fill(square, ink::Gradient(Rgb(232, 236, 242), Rgb(214, 220, 228), static_cast<float>(kThumbnail.top),
                                 static_cast<float>(kThumbnail.bottom)));
    l.Stroke(ink::Grow(square, -0.5f), 1.0f, Rgb(150, 162, 178));
}

void Tools(Layer& l) {
    Panel(l, kToolPanel);
    const desk::Font* font = desk::DialogFont();
    auto right = [&](int x, int y, const char* text) {
        l.Text(font, x - desk::MeasureText(font, text), y, text, kQuiet);
    };
    right(644, 404, "Zoom");
    right(845, 403, "Gallery");
    const desk::Rect well = kStatus.Inset(-2);
    l.Fill(Rounded(well, 2.0f), Rgb(252, 253, 254));
    l.Stroke(ink::Grow(Rounded(well, 2.0f), -0.5f), 1.0f, Rgb(160, 172, 188));
    l.Fill(Box(well.left + 1.0f, well.top + 1.0f, well.right - 1.0f, well.top + 2.0f, 0.0f), Color{20, 40, 70, 30});
    l.Text(font, kToolPanel.left + 8, kStatus.top - 18, "Status", kQuiet);
}

} // namespace

std::vector<uint8_t> dialog_art::MakeBackground() {
    Layer l(kWidth, kHeight);
    l.Fill(Box(0, 0, kWidth, kHeight, 0), ink::Gradient(Rgb(226, 231, 237), kGround, 0, kHeight));
    LeftColumn(l);
    Sliders(l);
    Buttons(l);
    Ring(l);
    PreviewCanvas(l);
    Tools(l);
    return l.ToBytes(desk::PictureKind::Bitmap);
}

std::span<const uint8_t> DialogBackgroundBitmap() { return Once<dialog_art::MakeBackground>(); }
