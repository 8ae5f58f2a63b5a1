// Standard USB descriptors as they appear on the wire (packed, little-endian), their type codes
// and the endpoint attribute bits the bus and the touch driver look at.
#pragma once

#include <cstdint>

namespace nvc {

// bDescriptorType values, the second byte of every descriptor.
inline constexpr std::uint8_t USB_DEVICE_DESCRIPTOR_TYPE = 0x01;
inline constexpr std::uint8_t USB_CONFIGURATION_DESCRIPTOR_TYPE = 0x02;
inline constexpr std::uint8_t USB_STRING_DESCRIPTOR_TYPE = 0x03;
inline constexpr std::uint8_t USB_INTERFACE_DESCRIPTOR_TYPE = 0x04;
inline constexpr std::uint8_t USB_ENDPOINT_DESCRIPTOR_TYPE = 0x05;

// Bit 7 of bEndpointAddress: set for IN, clear for OUT.
inline constexpr std::uint8_t USB_ENDPOINT_DIRECTION_MASK = 0x80;
// The low two bits of an endpoint's bmAttributes give its transfer type.
inline constexpr std::uint8_t USB_ENDPOINT_TYPE_MASK = 0x03;
inline constexpr std::uint8_t USB_ENDPOINT_TYPE_CONTROL = 0x00;
inline constexpr std::uint8_t USB_ENDPOINT_TYPE_ISOCHRONOUS = 0x01;
inline constexpr std::uint8_t USB_ENDPOINT_TYPE_BULK = 0x02;
inline constexpr std::uint8_t USB_ENDPOINT_TYPE_INTERRUPT = 0x03;

// E.g. 0x81 is IN endpoint 1 and 0x02 is OUT endpoint 2.
constexpr bool USB_ENDPOINT_DIRECTION_IN(std::uint8_t address) {
    return (address & USB_ENDPOINT_DIRECTION_MASK) != 0;
}

#pragma pack(push, 1)
// Packed to match the wire bytes exactly; multi-byte fields read directly from the bytes are
// correct only on a little-endian host.
struct USB_DEVICE_DESCRIPTOR {
    std::uint8_t bLength;
    std::uint8_t bDescriptorType;
    std::uint16_t bcdUSB;
    std::uint8_t bDeviceClass;
    std::uint8_t bDeviceSubClass;
    std::uint8_t bDeviceProtocol;
    std::uint8_t bMaxPacketSize0;
    std::uint16_t idVendor;
    std::uint16_t idProduct;
    std::uint16_t bcdDevice;
    std::uint8_t iManufacturer;
    std::uint8_t iProduct;
    std::uint8_t iSerialNumber;
    std::uint8_t bNumConfigurations;
};

struct USB_CONFIGURATION_DESCRIPTOR {
    std::uint8_t bLength;
    std::uint8_t bDescriptorType;
    // Counts this descriptor and every interface, endpoint and other descriptor that follows it in
    // the configuration.
    std::uint16_t wTotalLength;
    std::uint8_t bNumInterfaces;
    std::uint8_t bConfigurationValue;
    std::uint8_t iConfiguration;
    std::uint8_t bmAttributes;
    std::uint8_t MaxPower;
};

struct USB_INTERFACE_DESCRIPTOR {
    std::uint8_t bLength;
    std::uint8_t bDescriptorType;
    std::uint8_t bInterfaceNumber;
    std::uint8_t bAlternateSetting;
    // Counts the endpoint descriptors that follow for this setting, not endpoint zero.
    std::uint8_t bNumEndpoints;
    std::uint8_t bInterfaceClass;
    std::uint8_t bInterfaceSubClass;
    std::uint8_t bInterfaceProtocol;
    std::uint8_t iInterface;
};

struct USB_ENDPOINT_DESCRIPTOR {
    std::uint8_t bLength;
    std::uint8_t bDescriptorType;
    std::uint8_t bEndpointAddress;
    std::uint8_t bmAttributes;
    // The low 11 bits give the packet size in bytes.
    std::uint16_t wMaxPacketSize;
    std::uint8_t bInterval;
};
#pragma pack(pop)

// These checks hold the packing: a padded struct would no longer match the descriptor's bytes.
static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == 18);
static_assert(sizeof(USB_CONFIGURATION_DESCRIPTOR) == 9);
static_assert(sizeof(USB_INTERFACE_DESCRIPTOR) == 9);
static_assert(sizeof(USB_ENDPOINT_DESCRIPTOR) == 7);

using PUSB_DEVICE_DESCRIPTOR = USB_DEVICE_DESCRIPTOR*;
using PUSB_CONFIGURATION_DESCRIPTOR = USB_CONFIGURATION_DESCRIPTOR*;
using PUSB_INTERFACE_DESCRIPTOR = USB_INTERFACE_DESCRIPTOR*;
using PUSB_ENDPOINT_DESCRIPTOR = USB_ENDPOINT_DESCRIPTOR*;

}  // namespace nvc
