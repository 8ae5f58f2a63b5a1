/*
 * Models the speaker ports as one process-wide object behind a mutex. Writes to the control port
 * and the channel 2 port build the divisor, and writes to the gate port switch the tone. Tone
 * changes go to the installed sink while the model's mutex is held, so a sink must not do port I/O
 * or change sinks from its callbacks. SpeakerRecorder installs itself for its lifetime and stamps
 * each event it receives with the clock.
 */
#include "platform/kernel/port.h"

#include "platform/kernel/timer.h"

namespace nvc::kernel {

namespace {

// The timer chip's channel 2 and the speaker gate port.
class SpeakerPorts {
  public:
    UCHAR Read(ULONG_PTR port) {
        std::lock_guard lock(mutex_);
        return port == kSpeakerGatePort ? gate_ : 0xFF;
    }

    void Write(ULONG_PTR port, UCHAR value) {
        std::lock_guard lock(mutex_);
        switch (port) {
            case kTimerControlPort:
                // Bits 7-6 select the channel; only channel 2 drives the speaker.
                if ((value >> 6) == 2) {
                    // Bits 5-4 give the access mode; the usual 0xB6 selects channel 2 with mode 3
                    // (low byte, then high byte). Each such control write restarts the byte pair.
                    access_ = (value >> 4) & 3;
                    lowNext_ = true;
                }
                break;
            case kTimerChannel2Port:
                LoadDivisorByte(value);
                break;
            case kSpeakerGatePort: {
                // Edge detection: tone on is sent only when the gate goes from off to on, and tone
                // off only on the reverse, so repeated writes of the same state send nothing.
                bool wasOn = On();
                gate_ = value;
                if (On() && !wasOn) ToneOn();
                if (!On() && wasOn && sink_ != nullptr) sink_->ToneOff();
                break;
            }
            default:
                break;
        }
    }

    SpeakerSink* SetSink(SpeakerSink* sink) {
        std::lock_guard lock(mutex_);
        SpeakerSink* previous = sink_;
        sink_ = sink;
        // Back to the power-on state; a tone sounding on the old sink gets no tone off from here.
        gate_ = 0;
        divisor_ = 0;
        access_ = 3;
        lowNext_ = true;
        return previous;
    }

  private:
    bool On() const { return (gate_ & 3) == 3; }

    void ToneOn() {
        if (sink_ == nullptr) return;
        // A divisor of 0 counts as 65536, and the division rounds to nearest: divisor 1193 gives
        // (1193180 + 596) / 1193 = 1000 Hz, and divisor 0 gives 18 Hz.
        ULONG divisor = divisor_ == 0 ? 65536 : divisor_;
        sink_->ToneOn((kTimerInputHz + divisor / 2) / divisor);
    }

    void LoadDivisorByte(UCHAR value) {
        switch (access_) {
            case 1:  // low byte only
                divisor_ = value;
                break;
            case 2:  // high byte only
                divisor_ = static_cast<ULONG>(value) << 8;
                break;
            // Mode 3 and any other value, 0 included, take two bytes. The first byte is only held,
            // so no tone is sent until the high byte arrives.
            default:  // low byte, then high byte
                if (lowNext_) {
                    low_ = value;
                    lowNext_ = false;
                    return;
                }
                divisor_ = low_ | (static_cast<ULONG>(value) << 8);
                lowNext_ = true;
                break;
        }
        // Reloading the divisor while the gate is on retunes the tone with a fresh tone-on event.
        if (On()) ToneOn();
    }

    std::mutex mutex_;
    SpeakerSink* sink_ = nullptr;
    UCHAR gate_ = 0;
    ULONG divisor_ = 0;
    UCHAR low_ = 0;
    UCHAR access_ = 3;
    bool lowNext_ = true;
};

SpeakerPorts& Ports() {
    static SpeakerPorts ports;
    return ports;
}

}  // namespace

UCHAR READ_PORT_UCHAR(UCHAR* port) {
    return Ports().Read(reinterpret_cast<ULONG_PTR>(port));
}

void WRITE_PORT_UCHAR(UCHAR* port, UCHAR value) {
    Ports().Write(reinterpret_cast<ULONG_PTR>(port), value);
}

SpeakerSink* SetSpeakerSink(SpeakerSink* sink) {
    return Ports().SetSink(sink);
}

SpeakerRecorder::SpeakerRecorder() : previous_(SetSpeakerSink(this)) {}
SpeakerRecorder::~SpeakerRecorder() {
    SetSpeakerSink(previous_);
}

void SpeakerRecorder::ToneOn(ULONG hz) {
    std::lock_guard lock(mutex_);
    events_.push_back(Event{KeQueryInterruptTime(), true, hz});
}

void SpeakerRecorder::ToneOff() {
    std::lock_guard lock(mutex_);
    events_.push_back(Event{KeQueryInterruptTime(), false, 0});
}

std::vector<SpeakerRecorder::Event> SpeakerRecorder::Events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

}  // namespace nvc::kernel
