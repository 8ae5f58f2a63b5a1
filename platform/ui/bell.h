// The short beep of the programs' windows: the X server's bell rung at a given pitch and
// length on $DISPLAY. The keyboard's own bell settings are put back right after, so other
// programs' bells keep their sound.
#pragma once

#include <cstdint>

namespace nvc::ui {

// Rings the bell at `hz` for `ms`; false when there is no X display to ring it on.
bool RingBell(std::int32_t hz, std::int32_t ms);

}  // namespace nvc::ui
