// parameter_binding.h - `--set NAME=VALUE` against a filter's terminology.
//
// Names match case-insensitively, with '_' or '-' standing for a blank. Values follow the
// parameter's type: whole numbers for long, numbers for doub, true/false for bool, any text
// for TEXT; an enumeration takes an item's name, its code, or the number its code ends in.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/descriptor_store.h"
#include "app/terminology.h"

namespace ondex {

// Lower case, '_' and '-' as blanks.
std::string NormalizeName(std::string_view name);
// NormalizeName(a) == NormalizeName(b), without building either.
bool SameName(std::string_view a, std::string_view b);
const TermParameter* FindParameter(const TermEvent& event, std::string_view name);
// The number at the end of an item's code (12 for 'GL12'), or -1.
int CodeNumber(uint32_t code);

// What the command line accepts for a parameter, in the order `ondex params` lists them.
// The terminology carries names and types but no ranges, so the ranges are kept here; the
// filter itself reads any value a descriptor or settings file gives it.
struct ParameterLimits {
    const char* name;
    bool bounded; // false: any finite value
    double min, max;
};
std::span<const ParameterLimits> KnownParameters();
// The row for a parameter name (matched as FindParameter does), or null.
const ParameterLimits* FindLimits(std::string_view name);

// The name of a numbered enumeration item that the terminology leaves out; "" for none.
using UnlistedItemName = std::function<std::string(int number)>;

// Puts each "NAME=VALUE" into `d`; false with a one-line reason naming the setting. Values
// outside a parameter's limits are refused. An enumeration with limits also takes every
// number in them, and the names `unlisted` gives, for items its terminology leaves out.
bool ApplySettings(const TermEvent& event, const Terminology& terms, const std::vector<std::string>& settings,
                   Descriptor* d, std::string* error, const UnlistedItemName& unlisted = {});

// Whether a filter can apply every item of `d` (a recorded action) as it stands: each key
// one of its parameters, of that parameter's type, within its limits, an enumeration's value
// one of its items. False with a one-line reason naming the first key that is not.
bool CheckDescriptor(const TermEvent& event, const Terminology& terms, const Descriptor& d, std::string* error);

} // namespace ondex
