#include "platform/usb/libusb_backend.h"

#include <libusb.h>

#include <charconv>
#include <utility>

namespace nvc::usb {
namespace {

constexpr unsigned kControlTimeoutMs = 1000;
constexpr int kInterface = 0;

// libusb's request-type parts are separate enumerations; combine them as plain bits.
template <typename... E>
constexpr std::uint8_t RequestType(E... parts) {
    return static_cast<std::uint8_t>((static_cast<unsigned>(parts) | ...));
}

}  // namespace

std::optional<UsbId> ParseUsbId(std::string_view text) {
    auto hex4 = [](std::string_view part, std::uint16_t& out) {
        if (part.size() != 4) return false;
        auto [end, ec] = std::from_chars(part.data(), part.data() + 4, out, 16);
        return ec == std::errc{} && end == part.data() + 4;
    };
    UsbId id;
    if (text.size() != 9 || text[4] != ':' || !hex4(text.substr(0, 4), id.vendor) ||
        !hex4(text.substr(5), id.product))
        return std::nullopt;
    return id;
}

std::uint8_t VendorEndpointRequestType(bool in) {
    return RequestType(in ? LIBUSB_ENDPOINT_IN : LIBUSB_ENDPOINT_OUT, LIBUSB_REQUEST_TYPE_VENDOR,
                       LIBUSB_RECIPIENT_ENDPOINT);
}

USBD_STATUS UsbdStatusFromLibusbError(int error) {
    if (error >= 0) return USBD_STATUS_SUCCESS;
    switch (error) {
        case LIBUSB_ERROR_PIPE:
            return USBD_STATUS_STALL_PID;
        case LIBUSB_ERROR_NO_DEVICE:
            return USBD_STATUS_DEVICE_GONE;
        case LIBUSB_ERROR_TIMEOUT:
        case LIBUSB_ERROR_IO:
            return USBD_STATUS_DEV_NOT_RESPONDING;
        case LIBUSB_ERROR_BUSY:
            return USBD_STATUS_ERROR_BUSY;
        case LIBUSB_ERROR_INVALID_PARAM:
            return USBD_STATUS_INVALID_PARAMETER;
        case LIBUSB_ERROR_OVERFLOW:
            return USBD_STATUS_BUFFER_OVERRUN;
        default:
            return USBD_STATUS_REQUEST_FAILED;
    }
}

USBD_STATUS UsbdStatusFromTransferStatus(int transferStatus) {
    switch (transferStatus) {
        case LIBUSB_TRANSFER_COMPLETED:
            return USBD_STATUS_SUCCESS;
        case LIBUSB_TRANSFER_CANCELLED:
            return USBD_STATUS_CANCELED;
        case LIBUSB_TRANSFER_STALL:
            return USBD_STATUS_STALL_PID;
        case LIBUSB_TRANSFER_NO_DEVICE:
            return USBD_STATUS_DEVICE_GONE;
        case LIBUSB_TRANSFER_OVERFLOW:
            return USBD_STATUS_BUFFER_OVERRUN;
        // A transaction error or timeout: the device did not answer.
        case LIBUSB_TRANSFER_ERROR:
        case LIBUSB_TRANSFER_TIMED_OUT:
            return USBD_STATUS_DEV_NOT_RESPONDING;
        default:
            return USBD_STATUS_REQUEST_FAILED;
    }
}

std::unique_ptr<LibusbBackend> LibusbBackend::Open(UsbId id, std::string* error) {
    libusb_context* context = nullptr;
    if (int r = libusb_init(&context); r < 0) {
        if (error) *error = std::string("cannot start libusb: ") + libusb_strerror(r);
        return nullptr;
    }
    libusb_device_handle* handle = libusb_open_device_with_vid_pid(context, id.vendor, id.product);
    if (handle == nullptr) {
        if (error) *error = "no USB device with that vendor and product id can be opened";
        libusb_exit(context);
        return nullptr;
    }
    libusb_set_auto_detach_kernel_driver(handle, 1);
    if (int r = libusb_claim_interface(handle, kInterface); r < 0) {
        if (error)
            *error = std::string("cannot claim the panel's interface: ") + libusb_strerror(r);
        libusb_close(handle);
        libusb_exit(context);
        return nullptr;
    }
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (transfer == nullptr) {
        if (error) *error = "out of memory for a USB transfer";
        libusb_release_interface(handle, kInterface);
        libusb_close(handle);
        libusb_exit(context);
        return nullptr;
    }
    return std::unique_ptr<LibusbBackend>(new LibusbBackend(context, handle, transfer));
}

LibusbBackend::LibusbBackend(libusb_context* context, libusb_device_handle* handle,
                             libusb_transfer* transfer)
    : context_(context), handle_(handle), transfer_(transfer) {
    events_ = std::thread([this] {
        timeval tick{0, 100'000};
        while (!stopping_) libusb_handle_events_timeout_completed(context_, &tick, nullptr);
    });
}

LibusbBackend::~LibusbBackend() {
    {
        std::unique_lock lock(mutex_);
        if (inFlight_) libusb_cancel_transfer(transfer_);
    }
    // Let the event thread deliver the cancellation before it stops.
    for (int i = 0; i < 50; ++i) {
        {
            std::lock_guard lock(mutex_);
            if (!inFlight_) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stopping_ = true;
    events_.join();
    libusb_free_transfer(transfer_);
    libusb_release_interface(handle_, kInterface);
    libusb_close(handle_);
    libusb_exit(context_);
}

TransferResult LibusbBackend::GetDescriptor(std::uint8_t type, std::uint8_t index,
                                            std::uint16_t languageId, std::span<std::uint8_t> out) {
    int r = libusb_control_transfer(
        handle_,
        RequestType(LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_TYPE_STANDARD, LIBUSB_RECIPIENT_DEVICE),
        LIBUSB_REQUEST_GET_DESCRIPTOR, static_cast<std::uint16_t>(type << 8 | index), languageId,
        out.data(), static_cast<std::uint16_t>(std::min<std::size_t>(out.size(), 0xFFFF)),
        kControlTimeoutMs);
    if (r < 0) ReportGone(UsbdStatusFromLibusbError(r));
    return {UsbdStatusFromLibusbError(r), r < 0 ? 0 : static_cast<std::size_t>(r)};
}

USBD_STATUS LibusbBackend::SetConfiguration(std::uint8_t value) {
    // The interface is claimed on the active configuration; asking for it again is a no-op,
    // and a panel has only the one.
    int current = 0;
    int r = libusb_get_configuration(handle_, &current);
    if (r < 0) return UsbdStatusFromLibusbError(r);
    if (current == value) return USBD_STATUS_SUCCESS;
    return UsbdStatusFromLibusbError(libusb_set_configuration(handle_, value));
}

TransferResult LibusbBackend::SendVendorRequest(const VendorRequest& request,
                                                std::span<std::uint8_t> data) {
    int r = libusb_control_transfer(
        handle_, VendorEndpointRequestType(request.in), request.request, request.value,
        request.index, data.data(),
        static_cast<std::uint16_t>(std::min<std::size_t>(data.size(), 0xFFFF)), kControlTimeoutMs);
    if (r < 0) ReportGone(UsbdStatusFromLibusbError(r));
    return {UsbdStatusFromLibusbError(r), r < 0 ? 0 : static_cast<std::size_t>(r)};
}

void LibusbBackend::StartInterruptIn(std::uint8_t endpoint, std::span<std::uint8_t> buffer,
                                     InterruptCompletion done) {
    USBD_STATUS refused = USBD_STATUS_SUCCESS;
    {
        std::lock_guard lock(mutex_);
        if (inFlight_) {
            refused = USBD_STATUS_ERROR_BUSY;
        } else {
            libusb_fill_interrupt_transfer(transfer_, handle_, endpoint, buffer.data(),
                                           static_cast<int>(buffer.size()), &TransferDone, this, 0);
            int r = libusb_submit_transfer(transfer_);
            if (r < 0) {
                refused = UsbdStatusFromLibusbError(r);
            } else {
                inFlight_ = true;
                done_ = std::move(done);
                return;
            }
        }
    }
    ReportGone(refused);
    done({refused, 0});
}

void LibusbBackend::CancelInterruptIn(std::uint8_t /*endpoint*/) {
    std::lock_guard lock(mutex_);
    if (inFlight_) libusb_cancel_transfer(transfer_);
}

void LibusbBackend::TransferDone(libusb_transfer* transfer) {
    auto* self = static_cast<LibusbBackend*>(transfer->user_data);
    USBD_STATUS status = UsbdStatusFromTransferStatus(transfer->status);
    self->Finish({status, status == USBD_STATUS_SUCCESS
                              ? static_cast<std::size_t>(transfer->actual_length)
                              : 0});
    self->ReportGone(status);
}

void LibusbBackend::Finish(TransferResult result) {
    InterruptCompletion done;
    {
        std::lock_guard lock(mutex_);
        inFlight_ = false;
        done = std::exchange(done_, nullptr);
    }
    if (done) done(result);
}

USBD_STATUS LibusbBackend::ResetPipe(std::uint8_t endpoint) {
    return UsbdStatusFromLibusbError(libusb_clear_halt(handle_, endpoint));
}

void LibusbBackend::OnUnplug(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    unplugHandler_ = std::move(handler);
}

void LibusbBackend::ReportGone(USBD_STATUS status) {
    if (status != USBD_STATUS_DEVICE_GONE) return;
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        if (unplugReported_) return;
        unplugReported_ = true;
        handler = unplugHandler_;
    }
    if (handler) handler();
}

}  // namespace nvc::usb
