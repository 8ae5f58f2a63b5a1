// The panel's USB descriptors: a device descriptor and one configuration with one interface
// whose only endpoint is the interrupt IN pipe the controller talks on (8-byte packets).
// The configuration can be padded with class-specific descriptors to a given total length,
// as some controllers ship descriptors longer than a host's first read.
#pragma once

#include <cstdint>
#include <vector>

namespace nvc::sim {

inline constexpr std::uint8_t kInterruptEndpointAddress = 0x81;
inline constexpr std::uint16_t kInterruptPacketSize = 8;
// Length of the configuration without padding: configuration, interface and endpoint.
inline constexpr std::uint16_t kPlainConfigurationLength = 9 + 9 + 7;

struct DescriptorConfig {
    std::uint16_t vendorId = 0x2E5A;
    std::uint16_t productId = 0x7701;
    // Total length of the configuration descriptor; anything below the plain length gives the
    // plain length, and a total exactly one byte over it is padded one byte further (the
    // smallest descriptor is two bytes).
    std::uint16_t configurationLength = kPlainConfigurationLength;
};

std::vector<std::uint8_t> BuildDeviceDescriptor(const DescriptorConfig& config);
std::vector<std::uint8_t> BuildConfigurationDescriptor(const DescriptorConfig& config);

}  // namespace nvc::sim
