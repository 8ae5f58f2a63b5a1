// A configuration descriptor comes from the device: whatever its bytes, walking it, finding
// interfaces and endpoints, and building and completing a select-configuration block must stay
// inside the buffers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/usb/config_descriptor.h"

using namespace nvc;
using namespace nvc::usb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size copy, so reading past the end is caught by the sanitizer. An odd first
    // byte puts a well-formed configuration header (total length = everything) before the
    // rest, so random input reaches the interface and endpoint walk too.
    std::vector<std::uint8_t> bytes;
    if (size > 0 && (data[0] & 1)) {
        std::size_t total = 9 + size - 1;
        bytes = {9,
                 2,
                 static_cast<std::uint8_t>(total),
                 static_cast<std::uint8_t>(total >> 8),
                 static_cast<std::uint8_t>(data[0] >> 1),
                 1,
                 0,
                 0x80,
                 50};
        bytes.insert(bytes.end(), data + 1, data + size);
    } else {
        bytes.assign(data, data + size);
    }
    ConstBytes config(bytes);
    Descriptors(config);
    std::size_t from = 0;
    while (auto at =
               FindInterface(config, from, kAnyValue, kAnyValue, kAnyValue, kAnyValue, kAnyValue)) {
        InterfaceEndpoints(config, *at);
        from = *at + 1;
    }
    auto length = SelectConfigurationRequestSize(config);
    if (!length) return 0;
    std::vector<URB> storage((*length + sizeof(URB) - 1) / sizeof(URB));
    URB* urb = storage.data();
    FormatSelectConfigurationRequest(config, urb, *length);
    auto* entry = reinterpret_cast<std::uint8_t*>(&urb->UrbSelectConfiguration.Interface);
    auto* end = reinterpret_cast<std::uint8_t*>(urb) + *length;
    int handles = 0;
    while (end - entry >= static_cast<std::ptrdiff_t>(GET_USBD_INTERFACE_SIZE(0))) {
        auto& info = *reinterpret_cast<USBD_INTERFACE_INFORMATION*>(entry);
        if (info.Length < GET_USBD_INTERFACE_SIZE(0) || info.Length > end - entry) break;
        DescribeInterface(config, info, [&](const USB_ENDPOINT_DESCRIPTOR&) {
            return reinterpret_cast<USBD_PIPE_HANDLE>(static_cast<std::uintptr_t>(++handles));
        });
        entry += info.Length;
    }
    return 0;
}
