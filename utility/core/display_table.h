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

}  // namespace nvc::core
