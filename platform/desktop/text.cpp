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

#include "platform/desktop/draw.h"

namespace desk {

namespace {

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
    std::unordered_map<char32_t, Glyph> glyphs;

    const Glyph& GlyphFor(char32_t ch) {
        auto it = glyphs.find(ch);
        if (it != glyphs.end()) return it->second;
        Glyph g;
        if (FT_Load_Char(face, ch, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) == 0) {
            const FT_GlyphSlot slot = face->glyph;
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            g.width = static_cast<int>(slot->bitmap.width);
            g.rows = static_cast<int>(slot->bitmap.rows);
            g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
            g.coverage.resize(static_cast<size_t>(g.width) * g.rows);
            for (int y = 0; y < g.rows; ++y)
                for (int x = 0; x < g.width; ++x)
                    g.coverage[static_cast<size_t>(y) * g.width + x] = slot->bitmap.buffer[y * slot->bitmap.pitch + x];
        }
        return glyphs.emplace(ch, std::move(g)).first->second;
    }
};

namespace {

struct FontCache {
    FT_Library library = nullptr;
    bool initialised = false;
    std::map<std::tuple<std::string, int, bool, bool>, std::unique_ptr<Font>> fonts;

    // At exit: fontconfig keeps its configuration until FcFini, which leak checkers report.
    ~FontCache() {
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
        if (FcPatternGetInteger(match, FC_INDEX, 0, &faceIndex) != FcResultMatch) faceIndex = 0;
        *index = faceIndex;
    }
    FcPatternDestroy(match);
    return ok;
}

// Decodes one UTF-8 sequence at s[i]; malformed bytes come out as U+FFFD, one each.
char32_t NextCodepoint(std::string_view s, size_t& i) {
    const auto b0 = static_cast<uint8_t>(s[i++]);
    if (b0 < 0x80) return b0;
    int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : -1;
    if (extra < 0 || i + extra > s.size()) return 0xFFFD;
    char32_t cp = b0 & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        const auto b = static_cast<uint8_t>(s[i]);
        if ((b & 0xC0) != 0x80) return 0xFFFD;
        cp = cp << 6 | (b & 0x3F);
        ++i;
    }
    return cp;
}

} // namespace

const Font* OpenFont(const FontRequest& req) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    FontCache& cache = Cache();
    auto key = std::make_tuple(req.family, req.pixelHeight, req.bold, req.fixedPitch);
    if (auto it = cache.fonts.find(key); it != cache.fonts.end()) return it->second.get();
    if (!cache.initialised) {
        cache.initialised = true;
        if (!FcInit() || FT_Init_FreeType(&cache.library) != 0) cache.library = nullptr;
    }
    if (!cache.library) return nullptr;
    std::string file;
    int index = 0;
    if (!MatchFace(req, &file, &index)) return nullptr;
    auto font = std::make_unique<Font>();
    if (FT_New_Face(cache.library, file.c_str(), index, &font->face) != 0) return nullptr;
    FT_Set_Pixel_Sizes(font->face, 0, static_cast<FT_UInt>(req.pixelHeight));
    font->file = file;
    const FT_Size_Metrics& m = font->face->size->metrics;
    font->metrics.ascent = static_cast<int>((m.ascender + 63) >> 6);
    font->metrics.descent = static_cast<int>((-m.descender + 63) >> 6);
    font->metrics.height = font->metrics.ascent + font->metrics.descent;
    return cache.fonts.emplace(key, std::move(font)).first->second.get();
}

const Font* DialogFont() {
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
    for (size_t i = 0; i < text.size();) width += font->GlyphFor(NextCodepoint(text, i)).advance;
    return width;
}

int DrawText(const Canvas& c, const Font* cfont, int x, int y, std::string_view text, Color color) {
    if (!cfont || !c.surface) return 0;
    Font* font = const_cast<Font*>(cfont);
    const Rect clip = Intersect(c.clip, Rect{0, 0, c.surface->width, c.surface->height});
    const int baseline = y + font->metrics.ascent;
    int pen = x;
    for (size_t i = 0; i < text.size();) {
        const Glyph& g = font->GlyphFor(NextCodepoint(text, i));
        const int gx = pen + g.left + c.originX, gy = baseline - g.top + c.originY;
        const Rect d = Intersect(clip, Rect::FromSize(gx, gy, g.width, g.rows));
        for (int sy = d.top; sy < d.bottom; ++sy) {
            for (int sx = d.left; sx < d.right; ++sx) {
                const int cover = g.coverage[static_cast<size_t>(sy - gy) * g.width + (sx - gx)] * color.a / 255;
                if (cover == 0) continue;
                uint8_t* p = &c.surface->pixels[(static_cast<size_t>(sy) * c.surface->width + sx) * 4];
                p[0] = static_cast<uint8_t>((color.r * cover + p[0] * (255 - cover) + 127) / 255);
                p[1] = static_cast<uint8_t>((color.g * cover + p[1] * (255 - cover) + 127) / 255);
                p[2] = static_cast<uint8_t>((color.b * cover + p[2] * (255 - cover) + 127) / 255);
                p[3] = 255;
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
    if (align & kAlignRight) x = r.right - w;
    else if (align & kAlignCentre) x = r.left + (r.Width() - w) / 2;
    int y = r.top;
    if (align & kAlignMiddle) y = r.top + (r.Height() - GetTextMetrics(font).height) / 2;
    DrawText(c.ClippedTo(r), font, x, y, text, color);
}

} // namespace desk
