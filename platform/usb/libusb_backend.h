// Real panels through libusb. One LibusbWatch holds the libusb context and its one event
// thread for every panel: it hears of panels with the wanted vendor and product ids arriving
// (those present at start included) and leaving, and opens them. A LibusbBackend is one opened
// panel: interface 0 claimed (a kernel driver bound to it is detached first), interrupt IN
// transfers submitted asynchronously and completed on the watch's event thread, vendor
// requests sent to the endpoint recipient. The mapping of libusb results to USBD status codes
// and the parsing of "vvvv:pppp" ids are free functions so they can be checked without
// hardware.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/usb/backend.h"

struct libusb_context;
struct libusb_device;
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
// One or more ids separated by commas ("2e5a:7701,2e5a:7702"); nothing when any is bad.
std::optional<std::vector<UsbId>> ParseUsbIdList(std::string_view text);
// bmRequestType of a vendor request to an endpoint.
std::uint8_t VendorEndpointRequestType(bool in);
// A libusb error code (negative) or byte count (zero or more) as a USBD status.
USBD_STATUS UsbdStatusFromLibusbError(int error);
// The status libusb gives a finished asynchronous transfer, as a USBD status.
USBD_STATUS UsbdStatusFromTransferStatus(int transferStatus);

// One USB device as libusb lists it. It holds a reference, so the same object names the same
// device until every copy is gone, even after the device has left.
class LibusbDevice {
  public:
    LibusbDevice() = default;
    explicit LibusbDevice(libusb_device* device);  // takes a reference of its own
    LibusbDevice(const LibusbDevice& other);
    LibusbDevice& operator=(LibusbDevice other);
    ~LibusbDevice();

    libusb_device* Get() const { return device_; }
    // "bus 1 address 4", for messages.
    std::string Location() const;
    friend bool operator==(const LibusbDevice& a, const LibusbDevice& b) {
        return a.device_ == b.device_;
    }

  private:
    libusb_device* device_ = nullptr;
};

class LibusbBackend;

class LibusbWatch {
  public:
    // The name of the thread that runs libusb's events, as `top -H` shows it.
    static constexpr const char* kEventThreadName = "nvc-usb-events";

    // Runs for each panel with one of the ids that arrives (`arrived`) or leaves. It runs on
    // the event thread, where libusb allows no call that waits for the bus, or on the thread
    // that calls Start for panels present at start: it should only hand the news on.
    using Handler = std::function<void(const LibusbDevice& device, bool arrived)>;

    // Starts libusb and the event thread and reports the panels present now; nothing (and
    // `*error` says why) when libusb cannot start.
    static std::unique_ptr<LibusbWatch> Start(std::vector<UsbId> ids, Handler handler,
                                              std::string* error);
    // Every backend opened through the watch must be gone first.
    ~LibusbWatch();
    LibusbWatch(const LibusbWatch&) = delete;
    LibusbWatch& operator=(const LibusbWatch&) = delete;

    // Whether panels plugged in later are seen: libusb has hotplug on this system. Without
    // it only the panels present at start arrive, and a panel leaves when its transfers find
    // it gone.
    bool Hotplug() const { return hotplug_; }

    // Opens and claims the panel; nothing (and `*error` says why) when that fails.
    std::unique_ptr<LibusbBackend> Open(const LibusbDevice& device, std::string* error);

  private:
    LibusbWatch(libusb_context* context, std::vector<UsbId> ids, Handler handler);
    bool Wanted(libusb_device* device) const;
    void Report(libusb_device* device, bool arrived);

    libusb_context* context_;
    std::vector<UsbId> ids_;
    Handler handler_;
    bool hotplug_ = false;
    std::vector<int> callbacks_;  // hotplug registrations
    std::atomic<bool> stopping_{false};
    std::thread events_;
};

class LibusbBackend : public DeviceBackend {
  public:
    // Cancels a transfer still running and waits for its completion.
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
    friend class LibusbWatch;
    LibusbBackend(libusb_device_handle* handle, libusb_transfer* transfer);
    static void TransferDone(libusb_transfer* transfer);
    void ReportGone(USBD_STATUS status);

    libusb_device_handle* handle_;

    std::mutex mutex_;
    std::condition_variable idle_;
    libusb_transfer* transfer_;  // allocated once, reused
    bool inFlight_ = false;
    bool completing_ = false;  // a completion runs on the event thread
    bool closing_ = false;
    InterruptCompletion done_;
    std::function<void()> unplugHandler_;
    bool unplugReported_ = false;
};

}  // namespace nvc::usb
