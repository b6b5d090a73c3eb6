// PSD document writing: megapixels per second for a 4000 x 3000 image of each depth,
// into a sink that only counts (the disk is not measured).
#include <benchmark/benchmark.h>

#include "export/psd_document.h"

namespace {

// Fills a 4000 x 3000 image of range(0) bytes per channel once, outside the timing, then times
// only WritePsdDocument into a sink that adds up the byte counts it is handed, so disk speed plays
// no part.
void WriteDocument(benchmark::State& state) {
    const int bpc = static_cast<int>(state.range(0));
    const int w = 4000, h = 3000;
    ImagePyramid image{};
    PyramidInit(&image, nullptr);
    if (!PyramidCreate(&image, w, h, PsdPixelKind(bpc))) {
        state.SkipWithError("no memory for the image");
        return;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // All three depth arrays are built for every pixel, but only the one matching bpc is
            // stored; 8-bit values wrap, so x = 300 stores 44, and x * 8 reaches 31992 at x =
            // 3999.
            const uint8_t v8[4] = {uint8_t(x), uint8_t(y), uint8_t(x + y), uint8_t(x * 3)};
            const uint16_t v16[4] = {uint16_t(x * 8), uint16_t(y * 8), 1000, uint16_t(x * 8)};
            const float vf[4] = {x / 4000.0f, y / 3000.0f, 0.5f, 1.0f};
            if (bpc == 1) PyramidPut8(&image, x, y, 0, v8);
            if (bpc == 2) PyramidPut16(&image, x, y, 0, v16);
            if (bpc == 4) PyramidPutFloat(&image, x, y, 0, vf);
        }
    PsdDocument doc;
    doc.image = &image;
    doc.params.width = w;
    doc.params.height = h;
    doc.params.bytesPerChannel = bpc;
    size_t written = 0;
    ByteSink sink{&written, [](void* ctx, const void*, size_t n) {
                      *static_cast<size_t*>(ctx) += n;
                      return true;
                  }};
    for (auto _ : state) {
        // Reset on each pass so that the MB counter reports the size of one document, not the sum
        // over all iterations.
        written = 0;
        benchmark::DoNotOptimize(WritePsdDocument(doc, &sink));
    }
    // With kIsIterationInvariantRate the 12,000,000 pixels are multiplied by the iteration count
    // and divided by the elapsed time, giving pixels per second.
    state.counters["MP/s"] = benchmark::Counter(double(w) * h, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MB"] = double(written) / 1e6;
    PyramidRelease(&image);
}
BENCHMARK(WriteDocument)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
