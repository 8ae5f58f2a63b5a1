// A calibration from end to end, in process: the run's targets on a 1024 x 768 primary
// display, the readings a simulated linear panel gives at them, the grid computed from those,
// then every pixel of the display touched and mapped by the driver's own mapping to the pixel
// the pointer lands on. The largest and RMS distances between pixel touched and pixel reached
// are held to bounds, for panels plain, inverted, exchanged and coarse, in runs of 4, 9 and 25
// points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/registry_names.h"
#include "driver/pipeline/coordinate_mapping.h"
#include "sim/raw_model.h"
#include "utility/calibration/grid_computation.h"
#include "utility/calibration/run_layout.h"

namespace nvc::calibration {
namespace {

constexpr std::int32_t kWidth = 1024;
constexpr std::int32_t kHeight = 768;
constexpr std::int32_t kUnits = 65535;

// Bounds of a run kind on a panel, in pixels: the largest distance and the RMS distance over
// every pixel between where it was touched and where the pointer lands.
struct Bound {
    double largest;
    double rms;
};

// The pixel touched or one of its eight neighbours.
constexpr double kNeighbour = 1.42;

struct Panel {
    const char* name;
    sim::RawModelConfig config;
    Bound bounds[3];  // 4, 9 and 25 points
};

sim::RawModelConfig Exchanged() {
    sim::RawModelConfig c;
    c.exchangeAxes = true;
    return c;
}

// The bounds are the figures these panels give, a little above: they are exact (no noise), so
// a change to the layout, the computation or the mapping that moves any of them shows. Most of
// the error is the output's rounding to whole pixels. The 25-point runs add the inner targets'
// whole pixels (256, 512, 768 of 1024) where the grid's nodes stand for exact quarters (255.75,
// 511.5, 767.25), and the driver's whole raw units of distance inside a cell: with the
// exchanged panel's coarse steps that puts about 3500 pixels two rows and a column off. On
// the top and bottom pixel rows the 25-point snapping measures the distances to a cell's sides
// from the feet of the point before it was moved, which puts two of its pixels three off.
const Panel kPanels[] = {
    {"plain", {}, {{kNeighbour, 0.65}, {kNeighbour, 0.65}, {kNeighbour, 0.81}}},
    {"inverted",
     {{922, -801}, {137, 754}},
     {{kNeighbour, 0.63}, {kNeighbour, 0.65}, {kNeighbour, 0.81}}},
    // The controller's y channel crosses the display's width in 754 raw units: 1.36 pixels a
    // raw unit.
    {"exchanged", Exchanged(), {{kNeighbour, 0.72}, {kNeighbour, 0.72}, {3.0, 1.09}}},
    // The same coarse steps across, axes as read.
    {"coarse",
     {{121, 754}, {891, -754}},
     {{kNeighbour, 0.54}, {kNeighbour, 0.54}, {kNeighbour, 0.85}}},
};

// The panel's reading where pixel (x, y) is touched, as the simulated panel gives it.
Point Touch(sim::RawModel& panel, std::int32_t x, std::int32_t y) {
    const sim::RawPoint raw =
        panel.Read({static_cast<double>(x) / (kWidth - 1), static_cast<double>(y) / (kHeight - 1)});
    return {raw.x, raw.y};
}

// The pixel an absolute position reaches on a display of `extent` pixels, as the pointer
// outputs place it: 0..65535 over the first to the last pixel, rounded, clamped to the display.
std::int32_t Landing(std::int32_t units, std::int32_t extent) {
    const std::int64_t at = std::clamp<std::int64_t>(units, 0, kUnits);
    return static_cast<std::int32_t>((at * (extent - 1) + kUnits / 2) / kUnits);
}

// A run of `mode` on the panel, its grid stored as the utility stores it.
DeviceSettings Calibrate(sim::RawModel& panel, std::int16_t mode) {
    const Layout layout = MakeLayout(mode, kWidth, kHeight);
    RunData run{kWidth, kHeight, kUnits, kUnits, layout.targets, {}};
    for (std::size_t k = 0; k < layout.count; ++k)
        run.readings[k] = Touch(panel, layout.targets[k].x, layout.targets[k].y);
    Grid grid;
    EXPECT_EQ(ComputeForMode(mode, run, grid), 1);
    DeviceSettings settings;
    for (std::size_t k = 0; k < kCalibPointCount; ++k) {
        settings.CalibX(k) = grid.x[k];
        settings.CalibY(k) = grid.y[k];
    }
    settings[slot::Rotation] = grid.rotation;
    settings[slot::CalibMode] = mode;
    settings[slot::ScrMaxResX] = kUnits;
    settings[slot::ScrMaxResY] = kUnits;
    return settings;
}

struct Accuracy {
    double largest = 0;  // pixels
    double rms = 0;
    std::size_t unmapped = 0;
};

// Every pixel touched, row by row: `readings` holds the panel's reading at each.
Accuracy EveryPixel(const std::vector<RawPoint>& readings, DeviceSettings& settings) {
    const MappingPlan plan(settings);
    Accuracy a;
    std::int64_t squares = 0;
    std::int64_t largest = 0;
    auto reading = readings.begin();
    for (std::int32_t y = 0; y < kHeight; ++y) {
        for (std::int32_t x = 0; x < kWidth; ++x) {
            RawPoint raw = *reading++;
            AbsolutePoint at;
            if (!plan.Map(raw, at)) {
                ++a.unmapped;
                continue;
            }
            const std::int64_t dx = Landing(at.x, kWidth) - x;
            const std::int64_t dy = Landing(at.y, kHeight) - y;
            squares += dx * dx + dy * dy;
            largest = std::max(largest, dx * dx + dy * dy);
        }
    }
    a.largest = std::sqrt(static_cast<double>(largest));
    a.rms = std::sqrt(static_cast<double>(squares) / (kWidth * kHeight));
    return a;
}

TEST(CalibrationAccuracy, EveryPixelLandsNearWhereItWasTouched) {
    constexpr std::int16_t kModes[] = {3, 1, 2};  // 4, 9 and 25 points
    for (const Panel& p : kPanels) {
        sim::RawModel panel(p.config);
        std::vector<RawPoint> readings;
        readings.reserve(std::size_t{kWidth} * kHeight);
        for (std::int32_t y = 0; y < kHeight; ++y) {
            for (std::int32_t x = 0; x < kWidth; ++x) {
                const Point r = Touch(panel, x, y);
                readings.push_back({r.x, r.y});
            }
        }
        for (std::size_t m = 0; m < std::size(kModes); ++m) {
            const std::string what =
                std::string(p.name) + ", " + std::to_string(TargetCount(kModes[m])) + " points";
            DeviceSettings settings = Calibrate(panel, kModes[m]);
            const Accuracy a = EveryPixel(readings, settings);
            std::printf("accuracy: %s: largest %.2f px, rms %.2f px\n", what.c_str(), a.largest,
                        a.rms);
            EXPECT_EQ(a.unmapped, 0u) << what;
            EXPECT_LE(a.largest, p.bounds[m].largest) << what;
            EXPECT_LE(a.rms, p.bounds[m].rms) << what;
        }
    }
}

}  // namespace
}  // namespace nvc::calibration
