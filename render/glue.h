// glue.h - the 62 glue blend modes that combine the water colour with the image.
#pragma once

#include <cstdint>

constexpr int kGlueModeCount = 62;

// Display name of a mode, "" outside 1..62.
const char* GlueName(int mode);

// Combines the water colour (t: r, g, b, in/out) with the base pixel (b) in place.
// depth 8: channels 0..255; depth 16: channels 0..32768; results stay in that range.
// Modes outside 2..62, and any other depth (float data are never combined), leave the
// water colour unchanged.
void ApplyGlue(int mode, int32_t t[3], const int32_t b[3], int depth);

// The same, chosen once per row: the kernel ApplyGlue would run for (mode, depth).
// Never null; modes that change nothing get a kernel that does nothing.
using GlueKernel = void (*)(int32_t t[3], const int32_t b[3]);
GlueKernel GlueKernelFor(int mode, int depth);
// False when that kernel leaves every colour as it is.
bool GlueChangesColour(int mode, int depth);

// The tent weights of mode 2 at 8 bits (2b below 128, 511 - 2b from 128), for the
// render state; ApplyGlue keeps its own constant copy.
void FillGlueTent(int32_t tent[256]);
