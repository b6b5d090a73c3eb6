/*
 * Converts a recorded action between a RecordedAction and its JSON text. ActionToJson turns each
 * descriptor item into one JSON object and lays the document out by hand, one item per line.
 * ActionFromJson screens the nesting depth, parses without exceptions, checks the version and
 * top-level fields, and hands each descriptor entry to ItemFromJson. Both report failure as false
 * with a one-line *error.
 */
#include "app/action_file.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "app/four_cc.h"

namespace ondex {

namespace {

// A recorded action is two levels deep; the parser and the value's destructor recurse,
// so a hostile nesting must be turned away before either sees it.
constexpr int kMaxNesting = 64;

// Counts only brackets outside string literals and skips escaped quotes, so brackets inside a text
// value add nothing; {"a":[[1]]} gives 3. A stray closer can drive depth below zero, but it never
// lowers the deepest level already recorded.
int NestingDepth(const std::string& text) {
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

using json = nlohmann::ordered_json;

// The only version ActionToJson writes and ActionFromJson accepts.
constexpr int kActionVersion = 1;

// Fills *item from one descriptor entry, or returns false with a reason worded to follow
// "descriptor item N". Key and type must each parse as four-character codes, and the type must
// also pass IsStoredType.
bool ItemFromJson(const json& j, DescriptorItem* item, std::string* error) {
    if (!j.is_object()) {
        *error = "is not an object";
        return false;
    }
    // find looks a member up without inserting it, which operator[] on a const value cannot
    // promise; null when absent.
    auto field = [&](const char* name) -> const json* {
        auto it = j.find(name);
        return it == j.end() ? nullptr : &*it;
    };
    const json* key = field("key");
    const json* type = field("type");
    const json* value = field("value");
    if (!key || !key->is_string() || !FourCCFromString(key->get<std::string>())) {
        *error = "has no four-character \"key\"";
        return false;
    }
    item->key = *FourCCFromString(key->get<std::string>());
    if (!type || !type->is_string() || !FourCCFromString(type->get<std::string>()) ||
        !IsStoredType(*FourCCFromString(type->get<std::string>()))) {
        *error = "has no \"type\" of long, doub, enum, bool or TEXT";
        return false;
    }
    if (!value) {
        *error = "has no \"value\"";
        return false;
    }
    const uint32_t t = *FourCCFromString(type->get<std::string>());
    // Each case either returns true or breaks to the shared message that names the type.
    switch (t) {
    case typeInteger: {
        if (!value->is_number_integer()) break;
        const int64_t v = value->get<int64_t>();
        // Integers are read as int64 and must fit int32, so 3000000000 is refused rather than
        // wrapped.
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) break;
        item->value = DescriptorValue::Integer(static_cast<int32_t>(v));
        return true;
    }
    case typeFloat:
        // Any JSON number is accepted here, so an integer literal such as 1 reads as 1.0.
        if (!value->is_number()) break;
        item->value = DescriptorValue::Float(value->get<double>());
        return true;
    case typeEnumerated: {
        // An enumerated item needs both enumType and value as four-character codes.
        const json* enumType = field("enumType");
        if (!enumType || !enumType->is_string() || !FourCCFromString(enumType->get<std::string>()) ||
            !value->is_string() || !FourCCFromString(value->get<std::string>()))
            break;
        item->value = DescriptorValue::Enumerated(*FourCCFromString(enumType->get<std::string>()),
                                                  *FourCCFromString(value->get<std::string>()));
        return true;
    }
    case typeBoolean:
        if (!value->is_boolean()) break;
        item->value = DescriptorValue::Boolean(value->get<bool>());
        return true;
    case typeText:
        if (!value->is_string()) break;
        item->value = DescriptorValue::Text(value->get<std::string>());
        return true;
    }
    *error = "has a \"value\" that does not fit its type " + FourCCToString(t);
    return false;
}

} // namespace

bool ActionToJson(const RecordedAction& action, const KeyNamer& namer, std::string* out, std::string* error) {
    json items = json::array();
    for (const DescriptorItem& item : action.descriptor.Items()) {
        const DescriptorValue& v = item.value;
        json j;
        j["key"] = FourCCToString(item.key);
        // The namer may be empty; a name is written only when it returns non-empty text.
        if (namer) {
            const std::string name = namer(item.key);
            if (!name.empty()) j["name"] = name;
        }
        j["type"] = FourCCToString(v.type);
        switch (v.type) {
        case typeInteger: j["value"] = v.integer; break;
        case typeFloat:
            // JSON has no NaN or infinity, so a non-finite float fails the whole write instead of
            // emitting something unreadable.
            if (!std::isfinite(v.number)) {
                *error = "the value of " + FourCCToString(item.key) + " is not a finite number";
                return false;
            }
            j["value"] = v.number;
            break;
        case typeEnumerated:
            j["enumType"] = FourCCToString(v.enumType);
            j["value"] = FourCCToString(v.enumValue);
            break;
        case typeBoolean: j["value"] = v.boolean; break;
        case typeText: j["value"] = v.text; break;
        }
        items.push_back(std::move(j));
    }
    // One line per item keeps a recorded action readable and easy to edit.
    std::string text = "{\n  \"ondexAction\": " + std::to_string(kActionVersion) +
                       ",\n  \"filter\": " + json(action.filter).dump(-1, ' ', false, json::error_handler_t::replace) +
                       ",\n  \"descriptor\": [";
    // error_handler_t::replace substitutes invalid UTF-8 in filter or text values instead of
    // throwing, so these dumps do not fail.
    for (size_t i = 0; i < items.size(); ++i)
        text += (i ? ",\n    " : "\n    ") + items[i].dump(-1, ' ', false, json::error_handler_t::replace);
    // An empty descriptor closes as "[]" on the same line; otherwise the bracket gets its own
    // indented line.
    text += items.empty() ? "]\n}\n" : "\n  ]\n}\n";
    *out = std::move(text);
    return true;
}

bool ActionFromJson(const std::string& text, RecordedAction* action, std::string* error) {
    // Texts over the limit are refused before json::parse sees them.
    if (NestingDepth(text) > kMaxNesting) {
        *error = "nested more than " + std::to_string(kMaxNesting) + " levels deep; not a recorded action";
        return false;
    }
    // With exceptions turned off, a syntax error yields a discarded value instead of a throw.
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded()) {
        *error = "not valid JSON";
        return false;
    }
    if (!doc.is_object() || !doc.contains("ondexAction")) {
        *error = "not a recorded action (no \"ondexAction\")";
        return false;
    }
    // Any other version is refused, including a float such as 1.0. dump() puts the offending value
    // into the message as written.
    if (!doc["ondexAction"].is_number_integer() || doc["ondexAction"].get<int64_t>() != kActionVersion) {
        *error = "recorded action version " + doc["ondexAction"].dump() + " is not supported (expected 1)";
        return false;
    }
    // Filled locally and moved into *action only at the end, so a failure part way leaves the
    // caller's action as it was.
    RecordedAction result;
    // "filter" is optional and stays empty when absent, but a present non-string is an error.
    if (doc.contains("filter")) {
        if (!doc["filter"].is_string()) {
            *error = "\"filter\" is not a string";
            return false;
        }
        result.filter = doc["filter"].get<std::string>();
    }
    if (!doc.contains("descriptor") || !doc["descriptor"].is_array()) {
        *error = "no \"descriptor\" list";
        return false;
    }
    size_t index = 0;
    for (const json& j : doc["descriptor"]) {
        // Counts from 1 for the message, so the first bad entry reads "descriptor item 1".
        ++index;
        DescriptorItem item{};
        std::string why;
        if (!ItemFromJson(j, &item, &why)) {
            *error = "descriptor item " + std::to_string(index) + " " + why;
            return false;
        }
        // Entries are Put in the order the file lists them.
        result.descriptor.Put(item.key, std::move(item.value));
    }
    *action = std::move(result);
    return true;
}

} // namespace ondex
