// renderer.h - the water renderer's row entry and pixel writer.
// RenderRow draws row g->currentRow of the current target; everything it needs is
// recomputed from the parameter block and the filter record on every call.
#pragma once

#include <cstdint>

struct FilterGlobals;
struct RenderState;

// Per-pass set-up, in this order: random tables and noise permutation from the seed,
// the resampling kernel K, the glue tables. Call after the seed is known.
void PrepareRenderPass(FilterGlobals* g);

void RenderRow(FilterGlobals* g);
void WritePixel(int x, int row, const float colour[4], FilterGlobals* g, int flags);
// Selection coverage 0..255 at a preview pixel.
int PreviewMask(int x, int row, FilterGlobals* g);

// Fast base-2 logarithm used to choose pyramid levels (0 for x <= 1).
float LogLevel(float x);
void BuildKernelTable(RenderState* state);
