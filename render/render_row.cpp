// render_row.cpp - one output row of water: per-row context, then per pixel the
// reflection point, its displacement by waves and ripples, footprint and blur level,
// the pyramid sample, the water tint and the hand-over to the pixel writer.
#include <algorithm>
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
#include "render/source_sample.h"
#include "render/waves.h"

namespace {

// Floats per ColumnHistory entry: the column's (u, v) in the row above, then spare floats that
// hold a land row's vertical kernel sums (four per level).
constexpr int kHistoryFloats = 22;
static_assert(2 + 4 * kRowSumLevels <= kHistoryFloats);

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

} // namespace

void PrepareRenderPass(const RenderJob& job) {
    if (!job.tables) return;
    const int32_t seed = job.water.randomSeed;
    BuildRandomTables(job.tables, seed);
    BuildNoisePermutation(job.tables, seed);
    BuildKernelTable(job.tables);
    FillGlueTent(job.tables->tent);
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
    // vertical kernel sums are formed once per column and level, in the spare floats
    // of the history entries. Not with a pyramid target, which changes as the row goes.
    float rowSv = v;
    if (rowSv < 0.0f) rowSv = 0.0f;
    if (rowSv > 1.0f) rowSv = 1.0f;
    if (rowSv != rowSv) rowSv = 0.0f;
    const bool useRowSums = !water && !toPyramid && historyOk && src->kind == Rgba8;
    RowSumsCache rowSums;
    if (useRowSums) rowSums.Start(src, st, rowSv, (scratch ? scratch : history) + 2, kHistoryFloats, historyEntries);

    // The row goes in chunks: positions and wave field of a chunk first (the noise of
    // neighbouring pixels side by side), then pixel by pixel.
    constexpr int kChunk = 64;
    alignas(16) float us[kChunk], gxs[kChunk], wxs[kChunk], wys[kChunk];
    alignas(16) float colours[kChunk][4];
    // waviness 0 multiplies a finite field by 0: skipping it gives the same sums
    const bool waves = water && geo.Wav != 0.0f;
    // Positions and wave field of columns x0 .. x0 + n - 1 into the chunk arrays.
    auto chunkField = [&](int32_t x0, int n) {
        for (int i = 0; i < n; ++i) {
            const int64_t X = static_cast<int64_t>(job->viewOriginX) + static_cast<int64_t>(x0 + i) * viewScale;
            us[i] = (static_cast<float>(X) + 0.5f) / W0;
            if (water) gxs[i] = gxScale * (us[i] - 0.5f) / d;
        }
        if (waves) WaveFieldRow(corners, gxs, gz, octaves, wxs, wys, n);
    };
    // The sample point of chunk entry i, before the edge fold; *mix is the water's share.
    auto samplePoint = [&](int i, float* su, float* sv, float* mix) {
        const float u = us[i];
        *su = u, *sv = v, *mix = 1.0f;
        if (!water) return;
        *sv = twoO - v;
        const float gx = gxs[i];
        float wx = 0.0f, wy = 0.0f;
        if (waves) {
            wx = wxs[i] * geo.Wav;
            wy = wys[i] * geo.Wav;
        }
        float rx = 0.0f, ry = 0.0f;
        if (ripples.active) RippleDisplacement(ripples, gx, gz, &rx, &ry);
        const float dx = (wx + rx) * d;
        const float dy = (wy + ry) * d;
        *su = u + dx;
        *sv = *sv + dy;
        float m = geo.BrBase + (5.0f * dy - tiltTerm) * geo.BrSlope;
        *mix = m > 1.0f ? 1.0f : (m > 0.0f ? m : 0.0f); // NaN (absurd settings) becomes 0
        if (*sv > geo.O) *sv = twoO - *sv;
    };

    // Runs go left to right; a run that does not continue the previous one starts from
    // the sample point of the column to its left, as the whole row would.
    float prevU = 0.0f, prevV = 0.0f;
    // Columns [first, end), with prevU, prevV holding the point of column first - 1.
    auto renderColumns = [&](int32_t first, int32_t end) {
        for (int32_t x0 = first; x0 < end; x0 += kChunk) {
            const int n = std::min(kChunk, end - x0);
            chunkField(x0, n);
            for (int i = 0; i < n; ++i) {
                const int32_t x = x0 + i;
                float su, sv, mix;
                samplePoint(i, &su, &sv, &mix);

                // Footprint: how far this sample lies from its neighbours, in whole-image
                // pixels. Entry x holds column x's point of the row above: only the run of
                // column x touches it.
                float footprint = 0.0f;
                if (historyOk) {
                    float* entry = history + static_cast<int64_t>(x) * kHistoryFloats;
                    if (x != 0 && x != width - 1 && row != 0) {
                        const float fu = std::max(std::fabs(entry[0] - su), std::fabs(prevU - su));
                        const float fv = std::max(std::fabs(entry[1] - sv), std::fabs(prevV - sv));
                        footprint = std::max(fu * fW, fv * fH);
                    }
                    entry[0] = su;
                    entry[1] = sv;
                }
                prevU = su;
                prevV = sv;

                // Edge fold: mirrored at the sides, clamped at top and bottom.
                float edge = 0.0f;
                if (su < 0.0f) edge = std::max(edge, -su), su = -su;
                if (su > 1.0f) edge = std::max(edge, su - 1.0f), su = 2.0f - su;
                su = su > 1.0f ? 1.0f : (su > 0.0f ? su : 0.0f); // NaN from absurd settings becomes 0
                if (sv < 0.0f) edge = std::max(edge, -sv), sv = 0.0f;
                if (sv > 1.0f) edge = std::max(edge, sv - 1.0f), sv = 1.0f;
                if (sv != sv) sv = 0.0f; // likewise
                if (edge > 0.0f) edge = std::min(edge, 1.0f);

                float L = footprint > 1.0f ? LogLevelInline(footprint) : 0.0f;
                L = L + (maxLevel - L) * edge;
                L = L + (maxLevel - L) * blurGain;
                L = L > maxLevel ? maxLevel : (L > 0.0f ? L : 0.0f); // NaN (a horizon of 101) becomes 0
                const int level = static_cast<int>(L);
                const float fraction = L - static_cast<float>(level);

                float S[4];
                if (useRowSums)
                    SourceSampleRow(&rowSums, level, fraction, su, sv, S);
                else
                    SourceSample(src, st, level, fraction, su, sv, S);

                int32_t A = cs.alphaMax;
                float alphaF = alphaMaxF;
                if (editableAlpha) {
                    alphaF = S[3] * 1.007f;
                    A = ClampTrunc(alphaF, 0.0f, alphaMaxF);
                    alphaF = std::clamp(alphaF, 0.0f, alphaMaxF);
                }
                // Float data decide on the float alpha: their integer alpha is 0 below 0.993.
                const bool visible = intData ? A != 0 : alphaF != 0.0f;

                float c[3] = {0.0f, 0.0f, 0.0f};
                if (visible) {
                    c[0] = S[0], c[1] = S[1], c[2] = S[2];
                    if (water) {
                        c[0] = (c[0] - geo.water[0]) * mix + geo.water[0];
                        c[1] = (c[1] - geo.water[1]) * mix + geo.water[1];
                        c[2] = (c[2] - geo.water[2]) * mix + geo.water[2];
                    }
                    if (greyImage) c[1] = c[2] = c[0];
                }

                float* colour = colours[i];
                if (intData) {
                    colour[0] = static_cast<float>(ClampTrunc(c[0], 0.0f, 1073741824.0f)) * invScale;
                    colour[1] = static_cast<float>(ClampTrunc(c[1], 0.0f, 1073741824.0f)) * invScale;
                    colour[2] = static_cast<float>(ClampTrunc(c[2], 0.0f, 1073741824.0f)) * invScale;
                    colour[3] = static_cast<float>(A) * invScale;
                } else {
                    for (int k = 0; k < 3; ++k) colour[k] = std::clamp(c[k], 0.0f, 65535.0f);
                    colour[3] = alphaF;
                }

                if (marksOnRow) {
                    if (GuideMarkAt(fromOffsetLine, x, width, 4))
                        colour[0] = 1.0f, colour[1] = 0.0f, colour[2] = 1.0f, colour[3] = 1.0f;
                    if (GuideMarkAt(fromHorizon, x, width, 0))
                        colour[0] = 0.0f, colour[1] = 1.0f, colour[2] = 0.0f, colour[3] = 1.0f;
                }
                // a pyramid target is sampled as it is written: its pixels go one by one
                if (toPyramid) writer.write(writer, x, colour);
            }
            if (!toPyramid) writer.writeRun(writer, x0, colours, n);
        }
    };

    int32_t done = 0;
    do {
        const int32_t first = std::clamp(runFirst, 0, width);
        const int32_t end = std::clamp(runEnd, first, width);
        if (first != done && first < end) {
            prevU = prevV = 0.0f;
            if (first > 0) {
                float unused;
                chunkField(first - 1, 1);
                samplePoint(0, &prevU, &prevV, &unused);
            }
        }
        if (first < end) done = end;
        renderColumns(first, end);
    } while (runs.next(runs.owner, &runFirst, &runEnd));
}
