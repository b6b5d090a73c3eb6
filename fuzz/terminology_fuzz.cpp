// terminology_fuzz.cpp - libFuzzer entry: any bytes as a module's terminology, then the
// command line's settings bound against each event it describes: every parameter set to
// a number, a word, and each item of an enumeration by name and by code.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/four_cc.h"
#include "app/parameter_binding.h"
#include "app/terminology.h"

namespace {

std::vector<std::string> SettingsFor(const ondex::TermParameter& p, const ondex::Terminology& terms) {
    std::vector<std::string> values = {"1", "0.5", "true", "x"};
    if (const ondex::TermEnumeration* e = terms.FindEnumeration(p.type)) {
        for (const ondex::TermEnumItem& item : e->items) {
            values.push_back(item.name);
            values.push_back(ondex::FourCCToString(item.code));
        }
    }
    std::vector<std::string> settings;
    for (const std::string& v : values) settings.push_back(p.name + "=" + v);
    return settings;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ondex::Terminology terms;
    std::string error;
    if (!ondex::ParseTerminology(data, size, &terms, &error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    for (const ondex::TermSuite& suite : terms.suites) {
        for (const ondex::TermEnumeration& e : suite.enumerations)
            if (!terms.FindEnumeration(e.id)) std::abort();
        for (const ondex::TermEvent& event : suite.events) {
            if (!terms.FindEvent(event.classId, event.eventId)) std::abort();
            for (const ondex::TermParameter& p : event.parameters) {
                for (const std::string& setting : SettingsFor(p, terms)) {
                    ondex::Descriptor d;
                    if (!ondex::ApplySettings(event, terms, {setting}, &d, &error) && error.empty()) std::abort();
                }
            }
        }
    }
    return 0;
}
