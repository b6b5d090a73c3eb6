// action_file.h - recorded actions: the descriptor a filter returned, as JSON.
//
//   { "ondexAction": 1, "filter": "Ondex...",
//     "descriptor": [ { "key": "0005", "name": "horizon", "type": "long", "value": 55 },
//                     { "key": "GLUE", "name": "glue", "type": "enum", "enumType": "GLty", "value": "GL12" },
//                     { "key": "0017", "name": "X center", "type": "doub", "value": 0.3 } ] }
//
// Keys and types are authoritative; names are for the reader and are ignored on replay.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/descriptor_store.h"

namespace ondex {

struct RecordedAction {
    std::string filter; // menu name of the filter that recorded it
    Descriptor descriptor;
};

// Name shown beside a key, or "" for none.
using KeyNamer = std::function<std::string(uint32_t key)>;

// False (with *error) for a value JSON cannot carry, such as a non-finite number.
bool ActionToJson(const RecordedAction& action, const KeyNamer& namer, std::string* json, std::string* error);
// False with a one-line reason in *error.
bool ActionFromJson(const std::string& json, RecordedAction* action, std::string* error);

} // namespace ondex
