/*
 * Puts the simulated panel behind the bus backend interface, making every panel call under mutex_.
 * StartInterruptIn only parks a transfer in pending_; Poll advances the panel's clock and
 * completes the transfer once the panel has an answer, and NeedsPoll tells the caller whether
 * polling still has work. Completion and unplug callbacks run after mutex_ is released, so a
 * callback that calls into the backend does not run under the lock. The activity handler uses a
 * separate mutex.
 */
#include "sim/usb_backend.h"

#include <utility>

#include "platform/usb/usb_descriptors.h"

namespace nvc::usb {

SimBackend::SimBackend(const sim::PanelConfig& config) : panel_(config) {}

TransferResult SimBackend::GetDescriptor(std::uint8_t type, std::uint8_t index,
                                         std::uint16_t /*languageId*/,
                                         std::span<std::uint8_t> out) {
    std::lock_guard lock(mutex_);
    TransferResult r;
    r.status = panel_.GetDescriptor(type, index, out, r.length);
    return r;
}

USBD_STATUS SimBackend::SetConfiguration(std::uint8_t value) {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    std::uint8_t head[9];
    // Reads only the 9-byte configuration header; a gone or unresponsive device returns its
    // status, and offset 5 holds the configuration value.
    USBD_STATUS s = panel_.GetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, head, n);
    if (!USBD_SUCCESS(s)) return s;
    // The panel has one configuration; 0 returns it to the unconfigured state.
    return value == 0 || value == head[5] ? USBD_STATUS_SUCCESS : USBD_STATUS_STALL_PID;
}

TransferResult SimBackend::SendVendorRequest(const VendorRequest& request,
                                             std::span<std::uint8_t> data) {
    const ActivityNotice notice{*this};
    std::lock_guard lock(mutex_);
    // The data buffer's size, capped to 16 bits, becomes the announced length, which decides how
    // much of the command the panel echoes.
    sim::VendorSetup setup{request.request, request.value, request.index,
                           static_cast<std::uint16_t>(std::min<std::size_t>(data.size(), 0xFFFF))};
    // The controller answers on the interrupt pipe; its data stage carries nothing back.
    return {panel_.VendorCommand(setup), 0};
}

USBD_STATUS SimBackend::EndpointStatus(std::uint8_t endpoint) const {
    return endpoint == sim::kInterruptEndpointAddress ? USBD_STATUS_SUCCESS
                                                      : USBD_STATUS_INVALID_PIPE_HANDLE;
}

void SimBackend::StartInterruptIn(std::uint8_t endpoint, std::span<std::uint8_t> buffer,
                                  InterruptCompletion done) {
    const ActivityNotice notice{*this};
    // Checked outside the lock, since it reads no shared state.
    USBD_STATUS refused = EndpointStatus(endpoint);
    {
        std::lock_guard lock(mutex_);
        // Only one transfer may be outstanding: a second is refused busy rather than queued, and
        // an unplugged panel refuses at once.
        if (USBD_SUCCESS(refused) && pending_) refused = USBD_STATUS_ERROR_BUSY;
        if (USBD_SUCCESS(refused) && !panel_.Plugged()) refused = USBD_STATUS_DEVICE_GONE;
        if (USBD_SUCCESS(refused)) {
            pending_ = Pending{endpoint, buffer, std::move(done)};
            return;
        }
    }
    // A refused transfer completes here, after the lock is released.
    done({refused, 0});
}

void SimBackend::CancelInterruptIn(std::uint8_t endpoint) {
    std::optional<Pending> cancelled;
    {
        std::lock_guard lock(mutex_);
        if (!pending_ || pending_->endpoint != endpoint) return;
        // Cleared under the lock so Poll cannot also complete it; with nothing pending on this
        // endpoint no callback runs.
        cancelled = std::exchange(pending_, std::nullopt);
    }
    cancelled->done({USBD_STATUS_CANCELED, 0});
}

USBD_STATUS SimBackend::ResetPipe(std::uint8_t endpoint) {
    if (USBD_STATUS s = EndpointStatus(endpoint); !USBD_SUCCESS(s)) return s;
    const ActivityNotice notice{*this};
    std::lock_guard lock(mutex_);
    return panel_.ResetPipe();
}

void SimBackend::OnUnplug(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    unplugHandler_ = std::move(handler);
}

// The handler runs under its own lock, so that once OnActivity has replaced it no call of the
// old one is still running.
void SimBackend::OnActivity(std::function<void()> handler) {
    std::lock_guard lock(activityMutex_);
    activityHandler_ = std::move(handler);
}

void SimBackend::NotifyActivity() {
    std::lock_guard lock(activityMutex_);
    if (activityHandler_) activityHandler_();
}

bool SimBackend::NeedsPoll(std::uint64_t nowMs) {
    std::lock_guard lock(mutex_);
    // Polling is needed while the panel has timed work, while a parked transfer has an answer
    // waiting, and once more after unplugging until that is reported.
    return panel_.Playing(nowMs) || (pending_ && panel_.HasInterruptAnswer()) ||
           (!panel_.Plugged() && !unplugReported_);
}

void SimBackend::Poll(std::uint64_t nowMs) {
    std::optional<Pending> finished;
    TransferResult result;
    std::function<void()> unplugged;
    {
        std::lock_guard lock(mutex_);
        // Ticking first lets reports that fell due by nowMs complete the parked transfer in the
        // same poll.
        panel_.Tick(nowMs);
        if (pending_) {
            if (auto r = panel_.ReadInterrupt(pending_->buffer)) {
                result = {r->status, r->length};
                finished = std::exchange(pending_, std::nullopt);
            }
        }
        // unplugReported_ makes the handler run once; it is copied so it can run outside the lock,
        // after the transfer's completion.
        if (!panel_.Plugged() && !unplugReported_) {
            unplugReported_ = true;
            unplugged = unplugHandler_;
        }
    }
    if (finished) finished->done(result);
    if (unplugged) unplugged();
}

}  // namespace nvc::usb
