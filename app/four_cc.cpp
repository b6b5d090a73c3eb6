/*
 * Turns four-character codes into text and back, taking the top byte as the first character. A
 * code whose four bytes are all printable ASCII becomes four characters. Any other code, and any
 * text of that kind, goes through the "0x" form with eight hex digits.
 */
#include "app/four_cc.h"

#include <cstdio>

namespace ondex {

std::string FourCCToString(uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((code >> shift) & 0xFF);
        // One unprintable byte makes the whole code hex, not a mix of letters and hex.
        if (c < 0x20 || c > 0x7E) {
            char hex[11];
            std::snprintf(hex, sizeof hex, "0x%08X", code);
            return hex;
        }
        text += c;
    }
    return text;
}

std::optional<uint32_t> FourCCFromString(std::string_view text) {
    if (text.size() == 4) {
        uint32_t code = 0;
        for (char c : text) {
            if (c < 0x20 || c > 0x7E) return std::nullopt;
            code = code << 8 | static_cast<uint8_t>(c);
        }
        return code;
    }
    // Exactly eight digits of four bits each fill the 32 bits, so the shifts cannot overflow.
    if (text.size() == 10 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        uint32_t code = 0;
        for (char c : text.substr(2)) {
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return std::nullopt;
            code = code << 4 | static_cast<uint32_t>(digit);
        }
        return code;
    }
    return std::nullopt;
}

} // namespace ondex
