// gallery_escape.h - the two escapings and the file-name cleaning of the gallery
// page. Preset names and folder paths reach the page only through these.
#pragma once

#include <string>
#include <string_view>

// Visible text and alt texts: " & < > as entities, bytes 123..159 as "&#nnn;",
// bytes 160..255 as their HTML 4.01 Latin-1 entity names, control bytes (below 32)
// as '?', other bytes unchanged.
std::string EntityEscape(std::string_view text);

// src attributes: ASCII letters and digits unchanged, every other byte "%xx".
std::string UrlEscape(std::string_view text);

// Picture file names: controls become blanks, bytes above 127 fold to
// (byte & 127) + 32 ('_' where that is '.'), and '\\', '/', ':' become '_'.
// The result never holds a path separator.
std::string CleanFileName(std::string_view name);

// The Latin-1 entity name of a byte 160..255 ("nbsp" .. "yuml"), else nullptr.
const char* Latin1EntityName(unsigned char byte);
