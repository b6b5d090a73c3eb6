// plugin_module.h - a filter module: loaded, checked, described by its resources.
//
// A module exports OndexPluginAbi (checked first: interface version and filter record
// size must be this host's), OndexPluginResource (its resources by type and id) and the
// entry point that its property list names; it may also offer the module services (its
// settings files and exports), checked when first asked for. Tests may build a module
// from functions linked into the program instead of a file.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/property_list.h"
#include "app/terminology.h"
#include "platform/plugin_api.h"

namespace ondex {

constexpr uint32_t kFilterKind = FOURCC('8', 'B', 'F', 'M');

// What a module offers, however it was loaded.
struct ModuleSymbols {
    PluginAbiProc abi = nullptr;
    PluginResourceProc resource = nullptr;
    std::function<PluginEntryProc(const std::string& name)> entry; // resolves the named entry point
    std::function<void*(const char* name)> service;                // resolves a module service; may be empty
};

// The module services, all present and of this host's version.
struct ModuleServices {
    OndexReadSettingsProc readSettings = nullptr;
    OndexWriteSettingsProc writeSettings = nullptr;
    OndexSettingsToDescriptorProc settingsToDescriptor = nullptr;
    OndexTakeRunSettingsProc takeRunSettings = nullptr;
    OndexExportPsdStartProc exportPsdStart = nullptr;
    OndexWriteGalleryProc writeGallery = nullptr;
    OndexGlueModeNameProc glueModeName = nullptr;
};

class PluginModule {
public:
    // dlopen()s a module file; null with a one-line reason naming the file.
    static std::unique_ptr<PluginModule> Open(const std::string& path, std::string* error);
    static std::unique_ptr<PluginModule> FromSymbols(const std::string& label, ModuleSymbols symbols,
                                                     std::string* error);
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    const std::string& Path() const { return path_; }
    const FilterInfo& Info() const { return info_; }
    // Calls the entry point; marks the module as entered, which keeps it loaded for good
    // (a module that ran may have left handlers behind in the process).
    void Call(int16_t selector, void* record, intptr_t* globalsSlot, int16_t* result);

    // The module's terminology, read on first use; null with a reason when it has none or
    // it is malformed.
    const Terminology* Terms(std::string* error);
    // The event that the property list's 'hstm' names, or null with a reason.
    const TermEvent* Event(std::string* error);
    // Bytes of a resource, or null.
    const uint8_t* Resource(uint32_t type, int16_t id, size_t* size) const;
    // The module services, resolved and checked on first use; null with a reason naming the
    // module when it offers none or other versions of them. Keeps the module loaded for good.
    const ModuleServices* Services(std::string* error);
    // The module promises that, run without its dialog, it never asks for input pixels
    // after writing their output (OndexInputBeforeOutput).
    bool InputBeforeOutput() const { return inputBeforeOutput_; }

private:
    PluginModule() = default;
    bool Init(ModuleSymbols symbols, std::string* error);

    std::string path_;
    void* library_ = nullptr;
    bool entered_ = false;
    ModuleSymbols symbols_;
    FilterInfo info_;
    PluginEntryProc entry_ = nullptr;
    bool inputBeforeOutput_ = false;
    std::optional<Terminology> terms_;
    std::optional<ModuleServices> services_;
};

// The module's name for glue mode `mode`, modes its terminology leaves out included; "" when
// it has none or offers no services.
std::string GlueModeName(PluginModule& module, int mode);

// Folders searched for modules, in order: `extraDirs` (--plugins), ONDEX_PLUGIN_PATH
// (colon-separated), then for an installed program its "../lib/ondex", else the build's
// module folder, and last the executable's folder. Empty entries are ignored rather than
// meaning the current folder.
std::vector<std::string> PluginSearchDirs(const std::vector<std::string>& extraDirs);
// The *.8bf files in those folders, each file once, in folder order and by name.
std::vector<std::string> FindPluginFiles(const std::vector<std::string>& dirs);

} // namespace ondex
