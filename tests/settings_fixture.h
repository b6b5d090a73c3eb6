// settings_fixture.h - a FilterGlobals with its parameter block, render state and
// thumbnail buffer (with guard bytes behind it), and a host buffer service on malloc,
// for the settings and JPEG tests.
#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/filter_globals.h"
#include "host/param_block.h"
#include "host/water_params.h"
#include "platform/plugin_api.h"
#include "render/render_state.h"
#include "settings/settings_file.h"
#include "settings/settings_state.h"

namespace fixture {

inline OSErr Allocate(int64_t size, BufferID* id) {
    *id = std::calloc(1, static_cast<size_t>(size));
    return *id ? noErr : memFullErr;
}
inline void* Lock(BufferID id, uint8_t) { return id; }
inline void Unlock(BufferID) {}
inline void Free(BufferID id) { std::free(id); }
inline int64_t Space() { return int64_t{1} << 30; }

constexpr size_t kThumbnailBytes = 88 * 88 * 3;
constexpr size_t kGuardBytes = 4096;
constexpr uint8_t kGuard = 0xA5;

struct Globals {
    BufferProcs procs{2, 5, Allocate, Lock, Unlock, Free, Space};
    FilterRecord record{};
    std::unique_ptr<ParamBlock> params = std::make_unique<ParamBlock>();
    std::unique_ptr<RenderState> render = std::make_unique<RenderState>();
    std::unique_ptr<SettingsState> settings = std::make_unique<SettingsState>();
    std::vector<uint8_t> thumbnail = std::vector<uint8_t>(kThumbnailBytes + kGuardBytes, kGuard);
    FilterGlobals g{};

    Globals() {
        record.recordSize = sizeof(FilterRecord);
        record.bufferProcs = &procs;
        std::memset(params.get(), 0, sizeof(ParamBlock));
        std::memset(render.get(), 0, sizeof(RenderState));
        std::memset(settings.get(), 0, sizeof(SettingsState));
        std::memset(thumbnail.data(), 0, kThumbnailBytes);
        g.record = &record;
        g.params = params.get();
        g.render = render.get();
        g.settingsState = settings.get();
        g.thumbnailPixels = thumbnail.data();
    }
    Globals(const Globals&) = delete;
    Globals& operator=(const Globals&) = delete;

    StoredSettings& s() { return params->s; }
    // A thumbnail all of one colour, as a rendering leaves it.
    void FillThumbnail(uint8_t red, uint8_t green, uint8_t blue) {
        for (size_t i = 0; i < kThumbnailBytes; i += 3)
            thumbnail[i] = red, thumbnail[i + 1] = green, thumbnail[i + 2] = blue;
        g.thumbnailWidth = g.thumbnailHeight = 88;
    }
    bool GuardIntact() const {
        for (size_t i = kThumbnailBytes; i < thumbnail.size(); ++i)
            if (thumbnail[i] != kGuard) return false;
        return true;
    }
};

// Settings with a different, lopsided value in every field, so that a swapped or
// skipped field shows.
inline void FillDistinct(StoredSettings* s, int salt = 0) {
    WaterParams& w = s->water;
    w.rippleHeight = 11 + salt;
    w.horizon = 12 + salt;
    w.perspective = 13 + salt;
    w.rippleUndulation = 14 + salt;
    w.rippleSize = 15 + salt;
    w.offset = -16 - salt;
    w.waviness = 17 + salt;
    w.blur = 18 + salt;
    w.complexity = 19 + salt;
    w.altitude = 20 + salt;
    w.glue = 21 + salt;
    w.brilliance = 22 + salt;
    w.randomSeed = 2000 + salt;
    w.xCenter = 0.3f;
    w.yCenter = 0.7f;
    for (int i = 0; i < kPaletteSize; ++i) {
        s->palette[i] = Rgb16{static_cast<uint16_t>(1000 * i + 1 + salt), static_cast<uint16_t>(1000 * i + 2 + salt),
                              static_cast<uint16_t>(60000 - i - salt)};
    }
    for (int i = 0; i < kSettingCount; ++i) s->setting[i] = 101 + 3 * i + salt;
    s->lightDir[0] = -0.687f;
    s->lightDir[1] = 0.4199f;
    s->lightDir[2] = 0.25f;
    s->furtherFloats[0] = 1.5f;
    s->furtherFloats[1] = -1.0f;
    s->furtherFloats[2] = 0.019f;
}

// A private scratch folder below the one the test runner gives (or /tmp when run by hand).
// Emptied on every call.
inline std::string TestFolder(const char* leaf) {
    static const std::string root = [] {
        const char* base = std::getenv("ONDEX_SCRATCH");
        return std::string(base && *base ? base : "/tmp/ondex-settings-tests");
    }();
    std::filesystem::path folder = std::filesystem::path(root) / leaf;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string();
}

// A preset as a user saves one: factory settings (another glue mode when given) and a
// thumbnail of one colour, or none without a colour. The save's result.
inline int16_t SavePreset(const std::string& path, const uint8_t* rgb, int32_t glue = 0) {
    Globals maker;
    ApplyFactoryDefaults(maker.params.get());
    if (glue) maker.s().water.glue = glue;
    if (rgb) {
        maker.FillThumbnail(rgb[0], rgb[1], rgb[2]);
    } else {
        maker.g.thumbnailPixels = nullptr;
    }
    return SaveSettingsFile(&maker.g, path.c_str());
}

} // namespace fixture
