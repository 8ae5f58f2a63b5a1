// What the bus needs from a USB device, whatever it is (the simulated panel or a real one via
// libusb): descriptors, configuration, vendor requests to an endpoint, interrupt IN transfers
// that complete later, a pipe reset, and word when the device is unplugged. Results are USBD
// status codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "platform/usb/usbd_status.h"

namespace nvc::usb {

struct TransferResult {
    USBD_STATUS status = USBD_STATUS_SUCCESS;
    std::size_t length = 0;  // bytes moved
};

// A vendor request with the endpoint as recipient; the data stage runs in `in` direction.
struct VendorRequest {
    bool in = true;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
};

// Called exactly once per started transfer, with the bytes placed in its buffer.
using InterruptCompletion = std::function<void(TransferResult)>;

class DeviceBackend {
  public:
    virtual ~DeviceBackend() = default;

    // Standard get-descriptor from the device; copies at most out.size() bytes.
    virtual TransferResult GetDescriptor(std::uint8_t type, std::uint8_t index,
                                         std::uint16_t languageId, std::span<std::uint8_t> out) = 0;
    virtual USBD_STATUS SetConfiguration(std::uint8_t value) = 0;
    virtual TransferResult SendVendorRequest(const VendorRequest& request,
                                             std::span<std::uint8_t> data) = 0;

    // Starts an interrupt IN transfer on `endpoint` into `buffer`, which stays valid until
    // `done` runs. `done` runs on the backend's own context (its poll or event thread), inside
    // CancelInterruptIn, or inside this call when the transfer cannot start at all (device
    // gone; a transfer already running on the endpoint gives USBD_STATUS_ERROR_BUSY), so the
    // caller holds no lock of its own while calling.
    virtual void StartInterruptIn(std::uint8_t endpoint, std::span<std::uint8_t> buffer,
                                  InterruptCompletion done) = 0;
    // Ends the transfer on `endpoint`, if one is running, with USBD_STATUS_CANCELED (unless it
    // completes otherwise first).
    virtual void CancelInterruptIn(std::uint8_t endpoint) = 0;
    // Resets the pipe and clears a stall.
    virtual USBD_STATUS ResetPipe(std::uint8_t endpoint) = 0;

    // `handler` runs once when the device is found to be gone.
    virtual void OnUnplug(std::function<void()> handler) = 0;
};

}  // namespace nvc::usb
