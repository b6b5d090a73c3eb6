// terminology.h - a filter's scripting terminology ('AETE' resource): the names, keys and
// types of its parameters and the enumerations they use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ondex {

struct TermParameter {
    std::string name;
    uint32_t key = 0;
    uint32_t type = 0;
    std::string description;
    uint16_t flags = 0;
};

struct TermEvent {
    std::string name, description;
    uint32_t classId = 0, eventId = 0;
    uint32_t replyType = 0;
    std::string replyDescription;
    uint16_t replyFlags = 0;
    uint32_t directType = 0;
    std::string directDescription;
    uint16_t directFlags = 0;
    std::vector<TermParameter> parameters;
};

struct TermEnumItem {
    std::string name;
    uint32_t code = 0;
    std::string description;
};

struct TermEnumeration {
    uint32_t id = 0;
    std::vector<TermEnumItem> items;
};

struct TermSuite {
    std::string name, description;
    uint32_t id = 0;
    int16_t level = 0, version = 0;
    std::vector<TermEvent> events;
    std::vector<TermEnumeration> enumerations;
};

struct Terminology {
    uint8_t versionMajor = 0, versionMinor = 0;
    int16_t language = 0, script = 0;
    std::vector<TermSuite> suites;

    // The event with these codes, or null.
    const TermEvent* FindEvent(uint32_t classId, uint32_t eventId) const;
    // The enumeration with this id in any suite, or null.
    const TermEnumeration* FindEnumeration(uint32_t id) const;
};

// False with a reason for bytes that do not hold a whole terminology. Classes and
// comparisons are read past; a filter has no use for them.
bool ParseTerminology(const uint8_t* bytes, size_t size, Terminology* terms, std::string* error);

} // namespace ondex
