// renderer.h - the water renderer's row entry and pixel writer.
// Everything a row needs comes from the job; rows of one pass share its tables and
// ColumnHistory and go top to bottom.
#pragma once

#include <cstdint>

struct RenderJob;
struct RenderState;

// Per-pass set-up of job.tables, in this order: random tables and noise permutation
// from the job's seed, the resampling kernel K, the glue tables.
void PrepareRenderPass(const RenderJob& job);

// Draws `row` of the job's target. Missing host buffers set job->status to memFullErr.
void RenderRow(RenderJob* job, int32_t row);
// Columns [first, end) of a row, with a ColumnHistory of the job's size of its own: spans
// that split a row render side by side, each span keeping the same columns row after row.
struct RowSpan {
    int32_t first, end;
    float* history;
};
void RenderRowSpan(RenderJob* job, int32_t row, const RowSpan& span);
// Stores one pixel of `row` (colour normalised, as RenderRow hands it on).
void WritePixel(const RenderJob& job, int x, int row, const float colour[4]);
// Selection coverage 0..255 at a preview pixel.
int PreviewMask(const RenderJob& job, int x, int row);

// Fast base-2 logarithm used to choose pyramid levels (0 for x <= 1).
float LogLevel(float x);
void BuildKernelTable(RenderState* state);
