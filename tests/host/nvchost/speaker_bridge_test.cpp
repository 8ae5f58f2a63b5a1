#include "host/nvchost/speaker_bridge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nvc::host {
namespace {

using namespace kernel;

class RecordingSpeaker final : public output::SpeakerOutput {
  public:
    explicit RecordingSpeaker(std::vector<std::string>& events) : events_(events) {}
    void ToneOn(std::uint32_t hz) override { events_.push_back("on " + std::to_string(hz)); }
    void ToneOff() override { events_.push_back("off"); }

  private:
    std::vector<std::string>& events_;
};

// What the driver writes for a beep: channel 2 as a square wave with its divisor, then the
// speaker gate on, and later off.
void Beep(std::uint16_t divisor) {
    WRITE_PORT_UCHAR(PortAddress(kTimerControlPort), 0xB6);
    WRITE_PORT_UCHAR(PortAddress(kTimerChannel2Port), static_cast<UCHAR>(divisor & 0xFF));
    WRITE_PORT_UCHAR(PortAddress(kTimerChannel2Port), static_cast<UCHAR>(divisor >> 8));
    WRITE_PORT_UCHAR(PortAddress(kSpeakerGatePort), 0x03);
    WRITE_PORT_UCHAR(PortAddress(kSpeakerGatePort), 0x00);
}

TEST(SpeakerBridge, CarriesThePortModelsTonesWhileItLivesAndThenGivesTheSinkBack) {
    SpeakerRecorder before;  // the sink in place before the bridge
    std::vector<std::string> bridged;
    {
        SpeakerBridge bridge(std::make_unique<RecordingSpeaker>(bridged));
        Beep(3551);  // 1193180 / 3551 = 336 Hz
    }
    EXPECT_EQ(bridged, (std::vector<std::string>{"on 336", "off"}));
    EXPECT_TRUE(before.Events().empty());

    Beep(1193);
    EXPECT_EQ(bridged.size(), 2u) << "the bridge is gone but still got tones";
    ASSERT_EQ(before.Events().size(), 2u);
    EXPECT_EQ(before.Events()[0].hz, 1000u);
}

}  // namespace
}  // namespace nvc::host
