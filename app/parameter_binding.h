// parameter_binding.h - `--set NAME=VALUE` against a filter's terminology.
//
// Names match case-insensitively, with '_' or '-' standing for a blank. Values follow the
// parameter's type: whole numbers for long, numbers for doub, true/false for bool, any text
// for TEXT; an enumeration takes an item's name, its code, or the number its code ends in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/descriptor_store.h"
#include "app/terminology.h"

namespace ondex {

// Lower case, '_' and '-' as blanks.
std::string NormalizeName(std::string_view name);
const TermParameter* FindParameter(const TermEvent& event, std::string_view name);
// The number at the end of an item's code (12 for 'GL12'), or -1.
int CodeNumber(uint32_t code);

// Puts each "NAME=VALUE" into `d`; false with a one-line reason naming the setting.
bool ApplySettings(const TermEvent& event, const Terminology& terms, const std::vector<std::string>& settings,
                   Descriptor* d, std::string* error);

}  // namespace ondex
