/*
 * Turns --set NAME=VALUE settings into descriptor items for the filter's event, and checks a whole
 * descriptor against the event's terminology. A fixed table gives ranges for the colour, the
 * sliders and the glue modes. Names match loosely: case is folded, and '_' and '-' count as
 * spaces. Enumerations take a listed item by name, by its four-character code or by the number its
 * code's leading digits spell. Within the limits, they also take an unlisted item whose code is
 * built from a listed one.
 */
#include "app/parameter_binding.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include "app/four_cc.h"

namespace ondex {

namespace {

// Only ASCII letters are folded, so "Ripple_Size" and "ripple size" compare equal, while other
// bytes must match exactly.
char FoldNameChar(char c) {
    if (c == '_' || c == '-') return ' ';
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The water colour and the sliders as the filter's dialog offers them, the glue modes it
// draws. The seed and the centre take any value: the seed is folded into the noise tables,
// and a ripple centre beside the picture still sends its rings into it.
constexpr ParameterLimits kLimits[] = {
    {"water red", true, 0, 255},     {"water green", true, 0, 255},
    {"water blue", true, 0, 255},    {"horizon", true, 0, 100},
    {"offset", true, 0, 100},        {"perspective", true, 0, 100},
    {"altitude", true, 0, 100},      {"waviness", true, 0, 100},
    {"complexity", true, 0, 100},    {"brilliance", true, 0, 100},
    {"blur", true, 0, 100},          {"ripple size", true, 0, 100},
    {"ripple height", true, 0, 100}, {"ripple undulation", true, 0, 100},
    {"glue", true, 1, 62},           {"random seed", false, 0, 0},
    {"X center", false, 0, 0},       {"Y center", false, 0, 0},
};

// A limit of 0 and 255 prints as "0..255"; %g drops trailing zeros.
std::string RangeText(const ParameterLimits& l) {
    char text[64];
    std::snprintf(text, sizeof text, "%g..%g", l.min, l.max);
    return text;
}

// A parameter with no table entry, or an unbounded one such as the seed, accepts any value.
bool Within(const ParameterLimits* l, double v) { return !l || !l->bounded || (v >= l->min && v <= l->max); }

// strtoll skips leading spaces and takes a sign. errno catches values beyond long long, the
// explicit bounds catch those beyond int32_t, and trailing text such as "12px" fails the end
// check.
bool ParseInteger(const std::string& text, int32_t* out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < std::numeric_limits<int32_t>::min() ||
        v > std::numeric_limits<int32_t>::max())
        return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// Text that strtod reads as infinity or NaN, or a value that overflows to infinity, is refused
// just as trailing characters are.
bool ParseNumber(const std::string& text, double* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// Normalising folds case first, so "Yes", "ON" and "FALSE" are accepted.
bool ParseBoolean(const std::string& text, bool* out) {
    const std::string t = NormalizeName(text);
    if (t == "true" || t == "yes" || t == "on" || t == "1")
        *out = true;
    else if (t == "false" || t == "no" || t == "off" || t == "0")
        *out = false;
    else
        return false;
    return true;
}

bool AllDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// An item by name, by code, or by the number its code ends in.
const TermEnumItem* FindItem(const TermEnumeration& e, const std::string& value, std::string* why) {
    // The name is tried first, then the code, then the number, so a name that also reads as a code
    // or a number resolves to the named item.
    for (const TermEnumItem& item : e.items)
        if (SameName(item.name, value)) return &item;
    // Only a code that reads back as the value can be written as it.
    if (const std::optional<uint32_t> code = FourCCFromString(value)) {
        for (const TermEnumItem& item : e.items)
            if (item.code == *code && FourCCToString(item.code) == value) return &item;
    }
    // At most nine digits keep atoi within int. If two listed codes end in the same number, the
    // search stops with that reason instead of reporting "no value".
    if (AllDigits(value) && value.size() <= 9) {
        const int n = std::atoi(value.c_str());
        const TermEnumItem* found = nullptr;
        for (const TermEnumItem& item : e.items) {
            if (CodeNumber(item.code) != n) continue;
            if (found) {
                *why = "more than one value numbered " + value;
                return nullptr;
            }
            found = &item;
        }
        if (found) return found;
    }
    *why = "no value \"" + value + "\"";
    return nullptr;
}

// The code of an item the enumeration leaves out: a listed numbered item's code with the
// number put in place of its own.
bool UnlistedCode(const TermEnumeration& e, int number, uint32_t* code) {
    for (const TermEnumItem& item : e.items)
        if (CodeNumber(item.code) == number) return false; // listed after all: FindItem has said why not
    auto isDigit = [](uint32_t code, int byte) {
        const uint32_t c = (code >> (8 * byte)) & 0xFF;
        return c >= '0' && c <= '9';
    };
    // Only the first listed item whose code ends in a digit serves as the template: its low digit
    // bytes are rewritten with the number, units in the lowest byte, and its other bytes are kept.
    // With two digit bytes, 7 becomes '7' then '0', which CodeNumber reads back as 7; 123 leaves
    // rest 1 after two digits and fails.
    for (const TermEnumItem& item : e.items) {
        int digits = 0;
        while (digits < 4 && isDigit(item.code, digits)) ++digits;
        if (digits == 0) continue;
        // A code made only of digits keeps no byte of the template, and the mask is skipped there
        // because shifting a 32-bit value by 32 is undefined.
        uint32_t c = digits == 4 ? 0 : item.code & (0xFFFFFFFFu << (8 * digits));
        int rest = number;
        for (int i = 0; i < digits; ++i, rest /= 10) c |= static_cast<uint32_t>('0' + rest % 10) << (8 * i);
        if (rest != 0) return false;
        *code = c;
        return true;
    }
    return false;
}

// An enumeration item's code: a listed item by name, code or number; within `limits`, an
// item the terminology leaves out by its number or by the name `unlisted` gives it.
bool EnumCode(const TermEnumeration& e, const ParameterLimits* limits, const std::string& value,
              const UnlistedItemName& unlisted, uint32_t* code, std::string* why) {
    // When this fails, FindItem's reason stays in why for the caller.
    if (const TermEnumItem* item = FindItem(e, value, why)) {
        *code = item->code;
        return true;
    }
    // Without bounded limits there is no range to check an unlisted item against, so only listed
    // items are taken.
    if (!limits || !limits->bounded) return false;
    int number = -1;
    if (AllDigits(value) && value.size() <= 9) {
        number = std::atoi(value.c_str());
    } else if (unlisted) {
        // Every number in the range is named and compared; if several names match, the highest
        // number wins. No match leaves -1, below every min in the table.
        for (int n = static_cast<int>(limits->min); n <= static_cast<int>(limits->max); ++n) {
            const std::string name = unlisted(n);
            if (!name.empty() && SameName(name, value)) number = n;
        }
    }
    return number >= limits->min && number <= limits->max && UnlistedCode(e, number, code);
}

// What a value of a stored type is, as a user reads it.
const char* TypeWords(uint32_t type) {
    switch (type) {
    case typeInteger: return "a whole number";
    case typeFloat: return "a number";
    case typeBoolean: return "true or false";
    case typeText: return "text";
    case typeEnumerated: return "an enumeration value";
    default: return "a value of an unknown type";
    }
}

// Why the filter cannot take `v` for `p`, or "".
std::string ItemProblem(const TermParameter& p, const Terminology& terms, const DescriptorValue& v) {
    // A parameter whose type names an enumeration must carry an enumerated value; any other must
    // carry exactly its own type, so an integer is not taken for a float.
    const TermEnumeration* e = terms.FindEnumeration(p.type);
    const ParameterLimits* limits = FindLimits(p.name);
    const uint32_t wanted = e ? typeEnumerated : p.type;
    if (v.type != wanted) return std::string(TypeWords(v.type)) + " where the filter takes " + TypeWords(wanted);
    char number[64];
    if (v.type == typeInteger && !Within(limits, v.integer))
        return std::to_string(v.integer) + " is outside " + RangeText(*limits);
    if (v.type == typeFloat && (!std::isfinite(v.number) || !Within(limits, v.number))) {
        std::snprintf(number, sizeof number, "%g", v.number);
        return std::string(number) + (std::isfinite(v.number) ? " is outside " + RangeText(*limits) : " is not finite");
    }
    if (!e) return "";
    if (v.enumType != p.type)
        return "enumeration '" + FourCCToString(v.enumType) + "' where the filter takes '" + FourCCToString(p.type) +
               "'";
    for (const TermEnumItem& item : e->items)
        if (item.code == v.enumValue) return "";
    // An item the terminology leaves out is the filter's when its number is within the limits.
    const int n = CodeNumber(v.enumValue);
    uint32_t code = 0;
    // The code must equal the one UnlistedCode builds for its number, so a different prefix with
    // an in-range number is still refused.
    if (n >= 0 && Within(limits, n) && limits && limits->bounded && UnlistedCode(*e, n, &code) && code == v.enumValue)
        return "";
    return "no value '" + FourCCToString(v.enumValue) + "' (see `ondex params`)";
}

} // namespace

bool CheckDescriptor(const TermEvent& event, const Terminology& terms, const Descriptor& d, std::string* error) {
    // Items are checked in descriptor order and only the first problem is reported, with its key,
    // and with the parameter's name once one is found.
    for (const DescriptorItem& item : d.Items()) {
        const std::string key = "'" + FourCCToString(item.key) + "'";
        const auto p = std::find_if(event.parameters.begin(), event.parameters.end(),
                                    [&](const TermParameter& t) { return t.key == item.key; });
        if (p == event.parameters.end()) {
            *error = key + ": the filter has no parameter with this key";
            return false;
        }
        const std::string why = ItemProblem(*p, terms, item.value);
        if (!why.empty()) {
            *error = key + " (" + p->name + "): " + why;
            return false;
        }
    }
    return true;
}

// Keeps the length; SameName applies the same folding without building strings.
std::string NormalizeName(std::string_view name) {
    std::string out(name.size(), ' ');
    for (size_t i = 0; i < name.size(); ++i) out[i] = FoldNameChar(name[i]);
    return out;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldNameChar(a[i]) != FoldNameChar(b[i])) return false;
    return true;
}

const TermParameter* FindParameter(const TermEvent& event, std::string_view name) {
    for (const TermParameter& p : event.parameters)
        if (SameName(p.name, name)) return &p;
    return nullptr;
}

std::span<const ParameterLimits> KnownParameters() { return kLimits; }

const ParameterLimits* FindLimits(std::string_view name) {
    for (const ParameterLimits& l : kLimits)
        if (SameName(l.name, name)) return &l;
    return nullptr;
}

// Reads leading digit bytes from the lowest byte up, the lowest as units: a code whose lowest byte
// is '2' and next '1', the others letters, gives 12. A non-digit lowest byte gives -1, and at most
// four digits keep the value below 10000.
int CodeNumber(uint32_t code) {
    int value = 0, scale = 1, digits = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const char c = static_cast<char>((code >> shift) & 0xFF);
        if (c < '0' || c > '9') break;
        value += (c - '0') * scale;
        scale *= 10;
        ++digits;
    }
    return digits > 0 ? value : -1;
}

bool ApplySettings(const TermEvent& event, const Terminology& terms, const std::vector<std::string>& settings,
                   Descriptor* d, std::string* error, const UnlistedItemName& unlisted) {
    // The first failing setting stops the loop, and the settings before it are already in d.
    for (const std::string& setting : settings) {
        const size_t eq = setting.find('=');
        // Only the first '=' splits, so the value may contain '=' or be empty; an empty name is
        // refused.
        if (eq == std::string::npos || eq == 0) {
            *error = "--set " + setting + ": expected NAME=VALUE";
            return false;
        }
        const std::string name = setting.substr(0, eq), value = setting.substr(eq + 1);
        const TermParameter* p = FindParameter(event, name);
        if (!p) {
            *error = "--set " + setting + ": the filter has no parameter \"" + name + "\" (see `ondex params`)";
            return false;
        }
        // Limits are looked up by the terminology's name, not by the user's spelling.
        const ParameterLimits* limits = FindLimits(p->name);
        // The messages are built only for a setting that fails.
        const auto bad = [&](const char* what) { return "--set " + setting + ": \"" + value + "\" is not " + what; };
        const auto outside = [&] {
            return "--set " + setting + ": " + p->name + " takes " + (limits ? RangeText(*limits) : "") + ", not " +
                   value;
        };
        if (p->type == typeInteger) {
            int32_t v;
            if (!ParseInteger(value, &v)) {
                *error = bad("a whole number");
                return false;
            }
            if (!Within(limits, v)) {
                *error = outside();
                return false;
            }
            d->Put(p->key, DescriptorValue::Integer(v));
        } else if (p->type == typeFloat) {
            double v;
            if (!ParseNumber(value, &v)) {
                *error = bad("a finite number");
                return false;
            }
            if (!Within(limits, v)) {
                *error = outside();
                return false;
            }
            d->Put(p->key, DescriptorValue::Float(v));
        } else if (p->type == typeBoolean) {
            bool v;
            if (!ParseBoolean(value, &v)) {
                *error = bad("true or false");
                return false;
            }
            d->Put(p->key, DescriptorValue::Boolean(v));
        } else if (p->type == typeText) {
            // Any text is taken as it stands, empty included.
            d->Put(p->key, DescriptorValue::Text(value));
        } else if (const TermEnumeration* e = terms.FindEnumeration(p->type)) {
            // A plain number is range-checked here so that the message gives the range. More than
            // nine digits is tested as -1, which every bounded range in the table refuses.
            if (AllDigits(value) && !Within(limits, value.size() <= 9 ? std::atoi(value.c_str()) : -1.0)) {
                *error = outside();
                return false;
            }
            std::string why;
            uint32_t code = 0;
            if (!EnumCode(*e, limits, value, unlisted, &code, &why)) {
                *error = "--set " + setting + ": " + p->name + " has " + why + " (see `ondex params`)";
                return false;
            }
            d->Put(p->key, DescriptorValue::Enumerated(p->type, code));
        } else {
            *error = "--set " + setting + ": parameter \"" + p->name + "\" has type '" + FourCCToString(p->type) +
                     "', which cannot be set here";
            return false;
        }
    }
    return true;
}

} // namespace ondex
