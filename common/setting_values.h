// What the numbers stored under the value names of registry_names.h mean, for the values whose
// numbers stand for a choice rather than a quantity. Each is a REG_DWORD, a signed 32-bit
// number, as the driver and the utility read it.
#pragma once

#include <cstdint>

namespace nvc {

// TouchMode (a panel's key): which touch reports become pointer events. Any other number keeps
// every report, as kPressReleaseMove does.
namespace touch_mode {
inline constexpr std::int32_t kPressOnly = 1;
inline constexpr std::int32_t kReleaseOnly = 2;
inline constexpr std::int32_t kPressReleaseMove = 3;
inline constexpr std::int32_t kPressRelease = 4;
inline constexpr std::int32_t kMoveOnly = 5;
// Releases are dropped and replaced by one a moment after each press.
inline constexpr std::int32_t kClick = 6;
}  // namespace touch_mode

// Sound ("Default"): when the click tone sounds.
namespace sound {
inline constexpr std::int32_t kOff = 0;
inline constexpr std::int32_t kOnPress = 1;
inline constexpr std::int32_t kOnRelease = 2;
}  // namespace sound

// CalibMode (a panel's key): the kind of the stored calibration; kNone leaves the driver's
// two-corner default.
namespace calib_mode {
inline constexpr std::int32_t kNone = 0;
inline constexpr std::int32_t kNinePoints = 1;
inline constexpr std::int32_t kTwentyFivePoints = 2;
inline constexpr std::int32_t kFourPoints = 3;
}  // namespace calib_mode

// The button the next press goes down on, as the utility selects it and as the one input byte
// of IOCTL_SET_RIGHT_BUTTON tells the driver.
namespace button_select {
inline constexpr std::uint8_t kLeft = 0;
inline constexpr std::uint8_t kRight = 1;
}  // namespace button_select

}  // namespace nvc
