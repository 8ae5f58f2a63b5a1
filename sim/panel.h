// The simulated touch panel: a controller behind a USB device with one interrupt IN pipe.
// It answers vendor command 0x55 with the information frame and echoes any other command as a
// response frame; while the pen is down (driven by a gesture script) it samples at a fixed rate
// and sends 5-byte touch reports (press, moves, release). Everything it sends is one byte
// stream cut into packets of at most 8 bytes. Time comes from the caller through Tick(), so
// a manual clock drives it in tests. Faults can be switched on: a stalled pipe, an unplugged
// device, a device that stops responding; a long configuration descriptor is a matter of
// configuration. Not thread-safe: the bus backend that owns it serialises calls.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/usb/usbd_status.h"
#include "sim/descriptors.h"
#include "sim/gesture_player.h"
#include "sim/interrupt_stream.h"
#include "sim/raw_model.h"
#include "sim/recording.h"

namespace nvc::sim {

struct PanelConfig {
    DescriptorConfig descriptors;
    std::string modelName = "TR1234";
    std::uint8_t version = 2;
    std::uint16_t checksum = 0x1234;
    std::uint32_t reportsPerSecond = 100;  // 0 is taken as 1
    RawModelConfig raw;
};

// The setup stage of a vendor request as the controller receives it.
struct VendorSetup {
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;
};

struct InterruptResult {
    USBD_STATUS status = USBD_STATUS_SUCCESS;
    std::size_t length = 0;
};

inline constexpr std::size_t kControllerBufferBytes = 4096;

class SimulatedPanel {
  public:
    explicit SimulatedPanel(const PanelConfig& config = {});

    // A standard get-descriptor request: copies up to out.size() bytes of the descriptor and
    // sets length. Descriptors the device does not have stall the request.
    USBD_STATUS GetDescriptor(std::uint8_t type, std::uint8_t index, std::span<std::uint8_t> out,
                              std::size_t& length) const;
    // A controller command; the answer follows on the interrupt pipe, no data comes back here.
    USBD_STATUS VendorCommand(const VendorSetup& setup);
    // One interrupt IN packet into buffer (at most 8 bytes). Empty while nothing is waiting —
    // the device NAKs and the host keeps asking.
    std::optional<InterruptResult> ReadInterrupt(std::span<std::uint8_t> buffer);
    // Clears a stalled pipe.
    USBD_STATUS ResetPipe();

    // Plays a script from startMs on; a script already playing is replaced (a pen that is
    // down lifts at the next sample).
    void Play(const GestureScript& script, std::uint64_t startMs);
    // Advances the controller to nowMs: samples that fall due send their reports. The first
    // call fixes the sampling grid.
    void Tick(std::uint64_t nowMs);

    // Plays a recording instead of gestures: its descriptors replace the panel's own, and from
    // the first interrupt read on, each recorded transfer goes out with exactly its own bytes
    // once its time, divided by `speed`, has passed; its unplug unplugs the panel. Commands get
    // no answer of their own: whatever the recorded controller answered is in the recording.
    // Call before the panel is on a bus.
    void Replay(std::shared_ptr<const Recording> recording, double speed);

    void Stall() { halted_ = true; }
    void Unplug();
    void SetResponding(bool responding) { responding_ = responding; }
    bool Plugged() const { return plugged_; }

    std::size_t PendingBytes() const { return stream_.Size(); }

    // Whether Tick still has work at or after nowMs: a script still to play, or the pen down.
    bool Playing(std::uint64_t nowMs) const {
        return touching_ || (player_ && nowMs < player_->EndMs()) || Replaying();
    }
    // Whether ReadInterrupt would answer now (a packet, a stall or a device error) rather than
    // leave the transfer waiting.
    bool HasInterruptAnswer() const {
        return !USBD_SUCCESS(DeviceStatus()) || halted_ || stream_.Size() != 0;
    }

  private:
    USBD_STATUS DeviceStatus() const;
    bool Replaying() const {
        return replay_ && plugged_ &&
               (replayNext_ < replay_->transfers.size() || replay_->unplugUs);
    }
    // Whether recorded time `atUs` has come in the replay.
    bool ReplayDue(std::uint64_t atUs) const;
    std::uint64_t SampleTime(std::uint64_t k) const;
    void Sample(std::uint64_t atMs);
    void Report(std::uint8_t status, RawPoint raw);

    PanelConfig config_;
    std::vector<std::uint8_t> deviceDescriptor_;
    std::vector<std::uint8_t> configurationDescriptor_;
    RawModel raw_;
    InterruptStream stream_{kControllerBufferBytes};

    std::optional<GesturePlayer> player_;
    std::uint32_t generation_ = 0;  // counts Play() calls, so strokes of two scripts differ
    std::optional<std::uint64_t> originMs_;
    std::uint64_t nextSample_ = 0;
    bool touching_ = false;
    std::uint32_t touchGeneration_ = 0;
    std::uint32_t touchStroke_ = 0;
    RawPoint lastRaw_;

    std::shared_ptr<const Recording> replay_;
    double replaySpeed_ = 1;
    std::size_t replayNext_ = 0;
    std::optional<std::uint64_t> replayStartMs_;  // the first interrupt read
    std::uint64_t nowMs_ = 0;

    bool plugged_ = true;
    bool responding_ = true;
    bool halted_ = false;
};

}  // namespace nvc::sim
