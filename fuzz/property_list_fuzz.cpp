// property_list_fuzz.cpp - libFuzzer entry: any bytes as a module's property list, then
// what the host takes from it. An accepted list holds the properties it declares, each
// within the bytes given.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/property_list.h"
#include "platform/byte_order.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ondex::PropertyList list;
    std::string error;
    if (!ondex::ParsePropertyList(data, size, &list, &error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    size_t total = 0;
    for (const ondex::Property& p : list.properties) total += 16 + p.data.size();
    if (size < 8 || list.properties.size() != GetLE32(data + 4) || total > size - 8) std::abort();

    ondex::FilterInfo info;
    if (!ondex::ReadFilterInfo(list, &info, &error) && error.empty()) std::abort();
    return 0;
}
