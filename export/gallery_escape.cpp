// gallery_escape.cpp - entity and URL escaping, file-name cleaning.
#include "export/gallery_escape.h"

#include <cstdio>

namespace {
// HTML 4.01 Latin-1 entity names for 160..255, in code order.
constexpr const char* kLatin1Entities[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   // 160
    "uml",    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   // 168
    "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",  "para",   "middot", // 176
    "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", // 184
    "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", // 192
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   // 200
    "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  // 208
    "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  // 216
    "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", // 224
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   // 232
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", // 240
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",   // 248
};
} // namespace

// Only bytes 160..255 have names, indexed from 160, so 160 maps to "nbsp" and 255 to "yuml"; lower
// bytes give nullptr.
const char* Latin1EntityName(unsigned char byte) { return byte >= 160 ? kLatin1Entities[byte - 160] : nullptr; }

// Treats each byte as a Latin-1 character and escapes it for HTML text or attribute values; the
// output is at least as long as the input.
std::string EntityEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        switch (b) {
        // The four markup characters are handled before the range checks, so they never fall
        // through to the other branches.
        case '"': out += "&quot;"; continue;
        case '&': out += "&amp;"; continue;
        case '<': out += "&lt;"; continue;
        case '>': out += "&gt;"; continue;
        default: break;
        }
        // This branch covers exactly the table's range, so Latin1EntityName cannot return null
        // here.
        if (b >= 160) {
            out += '&';
            out += Latin1EntityName(b);
            out += ';';
        } else if (b >= 123) {
            char ref[8];
            std::snprintf(ref, sizeof ref, "&#%03d;", b);
            out += ref;
        } else if (b < 32) {
            out += '?'; // as a directory listing shows them: no raw control byte reaches the page
        } else {
            out += c;
        }
    }
    return out;
}

// Every byte other than an ASCII letter or digit becomes a lowercase hex escape: space gives %20,
// '-' gives %2d, and byte 233 gives %e9.
std::string UrlEscape(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        bool plain = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

// Length is kept byte for byte. Control bytes become spaces. High bytes drop their top bit and
// gain 32, so 200 becomes 'h', while 224..255 land on 128..159 and stay high.
std::string CleanFileName(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        auto b = static_cast<unsigned char>(c);
        if (b < 32) {
            b = ' ';
        } else if (b > 127) {
            b = static_cast<unsigned char>((b & 127) + 32);
            // Byte 142 folds to '.', which is turned into '_' so that folded bytes add no dots; a
            // '.' already in the name is kept.
            if (b == '.') b = '_';
        }
        // Checked after the fold, so that no byte (143 folds to '/') can make a separator.
        if (b == '\\' || b == '/' || b == ':') b = '_';
        c = static_cast<char>(b);
    }
    return out;
}
