// Speaker backends of nvchost: where the PC-speaker port model sends its tones.
//
//   SpeakerOutput            one backend: ToneOn(hz) / ToneOff()
//   LogSpeakerOutput         "tone on 336 Hz" / "tone off", one line each on a stream
//   PcSpeakerOutput          the Linux PC-speaker input device (EV_SND/SND_TONE)
//   OpenPcSpeakerOutput(dir) finds that device; its error says none is present, so the host
//                            can fall back to the log
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "host/output/line_writer.h"
#include "host/output/unique_fd.h"

namespace nvc::output {

class SpeakerOutput {
  public:
    virtual ~SpeakerOutput() = default;
    virtual void ToneOn(std::uint32_t hz) = 0;
    virtual void ToneOff() = 0;
};

class LogSpeakerOutput final : public SpeakerOutput {
  public:
    explicit LogSpeakerOutput(std::ostream& out) : out_(out) {}
    void ToneOn(std::uint32_t hz) override;
    void ToneOff() override;

  private:
    LineWriter out_;
};

class PcSpeakerOutput final : public SpeakerOutput {
  public:
    // `device` is an open evdev node that accepts EV_SND/SND_TONE.
    explicit PcSpeakerOutput(UniqueFd device) : device_(std::move(device)) {}
    // The speaker keeps sounding after its node is closed, so a tone still on stops here.
    ~PcSpeakerOutput() override;

    // Frequencies the speaker cannot play (0, or above what SND_TONE carries) silence it.
    void ToneOn(std::uint32_t hz) override;
    void ToneOff() override;

  private:
    void Tone(std::int32_t hz);

    UniqueFd device_;
};

inline constexpr const char* kInputDeviceDir = "/dev/input";

// The first event* node under `dir` (in name order) that has SND_TONE.
std::unique_ptr<SpeakerOutput> OpenPcSpeakerOutput(const std::string& dir, std::string* error);

}  // namespace nvc::output
