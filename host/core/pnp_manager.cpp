/*
 * Attaches and removes simulated panels as the PnP manager would. Plug wraps the backend in a
 * TransferTap and attaches a physical device on the bus. It then calls the driver's AddDevice,
 * sends START_DEVICE to the top of the stack, and connects the mouse class. Unplug and the
 * destructor go through Remove, which tears a panel down in the reverse order. panels_ lists the
 * attached panels in plug order, and every change reports their instance paths through changed_.
 */
#include "host/core/pnp_manager.h"

#include <algorithm>

#include "host/core/sync_irp.h"

namespace nvc::host {

using namespace kernel;

PnpManager::PnpManager(PDRIVER_OBJECT driver, MouseClass& mouse, PanelsChanged changed)
    : driver_(driver), mouse_(mouse), changed_(std::move(changed)) {}

// Panels are removed newest first, without surprise removal. One Changed at the end reports the
// empty list.
PnpManager::~PnpManager() {
    while (!panels_.empty()) {
        Panel panel = panels_.back();
        panels_.pop_back();
        Remove(panel, false);
    }
    Changed();
}

bool PnpManager::Plug(usb::DeviceBackend& backend, const std::string& instance,
                      std::string* error) {
    auto tap = std::make_shared<TransferTap>(backend);
    PDEVICE_OBJECT physical = bus_.Attach(*tap, Widen(instance));
    if (physical == nullptr) {
        if (error) *error = "the device descriptor of panel " + instance + " cannot be read";
        return false;
    }
    // Always yields false, and fills error only when the caller passed one.
    auto refuse = [&](const std::string& step, NTSTATUS status) {
        if (error) *error = step + " failed for panel " + instance + ": " + StatusHex(status);
        return false;
    };
    NTSTATUS status = driver_->DriverExtension->AddDevice(driver_, physical);
    if (!NT_SUCCESS(status)) {
        // Only the bus attachment exists to undo here.
        bus_.Remove(physical);
        return refuse("add device", status);
    }
    // This is the device AddDevice attached on top of the physical one.
    PDEVICE_OBJECT touch = IoGetAttachedDevice(physical);
    status = CallDriverSync(touch, IRP_MJ_PNP, IRP_MN_START_DEVICE, nullptr).status;
    // Built before the start status is checked, so that Remove can tear down a panel that failed
    // to start.
    Panel panel{tap, physical, touch, Narrow(physical->InstancePath)};
    if (!NT_SUCCESS(status)) {
        Remove(panel, false);
        return refuse("start", status);
    }
    status = mouse_.Connect(touch);
    // The panel is kept and reported even when the mouse class connect fails. Plug then returns
    // false, and a later Unplug removes the panel.
    panels_.push_back(panel);
    Changed();
    if (!NT_SUCCESS(status)) return refuse("mouse class connect", status);
    return true;
}

void PnpManager::Unplug(usb::DeviceBackend& backend, bool surprise) {
    // Matched by the identity of the backend inside each tap.
    auto it = std::find_if(panels_.begin(), panels_.end(),
                           [&](const Panel& p) { return &p.tap->Inner() == &backend; });
    if (it == panels_.end()) return;
    Panel panel = *it;
    panels_.erase(it);
    Remove(panel, surprise);
    Changed();
}

void PnpManager::Remove(const Panel& panel, bool surprise) {
    mouse_.Disconnect(panel.touch);
    // The class handle is closed before removal, and the class device is released after it. The
    // tap hears last, once the bus no longer holds the device.
    if (surprise) CallDriverSync(panel.touch, IRP_MJ_PNP, IRP_MN_SURPRISE_REMOVAL, nullptr);
    CallDriverSync(panel.touch, IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE, nullptr);
    mouse_.Release(panel.touch);
    bus_.Remove(panel.physical);
    panel.tap->Left(surprise);
}

std::vector<std::string> PnpManager::InstancePaths() const {
    std::vector<std::string> paths;
    for (const Panel& p : panels_) paths.push_back(p.instancePath);
    return paths;
}

std::shared_ptr<Recorder> PnpManager::Record(std::size_t index, std::string* header,
                                             std::string* error) {
    // The index counts in plug order: with 2 panels, index 2 gives "no panel 2 (2 attached)".
    // error is written without a null check.
    if (index >= panels_.size()) {
        *error = "no panel " + std::to_string(index) + " (" + std::to_string(panels_.size()) +
                 " attached)";
        return nullptr;
    }
    return panels_[index].tap->Record(header, error);
}

// With no handler set, nothing is reported.
void PnpManager::Changed() const {
    if (changed_) changed_(InstancePaths());
}

}  // namespace nvc::host
