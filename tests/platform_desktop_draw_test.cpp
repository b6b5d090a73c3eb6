// Drawing primitives on odd-sized surfaces with lopsided colours: clipping keeps every
// write inside, pictures and host pixel maps land channel by channel, the picture
// format round-trips and rejects damage, text finds a metric-compatible "Arial".
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <filesystem>

#include "platform/desktop/draw.h"

namespace {

using namespace desk;

constexpr Color kPaper = Rgb(7, 77, 177);
constexpr Color kInk = Rgb(250, 20, 90);

Surface MakeSurface(int w, int h) {
    Surface s;
    s.Resize(w, h);
    FillRect(Canvas{&s, 0, 0, Rect{0, 0, w, h}}, Rect{0, 0, w, h}, kPaper);
    return s;
}

// Pixels that differ from the paper, as a set of points.
std::vector<Point> Inked(const Surface& s) {
    std::vector<Point> out;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (!(s.At(x, y) == kPaper)) out.push_back({x, y});
    return out;
}

TEST(DesktopDraw, FillsStayInsideClipAndSurface) {
    Surface s = MakeSurface(13, 7);
    // Client origin at (3, 2); clip (4..9) x (1..5) in surface pixels.
    const Canvas c{&s, 3, 2, Rect{4, 1, 10, 6}};
    FillRect(c, Rect{-100, -100, 100, 100}, kInk);
    for (const Point p : Inked(s)) EXPECT_TRUE((Rect{4, 1, 10, 6}).Contains(p)) << p.x << "," << p.y;
    EXPECT_EQ(Inked(s).size(), 6u * 5u);
    // A clip larger than the surface never writes past it.
    Surface t = MakeSurface(5, 3);
    FillRect(Canvas{&t, 0, 0, Rect{-10, -10, 50, 50}}, Rect{-4, -4, 40, 40}, kInk);
    EXPECT_EQ(Inked(t).size(), 15u);
    // A null brush draws nothing.
    Surface u = MakeSurface(5, 3);
    FillRect(Canvas{&u, 0, 0, Rect{0, 0, 5, 3}}, Rect{0, 0, 5, 3}, kNullBrush);
    EXPECT_TRUE(Inked(u).empty());
}

TEST(DesktopDraw, FramesLinesAndFocusRectangles) {
    Surface s = MakeSurface(11, 9);
    const Canvas c{&s, 0, 0, Rect{0, 0, 11, 9}};
    FrameRect(c, Rect{1, 1, 6, 5}, kInk); // 5 x 4: 14 border pixels
    EXPECT_EQ(Inked(s).size(), 14u);
    EXPECT_EQ(s.At(1, 1), kInk);
    EXPECT_EQ(s.At(5, 4), kInk);
    EXPECT_EQ(s.At(3, 2), kPaper);

    // Lines stop before their end point, so joined edges share no pixel.
    Surface l = MakeSurface(11, 9);
    const Canvas lc{&l, 0, 0, Rect{0, 0, 11, 9}};
    DrawLine(lc, {2, 7}, {2, 1}, kInk); // up the left edge
    DrawLine(lc, {2, 1}, {9, 1}, kInk); // along the top
    EXPECT_EQ(Inked(l).size(), 6u + 7u);
    EXPECT_EQ(l.At(2, 7), kInk);
    EXPECT_EQ(l.At(2, 1), kInk);
    EXPECT_EQ(l.At(9, 1), kPaper);
    DrawLine(lc, {0, 0}, {4, 4}, kWhite);
    EXPECT_EQ(l.At(3, 3), kWhite);
    EXPECT_EQ(l.At(4, 4), kPaper);

    // A focus rectangle inverts every other border pixel; drawn twice it vanishes.
    Surface f = MakeSurface(9, 6);
    const Canvas fc{&f, 0, 0, Rect{0, 0, 9, 6}};
    DrawFocusRect(fc, Rect{0, 0, 9, 6});
    const auto once = Inked(f);
    EXPECT_GT(once.size(), 8u);
    EXPECT_LT(once.size(), 22u);
    EXPECT_EQ(f.At(0, 0), Rgb(255 - 7, 255 - 77, 255 - 177));
    DrawFocusRect(fc, Rect{0, 0, 9, 6});
    EXPECT_TRUE(Inked(f).empty());
}

TEST(DesktopDraw, PicturesCopyBitmapsAndBlendIcons) {
    Picture bmp;
    bmp.width = 3, bmp.height = 2, bmp.channels = 3;
    bmp.pixels = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 40, 50, 60, 70, 80, 90};
    Surface s = MakeSurface(7, 5);
    // Clipped on the left: only columns 1 and 2 of the bitmap land, at x 0 and 1.
    DrawPicture(Canvas{&s, 0, 0, Rect{0, 0, 7, 5}}, -1, 3, bmp);
    EXPECT_EQ(s.At(0, 3), Rgb(0, 255, 0));
    EXPECT_EQ(s.At(1, 3), Rgb(0, 0, 255));
    EXPECT_EQ(s.At(1, 4), Rgb(70, 80, 90));
    EXPECT_EQ(Inked(s).size(), 4u);

    Picture icon;
    icon.kind = PictureKind::Icon, icon.width = 2, icon.height = 1, icon.channels = 4;
    icon.pixels = {200, 100, 0, 255, 255, 255, 255, 0};
    Surface t = MakeSurface(3, 1);
    DrawPicture(Canvas{&t, 0, 0, Rect{0, 0, 3, 1}}, 0, 0, icon);
    EXPECT_EQ(t.At(0, 0), Rgb(200, 100, 0));
    EXPECT_EQ(t.At(1, 0), kPaper); // fully transparent
}

TEST(DesktopDraw, HostPixelMapsInterleavedPlanarAndGrey) {
    // 3 x 2 RGB, interleaved with a padded row, then the same as planes.
    const uint8_t inter[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0};
    uint8_t planar[18];
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < 6; ++i) planar[p * 6 + i] = inter[(i / 3) * 11 + (i % 3) * 3 + p];
    const uint8_t grey[] = {9, 99, 199, 0, 50, 150, 250, 0};
    struct Case {
        const uint8_t* data;
        int rowBytes, colBytes, planeBytes, channels;
        Color last;
    } cases[] = {
        {inter, 11, 3, 1, 3, Rgb(16, 17, 18)},
        {planar, 3, 1, 6, 3, Rgb(16, 17, 18)},
        {grey, 4, 1, 0, 1, Rgb(250, 250, 250)},
    };
    for (const Case& k : cases) {
        Surface s = MakeSurface(6, 4);
        DrawPixels(Canvas{&s, 1, 1, Rect{0, 0, 6, 4}}, 1, 0, 3, 2, k.data, k.rowBytes, k.colBytes, k.planeBytes,
                   k.channels);
        EXPECT_EQ(s.At(4, 2), k.last);
        EXPECT_EQ(Inked(s).size(), 6u);
        EXPECT_EQ(s.At(1, 1), kPaper);
    }
    EXPECT_EQ(Rgb(1, 2, 3), [&] {
        Surface s = MakeSurface(6, 4);
        DrawPixels(Canvas{&s, 0, 0, Rect{0, 0, 6, 4}}, 0, 0, 3, 2, planar, 3, 1, 6, 3);
        return s.At(0, 0);
    }());
}

TEST(DesktopDraw, PictureBytesRoundTripBigEndianAndRejectDamage) {
    Picture p;
    p.kind = PictureKind::Cursor, p.width = 300, p.height = 2, p.channels = 4, p.hotX = 4, p.hotY = -1;
    for (int i = 0; i < 600; ++i) p.pixels.insert(p.pixels.end(), {uint8_t(i), uint8_t(i >> 8), 7, uint8_t(255 - i)});
    const std::vector<uint8_t> bytes = EncodePicture(p);
    ASSERT_EQ(bytes.size(), kPictureHeaderSize + 600u * 4u);
    EXPECT_EQ(bytes[8], 0x01); // width 300 = 0x012C, high byte first
    EXPECT_EQ(bytes[9], 0x2C);
    Picture back;
    std::string error;
    ASSERT_TRUE(DecodePicture(bytes.data(), bytes.size(), &back, &error)) << error;
    EXPECT_EQ(back.kind, PictureKind::Cursor);
    EXPECT_EQ(back.width, 300);
    EXPECT_EQ(back.hotY, -1);
    EXPECT_EQ(back.pixels, p.pixels);

    std::vector<uint8_t> wrongMagic = bytes, badKind = bytes;
    wrongMagic[0] = 'X';
    badKind[7] = 9;
    const struct {
        const std::vector<uint8_t>* data;
        size_t size;
    } damaged[] = {{&bytes, 10}, {&bytes, bytes.size() - 1}, {&wrongMagic, bytes.size()}, {&badKind, bytes.size()}};
    for (const auto& d : damaged) EXPECT_FALSE(DecodePicture(d.data->data(), d.size, &back, &error));
}

TEST(DesktopText, ArialResolvesToAMetricCompatibleFace) {
    const Font* font = DialogFont();
    ASSERT_NE(font, nullptr);
    EXPECT_NE(FontFile(font).find("Liberation"), std::string::npos) << FontFile(font);
    const TextMetrics m = GetTextMetrics(font);
    EXPECT_GE(m.height, 11);
    EXPECT_LE(m.height, 15);
    // Metric compatibility: Arial's advance of "W" at 11 px rounds to 10, of "i" to 2.
    EXPECT_EQ(MeasureText(font, "W"), 10);
    EXPECT_EQ(MeasureText(font, "i"), 2);
    EXPECT_EQ(MeasureText(font, "Wi"), 12);
    EXPECT_EQ(MeasureText(font, ""), 0);
    EXPECT_GT(MeasureText(font, "\xC3\xA9t\xC3\xA9"), MeasureText(font, "t")); // UTF-8 "été"
}

TEST(DesktopText, TextIsClippedToItsRectangle) {
    Surface s = MakeSurface(61, 17);
    const Canvas c{&s, 0, 0, Rect{0, 0, 61, 17}};
    const Rect box{5, 2, 25, 15};
    DrawTextInRect(c, DialogFont(), box, "Horizon Horizon Horizon", kWhite, kAlignLeft);
    const auto inked = Inked(s);
    ASSERT_FALSE(inked.empty());
    for (const Point p : inked) EXPECT_TRUE(box.Contains(p)) << p.x << "," << p.y;
    // Right alignment ends at the right edge: the last inked column is close to it.
    Surface r = MakeSurface(61, 17);
    DrawTextInRect(Canvas{&r, 0, 0, Rect{0, 0, 61, 17}}, DialogFont(), Rect{0, 0, 50, 17}, "Blur", kInk, kAlignRight);
    int right = 0;
    for (const Point p : Inked(r)) right = std::max(right, p.x);
    EXPECT_GE(right, 46);
    EXPECT_LT(right, 50);
}

TEST(DesktopPng, ScreenshotsReadBackExactly) {
    // 301 x 61 RGBA is more than one stored deflate block of 65535 bytes.
    Surface s = MakeSurface(301, 61);
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 301; ++x)
            SetPixel(Canvas{&s, 0, 0, Rect{0, 0, 301, 61}}, {x, y}, Rgb(uint8_t(x), uint8_t(y * 4), uint8_t(255 - x)));
    const std::string dir = std::getenv("ONDEX_SCRATCH") ? std::getenv("ONDEX_SCRATCH") : "/tmp";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/roundtrip.png";
    ASSERT_TRUE(WritePng(s, path));
    auto in = OIIO::ImageInput::open(path);
    ASSERT_TRUE(in);
    const OIIO::ImageSpec& spec = in->spec();
    ASSERT_EQ(spec.width, 301);
    ASSERT_EQ(spec.height, 61);
    ASSERT_EQ(spec.nchannels, 4);
    std::vector<uint8_t> pixels(301 * 61 * 4);
    ASSERT_TRUE(in->read_image(0, 0, 0, 4, OIIO::TypeDesc::UINT8, pixels.data()));
    EXPECT_EQ(pixels, s.pixels);
    EXPECT_FALSE(WritePng(s, dir + "/no/such/folder/x.png"));
}

} // namespace
