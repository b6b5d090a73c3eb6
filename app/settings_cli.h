// settings_cli.h - settings files (".z8e") on the command line.
//
// A settings file is a file format, so the host reads and writes it with the filter's own
// settings code on a scratch parameter block; the filter itself still only sees the
// scripting descriptor. Non-scripted fields (settings 1..19, colours 2..8, light direction)
// therefore do not reach the filter: it renders with its factory values for them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/descriptor_store.h"
#include "app/document.h"
#include "app/host_memory.h"
#include "platform/plugin_api.h"

struct FilterGlobals;
struct ParamBlock;

namespace ondex {

class PluginModule;

// A parameter block with a thumbnail buffer, at the factory settings until a file is loaded.
class SettingsScratch {
  public:
    SettingsScratch();
    ~SettingsScratch();
    SettingsScratch(const SettingsScratch&) = delete;
    SettingsScratch& operator=(const SettingsScratch&) = delete;

    // Factory settings first, then every field the file holds (old versions converted), as
    // the dialog's Load does. False with a one-line reason naming the file.
    bool Load(const std::string& path, std::string* error);
    // The eighteen scripting values, as the filter writes them at finish.
    Descriptor ScriptingDescriptor() const;
    // Takes the scripting values the filter used; the other fields stay as they are.
    bool TakeScriptingValues(const Descriptor& used, std::string* error);
    // The thumbnail of a rendered result: its centred square scaled to 88 x 88.
    void MakeThumbnail(const Document& result);
    // Version 40 with the thumbnail, written atomically.
    bool Save(const std::string& path, std::string* error);

    const ParamBlock& Params() const { return *params_; }
    bool ThumbnailStored() const { return thumbnailStored_; }
    int ThumbnailWidth() const;
    int ThumbnailHeight() const;
    // width x height RGB bytes, row by row.
    const uint8_t* ThumbnailPixels() const { return thumbnail_.data(); }

  private:
    // The settings and JPEG code take their buffers from the host's buffer service.
    BufferService buffers_;
    FilterRecord record_{};
    std::unique_ptr<ParamBlock> params_;
    std::unique_ptr<FilterGlobals> globals_;
    std::vector<uint8_t> thumbnail_;
    bool thumbnailStored_ = false;
};

// --save-settings, before anything is written: the scripting values the filter returned and
// the thumbnail of its result, taken into `settings` for Save. False with a one-line reason.
bool TakeUsedSettings(SettingsScratch& settings, const std::optional<Descriptor>& used, const Document& result,
                      const std::string& path, std::string* error);

// The file's fields by name, one a line, as `ondex settings show` prints them.
std::string DescribeSettings(const SettingsScratch& s, int32_t version);
// The version word of a settings file, or nullopt when it has none.
std::optional<int32_t> SettingsFileVersion(const std::string& path);

// The descriptor a run starts from: `descriptor` as given (a replayed action or none), then
// a settings file's scripting values (loaded into `stored`) when settingsFile is set, then the
// --set values on top. False with a one-line reason.
bool StartingDescriptor(PluginModule& module, const std::string& settingsFile,
                        const std::vector<std::string>& settings, SettingsScratch* stored,
                        std::optional<Descriptor>* descriptor, std::string* error);

}  // namespace ondex
