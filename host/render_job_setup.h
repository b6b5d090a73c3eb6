// render_job_setup.h - render jobs filled from the plug-in's globals, one per pass and
// target, and the buffers the host delivers between row requests.
#pragma once

#include "render/render_job.h"

struct FilterGlobals;

// A job for `target` from the globals: the look from the parameter block, the image's
// mode, planes and transparency from the filter record, the pass's tables and
// ColumnHistory, and the buffers delivered last. PyramidTarget renders all of `image`
// (its own source and destination) at scale 1, an image of another shape than the
// filter rectangle taken as the whole picture; the other targets read the source pyramid
// through the view kept in the parameter block. Needs the record and the parameter block.
RenderJob MakeRenderJob(const FilterGlobals* g, RenderTarget target, ImagePyramid* image = nullptr);

// What the host delivered for the current request: buffers, row bytes, input planes,
// output size and selection mask.
void TakeDeliveredBuffers(RenderJob* job, const FilterRecord* r);
