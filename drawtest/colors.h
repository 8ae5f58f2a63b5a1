// The colour tables of the colour keys and the cycles through them: the current value is
// looked up in its column and replaced by the next step's value (after step 7 comes step 0);
// a value not in the column goes to step 0.
#pragma once

#include <array>
#include <cstdint>

#include "drawtest/drawing_state.h"

namespace nvc::drawtest {

using ColorColumn = std::array<std::uint32_t, 8>;

inline constexpr ColorColumn kDrawingColors{0x0000FF, 0x0080FF, 0x00FF00, 0xFFFF00,
                                            0xFF0000, 0xFF00FF, 0x000000, 0xFFFFFF};
inline constexpr ColorColumn kLineColors{0xC0C0C0, 0x808080, 0x000000, 0x80FFFF,
                                         0xC0C000, 0xFF0000, 0xFFFFFF, 0x800080};
inline constexpr ColorColumn kBackColors{0xFFFFFF, 0xFFC0FF, 0xFFFFC0, kColorButtonFace,
                                         0x0000FF, 0x00FF00, 0xFF0000, 0x000000};
inline constexpr ColorColumn kXYColors{0x000000, 0x000000, 0x000000, 0x000000,
                                       0xFFFFFF, 0x000000, 0xFFFFFF, 0xFFFFFF};

// The step that follows `current` in `column`.
std::size_t NextColorStep(const ColorColumn& column, std::uint32_t current);

void CycleDrawingColor(DrawingState& state);
void CycleLineColor(DrawingState& state);
// Sets BackColor and XYColor from the same row.
void CycleBackColor(DrawingState& state);

}  // namespace nvc::drawtest
