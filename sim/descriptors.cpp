#include "sim/descriptors.h"

#include <algorithm>

#include "platform/usb/usb_descriptors.h"

namespace nvc::sim {
namespace {

constexpr std::uint8_t kClassSpecificInterface = 0x24;
constexpr std::size_t kLongestDescriptor = 255;

void PutLE16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

}  // namespace

std::vector<std::uint8_t> BuildDeviceDescriptor(const DescriptorConfig& config) {
    std::vector<std::uint8_t> d{18, USB_DEVICE_DESCRIPTOR_TYPE};
    PutLE16(d, 0x0110);  // USB 1.1: a full-speed device
    d.insert(d.end(), {0x00, 0x00, 0x00, 8});
    PutLE16(d, config.vendorId);
    PutLE16(d, config.productId);
    PutLE16(d, 0x0100);
    d.insert(d.end(), {0, 0, 0, 1});
    return d;
}

std::vector<std::uint8_t> BuildConfigurationDescriptor(const DescriptorConfig& config) {
    std::size_t total =
        std::max<std::size_t>(config.configurationLength, kPlainConfigurationLength);
    if (total == kPlainConfigurationLength + 1u) ++total;

    std::vector<std::uint8_t> d{9, USB_CONFIGURATION_DESCRIPTOR_TYPE};
    PutLE16(d, static_cast<std::uint16_t>(total));
    d.insert(d.end(), {1, 1, 0, 0xA0, 50});  // one interface, value 1, bus powered, 100 mA
    // Interface 0, vendor-specific class, one endpoint.
    d.insert(d.end(), {9, USB_INTERFACE_DESCRIPTOR_TYPE, 0, 0, 1, 0xFF, 0, 0, 0});
    // Padding sits between the interface and its endpoint, where class descriptors live, so a
    // reader has to step over it to find the pipe.
    std::size_t padding = total - kPlainConfigurationLength;
    while (padding > 0) {
        std::size_t chunk = std::min(padding, kLongestDescriptor);
        if (padding - chunk == 1) --chunk;  // never leave a one-byte remainder
        d.push_back(static_cast<std::uint8_t>(chunk));
        d.push_back(kClassSpecificInterface);
        d.insert(d.end(), chunk - 2, 0);
        padding -= chunk;
    }
    d.insert(d.end(), {7, USB_ENDPOINT_DESCRIPTOR_TYPE, kInterruptEndpointAddress,
                       USB_ENDPOINT_TYPE_INTERRUPT});
    PutLE16(d, kInterruptPacketSize);
    d.push_back(1);  // polled every millisecond
    return d;
}

}  // namespace nvc::sim
