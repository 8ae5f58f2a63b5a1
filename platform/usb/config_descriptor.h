// Reading a configuration descriptor that came from a device, which may be malformed: only the
// bytes inside both the buffer and the descriptor's total length are looked at, a descriptor
// whose length byte is below 2 or that runs past the end stops the walk, and interface and
// endpoint descriptors shorter than their fixed size are skipped. Nothing here reads outside
// the span it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "platform/usb/urb.h"
#include "platform/usb/usb_descriptors.h"

namespace nvc::usb {

using ConstBytes = std::span<const std::uint8_t>;

struct Descriptor {
    std::size_t offset = 0;
    ConstBytes bytes;  // bytes[0] = length, bytes[1] = type
};

// The configuration's own bytes: `buffer` cut to the total length when it is shorter.
ConstBytes ConfigurationBytes(ConstBytes buffer);
// Every whole descriptor of the configuration, the configuration descriptor first.
std::vector<Descriptor> Descriptors(ConstBytes buffer);

inline constexpr std::int32_t kAnyValue = -1;

// Offset of the first interface descriptor at or after `from` whose number, alternate setting,
// class, subclass and protocol match; kAnyValue matches every value.
std::optional<std::size_t> FindInterface(ConstBytes buffer, std::size_t from, std::int32_t number,
                                         std::int32_t alternate, std::int32_t interfaceClass,
                                         std::int32_t subclass, std::int32_t protocol);

// The endpoints of the interface whose descriptor is at `interfaceOffset`: the endpoint
// descriptors after it and before the next interface descriptor, no more than it announces.
std::vector<USB_ENDPOINT_DESCRIPTOR> InterfaceEndpoints(ConstBytes buffer,
                                                        std::size_t interfaceOffset);

// The interfaces a select-configuration block names: each interface's default setting
// (alternate 0), in order, no more than the configuration announces.
std::vector<USB_INTERFACE_DESCRIPTOR> DefaultInterfaces(ConstBytes buffer);

// Size of the select-configuration block for the default interfaces, each with room for the
// endpoints it announces; nothing when the configuration has no interface or the block would
// not fit its 16-bit length.
std::optional<std::size_t> SelectConfigurationRequestSize(ConstBytes buffer);
// Formats the block into `urb`, `size` bytes from SelectConfigurationRequestSize; pipes get the
// default maximum transfer size.
void FormatSelectConfigurationRequest(ConstBytes buffer, URB* urb, std::size_t size);

// Completes one interface entry of a select-configuration block, as the bus does: class codes
// and, for each endpoint that fits in the entry's Length, its pipe information, with the handle
// `pipeHandle` gives for it. NumberOfPipes becomes the number filled. False when the entry's
// Length cannot hold its header or the configuration has no such interface.
bool DescribeInterface(
    ConstBytes buffer, USBD_INTERFACE_INFORMATION& entry,
    const std::function<USBD_PIPE_HANDLE(const USB_ENDPOINT_DESCRIPTOR&)>& pipeHandle);

}  // namespace nvc::usb
