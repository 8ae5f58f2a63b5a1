// The USB driver interface's two helper routines a function driver calls on a configuration
// descriptor it has read. As on the original platform, the descriptor is trusted to be as long
// as its wTotalLength (the caller reads it until it fits); within that length any content is
// handled safely.
#pragma once

#include <cstdint>

#include "platform/usb/urb.h"

namespace nvc {

// The first interface descriptor at or after startPosition that matches; -1 matches any value.
// Null when there is none, or when startPosition lies outside the descriptor.
USB_INTERFACE_DESCRIPTOR* USBD_ParseConfigurationDescriptorEx(
    USB_CONFIGURATION_DESCRIPTOR* configurationDescriptor, void* startPosition,
    std::int32_t interfaceNumber, std::int32_t alternateSetting, std::int32_t interfaceClass,
    std::int32_t interfaceSubClass, std::int32_t interfaceProtocol);

// A select-configuration block for the default setting of each interface, allocated from
// non-paged pool (the caller frees it with ExFreePool); *size receives its length. Null when
// the descriptor names no interface or memory is short.
URB* USBD_CreateConfigurationRequest(USB_CONFIGURATION_DESCRIPTOR* configurationDescriptor,
                                     std::uint16_t* size);

}  // namespace nvc
