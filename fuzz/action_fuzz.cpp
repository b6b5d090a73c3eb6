// action_fuzz.cpp - libFuzzer entry: any bytes as a recorded action file. Whatever the
// reader accepts must be written back by the writer and read again as the same action.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/action_file.h"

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
    return 0;
}
