// The PC-speaker port model's tones go to a speaker backend: while a bridge lives it is the
// kernel runtime's speaker sink, and the sink it replaced is back once it is gone.
#pragma once

#include <memory>

#include "host/output/speaker_output.h"
#include "platform/kernel/port.h"

namespace nvc::host {

class SpeakerBridge final : public kernel::SpeakerSink {
  public:
    explicit SpeakerBridge(std::unique_ptr<output::SpeakerOutput> out)
        : out_(std::move(out)), previous_(kernel::SetSpeakerSink(this)) {}
    ~SpeakerBridge() override { kernel::SetSpeakerSink(previous_); }
    SpeakerBridge(const SpeakerBridge&) = delete;
    SpeakerBridge& operator=(const SpeakerBridge&) = delete;

    void ToneOn(kernel::ULONG hz) override { out_->ToneOn(hz); }
    void ToneOff() override { out_->ToneOff(); }

  private:
    std::unique_ptr<output::SpeakerOutput> out_;
    kernel::SpeakerSink* previous_;
};

}  // namespace nvc::host
