// Signed-distance shapes and the RGBA layer they are painted on.
#include "resources/bitmaps_ink.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ink {

namespace {

// Down and Up round toward minus and plus infinity, so negative coordinates also round outward; a
// plain cast would turn -0.5 into 0 instead of -1.
int Down(float v) { return static_cast<int>(std::floor(v)); }
int Up(float v) { return static_cast<int>(std::ceil(v)); }

// The integer rectangle covering the float box widened by margin on every side; for example a
// circle at cx = 10 with r = 3 and margin 1 spans left Down(6) = 6 to right Up(14) = 14.
desk::Rect Around(float x0, float y0, float x1, float y1, float margin) {
    return {Down(x0 - margin), Down(y0 - margin), Up(x1 + margin), Up(y1 + margin)};
}

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
// std::hypot guards against overflow that pixel distances never reach, at a high price.
float Length(float x, float y) { return std::sqrt(x * x + y * y); }
// Rounds to the nearest byte after clamping, so 0.5 gives 127.5 + 0.5 = 128.
uint8_t Byte(float v) { return static_cast<uint8_t>(Clamp01(v) * 255.0f + 0.5f); }

// Share of the pixel (x, y) where inside(px, py) holds: exact away from the edge,
// 4 x 4 samples near it. `d` is the distance at the centre, edge the level to test.
template <typename Inside>
float Coverage(int x, int y, float d, const Inside& inside) {
    // A pixel corner lies about 0.707 from its centre, so a centre at least 0.75 from the edge
    // puts the whole pixel on one side and sampling is skipped.
    if (d >= 0.75f) return 0.0f;
    if (d <= -0.75f) return 1.0f;
    // Samples sit at offsets 0.125, 0.375, 0.625 and 0.875 in each axis; the result is a multiple
    // of 1/16, e.g. 8 hits give 0.5.
    int hits = 0;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            hits += inside(static_cast<float>(x) + (static_cast<float>(i) + 0.5f) / 4,
                           static_cast<float>(y) + (static_cast<float>(j) + 0.5f) / 4);
    return static_cast<float>(hits) / 16.0f;
}

// Cubic ease 3t² − 2t³ of x clamped between e0 and e1; x halfway between them gives 0.5.
float Smooth(float e0, float e1, float x) {
    const float t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

} // namespace

Shape Circle(float cx, float cy, float r) {
    // The distance to the centre minus r is negative inside; the bounds add a 1-pixel margin for
    // the anti-aliased rim.
    return {[=](float x, float y) { return Length(x - cx, y - cy) - r; }, Around(cx - r, cy - r, cx + r, cy + r, 1)};
}

Shape Box(float x0, float y0, float x1, float y1, float radius) {
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    // hx and hy are the half-sizes shrunk by radius; the rounded box is this inner box grown by
    // radius. For 0..10 with radius 2, cx = 5 and hx = 3, and (5, 5) gets max(-3, -3) − 2 = -5.
    const float hx = (x1 - x0) / 2 - radius, hy = (y1 - y0) / 2 - radius;
    return {[=](float x, float y) {
                const float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
                if (qx <= 0.0f && qy <= 0.0f) return std::max(qx, qy) - radius;
                // Outside the inner box the distance to its nearest point, minus radius, rounds
                // the corners.
                return Length(std::max(qx, 0.0f), std::max(qy, 0.0f)) - radius;
            },
            Around(x0, y0, x1, y1, 1)};
}

Shape Segment(float ax, float ay, float bx, float by, float r) {
    return {[=](float x, float y) {
                const float ex = bx - ax, ey = by - ay, wx = x - ax, wy = y - ay;
                const float len2 = ex * ex + ey * ey;
                // t is the projection of the point onto the segment, clamped to its ends; a
                // zero-length segment uses t = 0, giving a disc around a.
                const float t = len2 > 0 ? Clamp01((wx * ex + wy * ey) / len2) : 0.0f;
                return Length(wx - ex * t, wy - ey * t) - r;
            },
            Around(std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by), r + 1)};
}

Shape Polygon(std::vector<float> xy) {
    // At least one (x, y) pair is required because the first is read before the loop; an odd
    // trailing value is ignored here and in the distance.
    float x0 = xy[0], y0 = xy[1], x1 = xy[0], y1 = xy[1];
    for (size_t i = 0; i + 1 < xy.size(); i += 2) {
        x0 = std::min(x0, xy[i]), x1 = std::max(x1, xy[i]);
        y0 = std::min(y0, xy[i + 1]), y1 = std::max(y1, xy[i + 1]);
    }
    return {[v = std::move(xy)](float x, float y) {
                const size_t n = v.size() / 2;
                float best = 1e30f, sign = 1.0f;
                // j trails i, so the first pass pairs the last vertex with the first and closes
                // the polygon.
                for (size_t i = 0, j = n - 1; i < n; j = i++) {
                    const float vix = v[2 * i], viy = v[2 * i + 1], vjx = v[2 * j], vjy = v[2 * j + 1];
                    const float ex = vjx - vix, ey = vjy - viy, wx = x - vix, wy = y - viy;
                    const float len2 = ex * ex + ey * ey;
                    const float t = len2 > 0 ? Clamp01((wx * ex + wy * ey) / len2) : 0.0f;
                    const float bx = wx - ex * t, by = wy - ey * t;
                    // best keeps the squared distance to the nearest edge; one square root is
                    // taken at the end.
                    best = std::min(best, bx * bx + by * by);
                    // Crossings of a ray to the right decide inside or outside.
                    const bool c1 = y >= viy, c2 = y<vjy, c3 = ex * wy> ey * wx;
                    // An edge counts when it straddles the point's horizontal line and the point
                    // is on the matching side of it; each count flips the sign, so an odd number
                    // leaves the result negative, inside.
                    if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) sign = -sign;
                }
                return sign * std::sqrt(best);
            },
            Around(x0, y0, x1, y1, 1)};
}

namespace {

template <typename Op>
Shape Combine(Shape a, Shape b, const desk::Rect& bounds, Op op) {
    // Both distance functions move into one closure that evaluates each at the point and merges
    // them with op; the caller picks the bounds.
    return {
        [a = std::move(a.distance), b = std::move(b.distance), op](float x, float y) { return op(a(x, y), b(x, y)); },
        bounds};
}

} // namespace

Shape Union(Shape a, Shape b) {
    const desk::Rect r = desk::Union(a.bounds, b.bounds);
    // The nearer of two surfaces is the union's distance; it can touch pixels of either shape.
    return Combine(std::move(a), std::move(b), r, [](float p, float q) { return std::min(p, q); });
}

Shape Minus(Shape a, Shape b) {
    // max(p, -q) is inside a and outside b; removing b never enlarges a, so a's bounds suffice.
    const desk::Rect r = a.bounds;
    return Combine(std::move(a), std::move(b), r, [](float p, float q) { return std::max(p, -q); });
}

Shape Intersect(Shape a, Shape b) {
    const desk::Rect r = desk::Intersect(a.bounds, b.bounds);
    // Inside both means the larger distance is negative; only the overlap of the bounds can be
    // touched.
    return Combine(std::move(a), std::move(b), r, [](float p, float q) { return std::max(p, q); });
}

Shape Grow(Shape s, float d) {
    // Subtracting d moves the zero level outward by d; bounds widen by Up(d), e.g. 2 for d = 1.5,
    // and stay as they are when shrinking.
    const int m = d > 0 ? Up(d) : 0;
    const desk::Rect r{s.bounds.left - m, s.bounds.top - m, s.bounds.right + m, s.bounds.bottom + m};
    return {[f = std::move(s.distance), d](float x, float y) { return f(x, y) - d; }, r};
}

Shader Gradient(desk::Color a, desk::Color b, float from, float to, bool across) {
    return [=](float x, float y) {
        // Positions beyond from..to clamp to a or b; y = 5 with from 0 and to 10 gives t = 0.5.
        const float t = Clamp01(((across ? x : y) - from) / (to - from));
        // q − p is computed as int, so falling channels work; 0 to 255 at t = 0.5 gives 128.
        auto mix = [t](uint8_t p, uint8_t q) { return static_cast<uint8_t>(p + (q - p) * t + 0.5f); };
        return desk::Color{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)};
    };
}

// Zero-filled floats: every pixel starts transparent black.
Layer::Layer(int width, int height) : width_(width), height_(height), px_(static_cast<size_t>(width) * height * 4) {}

// Source-over with premultiplied values: dest = src + dest × (1 − src alpha). There is no bounds
// check, so callers clip first; red at alpha 0.5 over opaque white leaves r 1, g 0.5, b 0.5 and
// alpha 1.
void Layer::Over(int x, int y, float cr, float cg, float cb, float ca) {
    float* p = &px_[(static_cast<size_t>(y) * width_ + x) * 4];
    const float keep = 1.0f - ca;
    p[0] = cr + p[0] * keep, p[1] = cg + p[1] * keep, p[2] = cb + p[2] * keep, p[3] = ca + p[3] * keep;
}

template <typename Cover>
void Layer::Paint(const desk::Rect& bounds, const Cover& cover, const Shader& shader) {
    // Clipping to the layer here lets Over index px_ directly.
    const desk::Rect r = desk::Intersect(bounds, desk::Rect{0, 0, width_, height_});
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
            const float k = cover(x, y);
            if (k <= 0.0f) continue;
            const desk::Color c = shader(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
            // Coverage scales the shader colour's alpha, and the channels are premultiplied by the
            // result before Over.
            const float a = k * static_cast<float>(c.a) / 255.0f;
            Over(x, y, a * c.r / 255.0f, a * c.g / 255.0f, a * c.b / 255.0f, a);
        }
    }
}

void Layer::Fill(const Shape& s, desk::Color c) {
    // A solid fill is a shader that ignores position.
    Fill(s, [c](float, float) { return c; });
}

void Layer::Fill(const Shape& s, const Shader& shader) {
    const auto& f = s.distance;
    Paint(
        s.bounds,
        [&](int x, int y) {
            // The centre distance picks the fast path, while the 16 samples test f < 0 directly.
            return Coverage(x, y, f(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f),
                            [&](float px, float py) { return f(px, py) < 0.0f; });
        },
        shader);
}

void Layer::Stroke(const Shape& s, float width, desk::Color c) {
    const auto& f = s.distance;
    const float half = width / 2;
    // The band reaches half beyond the outline, so bounds grow by Up(half) + 1; width 3 gives 3
    // pixels.
    const int m = Up(half) + 1;
    Paint(
        desk::Rect{s.bounds.left - m, s.bounds.top - m, s.bounds.right + m, s.bounds.bottom + m},
        [&](int x, int y) {
            // The stroke is the band where |f| < half; d is the distance to that band's edge, so
            // Coverage treats it like a fill.
            const float d = std::fabs(f(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f)) - half;
            return Coverage(x, y, d, [&](float px, float py) { return std::fabs(f(px, py)) < half; });
        },
        [c](float, float) { return c; });
}

void Layer::Shadow(const Shape& s, float dx, float dy, float blur, desk::Color c) {
    const auto& f = s.distance;
    const int m = Up(blur + std::max(std::fabs(dx), std::fabs(dy))) + 1;
    Paint(
        desk::Rect{s.bounds.left - m, s.bounds.top - m, s.bounds.right + m, s.bounds.bottom + m},
        [&](int x, int y) {
            // Sampling the shape at the point moved back by (dx, dy) shifts the shadow forward.
            const float d = f(static_cast<float>(x) + 0.5f - dx, static_cast<float>(y) + 0.5f - dy);
            // Coverage is 1 at d ≤ -blur, 0 at d ≥ blur and 0.5 on the outline.
            return 1.0f - Smooth(-blur, blur, d);
        },
        [c](float, float) { return c; });
}

namespace {

// White text on black: the red channel is the glyphs' coverage.
desk::Surface TextMask(const desk::Font* font, std::string_view text) {
    desk::Surface s;
    // The mask is 2 pixels wider and taller than the measured text.
    s.Resize(desk::MeasureText(font, text) + 2, desk::GetTextMetrics(font).height + 2);
    const desk::Canvas c{&s, 0, 0, desk::Rect{0, 0, s.width, s.height}};
    desk::FillRect(c, c.clip, desk::kBlack);
    desk::DrawText(c, font, 0, 0, text, desk::kWhite);
    return s;
}

} // namespace

// A null font draws nothing and returns 0; otherwise it returns the advance even when every pixel
// falls outside the layer.
int Layer::Text(const desk::Font* font, int x, int y, std::string_view text, desk::Color c) {
    if (!font) return 0;
    const desk::Surface m = TextMask(font, text);
    const float a = static_cast<float>(c.a) / 255.0f;
    for (int ty = 0; ty < m.height; ++ty)
        for (int tx = 0; tx < m.width; ++tx) {
            const int lx = x + tx, ly = y + ty;
            const float k = a * static_cast<float>(m.At(tx, ty).r) / 255.0f;
            // Clipping is per pixel, since the mask can overhang any side.
            if (k > 0 && lx >= 0 && ly >= 0 && lx < width_ && ly < height_)
                Over(lx, ly, k * c.r / 255.0f, k * c.g / 255.0f, k * c.b / 255.0f, k);
        }
    return desk::MeasureText(font, text);
}

void Layer::TextCentred(const desk::Font* font, int x, int y, std::string_view text, desk::Color c) {
    // Integer halving: a width of 7 starts the text 3 pixels left of x.
    if (font) Text(font, x - desk::MeasureText(font, text) / 2, y, text, c);
}

void Layer::TextUpwards(const desk::Font* font, int x, int y, std::string_view text, desk::Color c) {
    if (!font) return;
    const desk::Surface m = TextMask(font, text);
    const float a = static_cast<float>(c.a) / 255.0f;
    for (int ty = 0; ty < m.height; ++ty)
        for (int tx = 0; tx < m.width; ++tx) {
            // Mask column tx becomes layer row y − 1 − tx and mask row ty becomes column x + ty,
            // so the text reads upwards; tx = 0 lands just above y.
            const int lx = x + ty, ly = y - 1 - tx;
            const float k = a * static_cast<float>(m.At(tx, ty).r) / 255.0f;
            if (k > 0 && lx >= 0 && ly >= 0 && lx < width_ && ly < height_)
                Over(lx, ly, k * c.r / 255.0f, k * c.g / 255.0f, k * c.b / 255.0f, k);
        }
}

void Layer::Draw(const Layer& other, int x, int y) {
    const desk::Rect r =
        desk::Intersect(desk::Rect::FromSize(x, y, other.width_, other.height_), desk::Rect{0, 0, width_, height_});
    for (int ly = r.top; ly < r.bottom; ++ly)
        for (int lx = r.left; lx < r.right; ++lx) {
            // Both layers are premultiplied, so the pixel passes straight to Over.
            const float* p = &other.px_[(static_cast<size_t>(ly - y) * other.width_ + (lx - x)) * 4];
            if (p[3] > 0.0f) Over(lx, ly, p[0], p[1], p[2], p[3]);
        }
}

void Layer::Place(const desk::Surface& s, int x, int y, const Shape& clip) {
    const auto& f = clip.distance;
    Paint(
        desk::Intersect(clip.bounds, desk::Rect::FromSize(x, y, s.width, s.height)),
        [&](int px, int py) {
            return Coverage(px, py, f(static_cast<float>(px) + 0.5f, static_cast<float>(py) + 0.5f),
                            [&](float qx, float qy) { return f(qx, qy) < 0.0f; });
        },
        [&](float px, float py) { return s.At(static_cast<int>(px) - x, static_cast<int>(py) - y); });
}

void Layer::Blend(int x, int y, desk::Color c) {
    // Unlike Over, this checks bounds, and it skips transparent colours.
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || c.a == 0) return;
    const float a = static_cast<float>(c.a) / 255.0f;
    Over(x, y, a * c.r / 255.0f, a * c.g / 255.0f, a * c.b / 255.0f, a);
}

desk::Color Layer::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {0, 0, 0, 0};
    const float* p = &px_[(static_cast<size_t>(y) * width_ + x) * 4];
    if (p[3] <= 0.0f) return {0, 0, 0, 0};
    // Premultiplied values are divided by alpha; r 0.25 at a 0.5 gives Byte(0.5) = 128.
    return {Byte(p[0] / p[3]), Byte(p[1] / p[3]), Byte(p[2] / p[3]), Byte(p[3])};
}

desk::Picture Layer::ToPicture(desk::PictureKind kind, int hotX, int hotY) const {
    desk::Picture pic;
    pic.kind = kind;
    pic.width = width_, pic.height = height_;
    // A bitmap has no alpha and is flattened over white; other kinds keep four channels.
    pic.channels = kind == desk::PictureKind::Bitmap ? 3 : 4;
    pic.hotX = hotX, pic.hotY = hotY;
    pic.pixels.reserve(static_cast<size_t>(width_) * height_ * pic.channels);
    for (size_t i = 0; i < px_.size(); i += 4) {
        if (pic.channels == 3) {
            // Premultiplied colour plus (1 − a) of white; a transparent pixel becomes 255, 255,
            // 255.
            const float white = 1.0f - px_[i + 3];
            pic.pixels.insert(pic.pixels.end(),
                              {Byte(px_[i] + white), Byte(px_[i + 1] + white), Byte(px_[i + 2] + white)});
        } else {
            const float a = px_[i + 3];
            if (a <= 0.0f)
                pic.pixels.insert(pic.pixels.end(), {0, 0, 0, 0});
            else
                pic.pixels.insert(pic.pixels.end(),
                                  {Byte(px_[i] / a), Byte(px_[i + 1] / a), Byte(px_[i + 2] / a), Byte(a)});
        }
    }
    return pic;
}

std::vector<uint8_t> Layer::ToBytes(desk::PictureKind kind, int hotX, int hotY) const {
    // The same picture ToPicture builds, encoded to bytes.
    return desk::EncodePicture(ToPicture(kind, hotX, hotY));
}

} // namespace ink
