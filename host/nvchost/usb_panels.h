// The host's real panels: every panel with one of the wanted ids that is present at start or
// plugged in later is opened and plugged into plug and play, each one its own device, and each
// that leaves is unplugged as a simulated panel would be. Word of an arrival or a departure
// comes on libusb's event thread (a departure also from a transfer that finds its panel gone,
// whichever is first) and is handed to the host's work queue: plug and play runs only there.
// A panel that cannot be opened is reported with its place on the bus, and the host goes on.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/core/pnp_manager.h"
#include "host/nvchost/work_queue.h"
#include "platform/usb/libusb_backend.h"

namespace nvc::host {

class UsbPanels {
  public:
    using Log = std::function<void(const std::string& line)>;

    UsbPanels(PnpManager& pnp, WorkQueue& work, Log log);
    // Removes the panels still attached. The work queue must have stopped first, so that no
    // news handed to it runs after this.
    ~UsbPanels();
    UsbPanels(const UsbPanels&) = delete;
    UsbPanels& operator=(const UsbPanels&) = delete;

    // Starts watching for panels with these ids, before the work queue's loop runs (the news
    // it hands on needs the watch); false (and `*error` says why) when libusb cannot start.
    bool Start(std::vector<usb::UsbId> ids, std::string* error);

    // The panels present but not attached: "LOCATION REASON" each.
    std::vector<std::string> Refused() const;
    // The ids watched for, "vvvv:pppp" each.
    std::vector<std::string> Watched() const;

  private:
    struct Panel {
        usb::LibusbDevice device;
        std::unique_ptr<usb::LibusbBackend> backend;
    };
    void Arrived(const usb::LibusbDevice& device);
    void Left(const usb::LibusbDevice& device);
    // Hands word of `device` to the work queue.
    void Post(const usb::LibusbDevice& device, bool arrived);

    PnpManager& pnp_;
    WorkQueue& work_;
    Log log_;
    std::uint32_t serial_ = 0;
    // Declared before the panels: their backends need its event thread until they are gone.
    std::unique_ptr<usb::LibusbWatch> watch_;
    std::vector<Panel> panels_;
    std::vector<std::pair<usb::LibusbDevice, std::string>> refused_;
    std::vector<std::string> watched_;
};

}  // namespace nvc::host
