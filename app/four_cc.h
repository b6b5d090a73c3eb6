// four_cc.h - four-character codes as text, for messages, listings and action files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ondex {

// "8BIM" for a printable code, else "0x" and eight hex digits.
std::string FourCCToString(uint32_t code);
// Inverse of FourCCToString; nullopt for anything else.
std::optional<uint32_t> FourCCFromString(std::string_view text);

} // namespace ondex
