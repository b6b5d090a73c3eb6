// settings_cli.h - settings files (".z8e") on the command line.
//
// A settings file is the filter's own format, so the host reads and writes it through the
// module's services and holds its contents as plain values; the filter itself still only
// sees the scripting descriptor. Non-scripted fields (settings 1..19, colours 2..8, light
// direction) therefore do not reach the filter: it renders with its factory values for them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/descriptor_store.h"
#include "app/document.h"
#include "app/host_memory.h"
#include "platform/plugin_api.h"

namespace ondex {

class PluginModule;
struct ModuleServices;

// A settings file's contents, at the module's factory settings until a file is loaded.
// Lives no longer than the module whose services it calls.
class ModuleSettings {
public:
    // Null with a one-line reason when the module offers no settings files.
    static std::unique_ptr<ModuleSettings> Create(PluginModule& module, std::string* error);
    ModuleSettings(const ModuleSettings&) = delete;
    ModuleSettings& operator=(const ModuleSettings&) = delete;

    // Factory settings first, then every field the file holds (old versions converted), as
    // the dialog's Load does. False with a one-line reason naming the file.
    bool Load(const std::string& path, std::string* error);
    // The eighteen scripting values, as the filter writes them at finish. False with a reason.
    bool ScriptingDescriptor(Descriptor* out, std::string* error);
    // --save-settings, before anything is written: the scripting values the filter returned
    // (the other fields stay as they are) and the thumbnail of its result, its centred square
    // scaled to 88 x 88. False with a one-line reason naming `path`.
    bool TakeRun(const std::optional<Descriptor>& used, const Document& result, const std::string& path,
                 std::string* error);
    // The current version with the thumbnail, written atomically.
    bool Save(const std::string& path, std::string* error);

    const OndexSettings& Values() const { return *values_; }

private:
    explicit ModuleSettings(const ModuleServices& services);
    // A filter record with only the host's services, for the module's settings code.
    FilterRecord HostRecord(HandleService* handles, PIDescriptorParameters* descriptor);

    const ModuleServices& services_;
    // The settings and JPEG code take their buffers from the host's buffer service.
    BufferService buffers_;
    std::unique_ptr<OndexSettings> values_;
};

// The file's fields by name, one a line, as `ondex settings show` prints them.
std::string DescribeSettings(const OndexSettings& s);

// The descriptor a run starts from: `descriptor` as given (a replayed action or none), then
// a settings file's scripting values (loaded into `stored`) when settingsFile is set, then the
// --set values on top. False with a one-line reason.
bool StartingDescriptor(PluginModule& module, const std::string& settingsFile, const std::vector<std::string>& settings,
                        ModuleSettings* stored, std::optional<Descriptor>* descriptor, std::string* error);

} // namespace ondex
