// Where a calibration run shows its targets on a display of W x H pixels, in which order it
// visits them, and how large a target is drawn. Targets are inset from the edges (the
// computation extrapolates to them); 9 and 25 targets form row-major 3 x 3 and 5 x 5 layouts
// visited row by row in a serpentine, 4 targets are the corners clockwise from the top left.
#pragma once

#include <array>
#include <cstdint>

#include "utility/calibration/grid_computation.h"

namespace nvc::calibration {

struct Layout {
    std::size_t count = 0;                          // N: 4, 9 or 25
    std::array<Point, kMaxTargets> targets{};       // by target index, row-major
    std::array<std::int16_t, kMaxTargets> order{};  // target index of each step
};

// The layout for a run kind (1 nine points, 2 twenty-five, anything else four).
Layout MakeLayout(std::int16_t calibMode, std::int32_t width, std::int32_t height);

// Sizes of a drawn target in pixels: the outer and inner circles' radii, and half the lengths
// of the horizontal and vertical lines of the cross.
struct TargetSize {
    double outerRadius = 0;
    double innerRadius = 0;
    double halfWidth = 0;
    double halfHeight = 0;
};
TargetSize TargetSizeFor(std::int32_t width, std::int32_t height);

}  // namespace nvc::calibration
