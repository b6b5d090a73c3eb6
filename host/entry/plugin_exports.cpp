// The module's exported symbols: the entry point, the ABI check, the resources.
#include "host/entry/entry.h"
#include "platform/plugin_api.h"
#include "resources/resource_table.h"

#define ONDEX_EXPORT extern "C" __attribute__((visibility("default")))

ONDEX_EXPORT void ENTRYPOINT(int16_t selector, void* record, intptr_t* globalsSlot, int16_t* result) {
    PluginMain(selector, record, globalsSlot, result);
}

ONDEX_EXPORT PluginAbi OndexPluginAbi(void) {
    return PluginAbi{ONDEX_PLUGIN_ABI_VERSION, static_cast<int32_t>(sizeof(FilterRecord))};
}

ONDEX_EXPORT const uint8_t* OndexPluginResource(uint32_t type, int16_t id, size_t* size) {
    return FindPluginResource(type, id, size);
}
