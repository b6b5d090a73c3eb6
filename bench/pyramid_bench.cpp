// Image pyramid: building every level of a 4000 x 3000 image, as each rendering does
// (on 1 and 2 threads, wall time), and filling level 0 from the host's interleaved RGB rows.
#include <benchmark/benchmark.h>

#include <vector>

#include "imagestore/image_pyramid.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

// A linear congruential generator with a fixed seed. It keeps the top byte of the state because
// the low bits of such a generator repeat quickly. Each call starts again from 12345, so buffers
// of equal size get the same bytes.
std::vector<uint8_t> NoiseBytes(size_t n) {
    std::vector<uint8_t> out(n);
    uint32_t s = 12345;
    for (auto& b : out) {
        s = s * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(s >> 24);
    }
    return out;
}

void BM_BuildLevels(benchmark::State& state) {
    const auto kind = static_cast<PixelKind>(state.range(0));
    ImagePyramid p;
    PyramidInit(&p, nullptr);
    if (!PyramidCreate(&p, kWidth, kHeight, kind)) {
        state.SkipWithError("cannot create the pyramid");
        return;
    }
    // Level 0 from noise; 16-bit samples in the host's 0..32768 range, floats in 0..1.
    for (int i = p.firstTile[0]; i <= p.lastTile[0]; ++i) {
        PyramidTile& t = p.tiles[i];
        const size_t bytes = static_cast<size_t>(t.width) * t.height * p.bytesPerPixel;
        std::vector<uint8_t> noise = NoiseBytes(bytes);
        if (p.bytesPerChannel == 2)
            for (size_t k = 1; k < bytes; k += 2) noise[k] &= 0x7F;
        if (p.bytesPerChannel == 4) // floats in 0..1
            for (size_t k = 0; k + 4 <= bytes; k += 4) {
                // Each float is taken from the first noise byte of its four, so values are
                // multiples of 1/255; byte 128 gives about 0.502.
                float f = noise[k] * (1.0f / 255.0f);
                std::memcpy(&noise[k], &f, 4);
            }
        std::memcpy(t.pixels, noise.data(), bytes);
    }
    // range(1) sets the thread count for the build. It is set back to 0 after the loop so the
    // count does not carry over into the next benchmark in this process.
    PyramidSetBuildThreads(static_cast<int>(state.range(1)));
    for (auto _ : state) {
        PyramidBuildLevels(&p);
        benchmark::ClobberMemory();
    }
    PyramidSetBuildThreads(0);
    // Items are level-0 pixels, 12 million per build, whatever the kind, so rates compare across
    // kinds.
    state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
    PyramidRelease(&p);
}
BENCHMARK(BM_BuildLevels)
    ->ArgsProduct({{Rgba8, Rgb8, Rgba16, RgbaFloat}, {1, 2}})
    ->ArgNames({"kind", "threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_FillLevel0FromRgb(benchmark::State& state) {
    ImagePyramid p;
    PyramidInit(&p, nullptr);
    if (!PyramidCreate(&p, kWidth, kHeight, Rgba8)) {
        state.SkipWithError("cannot create the pyramid");
        return;
    }
    const std::vector<uint8_t> rgb = NoiseBytes(static_cast<size_t>(kWidth) * kHeight * 3);
    for (auto _ : state) {
        // The source is packed RGB with 3 bytes per pixel and a stride of 12000 bytes, written
        // into an Rgba8 pyramid.
        PyramidWriteInterleaved(&p, 0, 0, kWidth, kHeight, rgb.data(), int64_t{kWidth} * 3, 3, -1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
    PyramidRelease(&p);
}
BENCHMARK(BM_FillLevel0FromRgb)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
