#include "app/settings_cli.h"

#include <cstdio>
#include <cstring>

#include "app/commands.h"
#include "app/descriptor_procs.h"
#include "app/filter_host.h"
#include "app/four_cc.h"
#include "app/host_memory.h"
#include "app/image_io.h"
#include "app/parameter_binding.h"
#include "app/plugin_module.h"
#include "settings/thumbnail_block.h"
#include "host/filter_globals.h"
#include "host/param_block.h"
#include "host/water_params.h"
#include "imagestore/image_pyramid.h"
#include "settings/settings_file.h"

namespace ondex {

namespace {

std::string StatusReason(int16_t status) {
    if (status == kFileOpenError) return "cannot be opened";
    if (status == kFileReadError) return "is short or unreadable";
    if (status == kFileWriteError) return "could not be written";
    return "failed with status " + std::to_string(status);
}

// The pyramid kind that holds a document's samples as they are.
PixelKind KindOf(const Document& doc) {
    const bool grey = doc.colorPlanes < 3;
    if (doc.depth == 8) return grey ? Gray8 : Rgba8;
    if (doc.depth == 16) return grey ? Gray16 : Rgba16;
    return grey ? GrayFloat : RgbaFloat;
}

}  // namespace

SettingsScratch::SettingsScratch()
    : buffers_(DefaultMaxSpace()),
      params_(std::make_unique<ParamBlock>()),
      globals_(std::make_unique<FilterGlobals>()),
      thumbnail_(static_cast<size_t>(kThumbnailSide) * kThumbnailSide * 3) {
    ApplyFactoryDefaults(params_.get());
    record_.recordSize = sizeof(FilterRecord);
    record_.bufferProcs = buffers_.Procs();
    globals_->record = &record_;
    globals_->params = params_.get();
    globals_->thumbnailPixels = thumbnail_.data();
    FillThumbnailPlaceholder(globals_.get());
}

SettingsScratch::~SettingsScratch() = default;

int SettingsScratch::ThumbnailWidth() const { return globals_->thumbnailWidth; }
int SettingsScratch::ThumbnailHeight() const { return globals_->thumbnailHeight; }

bool SettingsScratch::Load(const std::string& path, std::string* error) {
    BufferService::Activation active(buffers_);
    bool present = false;
    const int16_t status = ReadSettings(globals_.get(), path.c_str(), kReadSettingsAll, &present);
    if (status != 0) {
        *error = "settings file " + path + " " + StatusReason(status);
        return false;
    }
    thumbnailStored_ = present;
    return true;
}

Descriptor SettingsScratch::ScriptingDescriptor() const {
    HandleService handles;
    HandleService::Activation handlesActive(handles);
    DescriptorService descriptors(handles);
    DescriptorService::Activation descriptorsActive(descriptors);
    WriteDescriptorProcs* w = descriptors.WriteProcs();
    PIWriteDescriptor token = w->openWriteDescriptorProc();
    WriteSettingsToDescriptor(params_.get(), w, token);
    Handle written = nullptr;
    w->closeWriteDescriptorProc(token, &written);
    std::optional<Descriptor> d = descriptors.FromHandle(written);
    handles.Dispose(written);
    return d.value_or(Descriptor{});
}

bool SettingsScratch::TakeScriptingValues(const Descriptor& used, std::string* error) {
    HandleService handles;
    HandleService::Activation handlesActive(handles);
    DescriptorService descriptors(handles);
    DescriptorService::Activation descriptorsActive(descriptors);

    // The filter's own descriptor reader, on a block of its own: it starts from the
    // factory settings, which must not replace the loaded non-scripted fields.
    auto scratch = std::make_unique<ParamBlock>();
    PIDescriptorParameters parameters{};
    parameters.descriptorParametersVersion = kCurrentDescriptorParametersVersion;
    parameters.playInfo = plugInDialogDontDisplay;
    parameters.descriptor = descriptors.ToHandle(used);
    parameters.readDescriptorProcs = descriptors.ReadProcs();
    parameters.writeDescriptorProcs = descriptors.WriteProcs();
    FilterRecord record{};
    record.recordSize = sizeof(FilterRecord);
    record.hostSig = kHostSignature;
    record.handleProcs = handles.Procs();
    record.descriptorParameters = &parameters;
    int16_t result = 0;
    FilterGlobals g{};
    g.result = &result;
    g.record = &record;
    g.params = scratch.get();
    ReadScriptingParameters(&g);
    handles.Dispose(parameters.descriptor);
    if (result != 0) {
        *error = "the filter's parameters could not be read back (error " + std::to_string(result) + ")";
        return false;
    }
    params_->s.water = scratch->s.water;
    params_->s.palette[0] = scratch->s.palette[0];
    return true;
}

void SettingsScratch::MakeThumbnail(const Document& result) {
    if (result.width < 1 || result.height < 1) return;
    BufferService::Activation active(buffers_);
    ImagePyramid picture;
    PyramidInit(&picture, buffers_.Procs());
    // The thumbnail maker reads level 0 only and converts the samples to bytes itself.
    if (!PyramidCreate(&picture, result.width, result.height, KindOf(result)) ||
        !PyramidWriteInterleaved(&picture, 0, 0, result.width, result.height, result.pixels.data(),
                                 static_cast<int64_t>(result.RowBytes()), result.Planes(), -1)) {
        PyramidRelease(&picture);
        return;
    }
    MakeThumbnailFromPyramid(globals_.get(), &picture);
    PyramidRelease(&picture);
    globals_->thumbnailWidth = kThumbnailSide;
    globals_->thumbnailHeight = kThumbnailSide;
    thumbnailStored_ = true;
}

bool SettingsScratch::Save(const std::string& path, std::string* error) {
    BufferService::Activation active(buffers_);
    const int16_t status = SaveSettingsFile(globals_.get(), path.c_str());
    if (status == 0) return true;
    *error = "settings file " + path + " " + StatusReason(status);
    return false;
}

bool TakeUsedSettings(SettingsScratch& settings, const std::optional<Descriptor>& used, const Document& result,
                      const std::string& path, std::string* error) {
    if (!used) {
        *error = "cannot write " + path + ": the filter returned no parameters";
        return false;
    }
    if (!settings.TakeScriptingValues(*used, error)) {
        *error = "cannot write " + path + ": " + *error;
        return false;
    }
    settings.MakeThumbnail(result);
    return true;
}

std::optional<int32_t> SettingsFileVersion(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    ByteSource source = FileSource(f);
    uint32_t word = 0;
    const bool ok = ReadWordBE(&source, &word);
    std::fclose(f);
    if (!ok) return std::nullopt;
    return static_cast<int32_t>(word);
}

std::string DescribeSettings(const SettingsScratch& scratch, int32_t version) {
    const StoredSettings& s = scratch.Params().s;
    const WaterParams& w = s.water;
    std::string out;
    char line[160];
    auto add = [&](const char* name, const std::string& value) {
        std::snprintf(line, sizeof line, "%-18s %s\n", name, value.c_str());
        out += line;
    };
    auto colour = [](const Rgb16& c) {
        char text[64];
        std::snprintf(text, sizeof text, "%u %u %u", c.r, c.g, c.b);
        return std::string(text);
    };
    auto number = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.6g", v);
        return std::string(text);
    };

    add("version", std::to_string(version));
    const Rgb16& water = s.palette[0];
    char bytes[48];
    std::snprintf(bytes, sizeof bytes, " (0..255: %u %u %u)", water.r >> 8, water.g >> 8, water.b >> 8);
    add("water colour", colour(water) + bytes);
    const struct {
        const char* name;
        int32_t value;
    } ints[] = {{"ripple height", w.rippleHeight},
                {"horizon", w.horizon},
                {"perspective", w.perspective},
                {"ripple undulation", w.rippleUndulation},
                {"ripple size", w.rippleSize},
                {"offset", w.offset},
                {"waviness", w.waviness},
                {"blur", w.blur},
                {"complexity", w.complexity},
                {"altitude", w.altitude}};
    for (const auto& i : ints) add(i.name, std::to_string(i.value));
    add("glue", std::to_string(w.glue) + " (" + FourCCToString(GlueModeToCode(w.glue)) + ")");
    add("brilliance", std::to_string(w.brilliance));
    add("random seed", std::to_string(w.randomSeed));
    add("x center", number(w.xCenter));
    add("y center", number(w.yCenter));
    for (int i = 0; i < kSettingCount; ++i) {
        const std::string name = "setting " + std::to_string(i + 1);
        add(name.c_str(), std::to_string(s.setting[i]));
    }
    add("light direction", number(s.lightDir[0]) + " " + number(s.lightDir[1]) + " " + number(s.lightDir[2]));
    add("further floats",
        number(s.furtherFloats[0]) + " " + number(s.furtherFloats[1]) + " " + number(s.furtherFloats[2]));
    for (int i = 1; i < kPaletteSize; ++i) {
        const std::string name = "colour " + std::to_string(i + 1);
        add(name.c_str(), colour(s.palette[i]));
    }
    if (scratch.ThumbnailStored())
        add("thumbnail", std::to_string(scratch.ThumbnailWidth()) + " x " + std::to_string(scratch.ThumbnailHeight()));
    else
        add("thumbnail", "none");
    return out;
}

int CommandSettingsShow(const std::string& file, const std::string& thumbnailOut) {
    std::string error;
    SettingsScratch scratch;
    const std::optional<int32_t> version = SettingsFileVersion(file);
    if (!scratch.Load(file, &error) || !version) {
        if (error.empty()) error = "settings file " + file + " is short or unreadable";
        std::fprintf(stderr, "ondex: %s\n", error.c_str());
        return kExitFailure;
    }
    ImageWriter writer;
    if (!thumbnailOut.empty()) {
        if (!scratch.ThumbnailStored() || scratch.ThumbnailWidth() < 1 || scratch.ThumbnailHeight() < 1) {
            std::fprintf(stderr, "ondex: settings file %s holds no thumbnail\n", file.c_str());
            return kExitFailure;
        }
        if (!writer.Begin(thumbnailOut, &error)) {
            std::fprintf(stderr, "ondex: %s\n", error.c_str());
            return kExitFailure;
        }
    }
    std::fputs(DescribeSettings(scratch, *version).c_str(), stdout);
    if (thumbnailOut.empty()) return kExitOk;
    Document picture;
    picture.width = scratch.ThumbnailWidth();
    picture.height = scratch.ThumbnailHeight();
    picture.mode = ColorMode::Rgb;
    picture.colorPlanes = 3;
    picture.depth = 8;
    picture.Allocate();
    std::memcpy(picture.pixels.data(), scratch.ThumbnailPixels(), picture.pixels.size());
    if (!writer.Finish(picture, &error)) {
        std::fprintf(stderr, "ondex: %s\n", error.c_str());
        return kExitFailure;
    }
    return kExitOk;
}

bool StartingDescriptor(PluginModule& module, const std::string& settingsFile,
                        const std::vector<std::string>& settings, SettingsScratch* stored,
                        std::optional<Descriptor>* descriptor, std::string* error) {
    if (!settingsFile.empty()) {
        if (!stored->Load(settingsFile, error)) return false;
        *descriptor = stored->ScriptingDescriptor();
    }
    if (settings.empty()) return true;
    const TermEvent* event = module.Event(error);
    if (!event) return false;
    Descriptor d = descriptor->value_or(Descriptor{});
    if (!ApplySettings(*event, *module.Terms(error), settings, &d, error)) return false;
    *descriptor = std::move(d);
    return true;
}

}  // namespace ondex
