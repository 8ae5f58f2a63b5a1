// A panel's settings as the driver keeps them: 71 signed 32-bit slots, 11 common values from
// "Default" followed by 60 from the panel's own key, in the fixed order of kDeviceSettingsNames.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/registry_names.h"

namespace nvc {

struct DeviceSettings {
    std::array<std::int32_t, kDeviceSettingsSlots> values{};

    std::int32_t& operator[](std::size_t i) { return values[i]; }
    std::int32_t operator[](std::size_t i) const { return values[i]; }

    // Raw reading of calibration point k (0..24).
    std::int32_t& CalibX(std::size_t k) { return values[slot::CalibX0 + k]; }
    std::int32_t& CalibY(std::size_t k) { return values[slot::CalibY0 + k]; }
    std::int32_t CalibX(std::size_t k) const { return values[slot::CalibX0 + k]; }
    std::int32_t CalibY(std::size_t k) const { return values[slot::CalibY0 + k]; }

    friend bool operator==(const DeviceSettings&, const DeviceSettings&) = default;
};

inline constexpr std::size_t kCalibPointCount = 25;

}  // namespace nvc
