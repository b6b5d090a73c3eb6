// glue.h - the 62 glue blend modes that combine the water colour with the image.
#pragma once

#include <cstdint>

constexpr int kGlueModeCount = 62;

// Display name of a mode, "" outside 1..62.
const char* GlueName(int mode);

// Combines the water colour (t: r, g, b, in/out) with the base pixel (b) in place.
// depth 8: channels 0..255; depth 16: channels 0..32768. Modes outside 2..62
// leave the water colour unchanged.
void ApplyGlue(int mode, int32_t t[3], const int32_t b[3], int depth);
