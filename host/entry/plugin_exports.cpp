// The module's exported symbols: the entry point, the dialog procedure, the ABI check,
// the resources and the module services.
#include <type_traits>

#include "host/entry/entry.h"
#include "host/entry/module_services.h"
#include "platform/plugin_api.h"
#include "resources/resource_table.h"
#include "ui/main_dialog.h"

#define ONDEX_EXPORT extern "C" __attribute__((visibility("default")))

ONDEX_EXPORT void ENTRYPOINT(int16_t selector, void* record, intptr_t* globalsSlot, int16_t* result) {
    PluginMain(selector, record, globalsSlot, result);
}

// The main dialog's procedure, under the name its template is run with.
ONDEX_EXPORT intptr_t DissolveProc(desk::Win window, desk::Msg message, desk::WParam wParam, desk::LParam lParam) {
    return MainDialogProc(window, message, wParam, lParam);
}

ONDEX_EXPORT PluginAbi OndexPluginAbi(void) {
    return PluginAbi{ONDEX_PLUGIN_ABI_VERSION, static_cast<int32_t>(sizeof(FilterRecord))};
}

ONDEX_EXPORT const uint8_t* OndexPluginResource(uint32_t type, int16_t id, size_t* size) {
    return FindPluginResource(type, id, size);
}

ONDEX_EXPORT ServicesAbi OndexServicesAbi(void) { return ModuleServicesAbi(); }

ONDEX_EXPORT OSErr OndexReadSettings(OndexSettings* settings, const char* path, FilterRecord* host) {
    return ReadSettingsService(settings, path, host);
}

ONDEX_EXPORT OSErr OndexWriteSettings(const OndexSettings* settings, const char* path, FilterRecord* host) {
    return WriteSettingsService(settings, path, host);
}

ONDEX_EXPORT OSErr OndexSettingsToDescriptor(const OndexSettings* settings, FilterRecord* host) {
    return SettingsToDescriptorService(settings, host);
}

ONDEX_EXPORT OSErr OndexTakeRunSettings(OndexSettings* settings, FilterRecord* host, const OndexPixels* result) {
    return TakeRunSettingsService(settings, host, result);
}

ONDEX_EXPORT void OndexExportPsdStart(OndexPsdExport* request, void* record, intptr_t* globalsSlot, int16_t* result) {
    ExportPsdStartService(request, record, globalsSlot, result);
}

ONDEX_EXPORT OSErr OndexWriteGallery(const char* presetsFolder, const char* page, const OndexGalleryFiles* files,
                                     FilterRecord* host) {
    return WriteGalleryService(presetsFolder, page, files, host);
}

ONDEX_EXPORT const char* OndexGlueModeName(int32_t mode) { return GlueModeNameService(mode); }

// Without the dialog the pass loads every input pixel into the source pyramid before its
// first output row, then reads each row's input in the same request that writes it.
ONDEX_EXPORT int32_t OndexInputBeforeOutput(void) { return 1; }

// Hosts call these through the interface's procedure types.
static_assert(std::is_same_v<decltype(&ENTRYPOINT), PluginEntryProc>);
static_assert(std::is_same_v<decltype(&OndexPluginAbi), PluginAbiProc>);
static_assert(std::is_same_v<decltype(&DissolveProc), desk::DialogProc>);
static_assert(std::is_same_v<decltype(&OndexPluginResource), PluginResourceProc>);
static_assert(std::is_same_v<decltype(&OndexServicesAbi), ServicesAbiProc>);
static_assert(std::is_same_v<decltype(&OndexReadSettings), OndexReadSettingsProc>);
static_assert(std::is_same_v<decltype(&OndexWriteSettings), OndexWriteSettingsProc>);
static_assert(std::is_same_v<decltype(&OndexSettingsToDescriptor), OndexSettingsToDescriptorProc>);
static_assert(std::is_same_v<decltype(&OndexTakeRunSettings), OndexTakeRunSettingsProc>);
static_assert(std::is_same_v<decltype(&OndexExportPsdStart), OndexExportPsdStartProc>);
static_assert(std::is_same_v<decltype(&OndexWriteGallery), OndexWriteGalleryProc>);
static_assert(std::is_same_v<decltype(&OndexGlueModeName), OndexGlueModeNameProc>);
static_assert(std::is_same_v<decltype(&OndexInputBeforeOutput), OndexInputBeforeOutputProc>);
