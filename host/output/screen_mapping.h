// Where an absolute pointer position lands on the desktop. 0..65535 spans the primary monitor
// from its first to its last column and row, as for an absolute mouse; every other monitor
// covers the part of the absolute space that the utility computes for it (its regulated
// rectangle), from its first to its last pixel, so a panel calibrated on any monitor puts the
// pointer on the pixels it was calibrated on.
#pragma once

#include <cstdint>
#include <span>

#include "host/output/pointer_output.h"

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

// The part of the absolute space `monitor` covers when `primary` spans 0..65535: the primary
// itself gets (0, 0, 65535, 65535), any other monitor its edges' distances from the primary's
// top-left corner in the primary's units, as the utility gives them to a panel on it.
UnitRect RegulatedRect(const MonitorRect& monitor, const MonitorRect& primary);

// left + (x - units.left) * (width - 1) / (units.right - units.left) (and the same for y)
// rounded to the nearest pixel, clamped to the monitor; a monitor without pixels or units maps
// everything to its corner. Rounding makes a pixel's position as the utility computes it,
// units.left + rnd((units.right - units.left) / (width - 1) * pixel), land on that pixel again.
Pixel MapToMonitor(const MonitorRect& monitor, const UnitRect& units, std::int32_t x,
                   std::int32_t y);

// The pixel for (x, y) on a desktop of `monitors` of which monitors[primary] spans 0..65535:
// on the monitor whose regulated rectangle holds the position (the primary before the others,
// which share its edges' units), else on the monitor nearest to it in absolute units, so that
// the pointer never leaves the desktop. No monitors, or `primary` outside them, give (0, 0).
Pixel MapToDesktop(std::span<const MonitorRect> monitors, std::size_t primary, std::int32_t x,
                   std::int32_t y);

}  // namespace nvc::output
