// settings_file.cpp - the settings file field table, writer and reader.
#include "settings/settings_file.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "host/filter_globals.h"
#include "host/param_block.h"
#include "host/parameter_table.h"
#include "settings/thumbnail_block.h"

namespace {

enum class FieldKind : uint8_t {
    Parameter,  // one row of the parameter table, in the encoding its storage takes here
    Int,        // count int32 words
    Colour,     // count colours, three words each, low 16 bits
    Channel,    // one colour channel in a word, low 16 bits
    Hundredths, // count floats stored as trunc(value x 100)
    Fixed16,    // count floats stored as trunc(value x 65536)
    Marker,     // written as 1, ignored on reading
    LegacyThumbnail,
    Thumbnail,
};

using Locate = void* (*)(StoredSettings*);

struct Field {
    int32_t fromVersion;
    FieldKind kind;
    int count;
    Locate at;
    uint32_t key = 0; // Parameter: the row's descriptor key
};

#define AT(expr) [](StoredSettings* s) -> void* { return &s->expr; }

constexpr Field Parameter(int32_t fromVersion, const char (&key)[5]) {
    return {fromVersion, FieldKind::Parameter, 1, nullptr, FOURCC(key[0], key[1], key[2], key[3])};
}

// Every field after the version word, in file order, with the first version that has
// it. The water parameters are named by their descriptor keys and reached through the
// parameter table. Settings 1..19 are setting[0..18]; colour n is palette[n - 1].
constexpr Field kFields[] = {
    Parameter(1, "0001"),                      // water colour: red,
    Parameter(1, "0002"),                      // green
    Parameter(1, "0003"),                      // and blue
    {1, FieldKind::Colour, 1, AT(palette[1])}, // colour 2
    {1, FieldKind::Colour, 1, AT(palette[2])}, // colour 3
    Parameter(1, "0004"),                      // ripple height
    {1, FieldKind::Int, 3, AT(setting[0])},    // settings 1-3
    Parameter(1, "0005"),                      // horizon
    Parameter(1, "0006"),                      // perspective
    {1, FieldKind::Int, 4, AT(setting[3])},    // settings 4-7
    Parameter(1, "0007"),                      // ripple undulation
    {1, FieldKind::Int, 2, AT(setting[7])},    // settings 8, 9
    Parameter(1, "0008"),                      // ripple size
    Parameter(1, "0009"),                      // offset
    Parameter(1, "0010"),                      // waviness
    Parameter(1, "0011"),                      // blur
    Parameter(1, "0012"),                      // complexity
    {1, FieldKind::Int, 2, AT(setting[9])},    // settings 10, 11
    {1, FieldKind::Colour, 1, AT(palette[5])}, // colour 6
    {1, FieldKind::Colour, 1, AT(palette[5])}, // colour 6 again
    {2, FieldKind::Colour, 1, AT(palette[7])}, // colour 8
    Parameter(2, "0013"),                      // altitude
    {2, FieldKind::Int, 1, AT(setting[11])},   // setting 12
    {2, FieldKind::Int, 1, AT(setting[12])},   // setting 13
    Parameter(3, "GLUE"),                      // glue mode
    {3, FieldKind::Marker, 1, nullptr},
    {4, FieldKind::Int, 3, AT(setting[13])}, // settings 14-16
    Parameter(5, "0015"),                    // brilliance
    {5, FieldKind::Int, 1, AT(setting[16])}, // setting 17
    {8, FieldKind::Hundredths, 3, AT(lightDir[0])},
    {8, FieldKind::Hundredths, 3, AT(furtherFloats[0])},
    Parameter(12, "0016"),                    // random seed
    {14, FieldKind::Int, 1, AT(setting[17])}, // setting 18
    {16, FieldKind::Marker, 1, nullptr},
    {17, FieldKind::Int, 1, AT(setting[18])},   // setting 19
    {18, FieldKind::Colour, 2, AT(palette[3])}, // colours 4 and 5
    {22, FieldKind::LegacyThumbnail, 1, nullptr},
    {23, FieldKind::Colour, 1, AT(palette[6])}, // colour 7
    Parameter(26, "0017"),                      // X center
    Parameter(26, "0018"),                      // Y center
    {40, FieldKind::Thumbnail, 1, nullptr},
};

#undef AT

// The file encoding of each parameter storage: integers and enumerations as words,
// colour channels in the low 16 bits of a word, the centre in 16.16 fixed point.
struct ParameterEncoding {
    ParamStorage storage;
    FieldKind kind;
};
constexpr ParameterEncoding kParameterEncodings[] = {
    {ParamStorage::Integer, FieldKind::Int},
    {ParamStorage::Enumerated, FieldKind::Int},
    {ParamStorage::Float, FieldKind::Fixed16},
    {ParamStorage::Channel, FieldKind::Channel},
};

constexpr const ParameterEncoding* EncodingOf(ParamStorage storage) {
    for (const ParameterEncoding& e : kParameterEncodings)
        if (e.storage == storage) return &e;
    return nullptr;
}

// Each parameter is stored once, under a key the table knows, in an encoding of its storage.
static_assert([] {
    for (const ParameterSpec& p : kParameters) {
        int stored = 0;
        for (const Field& f : kFields) stored += f.kind == FieldKind::Parameter && f.key == p.key;
        if (stored != 1 || !EncodingOf(p.storage)) return false;
    }
    for (const Field& f : kFields)
        if (f.kind == FieldKind::Parameter && !FindParameter(f.key)) return false;
    return true;
}());

// Where a field's words go: a Parameter field becomes the plain field that stores it.
struct Place {
    FieldKind kind;
    int count;
    void* target; // null for fields without storage
};

Place PlaceOf(const Field& f, StoredSettings* s) {
    if (f.kind != FieldKind::Parameter) return {f.kind, f.count, f.at ? f.at(s) : nullptr};
    const ParameterSpec& p = *FindParameter(f.key);
    return {EncodingOf(p.storage)->kind, 1, FieldAddress(p, s)};
}

constexpr int kLegacySide = 64;
constexpr size_t kLegacyBytes = kLegacySide * kLegacySide * 3;

// float to int32 truncating toward zero; out-of-range values saturate instead of
// being undefined, NaN gives 0.
int32_t TruncToInt32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Old-version arithmetic on values that may be anything: wrap like the 32-bit words they are.
int32_t WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t WrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

void ConvertOldVersion(StoredSettings* s, int32_t v) {
    WaterParams& w = s->water;
    if (v < 15) w.offset = WrapSub(100, w.offset);
    if (v >= 2 && v <= 10) s->setting[12] = WrapAdd(s->setting[12], 1);
    if (v < 25) s->setting[15] = 0;
    if (v >= 5 && v <= 12) s->setting[16] = WrapSub(100, s->setting[16]);
    if (v < 7) {
        s->palette[5].r = s->palette[0].r;
        s->palette[5].b = s->palette[0].b;
        w.brilliance = 100;
        w.rippleUndulation = 50;
    }
    if (v < 19) w.perspective = 57;
    if (v < 20) w.waviness = 0;
    if (v < 21) w.altitude = 50;
    if (v < 24) {
        s->setting[13] = 0;
        w.rippleHeight = TruncToInt32(w.rippleHeight / 0.3);
    }
}

int16_t ReadLegacyThumbnail(FilterGlobals* g, ByteSource* source, bool* present) {
    uint32_t presence;
    if (!ReadWordBE(source, &presence)) return kFileReadError;
    if (presence == 0) return noErr;
    uint32_t width, height; // always 64 x 64 pixels follow, whatever these say
    if (!ReadWordBE(source, &width) || !ReadWordBE(source, &height)) return kFileReadError;
    if (!g || !g->thumbnailPixels) return OkOr(SourceSkip(source, kLegacyBytes), kFileReadError);
    std::vector<uint8_t> pixels(kLegacyBytes);
    if (source->read(source->context, pixels.data(), kLegacyBytes) != kLegacyBytes) return kFileReadError;
    std::memcpy(g->thumbnailPixels, pixels.data(), kLegacyBytes);
    // Recorded as the 64 x 64 it is, so that drawing never reads past the pixels.
    g->thumbnailWidth = kLegacySide;
    g->thumbnailHeight = kLegacySide;
    *present = true;
    return noErr;
}

bool ReadChannel(ByteSource* source, uint16_t* channel) {
    uint32_t w;
    if (!ReadWordBE(source, &w)) return false;
    *channel = static_cast<uint16_t>(w & 0xFFFF);
    return true;
}

int16_t ReadField(const Field& f, StoredSettings* s, FilterGlobals* g, ByteSource* source, bool* present) {
    const Place at = PlaceOf(f, s);
    int16_t status = noErr;
    uint32_t w;
    switch (at.kind) {
    case FieldKind::Parameter: break; // PlaceOf resolves it
    case FieldKind::Int:
        for (int i = 0; i < at.count; ++i) {
            if (ReadWordBE(source, &w)) {
                static_cast<int32_t*>(at.target)[i] = static_cast<int32_t>(w);
            } else {
                status = kFileReadError;
            }
        }
        break;
    case FieldKind::Colour:
        for (int i = 0; i < at.count; ++i) {
            Rgb16& c = static_cast<Rgb16*>(at.target)[i];
            for (uint16_t* channel : {&c.r, &c.g, &c.b})
                if (!ReadChannel(source, channel)) status = kFileReadError;
        }
        break;
    case FieldKind::Channel:
        if (!ReadChannel(source, static_cast<uint16_t*>(at.target))) status = kFileReadError;
        break;
    case FieldKind::Hundredths:
    case FieldKind::Fixed16: {
        const float scale = at.kind == FieldKind::Hundredths ? 100.0f : 65536.0f;
        for (int i = 0; i < at.count; ++i) {
            if (ReadWordBE(source, &w)) {
                static_cast<float*>(at.target)[i] = static_cast<float>(static_cast<int32_t>(w)) / scale;
            } else {
                status = kFileReadError;
            }
        }
        break;
    }
    case FieldKind::Marker:
        if (!ReadWordBE(source, &w)) status = kFileReadError;
        break;
    case FieldKind::LegacyThumbnail: status = ReadLegacyThumbnail(g, source, present); break;
    case FieldKind::Thumbnail: status = ReadThumbnailBlock(g, source, present, 0); break;
    }
    return status;
}

bool WriteField(const Field& f, StoredSettings* s, FilterGlobals* g, ByteSink* sink) {
    const Place at = PlaceOf(f, s);
    bool ok = true;
    switch (at.kind) {
    case FieldKind::Parameter: break; // PlaceOf resolves it
    case FieldKind::Int:
        for (int i = 0; i < at.count; ++i)
            ok = WriteWordBE(sink, static_cast<uint32_t>(static_cast<int32_t*>(at.target)[i])) && ok;
        break;
    case FieldKind::Colour:
        for (int i = 0; i < at.count; ++i) {
            const Rgb16& c = static_cast<Rgb16*>(at.target)[i];
            ok = WriteWordBE(sink, c.r) && WriteWordBE(sink, c.g) && WriteWordBE(sink, c.b) && ok;
        }
        break;
    case FieldKind::Channel: ok = WriteWordBE(sink, *static_cast<uint16_t*>(at.target)); break;
    case FieldKind::Hundredths:
    case FieldKind::Fixed16: {
        const float scale = at.kind == FieldKind::Hundredths ? 100.0f : 65536.0f;
        for (int i = 0; i < at.count; ++i) {
            const float scaled = static_cast<float*>(at.target)[i] * scale; // single precision, then truncated
            ok = WriteWordBE(sink, static_cast<uint32_t>(TruncToInt32(scaled))) && ok;
        }
        break;
    }
    case FieldKind::Marker: ok = WriteWordBE(sink, 1); break;
    case FieldKind::LegacyThumbnail: ok = WriteWordBE(sink, 0); break;
    case FieldKind::Thumbnail: {
        // A loaded picture keeps its own row length (64 for a legacy one), so it is
        // encoded at that size, not read as 88-pixel rows.
        int width, height;
        ThumbnailBufferSize(g, &width, &height);
        ok = WriteThumbnail(g, sink, true, width, height, kThumbnailQuality, nullptr) == noErr;
        break;
    }
    }
    return ok;
}

} // namespace

int16_t WriteSettings(FilterGlobals* g, ByteSink* sink) {
    ParamBlock* params = g ? g->params : nullptr;
    if (!params) return kFileWriteError;
    StoredSettings s = params->s;
    bool ok = WriteWordBE(sink, static_cast<uint32_t>(kSettingsVersion));
    for (const Field& f : kFields) ok = WriteField(f, &s, g, sink) && ok;
    return OkOr(ok, kFileWriteError);
}

int16_t ReadSettingsFrom(FilterGlobals* g, ByteSource* source, int mode, bool* thumbnailPresent) {
    bool present = false;
    if (thumbnailPresent) *thumbnailPresent = false;
    ParamBlock* params = g ? g->params : nullptr;
    if (mode == kReadSettingsAll && !params) return kFileReadError;

    uint32_t versionWord;
    if (!ReadWordBE(source, &versionWord)) return kFileReadError;
    const int32_t version = static_cast<int32_t>(versionWord);
    if (version < 1) return kFileReadError; // not a settings file of any version
    const int32_t layout = version > kSettingsVersion ? kSettingsVersion : version;

    // Mode 1 reads every field into a copy that is thrown away: only the thumbnails count.
    StoredSettings s = params ? params->s : StoredSettings{};
    int16_t status = noErr;
    for (const Field& f : kFields) {
        if (f.fromVersion > layout) break;
        if (ReadField(f, &s, g, source, &present) != noErr) status = kFileReadError;
    }
    ConvertOldVersion(&s, version);
    if (mode == kReadSettingsAll) params->s = s;
    if (thumbnailPresent) *thumbnailPresent = present;
    return status;
}

int16_t ReadSettings(FilterGlobals* g, const char* path, int mode, bool* thumbnailPresent) {
    if (thumbnailPresent) *thumbnailPresent = false;
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) return kFileOpenError;
    ByteSource source = FileSource(file);
    int16_t status = ReadSettingsFrom(g, &source, mode, thumbnailPresent);
    std::fclose(file);
    return status;
}

int16_t SaveSettingsFile(FilterGlobals* g, const char* path, unsigned mode, int* why) {
    AtomicFile file;
    file.mode = mode;
    int16_t status = noErr;
    if (!path || !AtomicFileOpen(&file, path)) {
        status = kFileOpenError;
    } else {
        ByteSink sink = FileSink(file.file);
        if (WriteSettings(g, &sink) != noErr) {
            file.error = errno;
            AtomicFileAbort(&file);
            status = kFileWriteError;
        } else if (!AtomicFileCommit(&file)) {
            status = kFileWriteError;
        }
    }
    if (why) *why = status == noErr ? 0 : file.error != 0 ? file.error : EIO;
    return status;
}

int16_t LoadSettingsFile(FilterGlobals* g, const char* path) {
    return ReadSettings(g, path, kReadSettingsAll, nullptr);
}

void SetSettingsName(ParamBlock* params, const char* name) {
    std::snprintf(params->settingsName, sizeof params->settingsName, "%s", name);
    std::snprintf(params->statusText, sizeof params->statusText, "%s", name);
}
