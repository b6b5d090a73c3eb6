/*
 * Sizes, allocates, frees and grows the buffers one filtering pass needs. ComputeBufferSizes must
 * run first, because AllocWorkBuffers takes ColumnHistory's size from what it stores.
 * FreeWorkBuffers undoes AllocWorkBuffers and also releases the source pyramid.
 * EnsureColumnHistory can later grow ColumnHistory alone.
 */
#include "host/work_buffers.h"

#include <algorithm>

#include "host/filter_globals.h"
#include "host/host_services.h"
#include "host/param_block.h"
#include "render/render_state.h"

void ComputeBufferSizes(FilterGlobals* g, int32_t w, int32_t h) {
    const int64_t w64 = w, h64 = h;
    // For 1000 x 800: max(2 * 1004, 3000 + 2184) = 5184 entries, so ColumnHistory is 5184 * 88 =
    // 456192 bytes. The 64-bit arithmetic keeps a large w from overflowing.
    g->lineLength = std::max<int64_t>(2 * (std::max(w64, h64) + 4), 3 * w64 + 2184);
    g->columnHistoryBytes = g->lineLength * kColumnHistoryEntryBytes;
    g->auxLength[0] = w64 + 3;
    g->auxLength[1] = 2 * (w64 + 3);
    g->auxLength[2] = h64 + 3;
    g->auxLength[3] = w64 + 2178;
}

int64_t DeclaredBufferSpace(const FilterGlobals* g) {
    return g->columnHistoryBytes + 32 + 16 + 16 + 16 + 16 + 16 + 1000;
}

bool AllocWorkBuffers(FilterGlobals* g) {
    const FilterRecord* r = g->record;
    // Freeing first lets AllocWorkBuffers be called again without leaking the previous set.
    FreeWorkBuffers(g);
    bool ok = AllocWorkBuffer(r, g->columnHistoryBytes, &g->columnHistory) &&
              AllocWorkBuffer(r, kThumbnailBytes, &g->thumbnail) && AllocWorkBuffer(r, 32, &g->small32) &&
              AllocWorkBuffer(r, std::max<int64_t>(kRenderStateBytes, sizeof(RenderState)), &g->renderStateBuffer);
    // Because ok is tested first, nothing more is requested after a failure.
    for (WorkBuffer& b : g->small16) ok = ok && AllocWorkBuffer(r, 16, &b);
    // The flag is set before the failure check so that FreeWorkBuffers releases the part that was
    // obtained.
    g->buffersAllocated = 1;
    if (!ok) {
        FreeWorkBuffers(g);
        return false;
    }
    g->render = static_cast<RenderState*>(g->renderStateBuffer.data);
    g->thumbnailPixels = static_cast<uint8_t*>(g->thumbnail.data);
    return true;
}

void FreeWorkBuffers(FilterGlobals* g) {
    const FilterRecord* r = g->record;
    // The source pyramid is released even when no buffers were allocated.
    if (PyramidHasTiles(&g->source)) PyramidRelease(&g->source);
    if (g->params) g->params->sourceLoaded = 0;
    if (!g->buffersAllocated) return;
    FreeWorkBuffer(r, &g->columnHistory);
    FreeWorkBuffer(r, &g->thumbnail);
    for (WorkBuffer& b : g->small16) FreeWorkBuffer(r, &b);
    FreeWorkBuffer(r, &g->small32);
    FreeWorkBuffer(r, &g->renderStateBuffer);
    FreeWorkBuffer(r, &g->settingsStateBuffer);
    g->render = nullptr;
    g->settingsState = nullptr;
    g->thumbnailPixels = nullptr;
    g->buffersAllocated = 0;
}

bool EnsureColumnHistory(FilterGlobals* g, int64_t entries) {
    const int64_t needed = entries * kColumnHistoryEntryBytes;
    // A buffer that is already large enough is kept with its contents, and columnHistoryBytes is
    // left as it was.
    if (g->columnHistory.data && g->columnHistory.size >= needed) return true;
    // The old contents are lost. If the new allocation fails, ColumnHistory stays empty and the
    // recorded size is unchanged.
    FreeWorkBuffer(g->record, &g->columnHistory);
    if (!AllocWorkBuffer(g->record, needed, &g->columnHistory)) return false;
    g->columnHistoryBytes = needed;
    return true;
}
