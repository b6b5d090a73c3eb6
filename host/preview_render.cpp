/*
 * Renders the dialog preview into the host's preview buffers. When the view has image beyond its
 * left, top or right edge, the job is widened. Input and mask are copied into zero-bordered
 * buffers of our own, and the view origin is moved back by the margins. The wider area is rendered
 * and its inner part is copied back to the host's output. There is no bottom margin because each
 * row uses only the row above it. When memory is short, the view is rendered alone.
 */
#include "host/preview_render.h"

#include <algorithm>
#include <cstring>

#include "host/filter_globals.h"
#include "host/host_services.h"
#include "host/param_block.h"
#include "host/render_job_setup.h"
#include "host/work_buffers.h"
#include "render/renderer.h"
#include "render/row_workers.h"

namespace {

// Any depth other than Int8 or Int16 counts as 4 bytes.
int BytesPerSample(SampleDepth d) { return d == SampleDepth::Int8 ? 1 : d == SampleDepth::Int16 ? 2 : 4; }

// Rows of `width` x `pixelBytes` from src into dst at (dx, dy) of dst; the border stays zero.
void CopyInto(const void* src, int32_t srcRowBytes, uint8_t* dst, int32_t dstRowBytes, int width, int height,
              int pixelBytes, int dx, int dy) {
    for (int y = 0; y < height; ++y)
        std::memcpy(dst + static_cast<int64_t>(y + dy) * dstRowBytes + static_cast<int64_t>(dx) * pixelBytes,
                    static_cast<const uint8_t*>(src) + static_cast<int64_t>(y) * srcRowBytes,
                    static_cast<size_t>(width) * pixelBytes);
}

// The pass is prepared before its rows. The loop stops after the first row that leaves a status
// other than noErr.
void RenderRows(RenderJob* job) {
    PrepareRenderPass(*job);
    // top to bottom: each row's footprints use the row above it
    for (int32_t row = 0; row < job->outHeight && job->status == noErr; ++row) RenderRowOnWorkers(job, row);
}

} // namespace

// Each margin is 0 or 1 preview pixel. Example: origin X 100, width 200, scale 2 and filter width
// 600 give left 1 and right 1, because 100 + 400 < 600.
PreviewMargins MarginsOfView(const FilterGlobals* g) {
    const ParamBlock* p = g->params;
    const FilterRecord* r = g->record;
    // A scale of 0 or less counts as 1.
    const int64_t scale = std::max(p->viewScale, 1);
    const int64_t width = r->outRect.right - r->outRect.left;
    return {p->viewOriginX > 0 ? 1 : 0, p->viewOriginY > 0 ? 1 : 0,
            p->viewOriginX + width * scale < g->filterWidth ? 1 : 0};
}

void RenderPreview(FilterGlobals* g) {
    FilterRecord* r = g->record;
    // Without render state or source tiles, nothing is rendered and the host's output is left as
    // it was.
    if (!g->render || !PyramidHasTiles(&g->source)) return;
    g->params->renderTarget = PreviewBuffers;
    const PreviewMargins m = MarginsOfView(g);
    // The column history covers the widened width plus 4. Example: width 200 with both side
    // margins needs 206 entries.
    if (!EnsureColumnHistory(g, static_cast<int64_t>(r->outRect.right - r->outRect.left) + m.left + m.right + 4))
        return;
    RenderJob job = MakeRenderJob(g, PreviewBuffers);
    if (!job.inData || !job.outData || job.outWidth <= 0 || job.outHeight <= 0) {
        RenderRows(&job); // reports the missing buffers
        return;
    }
    // With no neighbouring image, the job renders straight into the host's buffers.
    if (m.left + m.top + m.right == 0) {
        RenderRows(&job);
        return;
    }

    // The view with its margins, rendered into buffers of our own, then its inner part back.
    const int bps = BytesPerSample(job.channels.depth);
    const int w = job.outWidth, h = job.outHeight;
    const int W = w + m.left + m.right, H = h + m.top;
    // Rows are packed with no padding. Example: W 202 with 3 planes of 8 bits gives 606 bytes per
    // row.
    const int32_t inRow = W * job.inPlanes * bps, outRow = W * job.outPlanes * bps;
    WorkBuffer in{}, out{}, mask{};
    const bool masked = job.mask.data != nullptr;
    // The allocations short-circuit, but all three buffers are freed at the end either way, since
    // a failed one is left empty.
    if (AllocWorkBuffer(r, static_cast<int64_t>(inRow) * H, &in) &&
        AllocWorkBuffer(r, static_cast<int64_t>(outRow) * H, &out) &&
        (!masked || AllocWorkBuffer(r, static_cast<int64_t>(W) * H, &mask))) {
        // Host buffers arrive dirty: the margins' input must be plain numbers.
        std::memset(in.data, 0, static_cast<size_t>(in.size));
        // The view lands at (left, top), so the margin column and row keep the zeros.
        CopyInto(job.inData, job.inRowBytes, static_cast<uint8_t*>(in.data), inRow, w, h, job.inPlanes * bps, m.left,
                 m.top);
        if (masked) {
            std::memset(mask.data, 0, static_cast<size_t>(mask.size));
            // The mask buffer uses one byte per pixel, so its rows are W bytes.
            CopyInto(job.mask.data, job.mask.rowBytes, static_cast<uint8_t*>(mask.data), W, w, h, 1, m.left, m.top);
        }
        RenderJob wide = job;
        const int32_t scale = std::max(job.viewScale, 1);
        // Margins are in preview pixels and origins in image pixels. Example: scale 2 with left
        // margin 1 moves origin 100 to 98.
        wide.viewOriginX -= m.left * scale;
        wide.viewOriginY -= m.top * scale;
        wide.inData = in.data;
        wide.outData = out.data;
        wide.inRowBytes = inRow;
        wide.outRowBytes = outRow;
        wide.outWidth = W;
        wide.outHeight = H;
        wide.mask = RenderMask{masked ? static_cast<const uint8_t*>(mask.data) : nullptr, W, W, H};
        RenderRows(&wide);
        const int pixel = job.outPlanes * bps;
        // The top margin rows and left margin columns are skipped when the inner part is copied
        // back into the host's row stride.
        for (int y = 0; y < h; ++y)
            std::memcpy(static_cast<uint8_t*>(job.outData) + static_cast<int64_t>(y) * job.outRowBytes,
                        static_cast<const uint8_t*>(out.data) + static_cast<int64_t>(y + m.top) * outRow +
                            static_cast<int64_t>(m.left) * pixel,
                        static_cast<size_t>(w) * pixel);
    } else {
        RenderRows(&job); // short of memory: the view alone, its edges without footprints
    }
    FreeWorkBuffer(r, &mask);
    FreeWorkBuffer(r, &out);
    FreeWorkBuffer(r, &in);
}
