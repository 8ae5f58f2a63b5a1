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
    // Whether a poll at nowMs or later can do anything: a script plays, the waiting transfer
    // would be answered, or an unplug is still to be reported. While it cannot, the poller may
    // rest until the activity handler runs.
    bool NeedsPoll(std::uint64_t nowMs);
    // Called (outside the backend's lock) after anything that may give a poll work again: a
    // transfer started, a command sent, a pipe reset, the panel changed through WithPanel.
    // Once this returns, the previous handler is no longer running.
    void OnActivity(std::function<void()> handler);

    // Runs `f` with the panel under the backend's lock: play scripts, switch faults on.
    template <typename F>
    auto WithPanel(F&& f) {
        const ActivityNotice notice{*this};  // runs after the lock is released
        std::lock_guard lock(mutex_);
        return f(panel_);
    }

  private:
    struct ActivityNotice {
        SimBackend& backend;
        ~ActivityNotice() { backend.NotifyActivity(); }
    };
    void NotifyActivity();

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
    std::mutex activityMutex_;  // never held together with mutex_
    std::function<void()> activityHandler_;
    bool unplugReported_ = false;
};

}  // namespace nvc::usb
