/*
 * Records what a panel sends. The tap forwards every backend call unchanged and wraps each
 * interrupt completion so that its data is copied to the recorders. It holds recorders only
 * weakly, so a recorder lasts as long as its client keeps it. Each recorder buffers timed lines
 * under its own mutex until taken.
 */
#include "host/core/transfer_tap.h"

#include <algorithm>

#include "common/frames.h"
#include "platform/kernel/timer.h"
#include "platform/usb/usb_descriptors.h"
#include "sim/recording.h"

namespace nvc::host {
namespace {

std::uint64_t NowUs() {
    // Interrupt time counts 100 ns units; dividing by 10 gives microseconds.
    return kernel::KeQueryInterruptTime() / 10;
}

}  // namespace

void Recorder::Transfer(std::uint64_t nowUs, std::span<const std::uint8_t> bytes) {
    // Formatted before the lock is taken, keeping the critical section short.
    const std::string line = sim::FormatTransfer(Since(nowUs), bytes);
    std::lock_guard lock(mutex_);
    if (left_ || overflowed_) return;
    // Crossing the limit drops everything still buffered, and no later line is kept, so the client
    // learns of the loss through `overflowed` instead of reading a recording with a gap.
    if (lines_.size() + line.size() > kMostBuffered) {
        overflowed_ = true;
        lines_.clear();
        return;
    }
    lines_ += line;
}

void Recorder::Left(std::uint64_t nowUs, bool unplugged) {
    std::lock_guard lock(mutex_);
    if (left_) return;
    left_ = true;
    // An orderly removal adds no line, and neither does a recording that has already overflowed.
    if (unplugged && !overflowed_) lines_ += sim::FormatUnplug(Since(nowUs));
}

Recorder::Taken Recorder::Take(std::size_t most) {
    std::lock_guard lock(mutex_);
    Taken taken;
    taken.overflowed = overflowed_;
    std::size_t cut = lines_.size();
    if (cut > most) {
        // Cuts after the last newline within the first `most` bytes: with "ab\ncd\n" and most 4,
        // rfind finds 2, so "ab\n" is taken. If no whole line fits, nothing is taken.
        cut = lines_.rfind('\n', most - 1);
        cut = cut == std::string::npos ? 0 : cut + 1;
    }
    taken.lines = lines_.substr(0, cut);
    lines_.erase(0, cut);
    // Finished only once nothing is left, so a client keeps taking until the last line is gone.
    taken.finished = left_ && lines_.empty();
    return taken;
}

std::shared_ptr<Recorder> TransferTap::Record(std::string* header, std::string* error) {
    std::vector<std::uint8_t> device(18);
    usb::TransferResult d =
        inner_.GetDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, std::span(device));
    // The configuration's first 9 bytes carry its total length.
    std::vector<std::uint8_t> configuration(9);
    usb::TransferResult c =
        inner_.GetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, std::span(configuration));
    if (USBD_SUCCESS(c.status) && c.length == 9) {
        // Bytes 2 and 3 hold the total length, low byte first; the second read fetches the whole
        // configuration at that size.
        configuration.resize(static_cast<std::size_t>(configuration[2] | configuration[3] << 8));
        c = inner_.GetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, std::span(configuration));
    }
    // The size check also rejects a stated total length below 9.
    if (!USBD_SUCCESS(d.status) || d.length != device.size() || !USBD_SUCCESS(c.status) ||
        c.length != configuration.size() || configuration.size() < 9) {
        *error = "the panel's descriptors cannot be read";
        return nullptr;
    }
    *header = sim::FormatRecordingHeader(device, configuration);
    auto recorder = std::make_shared<Recorder>(NowUs());
    {
        std::lock_guard lock(mutex_);
        // Drops recorders whose clients have released them.
        std::erase_if(recorders_, [](const auto& r) { return r.expired(); });
        recorders_.push_back(recorder);
    }
    // The controller names itself in its information frame: asked for once the recorder
    // listens, its answer is among the first transfers recorded. No reader of the driver's
    // frames is the worse for it: an unasked information frame is only news to a utility.
    std::uint8_t scratch[1] = {};
    // The answer comes back as interrupt transfers, which the new recorder already receives.
    inner_.SendVendorRequest({true, kInformationFrameByte, 0, 0}, scratch);
    return recorder;
}

std::vector<std::shared_ptr<Recorder>> TransferTap::LiveRecorders() {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Recorder>> live;
    for (const auto& weak : recorders_)
        if (auto r = weak.lock()) live.push_back(std::move(r));
    return live;
}

void TransferTap::Left(bool unplugged) {
    const std::uint64_t now = NowUs();
    for (const auto& r : LiveRecorders()) r->Left(now, unplugged);
}

void TransferTap::StartInterruptIn(std::uint8_t endpoint, std::span<std::uint8_t> buffer,
                                   usb::InterruptCompletion done) {
    inner_.StartInterruptIn(
        endpoint, buffer, [this, buffer, done = std::move(done)](usb::TransferResult result) {
            if (USBD_SUCCESS(result.status) && result.length > 0) {
                const std::uint64_t now = NowUs();
                // The data is clamped so that a reported length above the buffer's size cannot
                // read past it.
                const auto bytes = buffer.first(std::min(result.length, buffer.size()));
                // LiveRecorders copies the list under the tap's lock, so each Transfer runs
                // without holding it.
                for (const auto& r : LiveRecorders()) r->Transfer(now, bytes);
            }
            // The driver's completion runs for every result, recorded or not.
            done(result);
        });
}

}  // namespace nvc::host
