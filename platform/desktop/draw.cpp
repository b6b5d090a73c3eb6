// Surfaces, pictures and the clipped drawing primitives.
#include "platform/desktop/draw.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/byte_order.h"
#include "platform/desktop/draw_internal.h"

namespace desk {

// Empty results are normalised to {0,0,0,0}, so any two empty intersections compare equal; for
// example {0,0,10,10} with {20,0,30,10} gives left 20 and right 10, which is empty.
Rect Intersect(const Rect& a, const Rect& b) {
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.Empty()) return {};
    return r;
}

Rect Union(const Rect& a, const Rect& b) {
    if (a.Empty()) return b;
    if (b.Empty()) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Negative sizes clamp to zero, and every byte is set to 255, so a resized surface is opaque
// white.
void Surface::Resize(int w, int h) {
    width = std::max(w, 0);
    height = std::max(h, 0);
    pixels.assign(static_cast<size_t>(width) * height * 4, 255);
}

Color Surface::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
    // Rows are packed with no padding, so pixel (x, y) starts at (y * width + x) * 4.
    const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

Color Picture::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
    const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * channels];
    // A three-channel picture has no alpha byte and reads as fully opaque.
    return {p[0], p[1], p[2], channels == 4 ? p[3] : uint8_t(255)};
}

// ---- pictures ----

std::vector<uint8_t> EncodePicture(const Picture& picture) {
    // Exactly this many bytes are copied from pixels, so pixels must hold at least width * height
    // * channels bytes.
    const size_t body = static_cast<size_t>(picture.width) * picture.height * picture.channels;
    std::vector<uint8_t> out(kPictureHeaderSize + body);
    uint8_t* p = out.data();
    p[0] = 'O', p[1] = 'D', p[2] = 'P', p[3] = 'X';
    PutBE16(p + 4, 1);
    PutBE16(p + 6, static_cast<uint16_t>(picture.kind));
    // Width and height are stored in 16 bits, so the format holds at most 65535 pixels a side.
    PutBE16(p + 8, static_cast<uint16_t>(picture.width));
    PutBE16(p + 10, static_cast<uint16_t>(picture.height));
    // The hot spot goes through int16_t, so negative values round-trip as two's complement; for
    // example -1 is written as 0xFFFF and decoded back to -1.
    PutBE16(p + 12, static_cast<uint16_t>(static_cast<int16_t>(picture.hotX)));
    PutBE16(p + 14, static_cast<uint16_t>(static_cast<int16_t>(picture.hotY)));
    std::copy(picture.pixels.begin(), picture.pixels.begin() + static_cast<ptrdiff_t>(body), p + kPictureHeaderSize);
    return out;
}

bool DecodePicture(const uint8_t* bytes, size_t size, Picture* out, std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = std::string("picture: ") + why;
        return false;
    };
    // The header check comes first, which also keeps the subtraction in the size check below from
    // wrapping.
    if (!bytes || size < kPictureHeaderSize) return fail("too short for a header");
    if (bytes[0] != 'O' || bytes[1] != 'D' || bytes[2] != 'P' || bytes[3] != 'X') return fail("not a picture");
    if (GetBE16(bytes + 4) != 1) return fail("unknown version");
    const uint16_t kind = GetBE16(bytes + 6);
    // Only kinds 0 to 2 (Bitmap, Icon, Cursor) are accepted.
    if (kind > 2) return fail("unknown kind");
    // The picture is built locally and moved into *out only on success, so *out is untouched by
    // any failure.
    Picture pic;
    pic.kind = static_cast<PictureKind>(kind);
    pic.width = GetBE16(bytes + 8);
    pic.height = GetBE16(bytes + 10);
    pic.hotX = static_cast<int16_t>(GetBE16(bytes + 12));
    pic.hotY = static_cast<int16_t>(GetBE16(bytes + 14));
    // The channel count is not stored in the bytes and is derived from the kind.
    pic.channels = pic.kind == PictureKind::Bitmap ? 3 : 4;
    const size_t body = static_cast<size_t>(pic.width) * pic.height * pic.channels;
    // The body must match exactly, neither short nor trailing; for example a 2x3 icon needs 16 +
    // 2*3*4 = 40 bytes.
    if (size - kPictureHeaderSize != body) return fail("pixel data does not match the size");
    pic.pixels.assign(bytes + kPictureHeaderSize, bytes + size);
    *out = std::move(pic);
    return true;
}

// ---- canvas ----

Canvas Canvas::ClippedTo(const Rect& r) const {
    Canvas c = *this;
    // r is in client coordinates and is shifted into surface coordinates before narrowing, so the
    // clip only ever shrinks.
    c.clip = Intersect(clip, r.Offset(originX, originY));
    return c;
}

void FillRect(const Canvas& c, const Rect& r, Color color) {
    if (!c.surface) return;
    // The rectangle is moved into surface coordinates and cut to the surface-bounded clip; an
    // empty result skips the loops.
    const Rect d = Intersect(SafeClip(c), r.Offset(c.originX, c.originY));
    for (int y = d.top; y < d.bottom; ++y) {
        uint8_t* p = PixelAt(c, d.left, y);
        // The colour's own alpha is used, so an alpha of 0 leaves the pixels unchanged and 255
        // overwrites them.
        for (int x = d.left; x < d.right; ++x, p += 4) Blend(p, color, color.a);
    }
}

void FillRect(const Canvas& c, const Rect& r, const Brush& brush) {
    if (!brush.null) FillRect(c, r, brush.color);
}

void FrameRect(const Canvas& c, const Rect& r, Color color) {
    if (r.Empty()) return;
    FillRect(c, {r.left, r.top, r.right, r.top + 1}, color);
    FillRect(c, {r.left, r.bottom - 1, r.right, r.bottom}, color);
    // The side strips start below the top row and stop above the bottom row, so the corners are
    // filled only by the horizontal strips.
    FillRect(c, {r.left, r.top + 1, r.left + 1, r.bottom - 1}, color);
    FillRect(c, {r.right - 1, r.top + 1, r.right, r.bottom - 1}, color);
}

void SetPixel(const Canvas& c, Point p, Color color) {
    if (!c.surface) return;
    const Point s{p.x + c.originX, p.y + c.originY};
    // Clipping is per pixel, which is what lets DrawLine hand every point here.
    if (!SafeClip(c).Contains(s)) return;
    Blend(PixelAt(c, s.x, s.y), color, color.a);
}

void DrawLine(const Canvas& c, Point from, Point to, Color color) {
    // Bresenham; stopping before `to` lets joined lines meet without double pixels.
    int dx = std::abs(to.x - from.x), sx = from.x < to.x ? 1 : -1;
    int dy = -std::abs(to.y - from.y), sy = from.y < to.y ? 1 : -1;
    int err = dx + dy;
    Point p = from;
    // Tracing (0,0) to (3,1): dx 3, dy -1, err starts at 2, and the pixels drawn are (0,0), (1,0)
    // and (2,1). The loop stops on reaching (3,1), so from == to draws nothing.
    while (!(p == to)) {
        SetPixel(c, p, color);
        const int e2 = 2 * err;
        if (e2 >= dy) err += dy, p.x += sx;
        if (e2 <= dx) err += dx, p.y += sy;
    }
}

void DrawFocusRect(const Canvas& c, const Rect& r) {
    if (!c.surface || r.Empty()) return;
    const Rect clip = SafeClip(c);
    auto invert = [&](int x, int y) {
        const Point s{x + c.originX, y + c.originY};
        if (!clip.Contains(s)) return;
        uint8_t* p = PixelAt(c, s.x, s.y);
        // Only RGB is inverted and alpha is kept; inverting twice restores a pixel, so drawing the
        // same rectangle again erases it.
        p[0] = static_cast<uint8_t>(255 - p[0]), p[1] = static_cast<uint8_t>(255 - p[1]),
        p[2] = static_cast<uint8_t>(255 - p[2]);
    };
    // Walk the border once so that no pixel is inverted twice at the corners.
    for (int x = r.left; x < r.right; ++x) {
        // Across all four sides a border pixel is inverted exactly when its offset (x - left) + (y
        // - top) is even, giving a checkerboard that continues around the corners.
        if (((x - r.left) & 1) == 0) invert(x, r.top);
        // The row check keeps a one-row rectangle from inverting its only row twice.
        if (r.bottom - 1 > r.top && ((x - r.left + r.Height() - 1) & 1) == 0) invert(x, r.bottom - 1);
    }
    for (int y = r.top + 1; y < r.bottom - 1; ++y) {
        if (((y - r.top) & 1) == 0) invert(r.left, y);
        // For a 4x3 rectangle at the origin, this inverts (3,1), since 1 + 4 - 1 is even.
        if (r.right - 1 > r.left && ((y - r.top + r.Width() - 1) & 1) == 0) invert(r.right - 1, y);
    }
}

static void DrawPictureImpl(const Canvas& c, int x, int y, const Picture& pic, bool disabled) {
    if (!c.surface || pic.pixels.empty()) return;
    // The picture's destination in surface coordinates is clipped, and each surface pixel is then
    // mapped back to picture coordinates.
    const Rect d = Intersect(SafeClip(c), Rect::FromSize(x + c.originX, y + c.originY, pic.width, pic.height));
    for (int sy = d.top; sy < d.bottom; ++sy) {
        uint8_t* p = PixelAt(c, d.left, sy);
        for (int sx = d.left; sx < d.right; ++sx, p += 4) {
            Color s = pic.At(sx - c.originX - x, sy - c.originY - y);
            // Bitmaps ignore alpha and are drawn opaque.
            int alpha = pic.channels == 4 ? s.a : 255;
            if (disabled) {
                // The weighted luminance 0..255 is scaled to 0..80 and lifted by 160, so disabled
                // pictures lie between grey 160 and 240.
                const uint8_t grey = static_cast<uint8_t>(160 + (s.r * 30 + s.g * 59 + s.b * 11) / 100 * 80 / 255);
                s = Rgb(grey, grey, grey);
                // Halving makes even an opaque bitmap pixel blend at 127.
                alpha = alpha / 2;
            }
            Blend(p, s, alpha);
        }
    }
}

void DrawPicture(const Canvas& c, int x, int y, const Picture& picture) { DrawPictureImpl(c, x, y, picture, false); }
void DrawPictureDisabled(const Canvas& c, int x, int y, const Picture& picture) {
    DrawPictureImpl(c, x, y, picture, true);
}

void DrawPixels(const Canvas& c, int x, int y, int width, int height, const uint8_t* data, int rowBytes, int colBytes,
                int planeBytes, int channels) {
    if (!c.surface || !data || width <= 0 || height <= 0) return;
    const Rect d = Intersect(SafeClip(c), Rect::FromSize(x + c.originX, y + c.originY, width, height));
    for (int sy = d.top; sy < d.bottom; ++sy) {
        // The source row comes from this pixel's offset back in the data's own coordinates, so
        // clipping skips rows without reading them.
        const uint8_t* row = data + static_cast<ptrdiff_t>(sy - c.originY - y) * rowBytes;
        uint8_t* p = PixelAt(c, d.left, sy);
        for (int sx = d.left; sx < d.right; ++sx, p += 4) {
            const uint8_t* s = row + static_cast<ptrdiff_t>(sx - c.originX - x) * colBytes;
            if (channels >= 3) {
                // Interleaved RGB uses colBytes 3 and planeBytes 1; planar data puts the planes
                // planeBytes apart.
                p[0] = s[0], p[1] = s[planeBytes], p[2] = s[2 * planeBytes];
            } else {
                p[0] = p[1] = p[2] = s[0];
            }
            // Host pixels are copied, not blended, and always become opaque.
            p[3] = 255;
        }
    }
}

// ---- png ----

namespace {

uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc = 0) {
    static uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t v = i;
            // This is the reflected CRC-32 polynomial that PNG uses; the table is built on the
            // first call.
            for (int k = 0; k < 8; ++k) v = (v & 1) ? 0xEDB88320u ^ (v >> 1) : v >> 1;
            table[i] = v;
        }
        ready = true;
    }
    // Inverting on entry and on exit lets a previous result be passed back as crc to continue over
    // more data.
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void PutChunk(std::vector<uint8_t>& out, const char* tag, const std::vector<uint8_t>& body) {
    uint8_t head[8];
    PutBE32(head, static_cast<uint32_t>(body.size()));
    std::copy(tag, tag + 4, head + 4);
    out.insert(out.end(), head, head + 8);
    out.insert(out.end(), body.begin(), body.end());
    // As PNG requires, the CRC covers the tag and the body but not the length.
    uint32_t crc = Crc32(head + 4, 4);
    crc = Crc32(body.data(), body.size(), crc);
    uint8_t tail[4];
    PutBE32(tail, crc);
    out.insert(out.end(), tail, tail + 4);
}

} // namespace

bool WritePng(const Surface& s, const std::string& path) {
    // An empty surface writes nothing, which also guarantees raw below is never empty.
    if (s.width <= 0 || s.height <= 0) return false;
    std::vector<uint8_t> raw;
    const size_t rowLen = static_cast<size_t>(s.width) * 4;
    raw.reserve((rowLen + 1) * s.height);
    for (int y = 0; y < s.height; ++y) {
        // Each scanline begins with its PNG filter-type byte.
        raw.push_back(0); // filter: none
        raw.insert(raw.end(), s.pixels.begin() + static_cast<ptrdiff_t>(y * rowLen),
                   s.pixels.begin() + static_cast<ptrdiff_t>((y + 1) * rowLen));
    }
    // zlib stream of stored blocks: header, blocks of at most 65535 bytes, Adler-32.
    std::vector<uint8_t> z{0x78, 0x01};
    uint32_t a = 1, b = 0;
    // Adler-32 over the uncompressed data, with both sums taken modulo 65521.
    for (uint8_t v : raw) a = (a + v) % 65521, b = (b + a) % 65521;
    // Stored blocks hold at most 65535 bytes; for example a 100x200 surface gives 401 * 200 =
    // 80200 bytes, split into 65535 and 14665.
    for (size_t off = 0; off < raw.size() || off == 0; off += 65535) {
        const size_t len = std::min<size_t>(65535, raw.size() - off);
        const bool last = off + len >= raw.size();
        // The 3-bit block header (BFINAL, type 00 for stored) fills a whole byte, so LEN starts
        // byte-aligned.
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<uint8_t>(len)), z.push_back(static_cast<uint8_t>(len >> 8));
        // NLEN is the one's complement of LEN; both are little-endian, unlike the rest of PNG.
        z.push_back(static_cast<uint8_t>(~len)), z.push_back(static_cast<uint8_t>(~len >> 8));
        z.insert(z.end(), raw.begin() + static_cast<ptrdiff_t>(off), raw.begin() + static_cast<ptrdiff_t>(off + len));
        if (last) break;
    }
    uint8_t adler[4];
    // Adler-32 is stored big-endian with the b sum in the high half.
    PutBE32(adler, b << 16 | a);
    z.insert(z.end(), adler, adler + 4);

    std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr(13);
    PutBE32(ihdr.data(), static_cast<uint32_t>(s.width));
    PutBE32(ihdr.data() + 4, static_cast<uint32_t>(s.height));
    // The three remaining IHDR bytes (compression, filter and interlace) stay zero.
    ihdr[8] = 8, ihdr[9] = 6; // 8-bit RGBA
    PutChunk(png, "IHDR", ihdr);
    PutChunk(png, "IDAT", z);
    PutChunk(png, "IEND", {});

    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // fclose is checked because a buffered write can fail only when it is flushed at close.
    return std::fclose(f) == 0 && ok;
}

} // namespace desk
