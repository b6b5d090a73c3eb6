/*
 * Expands resources/resource_list.inc twice, first to declare each resource's byte function and
 * then to fill kResources with its type, id and function. FindPluginResource scans that table in
 * order and calls the first matching entry's function on every lookup.
 */
#include "resources/resource_table.h"

#include <span>

#define ONDEX_RESOURCE(type, id, function) std::span<const uint8_t> function();
#include "resources/resource_list.inc"
#undef ONDEX_RESOURCE

namespace {

struct ResourceEntry {
    uint32_t type;
    int16_t id;
    std::span<const uint8_t> (*bytes)();
};

constexpr ResourceEntry kResources[] = {
#define ONDEX_RESOURCE(type, id, function) {type, id, function},
#include "resources/resource_list.inc"
#undef ONDEX_RESOURCE
};

} // namespace

const uint8_t* FindPluginResource(uint32_t type, int16_t id, size_t* size) {
    for (const ResourceEntry& e : kResources) {
        if (e.type != type || e.id != id) continue;
        const std::span<const uint8_t> bytes = e.bytes();
        if (size) *size = bytes.size();
        return bytes.data();
    }
    // No match and a null return both leave *size at 0, as the header promises.
    if (size) *size = 0;
    return nullptr;
}
