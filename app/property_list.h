// property_list.h - a filter module's property list ('PiPL' resource) and what it says.
//
// Layout (little-endian): int32 version, int32 count, then per property: vendor code,
// key code, int32 id, int32 length, `length` bytes of data padded to a multiple of 4.
// Texts inside are a length byte and the characters; codes are little-endian 32-bit.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ondex {

struct Property {
    uint32_t vendor;
    uint32_t key;
    int32_t id;
    std::vector<uint8_t> data;
};

struct PropertyList {
    int32_t version = 0;
    std::vector<Property> properties;
    const Property* Find(uint32_t key) const;
};

// False with a reason for bytes that do not hold a whole list.
bool ParsePropertyList(const uint8_t* bytes, size_t size, PropertyList* list, std::string* error);

// How the filter treats one filter case (1..7).
struct FilterCaseInfo {
    uint8_t inputHandling = 0; // 0: cannot filter this case; 1: straight data
    uint8_t outputHandling = 0;
    uint8_t flags1 = 0; // bit 0: do not copy source to destination, bit 3: writes outside the selection
    uint8_t flags2 = 0;
};

struct TerminologyRef {
    int32_t version = 0;
    uint32_t classId = 0;
    uint32_t eventId = 0;
    int16_t resourceId = 0;
    std::string scope;
};

// The properties a host needs from a filter.
struct FilterInfo {
    uint32_t kind = 0;
    std::string name;     // menu name
    std::string category; // menu category
    int16_t versionMajor = 0, versionMinor = 0;
    std::string entryPoint;
    std::optional<TerminologyRef> terminology;
    std::vector<int> modes; // image mode numbers of the 'mode' flags
    std::string enableExpression;
    std::optional<std::array<FilterCaseInfo, 7>> cases;
};

// False with a reason when a property the host needs is missing or malformed.
bool ReadFilterInfo(const PropertyList& list, FilterInfo* info, std::string* error);

} // namespace ondex
