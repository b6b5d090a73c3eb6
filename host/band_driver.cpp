/*
 * Drives the host's filter protocol one row at a time. BeginRendering loads the source pyramid,
 * builds the host pass's RenderJob and requests the first row. Each later continue runs BandStep,
 * which reports progress, takes the delivered buffers, renders the row on the workers, advances
 * currentRow and requests the next row, until moreToDo clears or an error lands in *g->result.
 * RequestRegion, RequestWholeImage and LoadSourcePyramid rewrite the same record rectangles for
 * the preview, for pyramid renderings and for the tile-by-tile source load, so callers restore or
 * request again what they had. Row counters, image size and savedSampling are shared through
 * FilterGlobals, the polling counters through RenderState, and pyramid progress through two
 * file-level callbacks.
 */
#include "host/band_driver.h"

#include <algorithm>

#include "host/filter_globals.h"
#include "host/host_services.h"
#include "host/param_block.h"
#include "host/render_job_setup.h"
#include "host/work_buffers.h"
#include "platform/status_codes.h"
#include "render/render_job.h"
#include "render/render_state.h"
#include "render/renderer.h"
#include "render/row_workers.h"

namespace {

// Compared with hostSig in RequestRegion, where a match picks a different mask rectangle under
// sampling.
constexpr uint32_t kSigPSP8 = FOURCC('P', 'S', 'P', '8');
// 16.16 fixed-point 1.0. RequestRegion multiplies it by the sampling factor, so a factor of 2
// gives a rate of 131072.
constexpr Fixed kUnitRate = 65536;
// Shared period of the host-progress and cancel polling.
constexpr int32_t kCallbackInterval = 32;
// A row gap this large since the last call forces a progress report regardless of the counter.
constexpr int32_t kProgressJump = 5;

// Both are set only through SetPyramidProgressDisplay. While null, pyramid renderings report
// nothing and a cancel closes nothing.
PyramidProgressReport g_pyramidReport = nullptr;
PyramidProgressClose g_pyramidClose = nullptr;

int32_t Width(const PlugRect& r) { return r.right - r.left; }
int32_t Height(const PlugRect& r) { return r.bottom - r.top; }

void AllPlanes(FilterRecord* r) {
    r->inLoPlane = r->outLoPlane = 0;
    // planes counts every plane, any transparency plane included, so 4 planes give the range 0..3
    // for input and output.
    r->inHiPlane = r->outHiPlane = static_cast<int16_t>(r->planes - 1);
}

void RatesAndPadding(FilterRecord* r, Fixed rate) {
    r->inputRate = r->maskRate = rate;
    // -1 asks the host to replicate edge pixels.
    r->inputPadding = r->outputPadding = r->maskPadding = -1;
}

// Row offsets of the current request, relative to the top of the rectangle the rows come
// from; bottoms inclusive.
void RecordRowOffsets(FilterGlobals* g, int32_t t) {
    // Example: inRect.top 107 with t 100 gives inputTop 7 and, for a one-row request, inputBottom
    // 7.
    const FilterRecord* r = g->record;
    g->inputTop = r->inRect.top - t;
    g->inputBottom = r->inRect.bottom - 1 - t;
    g->maskTop = r->maskRect.top - t;
    g->maskBottom = r->maskRect.bottom - 1 - t;
}

// Progress routed by where the rendering goes; the preview shows none.
void ShowProgress(FilterGlobals* g, RenderTarget target, uint32_t done, uint32_t total) {
    switch (target) {
    case HostBuffers:
        // A null progressProc is skipped, so a host without one simply shows nothing.
        if (g->record->progressProc) g->record->progressProc(static_cast<int32_t>(done), static_cast<int32_t>(total));
        break;
    case PyramidTarget:
        if (g_pyramidReport) g_pyramidReport(g, done, total);
        break;
    default: break;
    }
}

// Host progress for the first row, every 32nd row and after any jump of 5 rows or more.
void ReportBandProgress(FilterGlobals* g, RenderTarget target) {
    // Pyramid targets report every row to their own display. The preview reaches ShowProgress's
    // default case and shows nothing.
    if (target != HostBuffers) {
        ShowProgress(g, target, g->rowsDone, g->rowsTotal);
        return;
    }
    RenderState* s = g->render;
    // The counter cycles 0..31. A stored 31 gives no report and stores 32, and 32 % 32 = 0 reports
    // on the next call.
    int32_t counter = s->progressCounter % kCallbackInterval;
    // The signed 64-bit difference keeps a rowsDone reset to 0 from counting as a jump, because
    // the difference is then negative.
    if (static_cast<int64_t>(g->rowsDone) - static_cast<int64_t>(s->lastProgressRows) >= kProgressJump) counter = 0;
    if (counter == 0 || g->rowsDone == 0) ShowProgress(g, target, g->rowsDone, g->rowsTotal);
    s->progressCounter = counter + 1;
    s->lastProgressRows = g->rowsDone;
}

// The host is asked every 32nd row; the preview never asks.
bool BandCancelled(FilterGlobals* g, RenderTarget target) {
    if (target == PreviewBuffers) return false;
    RenderState* s = g->render;
    // The counter lives in RenderState, so it carries over between calls and passes. A null
    // abortProc never cancels.
    s->abortCounter = (s->abortCounter + 1) % kCallbackInterval;
    if (s->abortCounter != 0) return false;
    return g->record->abortProc && g->record->abortProc();
}

// One row of `job`: progress, render, advance, cancel poll, request of the next row of `area`.
void BandStep(FilterGlobals* g, RenderJob* job, const PlugRect& area) {
    // Progress is reported before rowsDone increments, so the first report of a pass shows 0 done.
    ReportBandProgress(g, job->target);
    ++g->rowsDone;
    // Pyramid targets render from and into their own image, so no host buffers are taken.
    if (job->target != PyramidTarget) TakeDeliveredBuffers(job, g->record);
    RenderRowOnWorkers(job, g->currentRow);
    // A render failure is recorded, but the row still advances; the result check below then stops
    // the loop.
    if (job->status != noErr) *g->result = job->status;
    // After the last row currentRow wraps to 0 and moreToDo clears, which is what ends the
    // callers' loops.
    if (g->currentRow >= g->imageHeight - 1) {
        g->moreToDo = 0;
        g->currentRow = 0;
    } else {
        ++g->currentRow;
    }
    // A cancel replaces any earlier error status in *g->result.
    if (BandCancelled(g, job->target)) *g->result = userCanceledErr;
    if (*g->result != noErr)
        g->moreToDo = 0;
    else
        RequestRow(g, area, job->target);
}

// ColumnHistory wide enough for the input, the pass's job and tables, fresh row counters.
bool StartOfRenderSetUp(FilterGlobals* g, RenderTarget target, ImagePyramid* image, RenderJob* job) {
    // Four columns beyond the input width, e.g. 644 for a 640-wide inRect. A failed allocation is
    // reported as a user cancel.
    if (!EnsureColumnHistory(g, static_cast<int64_t>(Width(g->record->inRect)) + 4)) {
        *g->result = userCanceledErr;
        return false;
    }
    *job = MakeRenderJob(g, target, image);
    PrepareRenderPass(*job);
    g->currentRow = 0;
    // A negative image height gives a total of 0 rows.
    g->rowsTotal = static_cast<uint32_t>(std::max(g->imageHeight, 0));
    g->rowsDone = 0;
    g->moreToDo = 1;
    return true;
}

bool IsGreyMode(int16_t mode) {
    return mode == plugInModeGrayScale || mode == plugInModeGray16 || mode == plugInModeGray32;
}

// Opaque black for a tile the host could not deliver, so that no undefined pixels
// reach the renderer.
void FillTileBlack(ImagePyramid* p, const PyramidRect& t) {
    // Opaque alpha per sample size: 255 for 8-bit, 1.0 for float.
    const uint8_t b8[4] = {0, 0, 0, 255};
    const uint16_t b16[4] = {0, 0, 0, 32768};
    const float bf[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (int y = t.top; y < t.bottom; ++y)
        for (int x = t.left; x < t.right; ++x) {
            // Rgb8 uses the same 8-bit writer and four-value pixel as Rgba8. Any kind other than
            // the 8-bit ones and Rgba16 takes the float writer.
            if (p->kind == Rgba8 || p->kind == Rgb8)
                PyramidPut8(p, x, y, 0, b8);
            else if (p->kind == Rgba16)
                PyramidPut16(p, x, y, 0, b16);
            else
                PyramidPutFloat(p, x, y, 0, bf);
        }
}

} // namespace

void SetPyramidProgressDisplay(PyramidProgressReport report, PyramidProgressClose close) {
    g_pyramidReport = report;
    g_pyramidClose = close;
}

// All three must be offered. Otherwise FitScale and RequestRegion fall back to a scale of 1.
bool SamplingPossible(const FilterRecord* r) { return r->advanceState && r->displayPixels && r->samplingSupport; }

PixelKind SourceKindFor(const FilterRecord* r) {
    // 8-bit needs an 8-bit mode at a depth under 9, and 16-bit needs a 16-bit mode at depth 16.
    // Every other combination, such as an 8-bit mode at depth 32, becomes RgbaFloat.
    const bool eightBit = (r->imageMode == plugInModeGrayScale || r->imageMode == plugInModeRGBColor) && r->depth < 9;
    const bool sixteenBit = (r->imageMode == plugInModeGray16 || r->imageMode == plugInModeRGB48) && r->depth == 16;
    return eightBit ? Rgba8 : sixteenBit ? Rgba16 : RgbaFloat;
}

PixelKind SourcePyramidKindFor(const FilterRecord* r) {
    const PixelKind kind = SourceKindFor(r);
    const int colourPlanes = IsGreyMode(r->imageMode) ? 1 : 3;
    // Example: RGB with 3 planes or grey with 1 plane gives Rgb8, RGB with 4 planes stays Rgba8,
    // and 16-bit and float kinds pass through.
    return kind == Rgba8 && r->planes <= colourPlanes ? Rgb8 : kind;
}

void RequestRow(FilterGlobals* g, const PlugRect& area, RenderTarget target) {
    FilterRecord* r = g->record;
    // currentRow is clamped into 0..imageHeight-1, so an image height of 0 still requests
    // area.top.
    const int32_t row = area.top + std::clamp(g->currentRow, 0, std::max(g->imageHeight - 1, 0));
    r->inRect = r->outRect = PlugRect{row, area.left, row + 1, area.right};
    if (r->haveMask) {
        // Rows row - 2 up to row + 2 (bottom exclusive), kept inside the filter rectangle.
        PlugRect m{std::min(std::max(row - 2, area.top), area.bottom), area.left,
                   std::min(std::max(row + 2, area.top), area.bottom), area.right};
        // This keeps at least one mask row when the clamps meet. Example: area 0..50 and row 49
        // give mask rows 47..50, and row 0 gives 0..2.
        m.bottom = std::max(m.bottom, m.top + 1);
        r->maskRect = m;
    } else {
        // Without a mask the host gets an empty mask rectangle.
        r->maskRect = PlugRect{};
    }
    AllPlanes(r);
    RatesAndPadding(r, kUnitRate);
    // The offsets are taken before the pyramid shift below, so they stay relative to area.top.
    RecordRowOffsets(g, area.top);
    // A pyramid's area starts at 0, so its mask rows are moved into host coordinates. Example:
    // saved top 100 and row 5 give mask rows 103..107.
    if (target == PyramidTarget) {
        const PlugRect& s = g->savedFilterRect;
        r->maskRect.top += s.top;
        r->maskRect.bottom += s.top;
        r->maskRect.left += s.left;
        r->maskRect.right += s.left;
    }
}

void RequestWholeImage(FilterGlobals* g, const PlugRect& area) {
    FilterRecord* r = g->record;
    r->inRect = r->outRect = area;
    r->maskRect = r->haveMask ? area : PlugRect{};
    AllPlanes(r);
    RatesAndPadding(r, kUnitRate);
    // The offsets are measured from area.top, so a whole-image request starts at input row 0.
    RecordRowOffsets(g, area.top);
    g->imageWidth = Width(area);
    g->imageHeight = Height(area);
}

OSErr RequestRegion(FilterGlobals* g, int32_t scale) {
    FilterRecord* r = g->record;
    ParamBlock* p = g->params;
    // Before any preview no factor is recorded yet: 0 means full size.
    int32_t s = std::max(scale, 1);
    if (!SamplingPossible(r)) s = 1;
    AllPlanes(r);

    const PlugRect f = r->filterRect;
    const int32_t x = p->viewOriginX, y = p->viewOriginY;
    // The view origin shifts the filter rectangle, which is then clipped back into it. Example: f
    // rows 0..1000 with y -200 give 0..800, and with y 200 give 200..1000.
    PlugRect in{std::max(f.top + y, f.top), std::max(f.left + x, f.left), std::min(f.bottom + y, f.bottom),
                std::min(f.right + x, f.right)};
    // An origin beyond the rectangle leaves an empty, not inverted, rectangle.
    in.bottom = std::max(in.bottom, in.top);
    in.right = std::max(in.right, in.left);
    in = PlugRect{in.top / s, in.left / s, in.bottom / s, in.right / s};
    // Division happens before the display cap. Example: columns 0..800 at s 2 become 0..400, then
    // 0..300 for a displayWidth of 300.
    in.right = std::min(in.right, in.left + std::max(g->displayWidth, 0));
    in.bottom = std::min(in.bottom, in.top + std::max(g->displayHeight, 0));

    r->inRect = in;
    // The output is anchored at the filter rectangle's top-left with the reduced size of the
    // input.
    r->outRect = PlugRect{f.top, f.left, f.top + Height(in), f.left + Width(in)};
    r->maskRect = in;
    // For that host under sampling, the mask rectangle starts at the origin divided by s, not at
    // the clipped input. Example: x 100, y 200, s 2 put it at top 100, left 50.
    if (r->hostSig == kSigPSP8 && s >= 2) r->maskRect = PlugRect{y / s, x / s, y / s + Height(in), x / s + Width(in)};
    RatesAndPadding(r, s * kUnitRate);
    RecordRowOffsets(g, f.top);
    // Kept so that LoadSourcePyramid can request this region again after its tile requests.
    g->savedSampling = s;

    OSErr err = noErr;
    // Without advanceState nothing is fetched now, err stays noErr, and the scale and size are
    // still recorded.
    if (r->advanceState) {
        err = r->advanceState();
        *g->result = err;
    }
    // On failure viewScale and the image size keep their old values, although the record's
    // rectangles have already changed.
    if (err == noErr) {
        p->viewScale = s;
        g->imageWidth = Width(in);
        g->imageHeight = Height(in);
    }
    return err;
}

int32_t FitScale(FilterGlobals* g, const PlugRect& imageRect, PlugRect* area) {
    const int32_t w = std::max(Width(imageRect), 0), h = std::max(Height(imageRect), 0);
    // An area larger than the image is capped at the image, and a zero side becomes 1 to avoid
    // dividing by zero.
    const int32_t aw = std::max(std::min(Width(*area), w), 1), ah = std::max(std::min(Height(*area), h), 1);
    // This is ceiling division on each side, and the larger result wins. Example: a 2000x1500
    // image in a 500x400 area gives max(4, 4, 1) = 4.
    int32_t scale = std::max({(h + ah - 1) / ah, (w + aw - 1) / aw, 1});
    if (!SamplingPossible(g->record)) scale = 1;
    *area = PlugRect{imageRect.top / scale, imageRect.left / scale, imageRect.bottom / scale, imageRect.right / scale};
    g->largestZoom = scale;
    return scale;
}

void LoadSourcePyramid(FilterGlobals* g, ImagePyramid* pyramid) {
    FilterRecord* r = g->record;
    // On a missing pyramid or a kind mismatch the function returns at once. sourceLoaded stays
    // unset and nothing is requested.
    if (!PyramidHasTiles(pyramid) || pyramid->kind != SourcePyramidKindFor(r)) return;
    // Each tile request overwrites the record's rectangles and savedSampling may change, so both
    // are restored at the end.
    const PlugRect savedIn = r->inRect, savedOut = r->outRect, savedMask = r->maskRect;
    const int32_t savedSampling = g->savedSampling;
    const PlugRect f = r->filterRect;
    // The transparency plane, when the host supplies one, follows the colour planes.
    const int colourPlanes = IsGreyMode(r->imageMode) ? 1 : 3;
    // Example: RGB with 4 planes gives plane 3, and grey with 1 plane gives -1 for no alpha.
    const int alphaPlane = r->planes > colourPlanes ? colourPlanes : -1;

    const int first = pyramid->firstTile[0];
    const int count = PyramidTilesInLevel(pyramid, 0);
    // Only level 0 is fetched from the host; PyramidBuildLevels derives the smaller levels
    // afterwards.
    for (int i = first; i < first + count; ++i) {
        const PyramidRect t = PyramidTileRect(pyramid, i);
        // Tile coordinates are relative to the image, so they are shifted by the filter
        // rectangle's top-left.
        r->inRect = PlugRect{f.top + t.top, f.left + t.left, f.top + t.bottom, f.left + t.right};
        // A one-pixel output and an empty mask leave the input as the only real request.
        r->outRect = PlugRect{f.top, f.left, f.top + 1, f.left + 1};
        r->maskRect = PlugRect{f.top, f.left, f.top, f.left};
        AllPlanes(r);
        RatesAndPadding(r, kUnitRate);
        // Without advanceState the host cannot deliver pixels inside this call.
        bool delivered = false;
        if (r->advanceState) {
            OSErr err = r->advanceState();
            if (err != noErr) {
                *g->result = err;
                // An error returns at once, without building levels, restoring the rectangles or
                // setting sourceLoaded.
                return;
            }
            // A null inData after a successful call also counts as not delivered, and that tile is
            // filled black.
            delivered = r->inData != nullptr;
        }
        if (delivered)
            PyramidWriteInterleaved(pyramid, t.left, t.top, t.right - t.left, t.bottom - t.top, r->inData,
                                    r->inRowBytes, r->planes, alphaPlane);
        else
            FillTileBlack(pyramid, t);
    }

    PyramidBuildLevels(pyramid);
    // A fixed 1 of 100 tells the display that loading is done, routed by the block's current
    // render target.
    ShowProgress(g, static_cast<RenderTarget>(g->params->renderTarget), 1, 100);
    g->params->sourceLoaded = 1;
    r->inRect = savedIn;
    r->outRect = savedOut;
    r->maskRect = savedMask;
    g->savedSampling = savedSampling;
    // The view is requested again at the saved factor. Its advanceState result becomes *g->result.
    RequestRegion(g, savedSampling);
}

OSErr EnsureSourcePyramid(FilterGlobals* g) {
    FilterRecord* r = g->record;
    ParamBlock* p = g->params;
    // The load runs once per run: a loaded source or a disabled pyramid returns noErr at once.
    if (p->sourceLoaded || p->noSourcePyramid) return noErr;
    // An existing pyramid with tiles is reused as it is. A fresh one gets the host's buffer procs
    // only when they are usable.
    if (!PyramidHasTiles(&g->source)) PyramidInit(&g->source, HostBuffersUsable(r) ? r->bufferProcs : nullptr);
    g->pyramidsInitialised = 1;
    const PlugRect& s = g->savedFilterRect;
    // The pyramid is sized by the rectangle saved at prepare, not by the current filterRect.
    if (!PyramidCreate(&g->source, Width(s), Height(s), SourcePyramidKindFor(r))) {
        *g->result = kSourceLoadFailed;
        return kSourceLoadFailed;
    }
    g->currentRow = 0;
    g->rowsDone = 0;
    LoadSourcePyramid(g, &g->source);
    // The result comes from *g->result, where LoadSourcePyramid records failures. A kind mismatch
    // returns noErr without loading.
    return *g->result;
}

void BeginRendering(FilterGlobals* g) {
    FilterRecord* r = g->record;
    ParamBlock* p = g->params;
    // The host pass always covers the whole filter rectangle, unshifted.
    p->viewOriginX = p->viewOriginY = 0;
    if (EnsureSourcePyramid(g) != noErr) return;

    // filterRect is reset to the prepare-time rectangle, so the pass and its image size use the
    // full filter area.
    r->filterRect = g->savedFilterRect;
    g->imageWidth = Width(r->filterRect);
    g->imageHeight = Height(r->filterRect);
    // The source load may leave the preview's factor behind; the host pass is full size.
    p->viewScale = 1;
    if (!StartOfRenderSetUp(g, HostBuffers, nullptr, &g->hostPass)) return;
    RequestRow(g, r->filterRect, HostBuffers);
    // This call delivers row 0's buffers, which the first BandStep takes.
    if (r->advanceState) *g->result = r->advanceState();
}

void ContinueRendering(FilterGlobals* g) {
    FilterRecord* r = g->record;
    // A continue after the pass ended has nothing to render with.
    if (!g->moreToDo || !g->render) return;
    RenderJob* job = &g->hostPass;
    // the globals block may have moved since the call that built the job
    job->source = &g->source;
    for (;;) {
        BandStep(g, job, r->filterRect);
        if (!g->moreToDo) return;
        // Without advanceState the host delivers the next row through another continue call.
        if (!r->advanceState) return;
        OSErr err = r->advanceState();
        if (err != noErr) {
            *g->result = err;
            return;
        }
    }
}

void EndOfPass(FilterGlobals* g) {
    FreeWorkBuffers(g);
    g->hostPass = RenderJob{};
    FilterRecord* r = g->record;
    // Empty rectangles tell the host that no further data is wanted.
    r->inRect = r->outRect = r->maskRect = PlugRect{};
}

void RenderToImage(FilterGlobals* g, ImagePyramid* image, bool* cancelled) {
    FilterRecord* r = g->record;
    if (!g->render) return; // only inside a pass, with its buffers
    // the preview's region is asked for again at its own scale afterwards
    const int32_t previewScale = g->params->viewScale;

    int32_t w = 0, h = 0;
    PyramidLevelSize(image, 0, &w, &h);
    // PlugRect is ordered top, left, bottom, right.
    const PlugRect whole{0, 0, h, w};
    // The image size becomes the pyramid's level-0 size, which BandStep's last-row test compares
    // against.
    RequestWholeImage(g, whole);

    RenderJob job{};
    if (StartOfRenderSetUp(g, PyramidTarget, image, &job)) {
        // One BandStep runs per row, stopping at h rows, at a cancel, or when moreToDo clears.
        for (int32_t row = 0; row < h && !*cancelled && g->moreToDo; ++row) {
            BandStep(g, &job, whole);
            // A cancel found by BandCancelled surfaces as userCanceledErr and is turned into
            // *cancelled here.
            if (*g->result == userCanceledErr) *cancelled = true;
            // Bands 0, 8, 16, ... are not asked.
            if (row % 8 != 0 && r->abortProc && r->abortProc()) {
                *cancelled = true;
                // The display is closed at each positive abort answer while the loop winds down.
                if (g_pyramidClose) g_pyramidClose(g);
            }
        }
    }
    // The preview region is requested again even after a cancel or a failed set-up.
    RequestRegion(g, previewScale);
}
