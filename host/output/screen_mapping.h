// Where an absolute pointer position lands on a monitor: 0..65535 spans the monitor's pixels
// from its first to its last column and row, as for an absolute mouse on the primary monitor.
#pragma once

#include <cstdint>

namespace nvc::output {

// A monitor's pixel rectangle in root-window coordinates.
struct MonitorRect {
    std::int32_t left;
    std::int32_t top;
    std::int32_t width;
    std::int32_t height;
};

struct Pixel {
    std::int32_t x;
    std::int32_t y;
};

// left + x * (width - 1) / 65535 (and the same for y) rounded to the nearest pixel, clamped to
// the monitor; positions outside 0..65535 land on its edge, and a monitor without pixels maps
// everything to its corner. Rounding makes a pixel's position as the utility computes it,
// rnd(65535 / (width - 1) * pixel), land on that pixel again.
Pixel MapToMonitor(const MonitorRect& monitor, std::int32_t x, std::int32_t y);

}  // namespace nvc::output
