/*
 * Reads a USB configuration descriptor block and builds or fills select-configuration blocks from
 * it. ConfigurationBytes bounds the buffer by wTotalLength, and Descriptors splits that range by
 * each descriptor's length byte; the interface and endpoint lookups walk this list.
 * SelectConfigurationRequestSize and FormatSelectConfigurationRequest lay out one entry per
 * interface's alternate setting 0 on the driver's side. DescribeInterface fills such an entry on
 * the bus side, asking a callback for each pipe handle.
 */
#include "platform/usb/config_descriptor.h"

#include <algorithm>
#include <cstring>

namespace nvc::usb {
namespace {

// memcpy reads the struct from unaligned bytes. Each caller passes at least sizeof(T) bytes,
// either by a size check or because Descriptors already bounded the descriptor.
template <typename T>
T Load(ConstBytes bytes) {
    T out;
    std::memcpy(&out, bytes.data(), sizeof(T));
    return out;
}

// bytes[1] always exists, since Descriptors yields only lengths of 2 or more. A descriptor with
// the interface type but too short to hold one is not treated as an interface.
bool IsInterface(const Descriptor& d) {
    return d.bytes[1] == USB_INTERFACE_DESCRIPTOR_TYPE &&
           d.bytes.size() >= sizeof(USB_INTERFACE_DESCRIPTOR);
}

bool IsEndpoint(const Descriptor& d) {
    return d.bytes[1] == USB_ENDPOINT_DESCRIPTOR_TYPE &&
           d.bytes.size() >= sizeof(USB_ENDPOINT_DESCRIPTOR);
}

bool Matches(std::int32_t wanted, std::uint8_t value) {
    return wanted == kAnyValue || wanted == value;
}

// The two transfer-type bits map directly onto USBD_PIPE_TYPE because both follow the USB
// numbering; for example, 3 is interrupt.
USBD_PIPE_TYPE PipeType(std::uint8_t attributes) {
    return static_cast<USBD_PIPE_TYPE>(attributes & USB_ENDPOINT_TYPE_MASK);
}

}  // namespace

// For example, a 100-byte buffer with wTotalLength 34 gives its first 34 bytes, and wTotalLength
// 200 gives all 100. A buffer shorter than a configuration descriptor gives an empty span.
ConstBytes ConfigurationBytes(ConstBytes buffer) {
    if (buffer.size() < sizeof(USB_CONFIGURATION_DESCRIPTOR)) return {};
    std::size_t total = static_cast<std::size_t>(buffer[2] | buffer[3] << 8);
    return buffer.first(std::min(total, buffer.size()));
}

std::vector<Descriptor> Descriptors(ConstBytes buffer) {
    ConstBytes config = ConfigurationBytes(buffer);
    std::vector<Descriptor> out;
    std::size_t at = 0;
    // At least two bytes must remain, so the length and type bytes of the next descriptor can be
    // read.
    while (config.size() - at >= 2) {
        std::size_t length = config[at];
        // A length below 2 would never advance, and one past the end cannot be read whole; either
        // stops the walk and keeps the descriptors found so far.
        if (length < 2 || length > config.size() - at) break;
        out.push_back({at, config.subspan(at, length)});
        at += length;
    }
    return out;
}

// Offsets before `from` are skipped, so a caller can resume the search after an earlier match. The
// result is an offset into the configuration range.
std::optional<std::size_t> FindInterface(ConstBytes buffer, std::size_t from, std::int32_t number,
                                         std::int32_t alternate, std::int32_t interfaceClass,
                                         std::int32_t subclass, std::int32_t protocol) {
    for (const Descriptor& d : Descriptors(buffer)) {
        if (d.offset < from || !IsInterface(d)) continue;
        auto i = Load<USB_INTERFACE_DESCRIPTOR>(d.bytes);
        if (Matches(number, i.bInterfaceNumber) && Matches(alternate, i.bAlternateSetting) &&
            Matches(interfaceClass, i.bInterfaceClass) && Matches(subclass, i.bInterfaceSubClass) &&
            Matches(protocol, i.bInterfaceProtocol))
            return d.offset;
    }
    return std::nullopt;
}

// Takes the endpoints after the interface descriptor at interfaceOffset, up to the next interface
// descriptor (alternate settings included), capped at bNumEndpoints. Other descriptors between
// them, such as class-specific ones, are skipped.
std::vector<USB_ENDPOINT_DESCRIPTOR> InterfaceEndpoints(ConstBytes buffer,
                                                        std::size_t interfaceOffset) {
    std::vector<USB_ENDPOINT_DESCRIPTOR> out;
    std::size_t announced = 0;
    bool inside = false;
    for (const Descriptor& d : Descriptors(buffer)) {
        if (d.offset == interfaceOffset && IsInterface(d)) {
            announced = Load<USB_INTERFACE_DESCRIPTOR>(d.bytes).bNumEndpoints;
            inside = true;
        } else if (inside && IsInterface(d)) {
            break;
        } else if (inside && IsEndpoint(d) && out.size() < announced) {
            out.push_back(Load<USB_ENDPOINT_DESCRIPTOR>(d.bytes));
        }
    }
    return out;
}

// Stops once bNumInterfaces interfaces with alternate setting 0 are collected; interfaces with
// other alternate settings are skipped.
std::vector<USB_INTERFACE_DESCRIPTOR> DefaultInterfaces(ConstBytes buffer) {
    std::vector<USB_INTERFACE_DESCRIPTOR> out;
    ConstBytes config = ConfigurationBytes(buffer);
    if (config.empty()) return out;
    std::size_t announced = Load<USB_CONFIGURATION_DESCRIPTOR>(config).bNumInterfaces;
    for (const Descriptor& d : Descriptors(config)) {
        if (out.size() == announced) break;
        if (!IsInterface(d)) continue;
        auto i = Load<USB_INTERFACE_DESCRIPTOR>(d.bytes);
        if (i.bAlternateSetting == 0) out.push_back(i);
    }
    return out;
}

// For example, interfaces with 1 and 2 endpoints give offsetof(Interface) +
// GET_USBD_INTERFACE_SIZE(1) + GET_USBD_INTERFACE_SIZE(2). A configuration with no default
// interface gives no size.
std::optional<std::size_t> SelectConfigurationRequestSize(ConstBytes buffer) {
    std::vector<USB_INTERFACE_DESCRIPTOR> interfaces = DefaultInterfaces(buffer);
    if (interfaces.empty()) return std::nullopt;
    std::size_t size = offsetof(URB_SELECT_CONFIGURATION, Interface);
    for (const auto& i : interfaces) size += GET_USBD_INTERFACE_SIZE(i.bNumEndpoints);
    // The block's length is a 16-bit field.
    if (size > UINT16_MAX) return std::nullopt;
    // Never smaller than the block's declared type, so its fields are always in bounds.
    return std::max(size, sizeof(URB));
}

// `size` must come from SelectConfigurationRequestSize for the same buffer, so every entry fits.
// After the memset, each pipe field except MaximumTransferSize is zero, and the descriptor pointer
// refers into the caller's buffer, which must outlive the block.
void FormatSelectConfigurationRequest(ConstBytes buffer, URB* urb, std::size_t size) {
    std::memset(urb, 0, size);
    auto& select = urb->UrbSelectConfiguration;
    select.Hdr.Length = static_cast<std::uint16_t>(size);
    select.Hdr.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    select.ConfigurationDescriptor =
        reinterpret_cast<USB_CONFIGURATION_DESCRIPTOR*>(const_cast<std::uint8_t*>(buffer.data()));
    auto* entry = reinterpret_cast<std::uint8_t*>(&select.Interface);
    for (const auto& i : DefaultInterfaces(buffer)) {
        auto* info = reinterpret_cast<USBD_INTERFACE_INFORMATION*>(entry);
        std::size_t length = GET_USBD_INTERFACE_SIZE(i.bNumEndpoints);
        info->Length = static_cast<std::uint16_t>(length);
        info->InterfaceNumber = i.bInterfaceNumber;
        info->AlternateSetting = i.bAlternateSetting;
        info->NumberOfPipes = i.bNumEndpoints;
        for (std::size_t p = 0; p < i.bNumEndpoints; ++p)
            (&info->Pipes[0] + p)->MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
        entry += length;
    }
}

// The interface is found by number and alternate setting alone. For example, an entry with room
// for 1 pipe on an interface with 2 endpoints describes only the first and sets NumberOfPipes to
// 1.
bool DescribeInterface(
    ConstBytes buffer, USBD_INTERFACE_INFORMATION& entry,
    const std::function<USBD_PIPE_HANDLE(const USB_ENDPOINT_DESCRIPTOR&)>& pipeHandle) {
    if (entry.Length < GET_USBD_INTERFACE_SIZE(0)) return false;
    std::optional<std::size_t> at = FindInterface(
        buffer, 0, entry.InterfaceNumber, entry.AlternateSetting, kAnyValue, kAnyValue, kAnyValue);
    if (!at) return false;
    auto i = Load<USB_INTERFACE_DESCRIPTOR>(ConfigurationBytes(buffer).subspan(*at));
    entry.Class = i.bInterfaceClass;
    entry.SubClass = i.bInterfaceSubClass;
    entry.Protocol = i.bInterfaceProtocol;
    std::size_t room = (entry.Length - GET_USBD_INTERFACE_SIZE(0)) / sizeof(USBD_PIPE_INFORMATION);
    std::vector<USB_ENDPOINT_DESCRIPTOR> endpoints = InterfaceEndpoints(buffer, *at);
    std::size_t count = std::min(room, endpoints.size());
    for (std::size_t p = 0; p < count; ++p) {
        USBD_PIPE_INFORMATION& pipe = *(&entry.Pipes[0] + p);
        const USB_ENDPOINT_DESCRIPTOR& e = endpoints[p];
        pipe.MaximumPacketSize = e.wMaxPacketSize;
        pipe.EndpointAddress = e.bEndpointAddress;
        pipe.Interval = e.bInterval;
        pipe.PipeType = PipeType(e.bmAttributes);
        pipe.PipeHandle = pipeHandle(e);
    }
    entry.NumberOfPipes = static_cast<std::uint32_t>(count);
    return true;
}

}  // namespace nvc::usb
