// The simulated panel as a bus backend. The panel does nothing by itself: Poll() is the host
// controller polling the interrupt endpoint at a given time — it advances the panel's clock
// and completes the waiting interrupt transfer when the panel has a packet or a fault to
// report. Calls may come from several threads; completions run outside the backend's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/usb/backend.h"
#include "sim/panel.h"

namespace nvc::usb {

class SimBackend : public DeviceBackend {
  public:
    explicit SimBackend(const sim::PanelConfig& config = {});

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

    void Poll(std::uint64_t nowMs);

    // Runs `f` with the panel under the backend's lock: play scripts, switch faults on.
    template <typename F>
    auto WithPanel(F&& f) {
        std::lock_guard lock(mutex_);
        return f(panel_);
    }

  private:
    struct Pending {
        std::uint8_t endpoint;
        std::span<std::uint8_t> buffer;
        InterruptCompletion done;
    };
    USBD_STATUS EndpointStatus(std::uint8_t endpoint) const;

    std::mutex mutex_;
    sim::SimulatedPanel panel_;
    std::optional<Pending> pending_;
    std::function<void()> unplugHandler_;
    bool unplugReported_ = false;
};

}  // namespace nvc::usb
