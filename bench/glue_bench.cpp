// Per-pixel cost of ApplyGlue for every mode at 8 and 16 bits (ns_per_px) and its ratio to
// normal (x_normal). Both in thread CPU time, which holds steady on a shared machine.
// Random pixels defeat branch prediction, so these are upper bounds; whole renderings per
// mode are in render_bench (BM_Glue8Bit), where the 2x budget against normal is judged.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <random>
#include <vector>

#include "render/glue.h"

namespace {

constexpr int kPixels = 4096;

struct Pixels {
    std::vector<std::array<int32_t, 3>> water, base;
};

// Fixed pseudo-random pixels over the whole channel range of a depth.
const Pixels& PixelsFor(int depth) {
    static const Pixels sets[2] = {
        [] {
            Pixels p;
            std::mt19937 rng(8);
            std::uniform_int_distribution<int32_t> v(0, 255);
            for (int i = 0; i < kPixels; ++i) {
                p.water.push_back({v(rng), v(rng), v(rng)});
                p.base.push_back({v(rng), v(rng), v(rng)});
            }
            return p;
        }(),
        [] {
            Pixels p;
            std::mt19937 rng(16);
            std::uniform_int_distribution<int32_t> v(0, 32768);
            for (int i = 0; i < kPixels; ++i) {
                p.water.push_back({v(rng), v(rng), v(rng)});
                p.base.push_back({v(rng), v(rng), v(rng)});
            }
            return p;
        }(),
    };
    return sets[depth == 8 ? 0 : 1];
}

int64_t RunOnce(int mode, int depth) {
    const Pixels& p = PixelsFor(depth);
    int64_t sum = 0;
    for (int i = 0; i < kPixels; ++i) {
        std::array<int32_t, 3> px = p.water[i];
        ApplyGlue(mode, px.data(), p.base[i].data(), depth);
        sum += px[0] + px[1] + px[2];
    }
    return sum;
}

double CpuNanoseconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

// Nanoseconds per pixel of normal at a depth: the best of a few timed passes.
double NormalNsPerPixel(int depth) {
    static double cached[2] = {0, 0};
    double& ns = cached[depth == 8 ? 0 : 1];
    if (ns == 0) {
        double best = 1e30;
        for (int pass = 0; pass < 20; ++pass) {
            const double start = CpuNanoseconds();
            for (int r = 0; r < 50; ++r) benchmark::DoNotOptimize(RunOnce(1, depth));
            best = std::min(best, (CpuNanoseconds() - start) / (50.0 * kPixels));
        }
        ns = best;
    }
    return ns;
}

void BM_ApplyGlue(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    const int depth = static_cast<int>(state.range(1));
    const double normal = NormalNsPerPixel(depth);
    const double start = CpuNanoseconds();
    for (auto _ : state) {
        benchmark::DoNotOptimize(RunOnce(mode, depth));
    }
    const double nsPerPixel = (CpuNanoseconds() - start) / (static_cast<double>(state.iterations()) * kPixels);
    state.SetLabel(GlueName(mode));
    state.SetItemsProcessed(state.iterations() * kPixels);
    state.counters["ns_per_px"] = nsPerPixel;
    state.counters["x_normal"] = nsPerPixel / normal;
}

BENCHMARK(BM_ApplyGlue)->ArgsProduct({benchmark::CreateDenseRange(1, kGlueModeCount, 1), {8, 16}});

} // namespace

BENCHMARK_MAIN();
