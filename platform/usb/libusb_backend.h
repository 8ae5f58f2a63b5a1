// A real panel through libusb: found by vendor and product id, interface 0 claimed (a kernel
// driver bound to it is detached first), interrupt IN transfers submitted asynchronously and
// completed on the backend's event thread, vendor requests sent to the endpoint recipient.
// The mapping of libusb results to USBD status codes and the parsing of a "vvvv:pppp" id are
// free functions so they can be checked without hardware.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/usb/backend.h"

struct libusb_context;
struct libusb_device_handle;
struct libusb_transfer;

namespace nvc::usb {

struct UsbId {
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    friend bool operator==(const UsbId&, const UsbId&) = default;
};

// "vvvv:pppp", four hexadecimal digits each (either case); nothing for any other text.
std::optional<UsbId> ParseUsbId(std::string_view text);
// bmRequestType of a vendor request to an endpoint.
std::uint8_t VendorEndpointRequestType(bool in);
// A libusb error code (negative) or byte count (zero or more) as a USBD status.
USBD_STATUS UsbdStatusFromLibusbError(int error);
// The status libusb gives a finished asynchronous transfer, as a USBD status.
USBD_STATUS UsbdStatusFromTransferStatus(int transferStatus);

class LibusbBackend : public DeviceBackend {
  public:
    // Nothing (and `*error` says why) when no such device can be opened and claimed.
    static std::unique_ptr<LibusbBackend> Open(UsbId id, std::string* error);
    ~LibusbBackend() override;

    TransferResult GetDescriptor(std::uint8_t type, std::uint8_t index, std::uint16_t languageId,
                                 std::span<std::uint8_t> out) override;
    USBD_STATUS SetConfiguration(std::uint8_t value) override;
    TransferResult SendVendorRequest(const VendorRequest& request,
                                     std::span<std::uint8_t> data) override;
    void StartInterruptIn(std::uint8_t endpoint, std::span<std::uint8_t> buffer,
                          InterruptCompletion done) override;
    void CancelInterruptIn(std::uint8_t endpoint) override;
    USBD_STATUS ResetPipe(std::uint8_t endpoint) override;
    void OnUnplug(std::function<void()> handler) override;

  private:
    LibusbBackend(libusb_context* context, libusb_device_handle* handle, libusb_transfer* transfer);
    static void TransferDone(libusb_transfer* transfer);
    void Finish(TransferResult result);
    void ReportGone(USBD_STATUS status);

    libusb_context* context_;
    libusb_device_handle* handle_;
    std::atomic<bool> stopping_{false};
    std::thread events_;

    std::mutex mutex_;
    libusb_transfer* transfer_;  // allocated once, reused
    bool inFlight_ = false;
    InterruptCompletion done_;
    std::function<void()> unplugHandler_;
    bool unplugReported_ = false;
};

}  // namespace nvc::usb
