// descriptor_store.h - a scripting descriptor: typed values under four-character keys.
//
// The host keeps descriptors in handles in a byte form of its own (big-endian):
//   "ODSC", uint32 count, then per item: uint32 key, uint32 type, payload
//   long: int32 | doub: IEEE double | enum: uint32 type, uint32 value | bool: uint8 |
//   TEXT: uint32 length, bytes
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/plugin_api.h"

namespace ondex {

struct DescriptorValue {
    uint32_t type = typeInteger; // typeInteger, typeFloat, typeEnumerated, typeBoolean or typeText
    int32_t integer = 0;
    double number = 0.0;
    uint32_t enumType = 0;
    uint32_t enumValue = 0;
    bool boolean = false;
    std::string text;

    static DescriptorValue Integer(int32_t v);
    static DescriptorValue Float(double v);
    static DescriptorValue Enumerated(uint32_t type, uint32_t value);
    static DescriptorValue Boolean(bool v);
    static DescriptorValue Text(std::string v);

    bool operator==(const DescriptorValue& other) const; // compares only the fields of its type
};

struct DescriptorItem {
    uint32_t key;
    DescriptorValue value;
    bool operator==(const DescriptorItem& other) const = default;
};

// Items in the order they were first put; putting a key again replaces its value in place.
class Descriptor {
public:
    void Put(uint32_t key, DescriptorValue value);
    const DescriptorValue* Find(uint32_t key) const;
    const std::vector<DescriptorItem>& Items() const { return items_; }
    bool Empty() const { return items_.empty(); }
    bool operator==(const Descriptor& other) const = default;

private:
    std::vector<DescriptorItem> items_;
};

bool IsStoredType(uint32_t type);
std::vector<uint8_t> SerializeDescriptor(const Descriptor& d);
// nullopt when the bytes are not a whole, well-formed descriptor.
std::optional<Descriptor> ParseDescriptor(const uint8_t* bytes, size_t size);

} // namespace ondex
