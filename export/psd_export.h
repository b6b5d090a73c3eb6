// psd_export.h - the PSD export: renders the current settings into an image of the
// chosen size and writes it as a one-layer PSD document.
#pragma once

#include <cstdint>

#include "export/psd_document.h"

struct FilterGlobals;
struct ParamBlock;

constexpr int32_t kPsdExportCommand = 6;
constexpr int32_t kPsdMinSide = 2;
constexpr int32_t kPsdMaxSide = 30000;

// The size dialog's OK: mode 1 input size, 2 output proportions, 3 custom; both sides
// clamped to 2..30000 and stored with the mode, and the export command becomes 6.
void StorePsdExportSize(ParamBlock* p, int32_t mode, int32_t width, int32_t height);

// Fills the parameters of one export from the host's mode and depth, the filter
// rectangle, and the chosen size when the export command is 6.
void FillExportParams(FilterGlobals* g, ExportParams* out);

// Renders the current settings over an image of the export size (starting from the
// source image, scaled when the sizes differ) and writes the document to `path`.
// Returns kExportNoImage when the image cannot be created or the document would be
// too large for its 32-bit lengths (no file is written), kFileOpenError when the file
// cannot be opened, else noErr or kFileWriteError when a write or closing the file
// failed, with the system's reason in *why (when given; 0 when there is none). A cancel
// during rendering sets *cancelFlag (when given) and still completes the document.
int16_t ExportPsd(FilterGlobals* g, const char* path, uint8_t* cancelFlag, int* why = nullptr);
