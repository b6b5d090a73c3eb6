// The main dialog's pictures as a host gets them from the built module: each exists at
// the size the dialog lays out, decodes, and reads the way the dialog uses it. PNGs of
// them, and a mock-up of the dialog built from them, go to the build's tests/artefacts
// folder for a person to look at.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/desktop/draw.h"
#include "resources/bitmaps.h"

namespace fs = std::filesystem;
using desk::PictureKind;

namespace {

struct Expected {
    const char* name;
    uint32_t type;
    int16_t id;
    PictureKind kind;
    int width, height; // 0: free, but it must fit on a button of buttonW x buttonH
    int buttonW, buttonH;
};

constexpr Expected kPictures[] = {
    {"background", kBitmapType, kDialogBackgroundBitmap, PictureKind::Bitmap, 881, 541, 0, 0},
    {"track-green", kBitmapType, kTrackGreenBitmap, PictureKind::Bitmap, 135, 12, 0, 0},
    {"track-blue", kBitmapType, kTrackBlueBitmap, PictureKind::Bitmap, 135, 12, 0, 0},
    {"thumb", kBitmapType, kThumbBitmap, PictureKind::Bitmap, 12, 10, 0, 0},
    {"logo", kBitmapType, kLogoBitmap, PictureKind::Bitmap, 32, 32, 0, 0},
    {"logo-icon", kIconType, kLogoIcon, PictureKind::Icon, 32, 32, 0, 0},
    {"icon-load", kIconType, kLoadIcon, PictureKind::Icon, 0, 0, 60, 25},
    {"icon-save", kIconType, kSaveIcon, PictureKind::Icon, 0, 0, 60, 25},
    {"icon-dice", kIconType, kDiceIcon, PictureKind::Icon, 0, 0, 60, 25},
    {"icon-ecce", kIconType, kEcceIcon, PictureKind::Icon, 0, 0, 60, 25},
    {"icon-undo", kIconType, kUndoIcon, PictureKind::Icon, 0, 0, 60, 25},
    {"icon-reset", kIconType, kResetIcon, PictureKind::Icon, 0, 0, 60, 25},
    {"icon-psd", kIconType, kPsdIcon, PictureKind::Icon, 0, 0, 60, 25},
    {"icon-next-glue", kIconType, kNextGlueIcon, PictureKind::Icon, 0, 0, 15, 14},
    {"icon-zoom-in", kIconType, kZoomInIcon, PictureKind::Icon, 0, 0, 14, 14},
    {"icon-zoom-out", kIconType, kZoomOutIcon, PictureKind::Icon, 0, 0, 14, 14},
    {"icon-gallery", kIconType, kGalleryIcon, PictureKind::Icon, 0, 0, 14, 14},
    {"icon-info", kIconType, kInfoIcon, PictureKind::Icon, 0, 0, 22, 22},
    {"cursor-pan", kCursorType, kPanCursor, PictureKind::Cursor, 0, 0, 0, 0},
    {"cursor-pane", kCursorType, kPaneCursor, PictureKind::Cursor, 0, 0, 0, 0},
};

// The slider rows as the dialog lays them out: top of each 135 x 12 slider at x 120 and
// its track; the label ends at x 112, the edit box starts at x 260.
struct Row {
    int top;
    int16_t track;
    const char* label;
};
constexpr Row kRows[] = {{20, kTrackBlueBitmap, "Horizon"},      {42, kTrackBlueBitmap, "Offset"},
                         {63, kTrackBlueBitmap, "Perspective"},  {85, kTrackBlueBitmap, "Altitude"},
                         {126, kTrackGreenBitmap, "Waviness"},   {148, kTrackGreenBitmap, "Complexity"},
                         {171, kTrackGreenBitmap, "Brilliance"}, {194, kTrackGreenBitmap, "Blur"},
                         {236, kTrackBlueBitmap, "Size"},        {259, kTrackBlueBitmap, "Height"},
                         {281, kTrackBlueBitmap, "Undulation"}};
constexpr int kSliderLeft = 120;

// Buttons with icons: icon id and rectangle.
struct IconButton {
    int16_t icon;
    desk::Rect rect;
};
constexpr IconButton kButtons[] = {
    {kLoadIcon, desk::Rect::FromSize(122, 378, 60, 25)},    {kSaveIcon, desk::Rect::FromSize(198, 378, 60, 25)},
    {kDiceIcon, desk::Rect::FromSize(122, 418, 60, 25)},    {kEcceIcon, desk::Rect::FromSize(198, 418, 60, 25)},
    {kUndoIcon, desk::Rect::FromSize(122, 458, 60, 25)},    {kResetIcon, desk::Rect::FromSize(198, 458, 60, 25)},
    {kPsdIcon, desk::Rect::FromSize(122, 499, 60, 25)},     {kNextGlueIcon, desk::Rect::FromSize(264, 335, 15, 14)},
    {kZoomOutIcon, desk::Rect::FromSize(650, 403, 14, 14)}, {kZoomInIcon, desk::Rect::FromSize(710, 403, 14, 14)},
    {kInfoIcon, desk::Rect::FromSize(518, 399, 22, 22)},    {kGalleryIcon, desk::Rect::FromSize(851, 402, 14, 14)},
};

int Luma(desk::Color c) { return c.r * 299 + c.g * 587 + c.b * 114; }

class DialogArt : public testing::Test {
protected:
    static void SetUpTestSuite() {
        lib_ = dlopen(ONDEX_PLUGIN_FILE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
        find_ = reinterpret_cast<PluginResourceProc>(dlsym(lib_, ONDEX_RESOURCE_SYMBOL));
        ASSERT_NE(find_, nullptr);
    }
    static void TearDownTestSuite() {
        if (lib_) dlclose(lib_);
        lib_ = nullptr;
    }
    // The picture (type, id) decoded from the module's bytes; fails the test when absent.
    static desk::Picture Get(uint32_t type, int16_t id) {
        size_t size = 0;
        const uint8_t* bytes = find_(type, id, &size);
        desk::Picture pic;
        std::string error;
        EXPECT_NE(bytes, nullptr) << "no resource " << id;
        if (bytes) {
            EXPECT_TRUE(desk::DecodePicture(bytes, size, &pic, &error)) << "resource " << id << ": " << error;
        }
        return pic;
    }
    static fs::path Artefacts() {
        const char* scratch = std::getenv("ONDEX_SCRATCH");
        const fs::path dir = fs::path(scratch ? scratch : ".").parent_path() / "artefacts" / "dialog-art";
        fs::create_directories(dir);
        return dir;
    }
    static inline void* lib_ = nullptr;
    static inline PluginResourceProc find_ = nullptr;
};

desk::Surface ToSurface(const desk::Picture& pic, int scale) {
    desk::Surface s;
    s.Resize(pic.width * scale, pic.height * scale);
    const desk::Canvas c{&s, 0, 0, desk::Rect{0, 0, s.width, s.height}};
    // A checkerboard behind pictures with alpha shows what is transparent.
    for (int y = 0; y < s.height; y += 4)
        for (int x = 0; x < s.width; x += 4)
            desk::FillRect(c, desk::Rect::FromSize(x, y, 4, 4),
                           ((x + y) / 4) % 2 ? desk::Rgb(200, 200, 200) : desk::Rgb(245, 245, 245));
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) desk::SetPixel(c, {x, y}, pic.At(x / scale, y / scale));
    return s;
}

TEST_F(DialogArt, EveryPictureIsThereAtItsSizeAndFitsItsButton) {
    for (const Expected& e : kPictures) {
        SCOPED_TRACE(e.name);
        const desk::Picture pic = Get(e.type, e.id);
        EXPECT_EQ(pic.kind, e.kind);
        if (e.width) {
            EXPECT_EQ(pic.width, e.width);
            EXPECT_EQ(pic.height, e.height);
        } else {
            EXPECT_GT(pic.width, 0);
            EXPECT_GT(pic.height, 0);
        }
        // Centred on its button, an icon keeps inside the dotted rectangle that the
        // desktop layer draws three pixels in when the button has the focus.
        if (e.buttonW) {
            const desk::Rect inside = desk::Rect{0, 0, e.buttonW, e.buttonH}.Inset(4);
            const int left = (e.buttonW - pic.width) / 2, top = (e.buttonH - pic.height) / 2;
            for (int y = 0; y < pic.height; ++y)
                for (int x = 0; x < pic.width; ++x) {
                    if (pic.At(x, y).a > 0) {
                        ASSERT_TRUE(inside.Contains({left + x, top + y})) << x << "," << y;
                    }
                }
        }
        // What the dialog loads is what the module hands out.
        const desk::Picture* loaded = LoadPicture(e.type, e.id);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->pixels, pic.pixels);
        ASSERT_TRUE(desk::WritePng(ToSurface(pic, e.width > 200 ? 1 : 4), (Artefacts() / e.name).string() + ".png"));
    }
}

TEST_F(DialogArt, TracksRunDarkToLightInTheirOwnHue) {
    struct Case {
        int16_t id;
        bool green; // else blue
    } cases[] = {{kTrackGreenBitmap, true}, {kTrackBlueBitmap, false}};
    for (const Case& t : cases) {
        SCOPED_TRACE(t.id);
        const desk::Picture pic = Get(kBitmapType, t.id);
        ASSERT_EQ(pic.width, kTrackWidth);
        // Every inner row brightens from left to right, and by a lot overall.
        for (int y = 2; y < kTrackHeight - 2; ++y) {
            for (int x = 3; x < kTrackWidth - 3; ++x)
                ASSERT_LE(Luma(pic.At(x - 1, y)), Luma(pic.At(x, y))) << "x " << x << " y " << y;
            EXPECT_GT(Luma(pic.At(kTrackWidth - 3, y)), 2 * Luma(pic.At(2, y))) << "y " << y;
        }
        // Greyish: no channel runs far from the others; tinted towards its hue.
        for (const int x : {4, 67, 130}) {
            const desk::Color c = pic.At(x, kTrackHeight / 2);
            EXPECT_LT(std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}), 60) << x;
            if (t.green)
                EXPECT_GT(c.g, std::max(c.r, c.b)) << x;
            else
                EXPECT_GT(c.b, std::max(c.r, c.g)) << x;
        }
    }
}

TEST_F(DialogArt, IconsAndCursorsAreDrawnOnATransparentGround) {
    for (const Expected& e : kPictures) {
        if (e.kind == PictureKind::Bitmap) continue;
        SCOPED_TRACE(e.name);
        const desk::Picture pic = Get(e.type, e.id);
        ASSERT_EQ(pic.channels, 4);
        for (const auto& [x, y] :
             {std::pair{0, 0}, {pic.width - 1, 0}, {0, pic.height - 1}, {pic.width - 1, pic.height - 1}})
            EXPECT_EQ(pic.At(x, y).a, 0) << x << "," << y;
        int opaque = 0;
        for (int y = 0; y < pic.height; ++y)
            for (int x = 0; x < pic.width; ++x) opaque += pic.At(x, y).a == 255;
        EXPECT_GE(opaque, 12);
        // A cursor points with a pixel of its own shape.
        if (e.kind == PictureKind::Cursor) {
            ASSERT_TRUE(desk::Rect::FromSize(0, 0, pic.width, pic.height).Contains({pic.hotX, pic.hotY}));
            EXPECT_EQ(pic.At(pic.hotX, pic.hotY).a, 255);
        }
    }
}

// The tracks' and the logo's corners are the background under them, so their
// rounded ends meet the panels without a seam; labels and edit boxes sit on a light
// ground where black text reads.
TEST_F(DialogArt, SmallPicturesMeetTheBackgroundWithoutASeam) {
    const desk::Picture back = Get(kBitmapType, kDialogBackgroundBitmap);
    const desk::Picture logo = Get(kBitmapType, kLogoBitmap);
    for (const auto& [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) {
        const desk::Color a = logo.At(x, y), b = back.At(15 + x, 495 + y);
        EXPECT_LE(std::abs(Luma(a) - Luma(b)), 2000) << "logo corner " << x << "," << y;
    }
    for (const Row& row : kRows) {
        const desk::Picture track = Get(kBitmapType, row.track);
        SCOPED_TRACE(row.label);
        for (const auto& [x, y] : {std::pair{0, 0}, {134, 0}, {0, 11}, {134, 11}})
            EXPECT_EQ(track.At(x, y), back.At(kSliderLeft + x, row.top + y)) << x << "," << y;
        for (const int x : {84, 110, 262, 282}) EXPECT_GT(Luma(back.At(x, row.top + 6)), 225 * 1000) << "x " << x;
    }
}

// A push button as the desktop layer bevels it, with an icon or a word on it.
void Button(const desk::Canvas& c, const desk::Rect& r, const desk::Picture* icon, const char* text) {
    desk::FillRect(c, r, desk::kButtonFace);
    desk::FrameRect(c, r, desk::Rgb(112, 112, 112));
    const desk::Rect in = r.Inset(1);
    desk::FillRect(c, desk::Rect{in.left, in.top, in.right, in.top + 1}, desk::kWhite);
    desk::FillRect(c, desk::Rect{in.left, in.top, in.left + 1, in.bottom}, desk::kWhite);
    desk::FillRect(c, desk::Rect{in.left, in.bottom - 1, in.right, in.bottom}, desk::Rgb(180, 180, 180));
    desk::FillRect(c, desk::Rect{in.right - 1, in.top, in.right, in.bottom}, desk::Rgb(180, 180, 180));
    if (icon)
        desk::DrawPicture(c, r.left + (r.Width() - icon->width) / 2, r.top + (r.Height() - icon->height) / 2, *icon);
    else
        desk::DrawTextInRect(c, desk::DialogFont(), r, text, desk::kBlack, desk::kAlignCentre | desk::kAlignMiddle);
}

// Everything placed as the dialog places it, with the thumbs spread from 0 to 100 and
// stand-ins for the controls the dialog draws itself.
TEST_F(DialogArt, MockUpOfTheDialogIsWritten) {
    desk::Surface s;
    s.Resize(kDialogBackgroundWidth, kDialogBackgroundHeight);
    const desk::Canvas c{&s, 0, 0, desk::Rect{0, 0, s.width, s.height}};
    const desk::Font* font = desk::DialogFont();
    desk::DrawPicture(c, 0, 0, Get(kBitmapType, kDialogBackgroundBitmap));
    const desk::Picture thumb = Get(kBitmapType, kThumbBitmap);
    auto field = [&](const desk::Rect& r, const std::string& text, uint32_t align) {
        desk::FillRect(c, r, desk::kWhite);
        desk::FrameRect(c, r, desk::Rgb(122, 122, 122));
        desk::DrawTextInRect(c, font, r.Inset(2), text, desk::kBlack, align | desk::kAlignMiddle);
    };
    int value = 0;
    for (const Row& row : kRows) {
        desk::DrawPicture(c, kSliderLeft, row.top, Get(kBitmapType, row.track));
        // The dialog's thumb position: start + value x (span - 1) / range.
        const int start = kSliderLeft + 1, span = kSliderLeft + kTrackWidth - 13 - start;
        desk::DrawPicture(c, start + value * (span - 1) / 100, row.top + 1, thumb);
        desk::DrawTextInRect(c, font, desk::Rect{40, row.top - 2, 112, row.top + 14}, row.label, desk::kBlack,
                             desk::kAlignRight);
        field(desk::Rect::FromSize(260, row.top - 2, 24, 12), std::to_string(value), desk::kAlignCentre);
        value += 10;
    }
    desk::DrawTextInRect(c, font, desk::Rect{40, 334, 112, 350}, "Glue", desk::kBlack, desk::kAlignRight);
    field(desk::Rect::FromSize(120, 332, 135, 16), "normal", desk::kAlignLeft);
    desk::FillRect(c, desk::Rect::FromSize(317, 121, 20, 20), desk::Rgb(222, 222, 222));
    desk::FrameRect(c, desk::Rect::FromSize(317, 121, 20, 20), desk::Rgb(128, 128, 128));
    desk::FillRect(c, desk::Rect::FromSize(319, 123, 16, 16), desk::Rgb(30, 96, 120));
    for (const IconButton& b : kButtons) {
        const desk::Picture icon = Get(kIconType, b.icon);
        Button(c, b.rect, &icon, nullptr);
    }
    Button(c, desk::Rect::FromSize(670, 402, 35, 16), nullptr, "50%");
    Button(c, desk::Rect::FromSize(658, 499, 60, 25), nullptr, "Cancel");
    Button(c, desk::Rect::FromSize(805, 499, 60, 25), nullptr, "OK");
    desk::DrawTextInRect(c, font, desk::Rect::FromSize(515, 462, 349, 18), "lake settings.z8e", desk::kBlack,
                         desk::kAlignCentre | desk::kAlignMiddle);
    // The preview: an image of 420 x 300 centred in the pane, white around it.
    const desk::Rect pane = desk::Rect::FromSize(366, 0, 499, 384).Inset(2);
    desk::FrameRect(c, pane.Inset(-1), desk::kBlack);
    desk::FillRect(c, pane, desk::kWhite);
    const desk::Rect image =
        desk::Rect::FromSize((pane.left + pane.right - 420) / 2, (pane.top + pane.bottom - 300) / 2, 420, 300);
    for (int y = image.top; y < image.bottom; ++y) {
        const int t = (y - image.top) * 255 / image.Height();
        desk::FillRect(c, desk::Rect{image.left, y, image.right, y + 1},
                       y < image.top + 170 ? desk::Rgb(120 + t / 3, 150 + t / 4, 200) : desk::Rgb(30, 70 + t / 8, 100));
    }
    desk::DrawPicture(c, 15, 495, Get(kBitmapType, kLogoBitmap));
    EXPECT_EQ(s.At(16 + 15, 16 + 495), Get(kBitmapType, kLogoBitmap).At(16, 16));
    ASSERT_TRUE(desk::WritePng(s, (Artefacts() / "mock-up.png").string()));
}

} // namespace
