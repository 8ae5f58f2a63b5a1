/*
 * Finds interfaces in, and builds select-configuration blocks from, a configuration descriptor the
 * caller has read. Whole turns the descriptor into a byte span bounded by its own wTotalLength,
 * and the usb descriptor code does the walking and formatting over that span. The parse routine
 * turns the caller's start pointer into an offset and the found offset back into a pointer. The
 * request routine sizes the block, allocates it from non-paged pool under the USBD tag, and
 * formats it.
 */
#include "platform/usb/usbd.h"

#include "platform/kernel/pool.h"
#include "platform/usb/config_descriptor.h"

namespace nvc {
namespace {

constexpr std::uint32_t kUsbdTag = kernel::MakePoolTag("USBD");

// Every offset checked later is bounded by the length the descriptor claims. A null descriptor
// gives an empty span, which both routines treat as nothing to find.
usb::ConstBytes Whole(const USB_CONFIGURATION_DESCRIPTOR* d) {
    if (d == nullptr) return {};
    return {reinterpret_cast<const std::uint8_t*>(d), d->wTotalLength};
}

}  // namespace

USB_INTERFACE_DESCRIPTOR* USBD_ParseConfigurationDescriptorEx(
    USB_CONFIGURATION_DESCRIPTOR* configurationDescriptor, void* startPosition,
    std::int32_t interfaceNumber, std::int32_t alternateSetting, std::int32_t interfaceClass,
    std::int32_t interfaceSubClass, std::int32_t interfaceProtocol) {
    usb::ConstBytes bytes = Whole(configurationDescriptor);
    auto start = reinterpret_cast<std::uintptr_t>(startPosition);
    auto base = reinterpret_cast<std::uintptr_t>(bytes.data());
    // The start must lie inside the span. E.g. with wTotalLength 34, offset 33 is passed on and
    // offset 34 is refused. The subtraction is done only after start >= base has been tested, so
    // it cannot wrap.
    if (bytes.empty() || start < base || start - base >= bytes.size()) return nullptr;
    auto at = usb::FindInterface(bytes, start - base, interfaceNumber, alternateSetting,
                                 interfaceClass, interfaceSubClass, interfaceProtocol);
    if (!at) return nullptr;
    return reinterpret_cast<USB_INTERFACE_DESCRIPTOR*>(
        reinterpret_cast<std::uint8_t*>(configurationDescriptor) + *at);
}

URB* USBD_CreateConfigurationRequest(USB_CONFIGURATION_DESCRIPTOR* configurationDescriptor,
                                     std::uint16_t* size) {
    *size = 0;
    usb::ConstBytes bytes = Whole(configurationDescriptor);
    auto length = usb::SelectConfigurationRequestSize(bytes);
    if (!length) return nullptr;
    auto* urb =
        static_cast<URB*>(kernel::ExAllocatePoolWithTag(kernel::NonPagedPool, *length, kUsbdTag));
    if (urb == nullptr) return nullptr;
    usb::FormatSelectConfigurationRequest(bytes, urb, *length);
    *size = static_cast<std::uint16_t>(*length);
    return urb;
}

}  // namespace nvc
