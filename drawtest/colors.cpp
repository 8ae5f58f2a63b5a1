/*
 * Advances each colour of a DrawingState one step along its table, and keeps the back colour and
 * XYColor on the same row.
 */
#include "drawtest/colors.h"

#include <algorithm>

namespace nvc::drawtest {

std::size_t NextColorStep(const ColorColumn& column, std::uint32_t current) {
    const auto it = std::ranges::find(column, current);
    if (it == column.end()) return 0;
    return (static_cast<std::size_t>(it - column.begin()) + 1) % column.size();
}

void CycleDrawingColor(DrawingState& state) {
    state.TargetColor = kDrawingColors[NextColorStep(kDrawingColors, state.TargetColor)];
}

void CycleLineColor(DrawingState& state) {
    state.LineColor = kLineColors[NextColorStep(kLineColors, state.LineColor)];
}

void CycleBackColor(DrawingState& state) {
    // A back colour found at step 3 (the button face) moves both values to step 4: 0x0000FF and
    // 0xFFFFFF.
    const auto step = NextColorStep(kBackColors, state.BackColor);
    state.BackColor = kBackColors[step];
    state.XYColor = kXYColors[step];
}

}  // namespace nvc::drawtest
