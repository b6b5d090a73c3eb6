// The host's side of the dialog's live preview for a 6000 x 4000 8-bit RGB image: the
// reduced source a preview asks for at the fit factor (13), the first time, on the fly
// as every request averaged before, and once the copy exists (a pan or a redraw); and
// the 499 x 384 preview drawn on the dialog's window.
#include <benchmark/benchmark.h>

#include <vector>

#include "app/buffer_protocol.h"
#include "app/document.h"
#include "app/preview_surface.h"
#include "platform/desktop/desktop.h"

namespace {

using namespace ondex;

constexpr int32_t kWidth = 6000, kHeight = 4000, kFit = 13;
// The fit view of the preview pane's 495 x 380 image area.
constexpr PlugRect kFitView{0, 0, kHeight / kFit, kWidth / kFit};

const Document& BigImage() {
    static const Document doc = [] {
        Document d;
        d.width = kWidth;
        d.height = kHeight;
        d.colorPlanes = 3;
        d.mode = ColorMode::Rgb;
        d.depth = 8;
        d.Allocate();
        uint32_t s = 12345;
        for (uint8_t& b : d.pixels) {
            s = s * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(s >> 24);
        }
        return d;
    }();
    return doc;
}

FilterRecord PreviewRequest(const PlugRect& view) {
    FilterRecord rec{};
    rec.inRect = view;
    rec.inHiPlane = 2;
    rec.inputRate = rec.maskRate = kFit * 0x10000;
    rec.inputPadding = rec.outputPadding = rec.maskPadding = -1;
    return rec;
}

void BM_FitSourceFirstRequest(benchmark::State& state) {
    const Document& src = BigImage();
    Document dest; // the preview writes nothing back here
    for (auto _ : state) {
        BufferExchange exchange(src, dest, true, false);
        FilterRecord rec = PreviewRequest(kFitView);
        benchmark::DoNotOptimize(exchange.Sync(rec));
    }
}
BENCHMARK(BM_FitSourceFirstRequest)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FitSourceOnTheFly(benchmark::State& state) {
    const Document& src = BigImage();
    const SampleGrid grid{src.pixels.data(), src.width, src.height, 3, 8};
    std::vector<uint8_t> buf;
    int32_t rowBytes = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(FillArea(grid, {kFitView, 0, 2, kFit * 0x10000, -1}, &buf, &rowBytes));
}
BENCHMARK(BM_FitSourceOnTheFly)->Unit(benchmark::kMillisecond)->UseRealTime();

// Two views one pixel apart, as a pan asks for them.
void BM_FitSourceAgain(benchmark::State& state) {
    const Document& src = BigImage();
    Document dest;
    BufferExchange exchange(src, dest, true, false);
    FilterRecord rec = PreviewRequest(kFitView);
    exchange.Sync(rec);
    int32_t shift = 0;
    for (auto _ : state) {
        shift ^= 1;
        rec.inRect = PlugRect{shift, 0, kFitView.bottom + shift, kFitView.right};
        benchmark::DoNotOptimize(exchange.Sync(rec));
    }
}
BENCHMARK(BM_FitSourceAgain)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreviewOnWindow(benchmark::State& state) {
    // The benchmark runs this more than once; the backend is chosen only before it starts.
    if (*desk::BackendName() == '\0') desk::SelectBackend("headless");
    static const desk::DialogTemplate kDialog{"Bench", 881, 541, 0, {}};
    const desk::Win dialog = desk::CreateDialogWindow(kDialog, 0, nullptr, 0);
    std::vector<uint8_t> rgb(499 * 384 * 3, 90);
    const PSPixelMap map{1, {0, 0, 384, 499}, plugInModeRGBColor, 499 * 3, 3, 1, rgb.data()};
    const PlugRect all = map.bounds;
    for (auto _ : state) benchmark::DoNotOptimize(DrawPixelMapOnWindow(dialog, &map, &all, 0, 366));
    desk::DestroyWindow(dialog);
}
BENCHMARK(BM_PreviewOnWindow)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
