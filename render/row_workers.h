// row_workers.h - the rows of the host pass and the preview split across the cores: a
// small pool of threads made once per process renders each row's columns side by side.
// Every column depends only on the row above, so the pixels are those of one worker.
#pragma once

#include <cstdint>

struct RenderJob;

// RenderRow(job, row) with its columns shared among the workers; one worker, a
// pyramid target or a narrow row render in the calling thread alone.
void RenderRowOnWorkers(RenderJob* job, int32_t row);

// Workers in use: ONDEX_THREADS when set to a positive number, else one per core.
int RowWorkerCount();
// Replaces the pool with `count` workers (at least 1); for tests and benchmarks.
void SetRowWorkerCount(int count);
