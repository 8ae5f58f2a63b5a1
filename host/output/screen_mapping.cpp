#include "host/output/screen_mapping.h"

#include <algorithm>

#include "host/output/pointer_output.h"

namespace nvc::output {

namespace {

std::int32_t MapAxis(std::int32_t origin, std::int32_t extent, std::int32_t position) {
    const std::int64_t last = std::max<std::int32_t>(extent, 1) - 1;
    const std::int64_t offset =
        (std::clamp<std::int64_t>(position, 0, kAbsoluteMax) * last + kAbsoluteMax / 2) /
        kAbsoluteMax;
    return static_cast<std::int32_t>(origin + offset);
}

}  // namespace

Pixel MapToMonitor(const MonitorRect& monitor, std::int32_t x, std::int32_t y) {
    return {MapAxis(monitor.left, monitor.width, x), MapAxis(monitor.top, monitor.height, y)};
}

}  // namespace nvc::output
