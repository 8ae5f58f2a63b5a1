// Side-by-side cost of one touch report: the driver's whole path per report (assemble →
// dispatch → pointer path → mapping → record → class service), MapRawPoint alone and mapping
// through a MappingPlan, with the
// linear transform and the 9- and 25-point grids, against tslib's `linear` and
// `dejitter,linear` filter chains fed the same samples from memory.
//
// The variants run in turn within each round; each figure is the median over the rounds of
// nanoseconds per report, and each ratio the median of the per-round ratios to tslib `linear`
// and to tslib `dejitter,linear`. NVC_BENCH_ROUNDS and NVC_BENCH_PASSES change the number of
// rounds and of passes over the samples in one timing; NVC_BENCH_ONLY=<text> runs only the
// variants whose name contains it (besides the two tslib chains, the bases of the ratios), for
// counting one variant's instructions under callgrind.
#include <tslib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/driver/bench_settings.h"
#include "bench/side_by_side.h"
#include "common/frames.h"
#include "driver/pipeline/coordinate_mapping.h"
#include "driver/pipeline/frame_routing.h"
#include "driver/pipeline/mouse_delivery.h"
#include "driver/pipeline/touch_device_context.h"
#include "platform/kernel/kernel.h"

using namespace nvc;
using namespace nvc::kernel;
using nvc::bench::EnvInt;
using nvc::bench::Median;
using nvc::bench::MedianRatio;

namespace {

// ---- the samples, shared by every variant ----

std::vector<RawPoint> g_points;
std::size_t g_next = 0;  // the tslib source's position in g_points

// Reports scattered over the whole panel: each lands anywhere, the worst case for the grid's
// cell search.
std::vector<RawPoint> ScatteredPoints(std::size_t n) {
    std::mt19937 rng(3);
    std::vector<RawPoint> points(n);
    for (auto& p : points) p = {std::int32_t(100 + rng() % 860), std::int32_t(120 + rng() % 800)};
    return points;
}

// Reports as a pen sends them: straight strokes of 64 reports, a few raw units apart, with a
// unit of jitter.
std::vector<RawPoint> StrokePoints(std::size_t n) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<RawPoint> points;
    while (points.size() < n) {
        double x = 100 + 860 * unit(rng), y = 120 + 800 * unit(rng);
        const double angle = 6.283185307179586 * unit(rng), step = 2 + 10 * unit(rng);
        for (int i = 0; i < 64 && points.size() < n; ++i) {
            x = std::clamp(x + step * std::cos(angle), 100.0, 960.0);
            y = std::clamp(y + step * std::sin(angle), 120.0, 920.0);
            points.push_back({std::int32_t(x) + std::int32_t(rng() % 3) - 1,
                              std::int32_t(y) + std::int32_t(rng() % 3) - 1});
        }
    }
    return points;
}

}  // namespace

// The tslib memory source reads the samples from here.
extern "C" __attribute__((visibility("default"))) int nvc_bench_next_samples(ts_sample* samples,
                                                                             int nr) {
    for (int i = 0; i < nr; ++i) {
        const RawPoint& p = g_points[g_next];
        g_next = g_next + 1 == g_points.size() ? 0 : g_next + 1;
        samples[i] = {p.x, p.y, 255, {}};
    }
    return nr;
}

namespace {

// ---- the driver side ----

std::uint64_t g_records = 0;

void CountingClassService(PDEVICE_OBJECT, MOUSE_INPUT_DATA* start, MOUSE_INPUT_DATA* end,
                          std::uint32_t* consumed) {
    g_records += std::uint64_t(end - start);
    *consumed += static_cast<std::uint32_t>(end - start);
}

// One touch device with a counting class driver above it, on the manual clock.
class Panel {
  public:
    Panel() {
        ResetTouchDriverState();
        driver_ = IoCreateDriver(u"\\Driver\\ReportPathBench", kDriverTag);
        driver_->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = DispatchInternalDeviceControl;
        IoCreateDevice(driver_, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &lower_);
        d_ = CreatePipelineOnlyDevice(driver_, lower_);
        if (!d_) std::abort();
        device_ = d_->Self;
        SelectDevice(device_);

        CONNECT_DATA connect{lower_, CountingClassService};
        KEVENT event;
        KeInitializeEvent(&event, NotificationEvent, FALSE);
        IO_STATUS_BLOCK iosb{};
        PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_MOUSE_CONNECT, device_, &connect,
                                                 sizeof connect, nullptr, 0, TRUE, &event, &iosb);
        IoCallDriver(device_, irp);
        if (iosb.Status != STATUS_SUCCESS) std::abort();
    }
    ~Panel() {
        StopTouchPipeline(*d_);
        IoDeleteDevice(device_);
        IoDeleteDevice(lower_);
        IoDeleteDriver(driver_);
    }
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    TouchDeviceContext& d() { return *d_; }

  private:
    PDRIVER_OBJECT driver_ = nullptr;
    PDEVICE_OBJECT lower_ = nullptr;
    PDEVICE_OBJECT device_ = nullptr;
    TouchDeviceContext* d_ = nullptr;
};

// The samples as the controller sends them: one press, then moves.
std::vector<std::array<std::uint8_t, kTouchReportLength>> g_reports;

std::vector<std::array<std::uint8_t, kTouchReportLength>> Reports() {
    std::vector<std::array<std::uint8_t, kTouchReportLength>> reports;
    for (std::size_t i = 0; i < g_points.size(); ++i)
        reports.push_back(
            EncodeTouchReport({i == 0 ? kTouchPress : kTouchMove, std::int16_t(g_points[i].x),
                               std::int16_t(g_points[i].y)}));
    return reports;
}

// ---- tslib ----

// A tslib device whose raw source is the memory module, with `filters` (one per line of its
// configuration) on top; the linear filter's calibration maps the samples like the driver's
// linear settings.
class TslibChain {
  public:
    TslibChain(const std::filesystem::path& dir, const std::string& filters) {
        const auto conf = dir / "ts.conf";
        std::ofstream(conf) << "module_raw nvcmem\n" << filters;
        setenv("TSLIB_CONFFILE", conf.c_str(), 1);
        setenv("TSLIB_PLUGINDIR", dir.c_str(), 1);
        setenv("TSLIB_CALIBFILE", (dir / "pointercal").c_str(), 1);
        ts_ = ts_open("/dev/null", 0);
        if (!ts_ || ts_config(ts_) != 0) {
            std::fprintf(stderr, "report_path_bench: tslib chain '%s' did not load\n",
                         filters.c_str());
            std::exit(1);
        }
    }
    ~TslibChain() { ts_close(ts_); }
    TslibChain(const TslibChain&) = delete;
    TslibChain& operator=(const TslibChain&) = delete;

    tsdev* ts() { return ts_; }

  private:
    tsdev* ts_ = nullptr;
};

// A folder with tslib's filter modules and the memory source side by side, and the linear
// calibration (raw 121..922 → 0..65535 across, 891..137 → 0..65535 down, in 1/1024 units).
std::filesystem::path PluginFolder() {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("nvc-report-path-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    for (const char* name : {"linear.so", "dejitter.so"})
        std::filesystem::create_symlink(std::filesystem::path(NVC_TSLIB_PLUGIN_DIR) / name,
                                        dir / name);
    std::filesystem::create_symlink(NVC_TSLIB_MEMORY_SOURCE, dir / "nvcmem.so");
    std::ofstream(dir / "pointercal") << "83780 0 -10137380 0 -89006 79304346 1024\n";
    return dir;
}

// Maps every sample with `map`.
template <class Map>
void MapEach(Map map) {
    AbsolutePoint sum;
    for (const RawPoint& p : g_points) {
        RawPoint raw = p;
        AbsolutePoint out;
        map(raw, out);
        sum.x += out.x;
        sum.y += out.y;
    }
    asm volatile("" : : "r"(sum.x), "r"(sum.y));
}

// ---- timing ----

struct Variant {
    std::string name;
    std::function<void()> pass;  // one pass over the samples
    std::vector<double> ns;      // per round, per report
};

}  // namespace

int main() {
    const int rounds = EnvInt("NVC_BENCH_ROUNDS", 15);
    const int passes = EnvInt("NVC_BENCH_PASSES", 50);
    ManualClock clock;
    Panel panel;
    const auto dir = PluginFolder();
    TslibChain linear(dir, "module linear\n");
    TslibChain dejitter(dir, "module dejitter delta=100\nmodule linear\n");
    std::filesystem::remove_all(dir);

    std::vector<Variant> variants;
    auto tslib = [&](const char* name, TslibChain& chain) {
        variants.push_back({name,
                            [&chain] {
                                ts_sample s;
                                for (std::size_t i = 0; i < g_points.size(); ++i)
                                    if (ts_read(chain.ts(), &s, 1) != 1) std::abort();
                            },
                            {}});
    };
    tslib("tslib linear", linear);
    tslib("tslib dejitter,linear", dejitter);

    const struct {
        const char* name;
        int side;
    } kinds[] = {{"linear", 0}, {"9-point", 3}, {"25-point", 5}};
    static DeviceSettings mapSettings[3];
    std::unique_ptr<MappingPlan> plans[3];
    for (std::size_t k = 0; k < 3; ++k) {
        const int side = kinds[k].side;
        mapSettings[k] = bench::GridSettings(side);
        variants.push_back({std::string("driver path, ") + kinds[k].name,
                            [&panel, side] {
                                PublishSettings(panel.d(), bench::GridSettings(side));
                                for (const auto& r : g_reports)
                                    AssembleTransfer(panel.d(), r.data(), kTouchReportLength);
                            },
                            {}});
        variants.push_back({std::string("MapRawPoint, ") + kinds[k].name,
                            [k] {
                                MapEach([k](RawPoint& raw, AbsolutePoint& out) {
                                    return MapRawPoint(mapSettings[k], raw, out);
                                });
                            },
                            {}});
        plans[k] = std::make_unique<MappingPlan>(mapSettings[k]);
        variants.push_back({std::string("MappingPlan, ") + kinds[k].name,
                            [k, &plans] {
                                MapEach([&plan = *plans[k]](RawPoint& raw, AbsolutePoint& out) {
                                    return plan.Map(raw, out);
                                });
                            },
                            {}});
    }

    if (const char* only = std::getenv("NVC_BENCH_ONLY"))
        variants.erase(std::remove_if(variants.begin() + 2, variants.end(),
                                      [only](const Variant& v) {
                                          return v.name.find(only) == std::string::npos;
                                      }),
                       variants.end());

    const struct {
        const char* title;
        std::vector<RawPoint> points;
    } sets[] = {{"scattered reports", ScatteredPoints(4096)}, {"pen strokes", StrokePoints(4096)}};
    for (const auto& set : sets) {
        g_points = set.points;
        g_reports = Reports();
        for (Variant& v : variants) {
            v.ns.clear();
            v.pass();  // warm-up
        }
        for (int round = 0; round < rounds; ++round)
            for (Variant& v : variants) {
                const auto start = std::chrono::steady_clock::now();
                for (int i = 0; i < passes; ++i) v.pass();
                const std::chrono::duration<double, std::nano> took =
                    std::chrono::steady_clock::now() - start;
                v.ns.push_back(took.count() / (double(passes) * double(g_points.size())));
            }

        std::printf("%-28s %10s %14s %10s\n", set.title, "ns (median)", "x tslib linear",
                    "x dejitter");
        for (const Variant& v : variants)
            std::printf("  %-26s %10.1f %14.2f %10.2f\n", v.name.c_str(), Median(v.ns),
                        MedianRatio(v.ns, variants[0].ns), MedianRatio(v.ns, variants[1].ns));
    }
    std::printf("(%d rounds of %d passes over 4096 reports each; %llu mouse records)\n", rounds,
                passes, static_cast<unsigned long long>(g_records));
    return 0;
}
