// The interface between a mouse port device and the mouse class driver above it: the internal
// control codes the class driver sends, the connect data it passes down with
// IOCTL_INTERNAL_MOUSE_CONNECT, the class service callback that consumes absolute mouse input
// records, and the attributes record.
#pragma once

#include <cstdint>

#include "platform/kernel/io.h"
#include "platform/mouse/mouse_input.h"

namespace nvc {

// Internal codes the mouse class driver sends to a mouse port device.
inline constexpr std::uint32_t IOCTL_MOUSE_QUERY_ATTRIBUTES = 0x000F0000;
inline constexpr std::uint32_t IOCTL_INTERNAL_MOUSE_CONNECT = 0x000F0203;
inline constexpr std::uint32_t IOCTL_INTERNAL_MOUSE_DISCONNECT = 0x000F0403;
inline constexpr std::uint32_t IOCTL_INTERNAL_MOUSE_ENABLE = 0x000F0803;
inline constexpr std::uint32_t IOCTL_INTERNAL_MOUSE_DISABLE = 0x000F1003;

struct MOUSE_ATTRIBUTES {
    std::uint16_t MouseIdentifier;
    std::uint16_t NumberOfButtons;
    std::uint16_t SampleRate;
    std::uint32_t InputDataQueueLength;
};
static_assert(sizeof(MOUSE_ATTRIBUTES) == 12);

// Called at DISPATCH_LEVEL with the records [start, end); the class driver adds the number it
// took to *consumed.
using PSERVICE_CALLBACK_ROUTINE = void (*)(kernel::PDEVICE_OBJECT classDevice,
                                           MOUSE_INPUT_DATA* start, MOUSE_INPUT_DATA* end,
                                           std::uint32_t* consumed);

struct CONNECT_DATA {
    kernel::PDEVICE_OBJECT ClassDeviceObject;
    PSERVICE_CALLBACK_ROUTINE ClassService;
};

}  // namespace nvc
