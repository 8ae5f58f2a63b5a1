// Calibration settings the driver benchmarks map through: a two-corner calibration (side 0) or
// a slightly sheared 3 × 3 or 5 × 5 grid over a raw range of about 120..920.
#pragma once

#include <cstddef>

#include "common/setting_values.h"
#include "driver/pipeline/device_settings.h"

namespace nvc::bench {

inline DeviceSettings GridSettings(int side) {
    DeviceSettings s;
    s[slot::OffsetX] = 0;
    s[slot::OffsetY] = 0;
    s[slot::ScrMaxResX] = 65532;
    s[slot::ScrMaxResY] = 65532;
    s[slot::CalibMode] = side == 5   ? calib_mode::kTwentyFivePoints
                         : side == 3 ? calib_mode::kNinePoints
                                     : calib_mode::kNone;
    if (side == 0) {
        s.CalibX(0) = 121;
        s.CalibX(1) = 922;
        s.CalibY(0) = 891;
        s.CalibY(1) = 137;
        return s;
    }
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) {
            const std::size_t k = std::size_t(r * side + c);
            s.CalibX(k) = 120 + 800 * c / (side - 1) + 40 * r / (side - 1);
            s.CalibY(k) = 890 - 760 * r / (side - 1) + 40 * c / (side - 1);
        }
    return s;
}

}  // namespace nvc::bench
