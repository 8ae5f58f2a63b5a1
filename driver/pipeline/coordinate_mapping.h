// Raw panel point → absolute pointer position (0..65535 space) through the panel's stored
// calibration: two-corner linear transform, 9-point grid or 25-point grid, with the axis
// exchange before and the fine offset after. Integer division and real→integer conversion
// truncate toward zero. Arithmetic is wide: extreme raw or registry values saturate the result
// to the 32-bit range instead of wrapping, and coinciding calibration points never divide by
// zero.
#pragma once

#include <cstdint>

#include "driver/pipeline/device_settings.h"

namespace nvc {

struct RawPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const RawPoint&, const RawPoint&) = default;
};

struct AbsolutePoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const AbsolutePoint&, const AbsolutePoint&) = default;
};

// Where the caller puts an event whose mapping failed.
inline constexpr AbsolutePoint kMappingFailurePoint{1000, 1000};

// Linear-transform defaults used while a panel has never been calibrated.
inline constexpr std::int32_t kDefaultCalibX0 = 121, kDefaultCalibX1 = 922, kDefaultCalibY0 = 891,
                              kDefaultCalibY1 = 137;

// Maps `raw` with `settings`. `raw` is in/out: the axis exchange and the 25-point snapping
// change it. The linear transform may store its defaults and zeroed offsets into `settings`.
// Returns false when a grid cannot be applied (no calibration, zero cell size, coinciding
// points); `out` is then untouched.
bool MapRawPoint(DeviceSettings& settings, RawPoint& raw, AbsolutePoint& out);

}  // namespace nvc
