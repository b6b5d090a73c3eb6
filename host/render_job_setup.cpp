#include "host/render_job_setup.h"

#include <algorithm>
#include <cassert>

#include "host/filter_globals.h"
#include "host/param_block.h"

namespace {

// 64-bit: a wild rectangle must not overflow.
int32_t Extent(int32_t from, int32_t to) {
    return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(to) - from, 0, INT32_MAX));
}

} // namespace

RenderJob MakeRenderJob(const FilterGlobals* g, RenderTarget target, ImagePyramid* image) {
    assert(g && g->record && g->params && "a render job needs the record and the parameter block");
    const FilterRecord* r = g->record;
    const ParamBlock* p = g->params;
    RenderJob job{};
    job.target = target;
    job.water = p->s.water;
    job.waterColour = p->s.palette[0];
    job.channels = ChooseChannelScale(r->imageMode, r->depth);
    job.editableAlpha = HasEditableAlpha(r->filterCase);
    job.grey = r->planes < 3;
    job.outPlanes = r->planes;
    job.outAlphaPlane = r->outLayerPlanes;
    job.wholeWidth = g->filterWidth;
    job.wholeHeight = g->filterHeight;
    job.history = static_cast<float*>(g->columnHistory.data);
    job.historyBytes = g->columnHistory.size;
    job.tables = g->render;

    if (target == PyramidTarget) {
        job.pyramid = image;
        job.viewScale = 1;
        int32_t w = 0, h = 0;
        if (image) PyramidLevelSize(image, 0, &w, &h);
        job.outWidth = w;
        job.outHeight = h;
        // An image of another shape holds the source stretched to it. Measured against the
        // filter rectangle's shape, its rows would run past the picture's bottom (a 1:2
        // image of a 3:2 picture: v up to 3), where the water reflects nothing and its
        // tilt and the blur ramp run out of range; the image is the whole picture instead.
        if (w > 0 && h > 0 && static_cast<int64_t>(w) * job.wholeHeight != static_cast<int64_t>(h) * job.wholeWidth) {
            job.wholeWidth = w;
            job.wholeHeight = h;
        }
        return job;
    }
    job.source = &g->source;
    job.viewScale = p->viewScale;
    job.viewOriginX = p->viewOriginX;
    job.viewOriginY = p->viewOriginY;
    job.mask.width = g->imageWidth;
    job.mask.height = g->imageHeight;
    TakeDeliveredBuffers(&job, r);
    return job;
}

void TakeDeliveredBuffers(RenderJob* job, const FilterRecord* r) {
    job->inData = r->inData;
    job->outData = r->outData;
    job->inRowBytes = r->inRowBytes;
    job->outRowBytes = r->outRowBytes;
    job->inPlanes = r->inHiPlane - r->inLoPlane + 1;
    job->outWidth = Extent(r->outRect.left, r->outRect.right);
    job->outHeight = Extent(r->outRect.top, r->outRect.bottom);
    job->mask.data = r->haveMask ? static_cast<const uint8_t*>(r->maskData) : nullptr;
    job->mask.rowBytes = r->maskRowBytes;
}
