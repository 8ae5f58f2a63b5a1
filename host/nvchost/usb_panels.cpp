/*
 * Turns libusb news about panels into plug-and-play devices. Start records the wanted ids as text
 * and starts the watch. The watch's callback, on libusb's event thread, and each backend's unplug
 * callback both go through Post, which defers Arrived or Left to the work queue. Arrived opens a
 * backend and plugs it under a new instance name, keeping it in panels_ or recording the reason in
 * refused_. Left drops any refusal and unplugs the device. The destructor unplugs whatever is
 * left.
 */
#include "host/nvchost/usb_panels.h"

#include <algorithm>
#include <cstdio>

namespace nvc::host {

UsbPanels::UsbPanels(PnpManager& pnp, WorkQueue& work, Log log)
    : pnp_(pnp), work_(work), log_(std::move(log)) {}

// Unplugs newest first, each while its backend still exists. watch_ is a member, so it is
// destroyed only after this body, and the backends keep its event thread until they are gone.
UsbPanels::~UsbPanels() {
    while (!panels_.empty()) {
        pnp_.Unplug(*panels_.back().backend, false);
        panels_.pop_back();
    }
}

bool UsbPanels::Start(std::vector<usb::UsbId> ids, std::string* error) {
    // Said first: with no panel present this is the only sign that the host looks for one.
    std::string wanted;
    for (const usb::UsbId& id : ids) {
        char text[16];
        // "%04x:%04x" needs 9 characters and the terminator, so 16 is enough. For example, vendor
        // 0x1a2b and product 0x3 give "1a2b:0003".
        std::snprintf(text, sizeof text, "%04x:%04x", id.vendor, id.product);
        // Joins the ids with ", " and puts no separator before the first.
        wanted += (wanted.empty() ? "" : ", ") + std::string(text);
        watched_.push_back(text);
    }
    log_("looking for USB panels " + wanted);
    watch_ = usb::LibusbWatch::Start(
        std::move(ids),
        [this](const usb::LibusbDevice& device, bool arrived) { Post(device, arrived); }, error);
    if (!watch_) return false;
    // A watch without hotplug still started, so Start still succeeds.
    if (!watch_->Hotplug())
        log_("libusb cannot watch for USB panels on this system: only those present now attach");
    return true;
}

void UsbPanels::Post(const usb::LibusbDevice& device, bool arrived) {
    // The lambda copies `device`, because the caller's reference does not outlive the callback.
    work_.Post([this, device, arrived] { arrived ? Arrived(device) : Left(device); });
}

void UsbPanels::Arrived(const usb::LibusbDevice& device) {
    // A second arrival for a device that is already attached changes nothing.
    const bool known = std::any_of(panels_.begin(), panels_.end(),
                                   [&](const Panel& p) { return p.device == device; });
    // Without a watch (libusb did not start after all) nothing can be opened.
    if (known || !watch_) return;
    // A new attempt replaces an earlier refusal, so a device appears in refused_ at most once.
    std::erase_if(refused_, [&](const auto& r) { return r.first == device; });
    std::string error;
    Panel panel{device, watch_->Open(device, &error)};
    if (!panel.backend) {
        log_("cannot open the USB panel on " + device.Location() + ": " + error);
        refused_.emplace_back(device, error);
        return;
    }
    // Both this callback and the event thread may report the same departure; the later Left finds
    // no panel and returns.
    panel.backend->OnUnplug([this, device] { Post(device, false); });
    // serial_ advances before every Plug, including ones that fail, so no two instance names from
    // this object repeat.
    const std::string instance = "6&2b3c4d5e&0&" + std::to_string(++serial_);
    if (!pnp_.Plug(*panel.backend, instance, &error)) {
        pnp_.Unplug(*panel.backend, false);  // in case it went part of the way
        log_("the USB panel on " + device.Location() + " was not taken: " + error);
        refused_.emplace_back(device, "the driver did not take it: " + error);
        return;
    }
    log_("USB panel on " + device.Location() + " attached: " + pnp_.InstancePaths().back());
    // Only a panel that plug and play took is kept, so Left and the destructor unplug nothing that
    // was never plugged.
    panels_.push_back(std::move(panel));
}

std::vector<std::string> UsbPanels::Watched() const {
    return watched_;
}

std::vector<std::string> UsbPanels::Refused() const {
    std::vector<std::string> out;
    for (const auto& [device, why] : refused_) out.push_back(device.Location() + " " + why);
    return out;
}

void UsbPanels::Left(const usb::LibusbDevice& device) {
    // A refused device that leaves stops being listed by Refused.
    std::erase_if(refused_, [&](const auto& r) { return r.first == device; });
    auto it = std::find_if(panels_.begin(), panels_.end(),
                           [&](const Panel& p) { return p.device == device; });
    if (it == panels_.end()) return;
    log_("USB panel on " + device.Location() + " unplugged");
    pnp_.Unplug(*it->backend, true);
    // The backend is erased only after its Unplug, so plug and play never holds a destroyed
    // backend.
    panels_.erase(it);
}

}  // namespace nvc::host
