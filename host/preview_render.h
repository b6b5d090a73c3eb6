// preview_render.h - the dialog's preview: the area the host delivered last, rendered
// through the plain render job with the PreviewBuffers target.
#pragma once

struct FilterGlobals;

// The columns and row rendered beside the view and dropped: one on each side where
// the view lies inside the image (left, top, right), so that the view's edge pixels get
// the footprints they have in the final rendering.
struct PreviewMargins {
    int left, top, right;
};
PreviewMargins MarginsOfView(const FilterGlobals* g);

// Renders every row of the delivered area (no progress, no cancel) into the host's
// output buffer. Needs the pass's buffers and the source pyramid.
void RenderPreview(FilterGlobals* g);
