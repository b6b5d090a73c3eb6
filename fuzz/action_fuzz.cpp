// action_fuzz.cpp - libFuzzer entry: any bytes as a recorded action file. Whatever the
// reader accepts must be written back by the writer and read again as the same action,
// and is then checked against the filter's own terminology as a run checks it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/action_file.h"
#include "app/parameter_binding.h"
#include "app/plugin_module.h"
#include "resources/resource_table.h"

namespace {

PluginAbi Abi() { return PluginAbi{ONDEX_PLUGIN_ABI_VERSION, static_cast<int32_t>(sizeof(FilterRecord))}; }
void Entry(int16_t, void*, intptr_t*, int16_t* result) { *result = 0; }

// The filter as the host sees it, from the resources linked into this program.
ondex::PluginModule& Filter() {
    static std::unique_ptr<ondex::PluginModule> module = [] {
        ondex::ModuleSymbols symbols;
        symbols.abi = Abi;
        symbols.resource = FindPluginResource;
        symbols.entry = [](const std::string&) { return Entry; };
        std::string error;
        auto m = ondex::PluginModule::FromSymbols("Ondex", symbols, &error);
        if (!m || !m->Event(&error)) std::abort();
        return m;
    }();
    return *module;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ondex::RecordedAction action;
    std::string error;
    if (!ondex::ActionFromJson(text, &action, &error)) {
        if (error.empty()) std::abort(); // a refusal always says why
        return 0;
    }
    std::string json;
    if (!ondex::ActionToJson(
            action, [](uint32_t) { return std::string("name"); }, &json, &error))
        std::abort();
    ondex::RecordedAction again;
    if (!ondex::ActionFromJson(json, &again, &error)) std::abort();
    if (again.filter != action.filter || !(again.descriptor == action.descriptor)) std::abort();

    ondex::PluginModule& filter = Filter();
    const ondex::TermEvent* event = filter.Event(&error);
    if (!ondex::CheckDescriptor(*event, *filter.Terms(&error), action.descriptor, &error) && error.empty())
        std::abort();
    return 0;
}
