// Which touch reports a touch mode keeps: the status byte itself when kept, 0 when suppressed.
#pragma once

#include <cstdint>

#include "common/frames.h"

namespace nvc {

// The touch mode whose releases the pointer path drops and replaces by a timed release.
inline constexpr std::int32_t kClickTouchMode = 6;
// The touch mode that keeps only presses; the lift still lifts the pressed button.
inline constexpr std::int32_t kPressOnlyTouchMode = 1;

constexpr std::uint8_t TouchModeFilter(std::int32_t touchMode, std::uint8_t status) {
    bool kept = true;
    switch (touchMode) {
        case 1:  // press only
            kept = status == kTouchPress;
            break;
        case 2:  // release only
            kept = status == kTouchRelease;
            break;
        case 4:  // press and release
            kept = status != kTouchMove;
            break;
        case 5:  // move only
            kept = status == kTouchMove;
            break;
        default:  // 3, 6 (click mode) and anything else keep everything
            break;
    }
    return kept ? status : 0;
}

}  // namespace nvc
