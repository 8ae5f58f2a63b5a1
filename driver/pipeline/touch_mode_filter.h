// Which touch reports a touch mode keeps: the status byte itself when kept, 0 when suppressed.
#pragma once

#include <cstdint>

#include "common/frames.h"
#include "common/setting_values.h"

namespace nvc {

constexpr std::uint8_t TouchModeFilter(std::int32_t touchMode, std::uint8_t status) {
    bool kept = true;
    switch (touchMode) {
        case touch_mode::kPressOnly:
            kept = status == kTouchPress;
            break;
        case touch_mode::kReleaseOnly:
            kept = status == kTouchRelease;
            break;
        case touch_mode::kPressRelease:
            kept = status != kTouchMove;
            break;
        case touch_mode::kMoveOnly:
            kept = status == kTouchMove;
            break;
        default:  // press, release and move; click mode; anything else keeps everything
            break;
    }
    return kept ? status : 0;
}

}  // namespace nvc
