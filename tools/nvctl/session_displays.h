// The displays of this session's X desktop, for nvctl doctor: each monitor's pixel rectangle
// relative to the primary's top-left corner, the primary first. None without an X display.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace nvc::nvctl {

struct DisplayRect {
    std::int32_t left, top, width, height;
};

std::optional<std::vector<DisplayRect>> SessionDisplays();

}  // namespace nvc::nvctl
