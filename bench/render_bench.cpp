// Whole host renderings of a synthetic 4000 x 3000 image, row by row as the band driver
// does it. Items are pixels, so items_per_second reads as pixels per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "render/row_workers.h"
#include "tests/render_fixture.h"

using render_test::Depth;
using render_test::Harness;

namespace {

// A scene with smooth ramps and some detail, so the pyramid levels differ.
std::unique_ptr<Harness> MakeScene(int w, int h, Depth d, bool grey) {
    auto s = std::make_unique<Harness>(w, h, d, grey);
    s->FillInput([w, h](int x, int y, int c) {
        const double fx = x / static_cast<double>(w), fy = y / static_cast<double>(h);
        const double detail = 0.5 + 0.5 * std::sin(x * 0.05 + c) * std::cos(y * 0.031);
        return (c == 0 ? fx : c == 1 ? fy : 1.0 - fx * fy) * 0.7 + 0.3 * detail;
    });
    s->BuildSource();
    return s;
}

Harness& Scene(int w, int h, Depth d, bool grey = false) {
    static std::unique_ptr<Harness> cached;
    if (!cached || cached->width != w || cached->height != h || cached->depth != d || cached->grey != grey) {
        cached.reset();
        cached = MakeScene(w, h, d, grey);
    }
    return *cached;
}

void RenderWhole(benchmark::State& state, int w, int h, Depth d, int complexity, int glue, int rippleSize,
                 int horizon = 60, int workers = 0, bool grey = false) {
    Harness& s = Scene(w, h, d, grey);
    if (workers > 0) SetRowWorkerCount(workers);
    s.renderRow = workers > 0 ? RenderRowOnWorkers : RenderRow;
    render_test::SetFactoryWater(s.job);
    s.job.water.horizon = horizon;
    s.job.water.complexity = complexity;
    s.job.water.glue = glue;
    s.job.water.rippleSize = rippleSize;
    s.job.water.yCenter = 0.85f;
    s.Prepare();
    for (auto _ : state) {
        s.RenderHost();
        benchmark::DoNotOptimize(s.output.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(w) * h);
}

// The target: at least 10 megapixels per second at the factory settings.
void BM_Factory8Bit(benchmark::State& st) { RenderWhole(st, 4000, 3000, Depth::U8, 50, 1, 0); }
// The two kinds of row apart: (nearly) all land, all water.
void BM_Land8Bit(benchmark::State& st) { RenderWhole(st, 4000, 3000, Depth::U8, 50, 1, 0, 100); }
void BM_Water8Bit(benchmark::State& st) { RenderWhole(st, 4000, 3000, Depth::U8, 50, 1, 0, 0); }
void BM_Complexity100_8Bit(benchmark::State& st) { RenderWhole(st, 4000, 3000, Depth::U8, 100, 1, 0); }
void BM_Ripples8Bit(benchmark::State& st) { RenderWhole(st, 4000, 3000, Depth::U8, 50, 1, 60); }
void BM_Factory16Bit(benchmark::State& st) { RenderWhole(st, 2000, 1500, Depth::U16, 50, 1, 0); }
void BM_FactoryFloat(benchmark::State& st) { RenderWhole(st, 2000, 1500, Depth::F32, 50, 1, 0); }
// The rows' columns split among range(0) workers; wall time is what counts here.
void BM_Factory8BitOnWorkers(benchmark::State& st) {
    RenderWhole(st, 4000, 3000, Depth::U8, 50, 1, 0, 60, static_cast<int>(st.range(0)));
}
void BM_Ripples8BitOnWorkers(benchmark::State& st) {
    RenderWhole(st, 4000, 3000, Depth::U8, 50, 1, 60, 60, static_cast<int>(st.range(0)));
}
// The effect as a host run sees it: the pyramid's levels built from level 0, the pass
// prepared, then every row, the rows on range(0) workers. Wall time.
void BM_Effect8BitOnWorkers(benchmark::State& st) {
    const int workers = static_cast<int>(st.range(0));
    Harness& s = Scene(4000, 3000, Depth::U8);
    SetRowWorkerCount(workers);
    PyramidSetBuildThreads(workers);
    s.renderRow = RenderRowOnWorkers;
    render_test::SetFactoryWater(s.job);
    for (auto _ : st) {
        PyramidBuildLevels(&s.source);
        s.Prepare();
        s.RenderHost();
        benchmark::DoNotOptimize(s.output.data());
    }
    st.SetItemsProcessed(st.iterations() * int64_t{4000} * 3000);
    PyramidSetBuildThreads(0);
}
// Glue modes against normal (mode 1), whole renderings at 8 bits.
void BM_Glue8Bit(benchmark::State& st) { RenderWhole(st, 1000, 750, Depth::U8, 50, static_cast<int>(st.range(0)), 0); }
Depth DepthOfBits(int64_t bits) { return bits == 8 ? Depth::U8 : (bits == 16 ? Depth::U16 : Depth::F32); }
// Small enough for callgrind: range(0) is the depth (8, 16 or 32 bits), range(1) the ripple size.
void BM_Small(benchmark::State& st) {
    RenderWhole(st, 1000, 750, DepthOfBits(st.range(0)), 50, 1, static_cast<int>(st.range(1)));
}
// The same scene as a grey image of range(0) bits.
void BM_SmallGrey(benchmark::State& st) { RenderWhole(st, 1000, 750, DepthOfBits(st.range(0)), 50, 1, 0, 60, 0, true); }

BENCHMARK(BM_Factory8Bit)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Land8Bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Water8Bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Complexity100_8Bit)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Ripples8Bit)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Factory16Bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FactoryFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Factory8BitOnWorkers)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Ripples8BitOnWorkers)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Effect8BitOnWorkers)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Glue8Bit)
    ->Arg(1)
    ->Arg(12)
    ->Arg(15)
    ->Arg(46)
    ->Arg(53)
    ->Arg(54)
    ->Arg(58)
    ->Arg(60)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Small)->Args({8, 0})->Args({8, 60})->Args({16, 0})->Args({32, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallGrey)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
