// Plug and play as the host plays it: each panel that arrives gets a physical device object on
// the USB bus, the driver's add-device routine and a start request, and the mouse class
// connects to it; each panel that leaves is surprise-removed and removed. After every arrival
// and removal the host is told which panels are attached, for the driver's ENUM list. Each
// panel's transfers pass a tap, so that what it sends can be recorded.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/core/mouse_class.h"
#include "host/core/transfer_tap.h"
#include "platform/kernel/kernel.h"
#include "platform/usb/backend.h"
#include "platform/usb/bus.h"

namespace nvc::host {

class PnpManager {
  public:
    // The instance paths of the attached panels, in the order they came.
    using PanelsChanged = std::function<void(const std::vector<std::string>& instancePaths)>;

    // `changed` (may be empty) is called after every arrival and removal.
    PnpManager(kernel::PDRIVER_OBJECT driver, MouseClass& mouse, PanelsChanged changed);
    // Removes every panel still attached.
    ~PnpManager();
    PnpManager(const PnpManager&) = delete;
    PnpManager& operator=(const PnpManager&) = delete;

    // A panel arrives with instance identifier `instance` (e.g. "5&1a2b3c4d&0&1"). The backend
    // must outlive the panel. False with a reason when the driver did not take it.
    bool Plug(usb::DeviceBackend& backend, const std::string& instance, std::string* error);
    // The panel leaves: unplugged (`surprise`) or removed in an orderly way.
    void Unplug(usb::DeviceBackend& backend, bool surprise);

    std::vector<std::string> InstancePaths() const;

    // Starts recording panel `index` (in the order they came); see TransferTap::Record.
    std::shared_ptr<Recorder> Record(std::size_t index, std::string* header, std::string* error);

  private:
    struct Panel {
        std::shared_ptr<TransferTap> tap;  // the bus's backend, before the panel's own
        kernel::PDEVICE_OBJECT physical;
        kernel::PDEVICE_OBJECT touch;  // the driver's device on top of the stack
        std::string instancePath;
    };
    void Remove(const Panel& panel, bool surprise);
    void Changed() const;

    kernel::PDRIVER_OBJECT driver_;
    MouseClass& mouse_;
    PanelsChanged changed_;
    usb::UsbBus bus_;
    std::vector<Panel> panels_;
};

}  // namespace nvc::host
