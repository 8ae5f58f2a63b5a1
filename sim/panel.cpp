/*
 * Implements the simulated panel's side of the bus: descriptor and vendor requests are answered at
 * once, while everything the controller sends goes through one InterruptStream that ReadInterrupt
 * drains a packet at a time. Tick is the only source of time; it walks a fixed sampling grid
 * anchored at its first call and has Sample turn the gesture player's contact into press, move and
 * release reports. After Replay, ReadInterrupt serves recorded bytes by recorded time and Tick
 * only watches for the recorded unplug. Each bus entry point checks DeviceStatus first, so an
 * unplugged or silent panel answers nothing else.
 */
#include "sim/panel.h"

#include <algorithm>
#include <array>

#include "common/frames.h"
#include "platform/usb/usb_descriptors.h"

namespace nvc::sim {

SimulatedPanel::SimulatedPanel(const PanelConfig& config)
    : config_(config),
      deviceDescriptor_(BuildDeviceDescriptor(config.descriptors)),
      configurationDescriptor_(BuildConfigurationDescriptor(config.descriptors)),
      raw_(config.raw) {
    // SampleTime divides by this rate, so 0 is raised to 1 report per second.
    config_.reportsPerSecond = std::max<std::uint32_t>(config_.reportsPerSecond, 1);
}

USBD_STATUS SimulatedPanel::DeviceStatus() const {
    // Unplugged outranks not responding: a panel that is both reports itself gone.
    if (!plugged_) return USBD_STATUS_DEVICE_GONE;
    if (!responding_) return USBD_STATUS_DEV_NOT_RESPONDING;
    return USBD_STATUS_SUCCESS;
}

USBD_STATUS SimulatedPanel::GetDescriptor(std::uint8_t type, std::uint8_t index,
                                          std::span<std::uint8_t> out, std::size_t& length) const {
    // Zeroed before any early return, so a failed or stalled request never reports bytes.
    length = 0;
    if (USBD_STATUS s = DeviceStatus(); !USBD_SUCCESS(s)) return s;
    const std::vector<std::uint8_t>* d = nullptr;
    if (type == USB_DEVICE_DESCRIPTOR_TYPE && index == 0) d = &deviceDescriptor_;
    if (type == USB_CONFIGURATION_DESCRIPTOR_TYPE && index == 0) d = &configurationDescriptor_;
    if (d == nullptr) return USBD_STATUS_STALL_PID;
    // A short buffer gets the descriptor's first bytes: a 9-byte buffer against a 25-byte
    // configuration descriptor copies 9 and sets length 9.
    length = std::min(out.size(), d->size());
    std::copy_n(d->begin(), length, out.begin());
    return USBD_STATUS_SUCCESS;
}

USBD_STATUS SimulatedPanel::VendorCommand(const VendorSetup& setup) {
    if (USBD_STATUS s = DeviceStatus(); !USBD_SUCCESS(s)) return s;
    // In replay, commands succeed but queue nothing, because the recorded controller's answers are
    // already among the recorded transfers.
    if (replay_) return USBD_STATUS_SUCCESS;
    if (setup.request == kInformationFrameByte) {
        // Packed with the other frames like a touch report; if the stream has no room the frame is
        // dropped and the command still succeeds.
        stream_.Append(
            EncodeInformationFrame(config_.version, config_.checksum, config_.modelName));
        return USBD_STATUS_SUCCESS;
    }
    // Echo the command as far as it travelled in the setup stage: request code, then value
    // and index, cut to the announced length.
    std::array<std::uint8_t, 5> echo{setup.request, static_cast<std::uint8_t>(setup.value),
                                     static_cast<std::uint8_t>(setup.value >> 8),
                                     static_cast<std::uint8_t>(setup.index),
                                     static_cast<std::uint8_t>(setup.index >> 8)};
    // At least the request byte goes out even for a zero-length request, and at most all five:
    // length 3 echoes the request, then value low and high.
    std::size_t n = std::clamp<std::size_t>(setup.length, 1, echo.size());
    // AppendAlone gives the echo packets of its own, because the host recognises a response by the
    // first byte of a packet.
    stream_.AppendAlone(std::span(echo).first(n));
    return USBD_STATUS_SUCCESS;
}

std::optional<InterruptResult> SimulatedPanel::ReadInterrupt(std::span<std::uint8_t> buffer) {
    if (USBD_STATUS s = DeviceStatus(); !USBD_SUCCESS(s)) return InterruptResult{s, 0};
    // Checked after the device status, so a gone device reports gone rather than stalled; the
    // stall lasts until ResetPipe.
    if (halted_) return InterruptResult{USBD_STATUS_STALL_PID, 0};
    if (replay_) {
        // The replay clock starts at the first interrupt read, not at Replay or the first Tick, so
        // recorded times count from when the host starts polling.
        if (!replayStartMs_) replayStartMs_ = nowMs_;
        if (replayNext_ == replay_->transfers.size()) return std::nullopt;
        const RecordedTransfer& t = replay_->transfers[replayNext_];
        // Only the next transfer is considered, so transfers leave one per read in recorded order
        // even when several are already due.
        if (!ReplayDue(t.atUs)) return std::nullopt;
        ++replayNext_;
        // A buffer smaller than the transfer gets its first bytes; the rest is not sent later,
        // since replayNext_ has already moved on.
        const std::size_t n = std::min(buffer.size(), t.bytes.size());
        std::copy_n(t.bytes.begin(), n, buffer.begin());
        return InterruptResult{USBD_STATUS_SUCCESS, n};
    }
    // Capped at the packet size whatever the host's buffer holds, so one read takes at most 8
    // bytes off the stream.
    std::size_t n =
        stream_.Take(buffer.first(std::min<std::size_t>(buffer.size(), kInterruptPacketSize)));
    // Nothing waiting: no result, which stands for a NAK, and the transfer stays with the caller.
    if (n == 0) return std::nullopt;
    return InterruptResult{USBD_STATUS_SUCCESS, n};
}

// The descriptors change at once, so GetDescriptor answers with the recorded ones from here on;
// resetting replayNext_ and replayStartMs_ starts the recording from its first transfer.
void SimulatedPanel::Replay(std::shared_ptr<const Recording> recording, double speed) {
    deviceDescriptor_ = recording->deviceDescriptor;
    configurationDescriptor_ = recording->configurationDescriptor;
    replay_ = std::move(recording);
    replaySpeed_ = speed;
    replayNext_ = 0;
    replayStartMs_.reset();
}

bool SimulatedPanel::ReplayDue(std::uint64_t atUs) const {
    if (!replayStartMs_ || nowMs_ < *replayStartMs_) return false;
    // Elapsed milliseconds become microseconds scaled by speed: at speed 2 a transfer recorded at
    // 10000 µs is due 5 ms after the first read. A clock behind the start counts as not due
    // instead of wrapping the unsigned subtraction.
    return static_cast<double>(atUs) <=
           static_cast<double>(nowMs_ - *replayStartMs_) * 1000.0 * replaySpeed_;
}

USBD_STATUS SimulatedPanel::ResetPipe() {
    if (USBD_STATUS s = DeviceStatus(); !USBD_SUCCESS(s)) return s;
    halted_ = false;
    return USBD_STATUS_SUCCESS;
}

// Clearing touching_ stops Playing from reporting work for a pen that can no longer send; queued
// bytes go because ReadInterrupt now returns only the gone status.
void SimulatedPanel::Unplug() {
    plugged_ = false;
    touching_ = false;
    stream_.Clear();
}

void SimulatedPanel::Play(const GestureScript& script, std::uint64_t startMs) {
    player_.emplace(script, startMs);
    // Bumping generation_ makes the next Sample see a new touch even when the new script uses the
    // same stroke number, so a pen that is down sends a release before the new press.
    ++generation_;
}

std::uint64_t SimulatedPanel::SampleTime(std::uint64_t k) const {
    // Computed from k each time so rounding never accumulates: at 30 per second sample 1 lands at
    // origin + 33 and sample 2 at origin + 66.
    return *originMs_ + k * 1000 / config_.reportsPerSecond;
}

void SimulatedPanel::Tick(std::uint64_t nowMs) {
    nowMs_ = nowMs;
    if (replay_) {
        // In replay Tick only keeps the clock for ReadInterrupt and unplugs once every transfer
        // has gone out and the recorded unplug time is due.
        if (replay_->unplugUs && replayNext_ == replay_->transfers.size() &&
            ReplayDue(*replay_->unplugUs))
            Unplug();
        return;
    }
    // The first Tick anchors the grid; a clock behind the anchor produces nothing.
    if (!originMs_) originMs_ = nowMs;
    if (nowMs < *originMs_) return;
    for (;;) {
        std::uint64_t at = SampleTime(nextSample_);
        if (at > nowMs) break;
        // With no pen down and no script left to touch at this sample, the loop jumps ahead
        // instead of sampling one by one; k is the grid index the elapsed time reaches, plus one:
        // origin 0, rate 100, nowMs 1005 gives k = 100500 / 1000 + 1 = 101, the sample at 1010 ms.
        if (!touching_ && (!player_ || at >= player_->EndMs())) {
            // Nothing can touch before the next script: skip the idle samples at once.
            std::uint64_t k = (nowMs - *originMs_) * config_.reportsPerSecond / 1000 + 1;
            nextSample_ = std::max(nextSample_ + 1, k);
            break;
        }
        Sample(at);
        ++nextSample_;
    }
}

void SimulatedPanel::Sample(std::uint64_t atMs) {
    // Samples still advance while unplugged but send nothing.
    if (!plugged_) return;
    std::optional<Contact> contact = player_ ? player_->ContactAt(atMs) : std::nullopt;
    bool down = contact.has_value();
    Contact pen = contact.value_or(Contact{});
    // A touch continues only when the pen was down, is down now, and is on the same stroke of the
    // same script; any change ends the old touch before a new press.
    bool sameTouch =
        touching_ && down && pen.stroke == touchStroke_ && generation_ == touchGeneration_;
    if (touching_ && !sameTouch) {
        // The release carries the last reported point rather than a new reading, so noise cannot
        // move it.
        Report(kTouchRelease, lastRaw_);
        touching_ = false;
    }
    if (!down) return;
    // Read only for samples with the pen down, so the seeded noise advances once per down sample.
    RawPoint raw = raw_.Read(pen.at);
    Report(sameTouch ? kTouchMove : kTouchPress, raw);
    touching_ = true;
    touchGeneration_ = generation_;
    touchStroke_ = pen.stroke;
    lastRaw_ = raw;
}

void SimulatedPanel::Report(std::uint8_t status, RawPoint raw) {
    // Reports pack with other frames; when the stream is full a report is dropped, while Sample's
    // touch state still changes.
    stream_.Append(EncodeTouchReport({status, raw.x, raw.y}));
}

}  // namespace nvc::sim
