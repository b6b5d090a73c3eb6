/*
 * Drives a filter module's own settings code from the command line. ModuleSettings keeps one
 * OndexSettings value block and a BufferService. Each call activates the buffers, builds a minimal
 * FilterRecord through HostRecord, and passes both to one of the module's services: read, write,
 * convert to a descriptor, or take a run. Create must succeed first, as it fills the values with
 * the module's factory settings. StartingDescriptor combines an optional settings file with
 * command-line settings into the descriptor a run starts from.
 */
#include "app/settings_cli.h"

#include <cerrno>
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
#include "platform/status_codes.h"

namespace ondex {

namespace {

// Maps the file status codes to phrases that follow the file path in a message; any other status
// is reported by its number.
std::string StatusReason(OSErr status) {
    if (status == kFileOpenError) return "cannot be opened";
    if (status == kFileReadError) return "is short or unreadable";
    if (status == kFileWriteError) return "could not be written";
    return "failed with status " + std::to_string(status);
}

// The descriptor services of one call into the module's settings code.
struct DescriptorCall {
    // Members are declared in dependency order, so the handle service is built before its
    // activation and before the DescriptorService that uses it, and they are destroyed in reverse.
    HandleService handles;
    HandleService::Activation handlesActive{handles};
    DescriptorService descriptors{handles};
    DescriptorService::Activation descriptorsActive{descriptors};
    PIDescriptorParameters parameters{};

    // Points the parameters at this call's read and write procs; playInfo is passed through as
    // given.
    explicit DescriptorCall(int16_t playInfo) {
        parameters.descriptorParametersVersion = kCurrentDescriptorParametersVersion;
        parameters.playInfo = playInfo;
        parameters.readDescriptorProcs = descriptors.ReadProcs();
        parameters.writeDescriptorProcs = descriptors.WriteProcs();
    }
};

} // namespace

// Gets the module's services, then reads settings with no path to fill the values with the
// module's factory settings. On failure it returns null, with the module's path in the error.
std::unique_ptr<ModuleSettings> ModuleSettings::Create(PluginModule& module, std::string* error) {
    const ModuleServices* services = module.Services(error);
    if (!services) return nullptr;
    std::unique_ptr<ModuleSettings> settings(new ModuleSettings(*services));
    // Buffers are active only while the module's code runs.
    BufferService::Activation active(settings->buffers_);
    FilterRecord record = settings->HostRecord(nullptr, nullptr);
    if (const OSErr status = services->readSettings(settings->values_.get(), nullptr, &record); status != noErr) {
        *error = module.Path() + ": the factory settings could not be had (error " + std::to_string(status) + ")";
        return nullptr;
    }
    return settings;
}

ModuleSettings::ModuleSettings(const ModuleServices& services)
    : services_(services), buffers_(DefaultMaxSpace()), values_(std::make_unique<OndexSettings>()) {
    // The size field is filled before any call, so the module sees the block's size from the first
    // read.
    values_->size = static_cast<int32_t>(sizeof(OndexSettings));
}

FilterRecord ModuleSettings::HostRecord(HandleService* handles, PIDescriptorParameters* descriptor) {
    // Only size, host signature, buffer procs, the optional handle procs and the descriptor
    // parameters are set; every other field stays zero.
    FilterRecord record{};
    record.recordSize = static_cast<int32_t>(sizeof(FilterRecord));
    record.hostSig = kHostSignature;
    record.handleProcs = handles ? handles->Procs() : nullptr;
    record.bufferProcs = buffers_.Procs();
    record.descriptorParameters = descriptor;
    return record;
}

bool ModuleSettings::Load(const std::string& path, std::string* error) {
    BufferService::Activation active(buffers_);
    FilterRecord record = HostRecord(nullptr, nullptr);
    const OSErr status = services_.readSettings(values_.get(), path.c_str(), &record);
    if (status == noErr) return true;
    *error = "settings file " + path + " " + StatusReason(status);
    return false;
}

// Asks the module to write its current values as a descriptor into a handle, then converts that
// handle to a Descriptor.
bool ModuleSettings::ScriptingDescriptor(Descriptor* out, std::string* error) {
    BufferService::Activation active(buffers_);
    DescriptorCall call(plugInDialogDontDisplay);
    FilterRecord record = HostRecord(&call.handles, &call.parameters);
    const OSErr status = services_.settingsToDescriptor(values_.get(), &record);
    std::optional<Descriptor> d = call.descriptors.FromHandle(call.parameters.descriptor);
    // The handle is freed before the status is checked, so it is released on failure too.
    call.handles.Dispose(call.parameters.descriptor);
    if (status != noErr || !d) {
        *error = "the settings' parameters could not be written for the filter (error " + std::to_string(status) + ")";
        return false;
    }
    *out = std::move(*d);
    return true;
}

// Hands the descriptor a run used and the run's result pixels to the module's takeRunSettings, so
// the module can take them into its values.
bool ModuleSettings::TakeRun(const std::optional<Descriptor>& used, const Document& result, const std::string& path,
                             std::string* error) {
    if (!used) {
        *error = "cannot write " + path + ": the filter returned no parameters";
        return false;
    }
    BufferService::Activation active(buffers_);
    DescriptorCall call(plugInDialogDontDisplay);
    // The descriptor becomes a handle owned by this call's handle service, which the filter reads
    // through the record.
    call.parameters.descriptor = call.descriptors.ToHandle(*used);
    FilterRecord record = HostRecord(&call.handles, &call.parameters);
    OndexPixels pixels{};
    pixels.size = static_cast<int32_t>(sizeof(OndexPixels));
    pixels.width = result.width;
    pixels.height = result.height;
    pixels.colorPlanes = result.colorPlanes;
    pixels.planes = result.Planes();
    pixels.depth = result.depth;
    pixels.rowBytes = static_cast<int64_t>(result.RowBytes());
    // Points into the result document, so the pixels are only borrowed for the duration of the
    // call.
    pixels.data = result.pixels.data();
    const OSErr status = services_.takeRunSettings(values_.get(), &record, &pixels);
    call.handles.Dispose(call.parameters.descriptor); // the filter may have let go of it already
    if (status == noErr) return true;
    *error = "cannot write " + path + ": the filter's parameters could not be read back (error " +
             std::to_string(status) + ")";
    return false;
}

bool ModuleSettings::Save(const std::string& path, std::string* error) {
    BufferService::Activation active(buffers_);
    FilterRecord record = HostRecord(nullptr, nullptr);
    // errno is cleared so that an earlier value is not reported, and it is captured right after
    // the call, before anything else can change it.
    errno = 0;
    const OSErr status = services_.writeSettings(values_.get(), path.c_str(), &record);
    const int why = errno;
    if (status == noErr) return true;
    *error =
        "settings file " + path + " " + StatusReason(status) + (why != 0 ? std::string(": ") + std::strerror(why) : "");
    return false;
}

// Formats one line per field, with the name left-justified to 18 characters in a line of at most
// 160 bytes. Fields a command-line run uses come first, and those kept only for the dialog follow
// under their own heading.
std::string DescribeSettings(const OndexSettings& s) {
    std::string out;
    char line[160];
    auto add = [&](const char* name, const std::string& value) {
        std::snprintf(line, sizeof line, "%-18s %s\n", name, value.c_str());
        out += line;
    };
    auto colour = [](const uint16_t(&c)[3]) {
        char text[64];
        std::snprintf(text, sizeof text, "%u %u %u", c[0], c[1], c[2]);
        return std::string(text);
    };
    auto number = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.6g", v);
        return std::string(text);
    };

    // What a user can act on, in the order `ondex params` lists it.
    add("version", std::to_string(s.fileVersion));
    const uint16_t(&water)[3] = s.palette[0];
    char bytes[48];
    // Shows the high byte of each 16-bit sample as the 8-bit colour: 0x8040 shows as 128, with the
    // full 16-bit values beside it.
    std::snprintf(bytes, sizeof bytes, "%u %u %u", water[0] >> 8, water[1] >> 8, water[2] >> 8);
    add("water colour", std::string(bytes) + " (16-bit: " + colour(water) + ")");
    const struct {
        const char* name;
        int32_t value;
    } ints[] = {{"horizon", s.horizon},
                {"offset", s.offset},
                {"perspective", s.perspective},
                {"altitude", s.altitude},
                {"waviness", s.waviness},
                {"complexity", s.complexity},
                {"brilliance", s.brilliance},
                {"blur", s.blur},
                {"ripple size", s.rippleSize},
                {"ripple height", s.rippleHeight},
                {"ripple undulation", s.rippleUndulation}};
    for (const auto& i : ints) add(i.name, std::to_string(i.value));
    add("glue", std::to_string(s.glue) + " (" + FourCCToString(s.glueCode) + ")");
    add("random seed", std::to_string(s.randomSeed));
    add("X center", number(s.xCenter));
    add("Y center", number(s.yCenter));
    if (s.thumbnailStored)
        add("thumbnail", std::to_string(s.thumbnailWidth) + " x " + std::to_string(s.thumbnailHeight));
    else
        add("thumbnail", "none");

    out += "\nstored for the filter's dialog (a run from the command line uses its factory values):\n";
    auto addOther = [&](const std::string& name, const std::string& value) { add(("  " + name).c_str(), value); };
    // The count comes from the array itself, so the loop follows the struct's size.
    constexpr int kSettings = sizeof s.setting / sizeof s.setting[0];
    for (int i = 0; i < kSettings; ++i) addOther("setting " + std::to_string(i + 1), std::to_string(s.setting[i]));
    addOther("light direction", number(s.lightDir[0]) + " " + number(s.lightDir[1]) + " " + number(s.lightDir[2]));
    addOther("further floats",
             number(s.furtherFloats[0]) + " " + number(s.furtherFloats[1]) + " " + number(s.furtherFloats[2]));
    constexpr int kColours = sizeof s.palette / sizeof s.palette[0];
    // Starts at 1 because palette[0] is the water colour already shown above.
    for (int i = 1; i < kColours; ++i) addOther("colour " + std::to_string(i + 1), colour(s.palette[i]));
    return out;
}

int CommandSettingsShow(const CommonOptions& common, const std::string& file, const std::string& thumbnailOut) {
    std::string error;
    std::unique_ptr<PluginModule> module = LoadFilter(common, &error);
    if (!module) return Fail(error);
    std::unique_ptr<ModuleSettings> settings = ModuleSettings::Create(*module, &error);
    if (!settings || !settings->Load(file, &error)) return Fail(error);
    const OndexSettings& s = settings->Values();
    ImageWriter writer;
    // The writer is begun before anything is printed, so a missing thumbnail or a bad output path
    // fails before the description appears.
    if (!thumbnailOut.empty()) {
        if (!s.thumbnailStored || s.thumbnailWidth < 1 || s.thumbnailHeight < 1)
            return Fail("settings file " + file + " holds no thumbnail");
        if (!writer.Begin(thumbnailOut, &error)) return Fail(error);
    }
    std::fputs(DescribeSettings(s).c_str(), stdout);
    if (thumbnailOut.empty()) return kExitOk;
    Document picture;
    picture.width = s.thumbnailWidth;
    picture.height = s.thumbnailHeight;
    picture.mode = ColorMode::Rgb;
    picture.colorPlanes = 3;
    picture.depth = 8;
    picture.Allocate();
    // Copies picture.pixels.size() bytes of the stored thumbnail into the freshly allocated 8-bit
    // RGB document.
    std::memcpy(picture.pixels.data(), s.thumbnail, picture.pixels.size());
    if (!writer.Finish(picture, &error)) return Fail(error);
    return kExitOk;
}

// A settings file, if given, is loaded and turned into the starting descriptor. Command-line
// settings are then applied on top of it, or onto an empty descriptor when there is no file. With
// neither, *descriptor is left as it was.
bool StartingDescriptor(PluginModule& module, const std::string& settingsFile, const std::vector<std::string>& settings,
                        ModuleSettings* stored, std::optional<Descriptor>* descriptor, std::string* error) {
    if (!settingsFile.empty()) {
        Descriptor fromFile;
        if (!stored->Load(settingsFile, error) || !stored->ScriptingDescriptor(&fromFile, error)) return false;
        *descriptor = std::move(fromFile);
    }
    if (settings.empty()) return true;
    const TermEvent* event = module.Event(error);
    if (!event) return false;
    Descriptor d = descriptor->value_or(Descriptor{});
    // Lets ApplySettings name glue modes through the module when the terms do not list them.
    const UnlistedItemName glueNames = [&module](int mode) { return GlueModeName(module, mode); };
    if (!ApplySettings(*event, *module.Terms(error), settings, &d, error, glueNames)) return false;
    *descriptor = std::move(d);
    return true;
}

} // namespace ondex
