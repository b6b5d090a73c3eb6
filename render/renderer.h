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
// A row's columns in runs: next(owner, &first, &end) gives the next run to draw, false
// when there is none. Runs of one row may be drawn by several threads at once; ColumnHistory
// entry x is touched only by the run that holds column x.
struct ColumnRuns {
    bool (*next)(void* owner, int32_t* first, int32_t* end);
    void* owner;
};
// Draws the runs of `row` that `runs` hands out; the job is read only once a run was given.
// A land row's kernel sums go to the spare floats of `scratch` (shaped and sized as the
// job's ColumnHistory, one per thread; null: the job's own history).
void RenderRowRuns(RenderJob* job, int32_t row, const ColumnRuns& runs, float* scratch);
// Stores one pixel of `row` (colour normalised, as RenderRow hands it on).
void WritePixel(const RenderJob& job, int x, int row, const float colour[4]);
// Selection coverage 0..255 at a preview pixel.
int PreviewMask(const RenderJob& job, int x, int row);

// Fast base-2 logarithm used to choose pyramid levels (0 for x <= 1).
float LogLevel(float x);
void BuildKernelTable(RenderState* state);
