// What a panel sends, taken on its way to the driver for `nvctl record`: the tap stands between
// the bus and the panel's backend, passes everything through unchanged, and copies each
// completed interrupt transfer, with its completion time, to the recorders attached to it.
// A recorder buffers the recording's lines until its client takes them; a client that falls
// too far behind loses the recording (it is told so) rather than the host its memory.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/usb/backend.h"

namespace nvc::host {

class Recorder {
  public:
    // Lines not yet taken beyond this end the recording.
    static constexpr std::size_t kMostBuffered = 1 << 20;

    explicit Recorder(std::uint64_t startUs) : startUs_(startUs) {}

    void Transfer(std::uint64_t nowUs, std::span<const std::uint8_t> bytes);
    // The panel has gone: unplugged, or removed with the host.
    void Left(std::uint64_t nowUs, bool unplugged);

    struct Taken {
        std::string lines;
        bool finished = false;    // the panel has gone and every line is taken
        bool overflowed = false;  // lines were lost: the recording is incomplete
    };
    // Takes whole lines, at most `most` bytes of them.
    Taken Take(std::size_t most);

  private:
    std::uint64_t Since(std::uint64_t nowUs) const {
        return nowUs > startUs_ ? nowUs - startUs_ : 0;
    }

    const std::uint64_t startUs_;
    std::mutex mutex_;
    std::string lines_;
    bool left_ = false;
    bool overflowed_ = false;
};

class TransferTap final : public usb::DeviceBackend {
  public:
    explicit TransferTap(usb::DeviceBackend& inner) : inner_(inner) {}

    usb::DeviceBackend& Inner() const { return inner_; }

    // A new recorder of this panel, starting now; `header` gets the recording's first lines
    // (the panel's descriptors), and the panel is asked for its information frame, so that
    // its answer is recorded. Null with a reason when the descriptors cannot be read.
    std::shared_ptr<Recorder> Record(std::string* header, std::string* error);
    // Tells the recorders that the panel has gone.
    void Left(bool unplugged);

    usb::TransferResult GetDescriptor(std::uint8_t type, std::uint8_t index,
                                      std::uint16_t languageId,
                                      std::span<std::uint8_t> out) override {
        return inner_.GetDescriptor(type, index, languageId, out);
    }
    USBD_STATUS SetConfiguration(std::uint8_t value) override {
        return inner_.SetConfiguration(value);
    }
    usb::TransferResult SendVendorRequest(const usb::VendorRequest& request,
                                          std::span<std::uint8_t> data) override {
        return inner_.SendVendorRequest(request, data);
    }
    void StartInterruptIn(std::uint8_t endpoint, std::span<std::uint8_t> buffer,
                          usb::InterruptCompletion done) override;
    void CancelInterruptIn(std::uint8_t endpoint) override { inner_.CancelInterruptIn(endpoint); }
    USBD_STATUS ResetPipe(std::uint8_t endpoint) override { return inner_.ResetPipe(endpoint); }
    void OnUnplug(std::function<void()> handler) override { inner_.OnUnplug(std::move(handler)); }

  private:
    std::vector<std::shared_ptr<Recorder>> LiveRecorders();

    usb::DeviceBackend& inner_;
    std::mutex mutex_;
    std::vector<std::weak_ptr<Recorder>> recorders_;
};

}  // namespace nvc::host
