// work_buffers.h - the working buffers of one filtering pass: sizes fixed at prepare,
// allocated at start, freed at the end of the pass.
#pragma once

#include <cstdint>

struct FilterGlobals;

constexpr int64_t kColumnHistoryEntryBytes = 88; // 22 floats per column
constexpr int64_t kThumbnailBytes = 88 * 88 * 3;
constexpr int64_t kRenderStateBytes = 83360;

// Line length, ColumnHistory size and the renderer's auxiliary lengths for a
// w x h filter rectangle.
void ComputeBufferSizes(FilterGlobals* g, int32_t w, int32_t h);
// What the pass declares to the host as bufferSpace.
int64_t DeclaredBufferSpace(const FilterGlobals* g);

// All buffers and the renderer's state block, zero-filled; on any failure none.
bool AllocWorkBuffers(FilterGlobals* g);
// The buffers, the state block and the source pyramid. Safe to call again.
void FreeWorkBuffers(FilterGlobals* g);
// Makes ColumnHistory hold at least `entries` columns; false when it cannot.
bool EnsureColumnHistory(FilterGlobals* g, int64_t entries);
