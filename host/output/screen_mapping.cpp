/*
 * Maps absolute pointer positions to desktop pixels. RegulatedRect gives a monitor's part of the
 * absolute space relative to the primary. MapToDesktop picks the monitor whose part holds the
 * position, or the one nearest to it. MapToMonitor scales each axis with MapAxis and rounds to the
 * nearest pixel.
 */
#include "host/output/screen_mapping.h"

#include <algorithm>

#include "common/pointer_space.h"

namespace nvc::output {

namespace {

// Example: origin 0, extent 1920, range 0..65535 and position 32767 give pixels 1919 and offset
// 32767. (32767*1919 + 32767) / 65535 = 959. Position 65535 gives 1919, the last column.
std::int32_t MapAxis(std::int32_t origin, std::int32_t extent, std::int32_t first,
                     std::int32_t last, std::int32_t position) {
    // An extent of 0 or less gives 0 pixels, so every position lands on the origin.
    const std::int64_t pixels = std::max<std::int32_t>(extent, 1) - 1;
    // 64-bit arithmetic keeps last - first and offset * pixels from overflowing.
    const std::int64_t units = std::int64_t{last} - first;
    if (units <= 0) return origin;
    // Clamping to the range keeps the result on the monitor.
    const std::int64_t offset = std::clamp<std::int64_t>(position, first, last) - first;
    return static_cast<std::int32_t>(origin + (offset * pixels + units / 2) / units);
}

// How far a position lies outside `units`, in absolute units along both axes together.
std::int64_t DistanceOutside(const UnitRect& units, std::int32_t x, std::int32_t y) {
    // Gives 0 inside the range, else the distance to the nearer edge. The two axes are summed: for
    // 0..65535 on both, (70000, -10) is 4465 + 10 = 4475 away.
    const auto along = [](std::int64_t first, std::int64_t last, std::int64_t position) {
        return std::max<std::int64_t>({first - position, 0, position - last});
    };
    return along(units.left, units.right, x) + along(units.top, units.bottom, y);
}

}  // namespace

UnitRect RegulatedRect(const MonitorRect& monitor, const MonitorRect& primary) {
    const std::int32_t left = monitor.left - primary.left;
    const std::int32_t top = monitor.top - primary.top;
    // Edges are offsets from the primary's top-left corner. Right and bottom come from left +
    // width and top + height.
    return {DesktopPixelsToUnits(left, primary.width), DesktopPixelsToUnits(top, primary.height),
            DesktopPixelsToUnits(left + monitor.width, primary.width),
            DesktopPixelsToUnits(top + monitor.height, primary.height)};
}

Pixel MapToMonitor(const MonitorRect& monitor, const UnitRect& units, std::int32_t x,
                   std::int32_t y) {
    return {MapAxis(monitor.left, monitor.width, units.left, units.right, x),
            MapAxis(monitor.top, monitor.height, units.top, units.bottom, y)};
}

Pixel MapToDesktop(std::span<const MonitorRect> monitors, std::size_t primary, std::int32_t x,
                   std::int32_t y) {
    if (primary >= monitors.size()) return {0, 0};
    const MonitorRect& main = monitors[primary];
    std::size_t nearest = primary;
    // The primary starts as the answer. A position inside it has distance 0, so the loop does not
    // run.
    UnitRect nearestUnits = kPrimaryUnits;
    std::int64_t nearestDistance = DistanceOutside(nearestUnits, x, y);
    // Without the primary's size no other monitor has a place in the absolute space.
    const bool placed = main.width > 0 && main.height > 0;
    // The loop stops as soon as a monitor holds the position. It runs only when the primary has a
    // size.
    for (std::size_t i = 0; placed && i < monitors.size() && nearestDistance > 0; ++i) {
        if (i == primary) continue;
        const UnitRect units = RegulatedRect(monitors[i], main);
        const std::int64_t distance = DistanceOutside(units, x, y);
        // A strict comparison keeps the earlier candidate on ties, so the primary wins equal
        // distances.
        if (distance < nearestDistance) {
            nearest = i;
            nearestUnits = units;
            nearestDistance = distance;
        }
    }
    return MapToMonitor(monitors[nearest], nearestUnits, x, y);
}

}  // namespace nvc::output
