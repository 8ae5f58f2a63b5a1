#include "host/core/pnp_manager.h"

#include <algorithm>

#include "common/registry_names.h"
#include "host/core/sync_irp.h"

namespace nvc::host {

using namespace kernel;

PnpManager::PnpManager(PDRIVER_OBJECT driver, registry::Store& store, MouseClass& mouse, Log log)
    : driver_(driver), store_(store), mouse_(mouse), log_(std::move(log)) {
    WriteEnum();
}

PnpManager::~PnpManager() {
    while (!panels_.empty()) {
        Panel panel = panels_.back();
        panels_.pop_back();
        Remove(panel, false);
    }
    WriteEnum();
}

bool PnpManager::Plug(usb::DeviceBackend& backend, const std::string& instance,
                      std::string* error) {
    PDEVICE_OBJECT physical = bus_.Attach(backend, Widen(instance));
    if (physical == nullptr) {
        if (error) *error = "the device descriptor of panel " + instance + " cannot be read";
        return false;
    }
    auto refuse = [&](const std::string& step, NTSTATUS status) {
        if (error) *error = step + " failed for panel " + instance + ": " + StatusHex(status);
        return false;
    };
    NTSTATUS status = driver_->DriverExtension->AddDevice(driver_, physical);
    if (!NT_SUCCESS(status)) {
        bus_.Remove(physical);
        return refuse("add device", status);
    }
    PDEVICE_OBJECT touch = IoGetAttachedDevice(physical);
    status = CallDriverSync(touch, IRP_MJ_PNP, IRP_MN_START_DEVICE, nullptr).status;
    Panel panel{&backend, physical, touch, Narrow(physical->InstancePath)};
    if (!NT_SUCCESS(status)) {
        Remove(panel, false);
        return refuse("start", status);
    }
    status = mouse_.Connect(touch);
    panels_.push_back(panel);
    WriteEnum();
    if (!NT_SUCCESS(status)) return refuse("mouse class connect", status);
    return true;
}

void PnpManager::Unplug(usb::DeviceBackend& backend, bool surprise) {
    auto it = std::find_if(panels_.begin(), panels_.end(),
                           [&](const Panel& p) { return p.backend == &backend; });
    if (it == panels_.end()) return;
    Panel panel = *it;
    panels_.erase(it);
    Remove(panel, surprise);
    WriteEnum();
}

void PnpManager::Remove(const Panel& panel, bool surprise) {
    mouse_.Disconnect(panel.touch);
    if (surprise) CallDriverSync(panel.touch, IRP_MJ_PNP, IRP_MN_SURPRISE_REMOVAL, nullptr);
    CallDriverSync(panel.touch, IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE, nullptr);
    mouse_.Release(panel.touch);
    bus_.Remove(panel.physical);
}

std::vector<std::string> PnpManager::InstancePaths() const {
    std::vector<std::string> paths;
    for (const Panel& p : panels_) paths.push_back(p.instancePath);
    return paths;
}

void PnpManager::WriteEnum() {
    const std::string path = std::string(kServiceKeyPath) + std::string(kEnumSubkey);
    const registry::Key root = store_.Root(registry::Hive::LocalMachine);
    const registry::Error failed = store_.Transaction([&]() -> registry::Error {
        store_.DeleteKey(root, path);  // missing the first time
        registry::Key key;
        if (registry::Error e = store_.CreateKey(root, path, key); e != ERROR_SUCCESS) return e;
        const auto count = static_cast<std::uint32_t>(panels_.size());
        const std::uint8_t countBytes[4] = {
            static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
            static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 24)};
        if (registry::Error e =
                store_.SetValue(key, kEnumCountValue, registry::REG_DWORD, countBytes);
            e != ERROR_SUCCESS)
            return e;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::string& text = panels_[i].instancePath;
            std::vector<std::uint8_t> data(text.begin(), text.end());
            data.push_back(0);
            if (registry::Error e = store_.SetValue(key, std::to_string(i), registry::REG_SZ, data);
                e != ERROR_SUCCESS)
                return e;
        }
        return ERROR_SUCCESS;
    });
    // Programs would list panels that are gone, or miss one that came: say so.
    if (failed != ERROR_SUCCESS)
        log_("the panel list (ENUM) could not be written: " +
             (store_.ErrorText().empty() ? "error " + std::to_string(failed) : store_.ErrorText()));
}

}  // namespace nvc::host
