// The display table from the desktop's monitors: their rectangles relative to the primary
// display's top-left corner and each one's part of the absolute pointer space, in which
// 0..65535 spans the primary display.
#pragma once

#include <vector>

#include "utility/core/settings.h"

namespace nvc::core {

struct MonitorInfo {
    Rect monitor;  // desktop pixels, right and bottom exclusive
    Rect work;
    bool primary = false;
};

// Up to four monitors are kept, in the order given.
DisplayTable MakeDisplayTable(const std::vector<MonitorInfo>& monitors);

// Pixels of display `displayDevice` to absolute pointer units and back, through its regulated
// rectangle, so a value converted there and back stays what it was. An index outside the table
// counts as 0; a display one pixel wide or high (or none) gives 0 rather than dividing by 0.
std::int32_t PixelToUnitX(const DisplayTable& table, std::int32_t displayDevice, std::int32_t x);
std::int32_t PixelToUnitY(const DisplayTable& table, std::int32_t displayDevice, std::int32_t y);
std::int32_t UnitToPixelX(const DisplayTable& table, std::int32_t displayDevice, std::int32_t u);
std::int32_t UnitToPixelY(const DisplayTable& table, std::int32_t displayDevice, std::int32_t v);

}  // namespace nvc::core
