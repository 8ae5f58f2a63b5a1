// The interface between a mouse port device and the mouse class driver above it: the connect
// data the class driver passes down with IOCTL_INTERNAL_MOUSE_CONNECT, the class service
// callback, the absolute mouse input record it consumes and the attributes record.
#pragma once

#include <cstdint>

#include "platform/kernel/io.h"

namespace nvc {

struct MOUSE_INPUT_DATA {
    std::uint16_t UnitId;
    std::uint16_t Flags;
    std::uint16_t ButtonFlags;
    std::uint16_t ButtonData;
    std::uint32_t RawButtons;
    std::int32_t LastX;
    std::int32_t LastY;
    std::uint32_t ExtraInformation;
};
static_assert(sizeof(MOUSE_INPUT_DATA) == 24);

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
