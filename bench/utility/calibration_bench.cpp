// Cost of the three calibration computations on a run of a bowed, noisy panel at 1024 x 768.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "common/rounding.h"
#include "utility/calibration/grid_computation.h"
#include "utility/calibration/run_layout.h"

namespace nvc::calibration {
namespace {

// A simulated run: each target's reading is its position mapped linearly and bent by bow, plus
// noise of -2..2. The fixed seed 7 gives every process the same readings.
RunData Run(std::int16_t mode) {
    constexpr std::int32_t w = 1024, h = 768;
    const Layout layout = MakeLayout(mode, w, h);
    RunData run{w, h, 65535, 65535, {}, {}};
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-2, 2);
    // bow keeps 0 and 1 in place and bulges the middle: f = 0.5 gives 0.55, so a target at
    // mid-width reads about 121 + 801 * 0.55 = 562.
    const auto bow = [](double f) { return f + 0.2 * f * (1 - f); };
    for (std::size_t k = 0; k < layout.count; ++k) {
        const Point t = layout.targets[k];
        run.targets[k] = t;
        // The y readings run inverted: a target at the top reads about 891, one at the bottom 891
        // - 754 = 137.
        run.readings[k] = {rnd(121 + 801 * bow(t.x / (w - 1.0))) + noise(rng),
                           rnd(891 - 754 * bow(t.y / (h - 1.0))) + noise(rng)};
    }
    return run;
}

void Compute(benchmark::State& state, std::int16_t mode) {
    // The run is built once outside the timed loop, so only ComputeForMode is measured.
    const RunData run = Run(mode);
    Grid grid;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ComputeForMode(mode, run, grid));
        // This keeps the writes into grid from being dropped as unused.
        benchmark::DoNotOptimize(grid);
    }
}

void BM_Compute4(benchmark::State& state) {
    Compute(state, 3);
}
void BM_Compute9(benchmark::State& state) {
    Compute(state, 1);
}
void BM_Compute25(benchmark::State& state) {
    Compute(state, 2);
}

BENCHMARK(BM_Compute4);
BENCHMARK(BM_Compute9);
BENCHMARK(BM_Compute25);

}  // namespace
}  // namespace nvc::calibration
