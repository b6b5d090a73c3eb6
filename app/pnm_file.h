// pnm_file.h - binary PGM and PPM files (P5, P6) of our own, for full 16-bit samples:
// OpenImageIO reads 16-bit samples above half scale one too low and writes 8 bits only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/document.h"

namespace ondex {

// Whether the file begins as a binary PGM or PPM does ("P5" or "P6").
bool IsBinaryPnm(const std::string& path);
// A PGM as grey, a PPM as RGB; 8-bit when the maximum value is below 256, else 16-bit,
// scaled to full range either way. False with a reason (without the file name) for a file
// that is damaged, cut short or larger than its header allows.
bool ReadPnm(const std::string& path, Document* doc, std::string* error);
// Whether a file name asks for a PNM file (.pgm, .ppm, .pnm).
bool IsPnmName(const std::string& path);
// A grey document as P5, an RGB one as P6; 8-bit samples at 255, 16-bit and float at
// 65535. False with a reason for what the format cannot hold (alpha, more planes).
bool EncodePnm(const Document& doc, std::vector<uint8_t>* bytes, int* writtenBits, std::string* error);

} // namespace ondex
