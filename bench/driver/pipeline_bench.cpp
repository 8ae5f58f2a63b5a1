// Throughput of the frame assembler and cost of one coordinate mapping per transform.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bench/driver/bench_settings.h"
#include "driver/pipeline/coordinate_mapping.h"
#include "driver/pipeline/frame_assembler.h"

namespace nvc {
namespace {

// A controller stream of touch reports packed back to back into 8-byte transfers, so that
// most reports span two transfers.
std::vector<std::uint8_t> ReportStream(std::size_t reports) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < reports; ++i) {
        // Every 50th report is a press and the rest are moves; x cycles through 100..899 and y
        // falls through 900..201.
        const auto r =
            EncodeTouchReport({i % 50 == 0 ? kTouchPress : kTouchMove, std::int16_t(100 + i % 800),
                               std::int16_t(900 - i % 700)});
        bytes.insert(bytes.end(), r.begin(), r.end());
    }
    return bytes;
}

void BM_AssembleTransfers(benchmark::State& state) {
    const std::vector<std::uint8_t> stream = ReportStream(4000);
    // The assembler lives across iterations, so whatever it holds at the end of one pass carries
    // into the next.
    FrameAssembler a;
    std::size_t frames = 0;
    for (auto _ : state) {
        // Feeds the stream in 8-byte transfers; the last one is shorter when the stream's length
        // is not a multiple of 8.
        for (std::size_t at = 0; at < stream.size(); at += 8) {
            const std::size_t n = std::min<std::size_t>(8, stream.size() - at);
            AssembleBytes(a, Bytes(stream.data() + at, n), 0x00, [&](Bytes f) {
                frames += f.size();
                benchmark::DoNotOptimize(f.data());
            });
        }
    }
    benchmark::DoNotOptimize(frames);
    // Throughput counts the stream's whole length once per iteration.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(stream.size()));
}
BENCHMARK(BM_AssembleTransfers);

void BM_MapRawPoint(benchmark::State& state) {
    const DeviceSettings settings = bench::GridSettings(int(state.range(0)));
    std::mt19937 rng(3);
    std::vector<RawPoint> points(1024);
    // The fixed seed gives every run the same 1024 raw points, x in 100..959 and y in 120..919.
    for (auto& p : points) p = {std::int32_t(100 + rng() % 860), std::int32_t(120 + rng() % 800)};
    std::size_t i = 0;
    for (auto _ : state) {
        // A fresh copy each iteration makes every call start from the same settings; the copy's
        // cost is part of the timing.
        DeviceSettings s = settings;
        RawPoint raw = points[i++ % points.size()];
        AbsolutePoint out;
        benchmark::DoNotOptimize(MapRawPoint(s, raw, out));
        benchmark::DoNotOptimize(out);
    }
}
// The argument is GridSettings' side: 0 for the two-corner calibration, 3 and 5 for the grids.
BENCHMARK(BM_MapRawPoint)->Arg(0)->Arg(3)->Arg(5)->ArgName("grid");

}  // namespace
}  // namespace nvc
