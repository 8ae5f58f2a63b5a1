// Port I/O: byte reads and writes to a port space. The space holds the PC speaker as the
// system timer chip's channel 2 (control port 0x43, data port 0x42) gated by port 0x61
// (bit 0 timer gate, bit 1 speaker data). The model turns writes into tone events for a sink:
// "tone on at f Hz" when both bits of port 0x61 become set or the divisor is reloaded while
// they are, "tone off" when either is cleared. f = 1193180 / divisor, to the nearest Hz.
// Other ports read 0xFF and ignore writes.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/kernel/ntdef.h"

namespace nvc::kernel {

inline constexpr ULONG_PTR kTimerChannel2Port = 0x42;
inline constexpr ULONG_PTR kTimerControlPort = 0x43;
inline constexpr ULONG_PTR kSpeakerGatePort = 0x61;
inline constexpr ULONG kTimerInputHz = 1193180;

// A port is addressed through a byte pointer, as in the original interface: (PUCHAR)0x61.
UCHAR READ_PORT_UCHAR(UCHAR* port);
void WRITE_PORT_UCHAR(UCHAR* port, UCHAR value);
inline UCHAR* PortAddress(ULONG_PTR port) {
    return reinterpret_cast<UCHAR*>(port);
}

class SpeakerSink {
  public:
    virtual ~SpeakerSink() = default;
    virtual void ToneOn(ULONG hz) = 0;
    virtual void ToneOff() = 0;
};

// Directs speaker events to `sink` (null: nowhere); returns the previous sink. The sink must
// outlive its installation. Also resets the port model to its power-on state.
SpeakerSink* SetSpeakerSink(SpeakerSink* sink);

// A sink that records events with the runtime's clock time (100-ns units), for tests.
class SpeakerRecorder : public SpeakerSink {
  public:
    struct Event {
        ULONGLONG time;
        bool on;
        ULONG hz;  // 0 for tone off
        friend bool operator==(const Event&, const Event&) = default;
    };

    // Installs itself; restores the previous sink when destroyed.
    SpeakerRecorder();
    ~SpeakerRecorder() override;

    void ToneOn(ULONG hz) override;
    void ToneOff() override;
    std::vector<Event> Events() const;

  private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
    SpeakerSink* previous_;
};

}  // namespace nvc::kernel
