// What a click on an empty memory dot costs before anything is drawn: the thumbnail of
// the preview on show (the host's output buffer, 499 x 384, the whole pane) at each
// depth. The slot file's writing is the settings writer's and is not measured here.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "export/result_thumbnail.h"
#include "host/filter_globals.h"
#include "host/work_buffers.h"
#include "render/render_state.h"

namespace {

void ThumbnailOfThePreview(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    const int w = 499, h = 384, planes = 3, bytes = depth / 8;
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * planes * bytes);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 13 >> 3);
    if (depth == 32)
        for (size_t i = 0; i < out.size() / 4; ++i) reinterpret_cast<float*>(out.data())[i] = (i % 997) / 997.0f;
    FilterRecord record{};
    record.imageMode = depth == 8 ? plugInModeRGBColor : depth == 16 ? plugInModeRGB48 : plugInModeRGB96;
    record.depth = static_cast<int16_t>(depth);
    record.planes = planes;
    record.outData = out.data();
    record.outRowBytes = w * planes * bytes;
    record.outHiPlane = planes - 1;
    record.outRect = PlugRect{0, 0, h, w};
    auto render = std::make_unique<RenderState>();
    std::vector<uint8_t> thumbnail(kThumbnailBytes);
    FilterGlobals g{};
    g.record = &record;
    g.render = render.get();
    g.thumbnailPixels = thumbnail.data();
    for (auto _ : state) {
        MakeResultThumbnail(&g);
        benchmark::DoNotOptimize(thumbnail.data());
    }
}
BENCHMARK(ThumbnailOfThePreview)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
