// render_row.cpp - one output row of water: per-row context, then per pixel the
// reflection point, its displacement by waves and ripples, footprint and blur level,
// the pyramid sample, the water tint and the hand-over to the pixel writer.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "imagestore/image_pyramid.h"
#include "render/geometry.h"
#include "render/glue.h"
#include "render/noise.h"
#include "render/pixel_writer.h"
#include "render/render_job.h"
#include "render/render_state.h"
#include "render/renderer.h"
#include "render/row_lanes.h"
#include "render/source_sample.h"
#include "render/source_sample_land.h"
#include "render/waves.h"

namespace {

// Floats per column of ColumnHistory. The buffer starts with every column's (u, v) in the
// row above, side by side; the rest holds a land row's vertical kernel sums, four per level.
constexpr int kHistoryFloats = 22;
constexpr int kRowSumFloats = kHistoryFloats - 2;
static_assert(4 * kRowSumLevels <= kRowSumFloats);

// Guide line pattern around a marked row: dashes on the row, arrow heads at both ends.
bool GuideMarkAt(int64_t rowsFromLine, int x, int width, int dashPhase) {
    switch (rowsFromLine) {
    case 0: return (x + dashPhase) % 8 == 0 || x < 3 || x >= width - 3;
    case 1:
    case -1: return x < 2 || x >= width - 2;
    case 2:
    case -2: return x < 1 || x >= width - 1;
    default: return false;
    }
}

// The stages eight columns at a time where the processor has AVX2 and the pixel lanes are
// on (the switch that holds the writer to its scalar path holds the row to its own).
const RowStages& RowStagesFor(const PixelWriter& writer) {
#if defined(ONDEX_ROWS_AVX2)
    static const RowStages lanes = PixelLanesAvailable() ? RowStagesAvx2() : kScalarRowStages;
    if (writer.lanes) return lanes;
#endif
    return kScalarRowStages;
}

} // namespace

void PrepareRenderPass(const RenderJob& job) {
    if (!job.tables) return;
    const int32_t seed = job.water.randomSeed;
    BuildRandomTables(job.tables, seed);
    BuildNoisePermutation(job.tables, seed);
    BuildKernelTable(job.tables);
    FillGlueTent(job.tables->tent);
    static std::atomic<uint32_t> passes{0};
    uint32_t pass;
    do pass = passes.fetch_add(1, std::memory_order_relaxed) + 1;
    while (pass == 0); // 0 is never prepared
    job.tables->pass = pass;
}

void RenderRow(RenderJob* job, int32_t row) {
    bool given = false;
    auto whole = [](void* owner, int32_t* first, int32_t* end) {
        bool* g = static_cast<bool*>(owner);
        if (*g) return false;
        *g = true, *first = 0, *end = INT32_MAX;
        return true;
    };
    RenderRowRuns(job, row, ColumnRuns{whole, &given}, nullptr);
}

void RenderRowRuns(RenderJob* job, int32_t row, const ColumnRuns& runs, float* scratch) {
    int32_t runFirst = 0, runEnd = 0;
    if (!runs.next(runs.owner, &runFirst, &runEnd)) return;
    // a row that cannot be drawn still takes every run, so that none is left waiting
    auto skipRow = [&] {
        while (runs.next(runs.owner, &runFirst, &runEnd)) {}
    };
    if (!job || !job->tables) return skipRow();
    RenderState* st = job->tables;

    const ChannelScale cs = job->channels;
    const bool editableAlpha = job->editableAlpha;
    const bool toPyramid = job->target == PyramidTarget;
    // a pyramid target needs nothing from the host
    if (!toPyramid && (!job->inData || !job->outData)) {
        job->status = memFullErr;
        return skipRow();
    }

    const bool preview = job->target == PreviewBuffers;
    const ImagePyramid* src = toPyramid ? job->pyramid : job->source;
    if (!src) return skipRow(); // a pyramid target that was never attached: nothing to draw into
    const bool srcReady = src->tileCount > 0 && src->tiles && src->topLevel >= 0 && src->topLevel < kMaxLevels;
    const int32_t renderW = toPyramid ? (srcReady ? src->levelWidth[0] : 0) : job->wholeWidth;
    const int32_t renderH = toPyramid ? (srcReady ? src->levelHeight[0] : 0) : job->wholeHeight;
    const float W0 = srcReady ? static_cast<float>(src->levelWidth[0]) : 0.0f;
    const float H0 = srcReady ? static_cast<float>(src->levelHeight[0]) : 0.0f;
    const float maxLevel = srcReady ? static_cast<float>(src->topLevel) : 0.0f;
    const int32_t viewScale = SaneViewScale(job->viewScale);

    const WaterGeometry geo = ComputeWaterGeometry(job->water, job->waterColour, cs.depth);
    const int32_t horizonRow = RenderedRowOf(geo.H, renderH, viewScale, job->viewOriginY);
    const int32_t offsetRow = RenderedRowOf(geo.O, renderH, viewScale, job->viewOriginY);
    // renderWidth / viewScale after 0.5 x renderWidth is a float division; renderHeight /
    // viewScale stands alone and divides as integers.
    // only the run of column 0 publishes them (runs are handed out left to right, so it is
    // the first run of its thread)
    if (runFirst == 0) st->waterCentreX = 0.5f * static_cast<float>(renderW) / static_cast<float>(viewScale);
    if (runFirst == 0)
        st->waterCentreY = static_cast<float>(static_cast<int64_t>(offsetRow) + renderH / viewScale) * 0.5f;

    const PixelWriter writer = PreparePixelWriter(*job, row);
    if (!writer.ok) return skipRow();
    const int32_t width = writer.width;

    float* history = job->history;
    const int64_t historyEntries = job->historyBytes / static_cast<int64_t>(kHistoryFloats * sizeof(float));
    // a history shorter than the row cannot be used; every footprint is then 0
    const bool historyOk = history && historyEntries >= static_cast<int64_t>(width) + 1;

    // Per-row values. The aspect factors are float ratios of the sizes.
    const float fW = static_cast<float>(job->wholeWidth);
    const float fH = static_cast<float>(job->wholeHeight);
    const float renderAspect = static_cast<float>(renderH) / static_cast<float>(renderW);
    const float filterAspect = fH / fW;
    // 64-bit: a wild view origin or scale must not overflow
    const int64_t Y = static_cast<int64_t>(job->viewOriginY) + static_cast<int64_t>(row) * viewScale;
    const float v = (static_cast<float>(Y) + 0.5f) / H0 * renderAspect / filterAspect;
    const bool water = v > geo.O;

    const float twoO = 2.0f * geo.O;
    const float d = v - geo.H;
    const float gz = geo.Alt / d;
    const float gxScale = 4.0f * geo.P * geo.Alt;
    const float tiltTerm = 2.0f * d * geo.P;
    const float blurGain = water ? (v - geo.O) * geo.Blr / (1.0f - geo.H) : 0.0f;
    const WaveOctaves octaves = SplitOctaves(geo.Oct);
    const RippleSet ripples = BuildRippleSet(geo, st->randomFloats, job->water.xCenter, job->water.yCenter);
    const uint16_t* corners = st->noiseCorners;
    const bool greyImage = job->grey;
    const float invScale = 1.0f / cs.floatScale;
    const bool intData = cs.depth != SampleDepth::Float32;
    const float alphaMaxF = static_cast<float>(cs.alphaMax);
    const int64_t fromOffsetLine = static_cast<int64_t>(row) - offsetRow;
    const int64_t fromHorizon = static_cast<int64_t>(row) - horizonRow;
    const bool marksOnRow = preview && (std::llabs(fromOffsetLine) <= 2 || std::llabs(fromHorizon) <= 2);

    // Land rows sample every pixel at the same height: with an 8-bit source the
    // vertical kernel sums are formed once per column and level, in the history's second
    // part. Not with a pyramid target, which changes as the row goes.
    float rowSv = v;
    if (rowSv < 0.0f) rowSv = 0.0f;
    if (rowSv > 1.0f) rowSv = 1.0f;
    if (rowSv != rowSv) rowSv = 0.0f;
    const bool land = !water && !toPyramid && historyOk;
    RowSumsCache rowSums{};
    if (land)
        rowSums.Start(src, st, rowSv, (scratch ? scratch : history) + 2 * historyEntries, kRowSumFloats,
                      historyEntries);
    const bool useRowSums = land && rowSums.ready; // the cache knows the kinds it sums
    // With a float source, each column's rings of row sums lie in the spare floats
    // of the job's own history (the host's is some three times the width), which every
    // thread sees: the next row's run of that column may be another's.
    const bool useLandRings =
        land && historyEntries * kRowSumFloats >= LandRingsFloats(width) && LandRingsUsable(src, st);
    const LandRings landRings{src, st, useLandRings ? history + 2 * historyEntries : nullptr};

    // The row goes in chunks: positions, wave field and ripples of a chunk, then its sample
    // points, footprints and levels in lanes, the samples pixel by pixel, the colours in lanes.
    const RowStages& stages = RowStagesFor(writer);
    RowConstants rc{};
    rc.viewOriginX = job->viewOriginX, rc.viewScale = viewScale, rc.W0 = W0, rc.gxScale = gxScale;
    rc.water = water, rc.v = v, rc.twoO = twoO, rc.O = geo.O, rc.d = d;
    rc.wav = geo.Wav, rc.tilt = tiltTerm, rc.brBase = geo.BrBase, rc.brSlope = geo.BrSlope;
    rc.measured = historyOk && row != 0, rc.width = width, rc.fW = fW, rc.fH = fH;
    rc.maxLevel = maxLevel, rc.blurGain = blurGain;
    for (int c = 0; c < 3; ++c) rc.wat[c] = geo.water[c];
    rc.editableAlpha = editableAlpha, rc.intData = intData, rc.grey = greyImage;
    rc.alphaMax = cs.alphaMax, rc.alphaMaxF = alphaMaxF, rc.invScale = invScale;
    RowChunk k{};
    // waviness 0 multiplies a finite field by 0: skipping it gives the same sums
    const bool waves = water && geo.Wav != 0.0f;
    const bool rippling = water && ripples.active;
    // Positions, wave field and ripples of columns x0 .. x0 + n - 1 into the chunk.
    auto chunkField = [&](int32_t x0, int n) {
        stages.positions(rc, k, x0, n);
        if (waves) WaveFieldRow(corners, k.gx, gz, octaves, k.wx, k.wy, n);
        if (rippling) RippleDisplacementRow(ripples, k.gx, gz, k.rx, k.ry, n);
    };

    // Runs go left to right; a run that does not continue the previous one starts from
    // the sample point of the column to its left, as the whole row would.
    float prevU = 0.0f, prevV = 0.0f;
    // Columns [first, end), with prevU, prevV holding the point of column first - 1.
    auto renderColumns = [&](int32_t first, int32_t end) {
        for (int32_t x0 = first; x0 < end; x0 += kRowChunk) {
            const int n = std::min(kRowChunk, end - x0);
            chunkField(x0, n);
            k.prevU = prevU, k.prevV = prevV;
            stages.points(rc, k, n);

            prevU = k.su[n - 1], prevV = k.sv[n - 1];
            // Pair x of the history holds column x's point of the row above: only the run
            // of column x touches it.
            if (historyOk) stages.history(k, history + 2 * static_cast<int64_t>(x0), n);
            stages.footprints(rc, k, x0, n);
            stages.levels(rc, k, n);

            // a pyramid target is sampled as it is written: its pixels go one by one
            if (toPyramid) {
                for (int i = 0; i < n; ++i) {
                    SourceSample(src, st, k.level[i], k.fraction[i], k.su[i], k.sv[i], k.sample[i]);
                    ColourAt(rc, k, i);
                    writer.write(writer, x0 + i, k.colour[i]);
                }
                continue;
            }
            if (useRowSums)
                SourceSampleRowRun(&rowSums, n, k.level, k.fraction, k.su, k.sv, k.sample);
            else if (useLandRings)
                SourceSampleLandRun(landRings, x0, n, k.level, k.fraction, k.su, k.sv, k.sample);
            else
                SourceSampleRun(src, st, n, k.level, k.fraction, k.su, k.sv, k.sample);
            stages.colours(rc, k, n);
            if (marksOnRow) {
                for (int i = 0; i < n; ++i) {
                    float* colour = k.colour[i];
                    if (GuideMarkAt(fromOffsetLine, x0 + i, width, 4))
                        colour[0] = 1.0f, colour[1] = 0.0f, colour[2] = 1.0f, colour[3] = 1.0f;
                    if (GuideMarkAt(fromHorizon, x0 + i, width, 0))
                        colour[0] = 0.0f, colour[1] = 1.0f, colour[2] = 0.0f, colour[3] = 1.0f;
                }
            }
            writer.writeRun(writer, x0, k.colour, n);
        }
    };

    int32_t done = 0;
    do {
        const int32_t first = std::clamp(runFirst, 0, width);
        const int32_t end = std::clamp(runEnd, first, width);
        if (first != done && first < end) {
            prevU = prevV = 0.0f;
            if (first > 0) {
                chunkField(first - 1, 1);
                PointAt(rc, k, 0);
                prevU = k.su[0], prevV = k.sv[0];
            }
        }
        if (first < end) done = end;
        renderColumns(first, end);
    } while (runs.next(runs.owner, &runFirst, &runEnd));
}
