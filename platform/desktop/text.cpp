// Text through FreeType, with faces found by fontconfig so that a request for
// "Arial" lands on an installed metric-compatible face.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "platform/desktop/draw_internal.h"
#include "platform/desktop/utf8.h"

namespace desk {

namespace {

// Bitmap offset from the pen and baseline, the coverage size, and the rounded advance, all in
// pixels.
struct Glyph {
    int left = 0, top = 0, width = 0, rows = 0, advance = 0;
    std::vector<uint8_t> coverage;
};

} // namespace

class Font {
public:
    FT_Face face = nullptr;
    std::string file;
    TextMetrics metrics;
    // Glyphs are rendered on first use and kept for the life of the font.
    std::unordered_map<char32_t, Glyph> glyphs;

    // A code point that fails to load is cached too, as an empty glyph with zero advance, so it is
    // not retried.
    const Glyph& GlyphFor(char32_t ch) {
        auto it = glyphs.find(ch);
        if (it != glyphs.end()) return it->second;
        Glyph g;
        // Without FT_LOAD_NO_BITMAP an embedded strike may come as a 1-bit mask; a glyph
        // in any mode but 8-bit grey keeps its advance and draws nothing.
        if (FT_Load_Char(face, ch, FT_LOAD_RENDER | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) == 0) {
            const FT_GlyphSlot slot = face->glyph;
            // The advance is in 26.6 fixed point and rounds to the nearest pixel; for example 416
            // (6.5 px) gives (416 + 32) >> 6 = 7.
            g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
            if (slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
                g.left = slot->bitmap_left;
                g.top = slot->bitmap_top;
                g.width = static_cast<int>(slot->bitmap.width);
                g.rows = static_cast<int>(slot->bitmap.rows);
                // Rows are copied one at a time because the bitmap's pitch may differ from its
                // width; coverage is packed width * rows.
                g.coverage.resize(static_cast<size_t>(g.width) * g.rows);
                for (int y = 0; y < g.rows; ++y)
                    for (int x = 0; x < g.width; ++x)
                        g.coverage[static_cast<size_t>(y) * g.width + x] =
                            slot->bitmap.buffer[y * slot->bitmap.pitch + x];
            }
        }
        // References into an unordered_map stay valid across rehashing, so callers may hold the
        // returned glyph while others are added.
        return glyphs.emplace(ch, std::move(g)).first->second;
    }
};

namespace {

struct FontCache {
    FT_Library library = nullptr;
    bool initialised = false;
    // Keyed by family, pixel height and bold.
    std::map<std::tuple<std::string, int, bool>, std::unique_ptr<Font>> fonts;

    // At exit: fontconfig keeps its configuration until FcFini, which leak checkers report.
    ~FontCache() {
        // The faces are released before the library that owns them.
        for (auto& [key, font] : fonts) FT_Done_Face(font->face);
        fonts.clear();
        if (library) FT_Done_FreeType(library);
        if (initialised) FcFini();
    }
};

FontCache& Cache() {
    static FontCache cache;
    return cache;
}

// fontconfig's best match for the request: a file and a face index.
bool MatchFace(const FontRequest& req, std::string* file, int* index) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(req.family.c_str()));
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, req.pixelHeight);
    FcPatternAddInteger(pattern, FC_WEIGHT, req.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    // A fixed-pitch request is a preference only: the dialogs ask for it with "Arial".
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;
    FcChar8* path = nullptr;
    int faceIndex = 0;
    const bool ok = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch;
    if (ok) {
        *file = reinterpret_cast<const char*>(path);
        // A match without an index uses face 0.
        if (FcPatternGetInteger(match, FC_INDEX, 0, &faceIndex) != FcResultMatch) faceIndex = 0;
        *index = faceIndex;
    }
    FcPatternDestroy(match);
    return ok;
}

} // namespace

const Font* OpenFont(const FontRequest& req) {
    static std::mutex mutex;
    // The mutex guards only the cache lookup and insert.
    std::lock_guard lock(mutex);
    FontCache& cache = Cache();
    // fixedPitch is not part of the key: the match ignores it, so it would only load the same face twice.
    auto key = std::make_tuple(req.family, req.pixelHeight, req.bold);
    if (auto it = cache.fonts.find(key); it != cache.fonts.end()) return it->second.get();
    if (!cache.initialised) {
        cache.initialised = true;
        // Initialisation runs once; if it fails the library stays null, and every later call
        // returns null.
        if (!FcInit() || FT_Init_FreeType(&cache.library) != 0) cache.library = nullptr;
    }
    if (!cache.library) return nullptr;
    std::string file;
    int index = 0;
    if (!MatchFace(req, &file, &index)) return nullptr;
    auto font = std::make_unique<Font>();
    // A face that cannot be opened is not cached, so the same request matches and tries again next
    // time.
    if (FT_New_Face(cache.library, file.c_str(), index, &font->face) != 0) return nullptr;
    FT_Set_Pixel_Sizes(font->face, 0, static_cast<FT_UInt>(req.pixelHeight));
    font->file = file;
    const FT_Size_Metrics& m = font->face->size->metrics;
    // Both metrics round up from 26.6; the descender is negative and is negated. For example, an
    // ascender of 653 gives (653 + 63) >> 6 = 11.
    font->metrics.ascent = static_cast<int>((m.ascender + 63) >> 6);
    font->metrics.descent = static_cast<int>((-m.descender + 63) >> 6);
    font->metrics.height = font->metrics.ascent + font->metrics.descent;
    return cache.fonts.emplace(key, std::move(font)).first->second.get();
}

const Font* DialogFont() {
    // The first result, even null, is kept for the life of the process; fixedPitch does not affect
    // the match.
    static const Font* font = OpenFont(FontRequest{"Arial", 11, false, true});
    return font;
}

const Font* BoldDialogFont() {
    static const Font* font = OpenFont(FontRequest{"Arial", 11, true, false});
    return font;
}

std::string FontFile(const Font* font) { return font ? font->file : std::string(); }

TextMetrics GetTextMetrics(const Font* font) { return font ? font->metrics : TextMetrics{}; }

int MeasureText(const Font* cfont, std::string_view text) {
    if (!cfont) return 0;
    Font* font = const_cast<Font*>(cfont); // the glyph cache fills lazily
    int width = 0;
    // NextCodepoint advances i past each UTF-8 sequence, so the sum matches the advance DrawText
    // returns for the same text.
    for (size_t i = 0; i < text.size();) width += font->GlyphFor(NextCodepoint(text, i)).advance;
    return width;
}

int DrawText(const Canvas& c, const Font* cfont, int x, int y, std::string_view text, Color color) {
    if (!cfont || !c.surface) return 0;
    Font* font = const_cast<Font*>(cfont);
    const Rect clip = SafeClip(c);
    // y is the top of the line; glyph tops are measured up from the baseline, which sits ascent
    // pixels below.
    const int baseline = y + font->metrics.ascent;
    int pen = x;
    for (size_t i = 0; i < text.size();) {
        const Glyph& g = font->GlyphFor(NextCodepoint(text, i));
        const int gx = pen + g.left + c.originX, gy = baseline - g.top + c.originY;
        const Rect d = Intersect(clip, Rect::FromSize(gx, gy, g.width, g.rows));
        for (int sy = d.top; sy < d.bottom; ++sy) {
            for (int sx = d.left; sx < d.right; ++sx) {
                // Glyph coverage is scaled by the colour's alpha; for example coverage 255 with
                // alpha 128 blends at 128.
                const int cover = g.coverage[static_cast<size_t>(sy - gy) * g.width + (sx - gx)] * color.a / 255;
                Blend(PixelAt(c, sx, sy), color, cover);
            }
        }
        pen += g.advance;
    }
    return pen - x;
}

void DrawTextInRect(const Canvas& c, const Font* font, const Rect& r, std::string_view text, Color color,
                    uint32_t align) {
    const int w = MeasureText(font, text);
    int x = r.left;
    // Right takes precedence over centre when both bits are set.
    if (align & kAlignRight)
        x = r.right - w;
    else if (align & kAlignCentre)
        x = r.left + (r.Width() - w) / 2;
    int y = r.top;
    // For example, r 20 pixels high with a 13-pixel font puts the top at r.top + 3.
    if (align & kAlignMiddle) y = r.top + (r.Height() - GetTextMetrics(font).height) / 2;
    DrawText(c.ClippedTo(r), font, x, y, text, color);
}

} // namespace desk
