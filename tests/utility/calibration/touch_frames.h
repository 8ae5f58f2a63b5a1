// A user touching a run's targets: the readings of a plain panel and the frame the driver sends
// for a press and release.
#pragma once

#include <cstdint>
#include <vector>

#include "utility/calibration/grid_computation.h"

namespace nvc::calibration::testing {

// The raw reading of a plain panel at `pixel` of a 1024 x 768 display.
inline Point Raw(Point pixel) {
    return {121 + pixel.x * 801 / 1023, 891 - pixel.y * 754 / 767};
}

inline std::vector<std::uint8_t> PressAndRelease(Point raw) {
    std::vector<std::uint8_t> frame;
    for (const std::uint8_t status : {std::uint8_t{0xC0}, std::uint8_t{0xC2}}) {
        const auto x = static_cast<std::uint16_t>(raw.x);
        const auto y = static_cast<std::uint16_t>(raw.y);
        frame.insert(
            frame.end(),
            {status, static_cast<std::uint8_t>(x & 0xFF), static_cast<std::uint8_t>(x >> 8),
             static_cast<std::uint8_t>(y & 0xFF), static_cast<std::uint8_t>(y >> 8)});
    }
    return frame;
}

}  // namespace nvc::calibration::testing
