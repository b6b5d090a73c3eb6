// Cost of drawing the main dialog's background, which the first opening of the dialog
// pays once before its first paint.
#include <benchmark/benchmark.h>

#include "resources/bitmaps_dialog.h"

namespace {

void BM_MakeDialogBackground(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(dialog_art::MakeBackground().data());
}
BENCHMARK(BM_MakeDialogBackground)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
