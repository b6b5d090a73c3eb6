// draw.h - drawing on the desktop layer's RGBA surfaces: rectangles, lines, focus
// rectangles, pictures, host pixel maps and text, always clipped.
//
// Index:
//   [geometry]  Point, Rect, Color
//   [surface]   Surface: the pixels of one top-level window
//   [pictures]  Picture: bitmaps, icons and cursors; their resource byte format
//   [canvas]    Canvas: a clipped view of a surface in one window's client coordinates
//   [text]      Font: FreeType faces found through fontconfig
//   [png]       WritePng: screenshots for tests and artefacts
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#define DESK_API __attribute__((visibility("default")))

namespace desk {

// ---- [geometry] ----

struct Point {
    int x = 0, y = 0;
    friend bool operator==(Point, Point) = default;
};

// Half-open: left and top inside, right and bottom outside.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;

    static constexpr Rect FromSize(int x, int y, int w, int h) { return {x, y, x + w, y + h}; }
    constexpr int Width() const { return right - left; }
    constexpr int Height() const { return bottom - top; }
    constexpr bool Empty() const { return right <= left || bottom <= top; }
    constexpr bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    constexpr Rect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    constexpr Rect Inset(int d) const { return {left + d, top + d, right - d, bottom - d}; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

DESK_API Rect Intersect(const Rect& a, const Rect& b);
// Smallest rectangle holding both; an empty side is ignored.
DESK_API Rect Union(const Rect& a, const Rect& b);

struct Color {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(Color, Color) = default;
};
constexpr Color Rgb(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, 255}; }

constexpr Color kBlack = Rgb(0, 0, 0);
constexpr Color kWhite = Rgb(255, 255, 255);
constexpr Color kFaceColor = Rgb(240, 240, 240); // dialog background
constexpr Color kButtonFace = Rgb(225, 225, 225);
constexpr Color kGreyText = Rgb(140, 140, 140);
constexpr Color kHighlight = Rgb(0, 102, 204); // selected list rows, selected text

// A brush is a colour or nothing: a null brush leaves what lies underneath.
struct Brush {
    Color color;
    bool null = false;
};
constexpr Brush kNullBrush{{}, true};
constexpr Brush SolidBrush(Color c) { return {c, false}; }

// ---- [surface] ----

// RGBA, 4 bytes a pixel in that order, rows top-down without padding.
struct Surface {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;

    void Resize(int w, int h);
    Color At(int x, int y) const; // outside: transparent black
};

// ---- [pictures] ----

enum class PictureKind : uint16_t { Bitmap = 0, Icon = 1, Cursor = 2 };

// A bitmap (opaque RGB), an icon (RGBA, drawn with its alpha) or a cursor (RGBA
// with a hot spot). Pixels are packed rows of `channels` bytes each.
struct Picture {
    PictureKind kind = PictureKind::Bitmap;
    int width = 0, height = 0;
    int channels = 3;
    int hotX = 0, hotY = 0;
    std::vector<uint8_t> pixels;

    Color At(int x, int y) const;
};

// Resource bytes of a picture, all numbers big-endian:
//   "ODPX", u16 version (1), u16 kind, u16 width, u16 height, i16 hotX, i16 hotY,
//   then width x height pixels (3 bytes RGB for a bitmap, 4 bytes RGBA otherwise).
constexpr size_t kPictureHeaderSize = 16;
DESK_API std::vector<uint8_t> EncodePicture(const Picture& picture);
// False, with the reason in *error, when the bytes are not a whole picture.
DESK_API bool DecodePicture(const uint8_t* bytes, size_t size, Picture* out, std::string* error);

// ---- [canvas] ----

// Everything is drawn in the window's client coordinates and clipped to `clip`,
// which is kept in surface coordinates.
struct Canvas {
    Surface* surface = nullptr;
    int originX = 0, originY = 0; // surface position of the window's client origin
    Rect clip;                    // surface coordinates

    bool Valid() const { return surface && !clip.Empty(); }
    // The same canvas clipped further to r (client coordinates).
    Canvas ClippedTo(const Rect& r) const;
};

DESK_API void FillRect(const Canvas& c, const Rect& r, Color color);
DESK_API void FillRect(const Canvas& c, const Rect& r, const Brush& brush);
// One-pixel frame along the inside of r.
DESK_API void FrameRect(const Canvas& c, const Rect& r, Color color);
// A pen moving from `from` to `to`: the end point itself is not drawn.
DESK_API void DrawLine(const Canvas& c, Point from, Point to, Color color);
DESK_API void SetPixel(const Canvas& c, Point p, Color color);
// Dotted frame along the inside of r, every other pixel inverted.
DESK_API void DrawFocusRect(const Canvas& c, const Rect& r);
// Top-left at (x, y); icons and cursors blend by their alpha, bitmaps are copied.
DESK_API void DrawPicture(const Canvas& c, int x, int y, const Picture& picture);
// The picture drawn greyed out, for disabled buttons.
DESK_API void DrawPictureDisabled(const Canvas& c, int x, int y, const Picture& picture);
// Host pixel data of 8-bit samples: `channels` 1 (grey) or 3 (RGB); samples of a pixel
// are planeBytes apart, pixels colBytes apart and rows rowBytes apart.
DESK_API void DrawPixels(const Canvas& c, int x, int y, int width, int height, const uint8_t* data, int rowBytes,
                         int colBytes, int planeBytes, int channels);

// ---- [text] ----

struct FontRequest {
    std::string family = "Arial";
    int pixelHeight = 11; // character height, like a negative height on the desktop OS
    bool bold = false;
    bool fixedPitch = false;
};

class Font;
// The nearest installed face (fontconfig picks a metric-compatible one for "Arial");
// faces are cached for the life of the process. Null when no face can be loaded.
DESK_API const Font* OpenFont(const FontRequest& request);
// The dialogs' font: "Arial" at 8 points for 96 pixels per inch, 11 pixels.
DESK_API const Font* DialogFont();
DESK_API const Font* BoldDialogFont();
// Path of the face file that the request resolved to ("" without a font).
DESK_API std::string FontFile(const Font* font);

struct TextMetrics {
    int ascent = 0, descent = 0, height = 0; // height: ascent + descent
};
DESK_API TextMetrics GetTextMetrics(const Font* font);
// Advance width of UTF-8 text in pixels.
DESK_API int MeasureText(const Font* font, std::string_view text);
// Draws UTF-8 text with the top of its line at y; returns the advance width.
DESK_API int DrawText(const Canvas& c, const Font* font, int x, int y, std::string_view text, Color color);

enum TextAlign : uint32_t { kAlignLeft = 0, kAlignCentre = 1, kAlignRight = 2, kAlignMiddle = 4 };
// One line inside r, aligned horizontally (and vertically with kAlignMiddle), clipped to r.
DESK_API void DrawTextInRect(const Canvas& c, const Font* font, const Rect& r, std::string_view text, Color color,
                             uint32_t align);

// ---- [png] ----

// Writes the surface as an RGBA PNG (stored, not compressed). False on a write error.
DESK_API bool WritePng(const Surface& surface, const std::string& path);

} // namespace desk
