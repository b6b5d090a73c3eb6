// The module's side of the dialog's live preview for a 6000 x 4000 8-bit RGB image:
// one re-render of the preview (every row of the view through the renderer, with the
// pass's tables rebuilt) at the fit factor (13: a 461 x 307 view) and at 100 % inside
// the image (495 x 380, with the row and columns rendered beside it).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "host/filter_globals.h"
#include "host/host_services.h"
#include "host/param_block.h"
#include "host/preview_render.h"
#include "host/water_params.h"
#include "host/work_buffers.h"
#include "render/render_state.h"
#include "render/row_workers.h"

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000, kPlanes = 3;

struct PreviewScene {
    FilterRecord record{};
    ParamBlock params{};
    FilterGlobals g{};
    int16_t result = 0;
    std::unique_ptr<RenderState> state = std::make_unique<RenderState>();
    std::vector<uint8_t> image, in, out;

    PreviewScene() {
        image.resize(static_cast<size_t>(kWidth) * kHeight * kPlanes);
        uint32_t s = 12345;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < kPlanes; ++c) {
                    s = s * 1664525u + 1013904223u;
                    // ramps with a little noise: the pyramid levels differ
                    const int ramp = c == 0 ? x * 255 / kWidth : c == 1 ? y * 255 / kHeight : 128;
                    image[(static_cast<size_t>(y) * kWidth + x) * kPlanes + c] =
                        static_cast<uint8_t>(std::min(255, ramp + static_cast<int>(s >> 28)));
                }
        record.imageMode = plugInModeRGBColor;
        record.depth = 8;
        record.planes = kPlanes;
        record.filterCase = filterCaseFlatImageNoSelection;
        record.inLayerPlanes = record.outLayerPlanes = kPlanes;
        record.inHiPlane = record.outHiPlane = kPlanes - 1;
        record.filterRect = PlugRect{0, 0, kHeight, kWidth};
        ApplyFactoryDefaults(&params);
        g.record = &record;
        g.params = &params;
        g.result = &result;
        g.filterWidth = kWidth;
        g.filterHeight = kHeight;
        g.render = state.get();
        PyramidInit(&g.source, nullptr);
        PyramidCreate(&g.source, kWidth, kHeight, Rgba8);
        PyramidWriteInterleaved(&g.source, 0, 0, kWidth, kHeight, image.data(), int64_t{kWidth} * kPlanes, kPlanes, -1);
        PyramidBuildLevels(&g.source);
    }
    ~PreviewScene() {
        FreeWorkBuffer(&record, &g.columnHistory);
        PyramidRelease(&g.source);
    }

    // What the host delivers for a view: every scale-th pixel of it.
    void Deliver(int32_t scale, int32_t originX, int32_t originY, int32_t w, int32_t h) {
        params.viewScale = scale;
        params.viewOriginX = originX;
        params.viewOriginY = originY;
        const int32_t rowBytes = w * kPlanes;
        in.resize(static_cast<size_t>(rowBytes) * h);
        out.assign(in.size(), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                std::memcpy(
                    &in[(static_cast<size_t>(y) * w + x) * kPlanes],
                    &image[((static_cast<size_t>(originY) + y * scale) * kWidth + originX + x * scale) * kPlanes],
                    kPlanes);
        record.inRect = record.outRect = PlugRect{0, 0, h, w};
        record.inData = in.data();
        record.outData = out.data();
        record.inRowBytes = record.outRowBytes = rowBytes;
        g.imageWidth = w;
        g.imageHeight = h;
    }
};

PreviewScene& Scene() {
    static PreviewScene scene;
    return scene;
}

void RenderView(benchmark::State& state, int32_t scale, int32_t originX, int32_t originY, int32_t w, int32_t h,
                int workers = 0) {
    PreviewScene& s = Scene();
    if (workers > 0) SetRowWorkerCount(workers);
    s.Deliver(scale, originX, originY, w, h);
    for (auto _ : state) {
        RenderPreview(&s.g);
        benchmark::DoNotOptimize(s.out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(w) * h);
}

// The target: a median of at most 30 ms.
void BM_PreviewAtFit(benchmark::State& st) { RenderView(st, 13, 0, 0, kWidth / 13, kHeight / 13); }
void BM_PreviewAt100(benchmark::State& st) { RenderView(st, 1, 2500, 1800, 495, 380); }
// The fit view with its rows' columns split among range(0) workers; the aim on 2 cores is
// 15 ms of wall time. CPU time here counts the workers too.
void BM_PreviewAtFitOnWorkers(benchmark::State& st) {
    RenderView(st, 13, 0, 0, kWidth / 13, kHeight / 13, static_cast<int>(st.range(0)));
}

BENCHMARK(BM_PreviewAtFit)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly();
BENCHMARK(BM_PreviewAt100)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly();
BENCHMARK(BM_PreviewAtFitOnWorkers)
    ->Arg(1)
    ->Arg(2)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly();

} // namespace

BENCHMARK_MAIN();
