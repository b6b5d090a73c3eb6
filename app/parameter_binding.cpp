#include "app/parameter_binding.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "app/four_cc.h"

namespace ondex {

namespace {

bool ParseInteger(const std::string& text, int32_t* out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return false;
    *out = static_cast<int32_t>(v);
    return true;
}

bool ParseNumber(const std::string& text, double* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

bool ParseBoolean(const std::string& text, bool* out) {
    const std::string t = NormalizeName(text);
    if (t == "true" || t == "yes" || t == "on" || t == "1") *out = true;
    else if (t == "false" || t == "no" || t == "off" || t == "0") *out = false;
    else return false;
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
    const std::string wanted = NormalizeName(value);
    for (const TermEnumItem& item : e.items)
        if (NormalizeName(item.name) == wanted) return &item;
    for (const TermEnumItem& item : e.items)
        if (FourCCToString(item.code) == value) return &item;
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

}  // namespace

std::string NormalizeName(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c == '_' || c == '-') c = ' ';
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        out += c;
    }
    return out;
}

const TermParameter* FindParameter(const TermEvent& event, std::string_view name) {
    const std::string wanted = NormalizeName(name);
    for (const TermParameter& p : event.parameters)
        if (NormalizeName(p.name) == wanted) return &p;
    return nullptr;
}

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
                   Descriptor* d, std::string* error) {
    for (const std::string& setting : settings) {
        const size_t eq = setting.find('=');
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
        const std::string bad = "--set " + setting + ": \"" + value + "\" is not ";
        if (p->type == typeInteger) {
            int32_t v;
            if (!ParseInteger(value, &v)) {
                *error = bad + "a whole number";
                return false;
            }
            d->Put(p->key, DescriptorValue::Integer(v));
        } else if (p->type == typeFloat) {
            double v;
            if (!ParseNumber(value, &v)) {
                *error = bad + "a number";
                return false;
            }
            d->Put(p->key, DescriptorValue::Float(v));
        } else if (p->type == typeBoolean) {
            bool v;
            if (!ParseBoolean(value, &v)) {
                *error = bad + "true or false";
                return false;
            }
            d->Put(p->key, DescriptorValue::Boolean(v));
        } else if (p->type == typeText) {
            d->Put(p->key, DescriptorValue::Text(value));
        } else if (const TermEnumeration* e = terms.FindEnumeration(p->type)) {
            std::string why;
            const TermEnumItem* item = FindItem(*e, value, &why);
            if (!item) {
                *error = "--set " + setting + ": " + p->name + " has " + why + " (see `ondex params`)";
                return false;
            }
            d->Put(p->key, DescriptorValue::Enumerated(p->type, item->code));
        } else {
            *error = "--set " + setting + ": parameter \"" + p->name + "\" has type '" + FourCCToString(p->type) +
                     "', which cannot be set here";
            return false;
        }
    }
    return true;
}

}  // namespace ondex
