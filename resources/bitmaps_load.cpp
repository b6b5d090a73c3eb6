// Decodes picture resources once and keeps them, so windows can hold plain pointers.
#include <map>
#include <memory>
#include <utility>

#include "resources/bitmaps.h"
#include "resources/resource_table.h"

const desk::Picture* LoadPicture(uint32_t type, int16_t id) {
    // Entries are never erased, and each unique_ptr keeps its picture at one address, so returned
    // pointers stay valid.
    static std::map<std::pair<uint32_t, int16_t>, std::unique_ptr<desk::Picture>> cache;
    const auto key = std::make_pair(type, id);
    if (auto it = cache.find(key); it != cache.end()) return it->second.get();
    size_t size = 0;
    const uint8_t* bytes = FindPluginResource(type, id, &size);
    auto picture = std::make_unique<desk::Picture>();
    // A missing or undecodable resource is cached as null, so later calls return null without
    // retrying.
    if (!bytes || !desk::DecodePicture(bytes, size, picture.get(), nullptr)) picture.reset();
    return cache.emplace(key, std::move(picture)).first->second.get();
}
