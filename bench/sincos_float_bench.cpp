// sincos_float_bench - the rings' sine and cosine: the C library's sincosf, SinCosFloat and its
// lanes over the arguments the rings give (0 to 40 pi). With --compare-all it instead runs every
// one of the 2^32 floats through all three and counts the results whose bits differ.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "render/sincos_float.h"

namespace {

// 4096 evenly spaced arguments: the step is 125.66 / 4096, about 0.0307, so the last is about
// 125.63, just short of 40 pi.
std::vector<float> RingPhases() {
    std::vector<float> xs(4096);
    for (size_t i = 0; i < xs.size(); ++i) xs[i] = static_cast<float>(i) * (125.66f / 4096.0f);
    return xs;
}

// one value at a time through f
template <void (*f)(float, float*, float*)>
void BM_OneAtATime(benchmark::State& state) {
    const std::vector<float> xs = RingPhases();
    std::vector<float> s(xs.size()), c(xs.size());
    for (auto _ : state) {
        // f is a template argument, so the C library's function and SinCosFloat run through the
        // same loop. DoNotOptimize on s keeps the results from being discarded.
        for (size_t i = 0; i < xs.size(); ++i) f(xs[i], &s[i], &c[i]);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(xs.size()));
}
BENCHMARK(BM_OneAtATime<::sincosf>)->Name("BM_LibrarySinCos");
BENCHMARK(BM_OneAtATime<SinCosFloat>)->Name("BM_SinCosFloat");

void BM_SinCosFloatRow(benchmark::State& state) {
    const std::vector<float> xs = RingPhases();
    std::vector<float> s(xs.size()), c(xs.size());
    for (auto _ : state) {
        // One call for all 4096 arguments, so the row version's per-call cost is spread over the
        // whole row.
        SinCosFloatRow(xs.data(), s.data(), c.data(), static_cast<int>(xs.size()));
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(xs.size()));
}
BENCHMARK(BM_SinCosFloatRow);

// Bitwise equality, so +0 and -0 count as different, while any two NaNs count as equal whatever
// their sign or payload.
bool Same(float a, float b) { return std::memcmp(&a, &b, 4) == 0 || (std::isnan(a) && std::isnan(b)); }

int CompareAll() {
    // 65536 blocks of 65536 floats cover all 2^32 bit patterns. start is 64-bit so that the loop
    // can reach 2^32 and stop instead of wrapping.
    constexpr int kBlock = 1 << 16;
    std::vector<float> xs(kBlock), ls(kBlock), lc(kBlock), rs(kBlock), rc(kBlock);
    uint64_t scalar = 0, lanes = 0;
    for (uint64_t start = 0; start < (uint64_t{1} << 32); start += kBlock) {
        for (int i = 0; i < kBlock; ++i) {
            const uint32_t b = static_cast<uint32_t>(start + i);
            std::memcpy(&xs[i], &b, 4);
            ::sincosf(xs[i], &ls[i], &lc[i]);
        }
        SinCosFloatRow(xs.data(), rs.data(), rc.data(), kBlock);
        for (int i = 0; i < kBlock; ++i) {
            float s, c;
            SinCosFloat(xs[i], &s, &c);
            if (!Same(s, ls[i]) || !Same(c, lc[i])) {
                // Every mismatch is counted, but only the first 10 of each kind are printed.
                if (scalar++ < 10)
                    std::printf("scalar differs at %a: %a %a, library %a %a\n", xs[i], s, c, ls[i], lc[i]);
            }
            // Lanes are checked against the scalar result, not the library's, so this count
            // isolates disagreement between SinCosFloatRow and SinCosFloat.
            if (!Same(rs[i], s) || !Same(rc[i], c)) {
                if (lanes++ < 10) std::printf("lanes differ at %a: %a %a, scalar %a %a\n", xs[i], rs[i], rc[i], s, c);
            }
        }
        // Progress is printed every 2^28 patterns, 16 times in all; start >> 25 runs 0..127, so at
        // start = 2^31 it prints 64 * 100 / 128 = 50%.
        if ((start & 0xfffffff) == 0) std::fprintf(stderr, "%3d%%\r", static_cast<int>(start >> 25) * 100 / 128);
    }
    std::printf("every float: %llu scalar results differ from the library's, %llu lane results from the scalar\n",
                static_cast<unsigned long long>(scalar), static_cast<unsigned long long>(lanes));
    return scalar == 0 && lanes == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // --compare-all must be the sole argument; any other arguments go to Google Benchmark, and
    // unrecognized ones make main return 1.
    if (argc == 2 && std::strcmp(argv[1], "--compare-all") == 0) return CompareAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
