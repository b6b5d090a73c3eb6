// bitmaps_ink.h - anti-aliased vector drawing for the main dialog's pictures. Shapes
// are signed distances in pixels (negative inside), painted over a layer of
// premultiplied RGBA that starts transparent, so icons and cursors keep their alpha.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "platform/desktop/draw.h"

namespace ink {

struct Shape {
    std::function<float(float x, float y)> distance;
    desk::Rect bounds; // every pixel the shape can touch
};

Shape Circle(float cx, float cy, float r);
// Rectangle from (x0, y0) to (x1, y1) with corners rounded by `radius`.
Shape Box(float x0, float y0, float x1, float y1, float radius);
// All points within r of the segment from a to b.
Shape Segment(float ax, float ay, float bx, float by, float r);
// A closed polygon, convex or not, of points (x, y) in order.
Shape Polygon(std::vector<float> xy);
Shape Union(Shape a, Shape b);
Shape Minus(Shape a, Shape b);
Shape Intersect(Shape a, Shape b);
// The shape grown by d pixels (shrunk for negative d).
Shape Grow(Shape s, float d);

// A colour per pixel position, for gradients inside a shape.
using Shader = std::function<desk::Color(float x, float y)>;
// Straight blend from a at y0 to b at y1 (or x0..x1 when `across`).
Shader Gradient(desk::Color a, desk::Color b, float from, float to, bool across = false);

class Layer {
public:
    Layer(int width, int height);
    int Width() const { return width_; }
    int Height() const { return height_; }

    void Fill(const Shape& s, desk::Color c);
    void Fill(const Shape& s, const Shader& shader);
    // A line of `width` pixels centred on the outline.
    void Stroke(const Shape& s, float width, desk::Color c);
    // A soft shadow of the shape, offset and blurred over `blur` pixels.
    void Shadow(const Shape& s, float dx, float dy, float blur, desk::Color c);
    // Text with the top of its line at y; returns the advance width.
    int Text(const desk::Font* font, int x, int y, std::string_view text, desk::Color c);
    // Text centred on x.
    void TextCentred(const desk::Font* font, int x, int y, std::string_view text, desk::Color c);
    // Text turned a quarter to the left, reading upwards: the top of its line at x,
    // its first character just above y.
    void TextUpwards(const desk::Font* font, int x, int y, std::string_view text, desk::Color c);
    // Another layer over this one, its top-left at (x, y).
    void Draw(const Layer& other, int x, int y);
    // Opaque pixels of a surface placed at (x, y), clipped by the shape's coverage.
    void Place(const desk::Surface& s, int x, int y, const Shape& clip);

    // Colour c over pixel (x, y); outside the layer nothing happens.
    void Blend(int x, int y, desk::Color c);
    desk::Color At(int x, int y) const;
    // The layer as a picture; a bitmap is flattened over white.
    desk::Picture ToPicture(desk::PictureKind kind, int hotX = 0, int hotY = 0) const;
    std::vector<uint8_t> ToBytes(desk::PictureKind kind, int hotX = 0, int hotY = 0) const;

private:
    // Adds colour c over pixel (x, y) with coverage 0..1.
    void Over(int x, int y, float cr, float cg, float cb, float ca);
    template <typename Cover>
    void Paint(const desk::Rect& bounds, const Cover& cover, const Shader& shader);

    int width_, height_;
    std::vector<float> px_; // premultiplied r, g, b, a in 0..1
};

} // namespace ink
