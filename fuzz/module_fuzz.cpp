// module_fuzz.cpp - libFuzzer entry: a module whose resources are the input's pieces (its
// property list, its terminology under whatever id the list names) and a descriptor it
// hands back, all taken by the host as it takes a module found on the plug-in path.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/descriptor_store.h"
#include "app/plugin_module.h"
#include "fuzz/fuzz_support.h"

namespace {

std::vector<uint8_t> gPropertyList, gTerminology;

PluginAbi Abi() { return PluginAbi{ONDEX_PLUGIN_ABI_VERSION, static_cast<int32_t>(sizeof(FilterRecord))}; }

const uint8_t* Resource(uint32_t type, int16_t id, size_t* size) {
    const std::vector<uint8_t>* bytes = type == kPropertyListType && id == kPluginResourceId ? &gPropertyList
                                        : type == kTerminologyType                           ? &gTerminology
                                                                                             : nullptr;
    *size = bytes ? bytes->size() : 0;
    return bytes ? bytes->data() : nullptr;
}

void Entry(int16_t, void*, intptr_t*, int16_t* result) { *result = 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Bytes in(data, size);
    gPropertyList = in.Piece();
    gTerminology = in.Piece();
    const std::vector<uint8_t> descriptor = in.Rest();

    ondex::ModuleSymbols symbols;
    symbols.abi = Abi;
    symbols.resource = Resource;
    symbols.entry = [](const std::string&) { return Entry; };
    std::string error;
    auto module = ondex::PluginModule::FromSymbols("fuzz.8bf", symbols, &error);
    if (module) {
        if (!module->Event(&error) && error.empty()) std::abort();
        if (!ondex::GlueModeName(*module, 3).empty()) std::abort(); // it offers no services
    } else if (error.empty()) {
        std::abort();
    }

    if (auto d = ondex::ParseDescriptor(descriptor.data(), descriptor.size())) {
        const std::vector<uint8_t> bytes = ondex::SerializeDescriptor(*d);
        auto again = ondex::ParseDescriptor(bytes.data(), bytes.size());
        if (!again || !(*again == *d)) std::abort();
    }
    return 0;
}
