// Control codes of the touch driver's control device: what the driver and the programs that
// talk to it agree on.
#pragma once

#include <cstdint>
#include <string_view>

namespace nvc {

inline constexpr std::uint32_t FILE_DEVICE_MOUSE = 0x0000000F;
inline constexpr std::uint32_t METHOD_BUFFERED = 0;
inline constexpr std::uint32_t METHOD_NEITHER = 3;
inline constexpr std::uint32_t FILE_ANY_ACCESS = 0;

constexpr std::uint32_t CTL_CODE(std::uint32_t deviceType, std::uint32_t function,
                                 std::uint32_t method, std::uint32_t access) {
    return (deviceType << 16) | (access << 14) | (function << 2) | method;
}

// The utility builds every code from its function number in this form.
constexpr std::uint32_t TouchControlCode(std::uint32_t function) {
    return CTL_CODE(FILE_DEVICE_MOUSE, function, METHOD_BUFFERED, FILE_ANY_ACCESS);
}

// The function number a control code carries (what the utility passes to build it again).
constexpr std::uint32_t ControlFunction(std::uint32_t code) {
    return (code >> 2) & 0xFFF;
}

inline constexpr std::uint32_t IOCTL_MOUS_EEVENT = TouchControlCode(0x809);
inline constexpr std::uint32_t IOCTL_VENDOR_REQUEST = TouchControlCode(0x80F);
inline constexpr std::uint32_t IOCTL_RESET_PIPE = TouchControlCode(0x818);
inline constexpr std::uint32_t IOCTL_WAITINT = TouchControlCode(0x819);
inline constexpr std::uint32_t IOCTL_CALIB_START = TouchControlCode(0x81A);
inline constexpr std::uint32_t IOCTL_CALIB_END = TouchControlCode(0x81B);
inline constexpr std::uint32_t IOCTL_START_INT = TouchControlCode(0x81C);
inline constexpr std::uint32_t IOCTL_STOP_INT = TouchControlCode(0x81D);
inline constexpr std::uint32_t IOCTL_TOUCH_DISABLE = TouchControlCode(0x81E);
inline constexpr std::uint32_t IOCTL_TOUCH_ENABLE = TouchControlCode(0x81F);
inline constexpr std::uint32_t IOCTL_SET_RIGHT_BUTTON = TouchControlCode(0x827);
inline constexpr std::uint32_t IOCTL_SELECT_DEVICE = TouchControlCode(0x828);

struct ControlCodeName {
    std::uint32_t code;
    std::string_view name;
};

// Every control code of the control device, in function order.
inline constexpr ControlCodeName kControlCodes[] = {
    {IOCTL_MOUS_EEVENT, "IOCTL_MOUS_EEVENT"},
    {IOCTL_VENDOR_REQUEST, "IOCTL_VENDOR_REQUEST"},
    {IOCTL_RESET_PIPE, "IOCTL_RESET_PIPE"},
    {IOCTL_WAITINT, "IOCTL_WAITINT"},
    {IOCTL_CALIB_START, "IOCTL_CALIB_START"},
    {IOCTL_CALIB_END, "IOCTL_CALIB_END"},
    {IOCTL_START_INT, "IOCTL_START_INT"},
    {IOCTL_STOP_INT, "IOCTL_STOP_INT"},
    {IOCTL_TOUCH_DISABLE, "IOCTL_TOUCH_DISABLE"},
    {IOCTL_TOUCH_ENABLE, "IOCTL_TOUCH_ENABLE"},
    {IOCTL_SET_RIGHT_BUTTON, "IOCTL_SET_RIGHT_BUTTON"},
    {IOCTL_SELECT_DEVICE, "IOCTL_SELECT_DEVICE"},
};

}  // namespace nvc
