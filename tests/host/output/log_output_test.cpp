/*
 * Checks the lines LogPointerOutput writes for a PointerRecord, in text and in JSON, that each
 * line is flushed as it is written and that a failed stream is reported; LogSpeakerOutput must
 * write one flushed line per tone call. Button bits 0x1, 0x2, 0x4 and 0x8 name left-down, left-up,
 * right-down and right-up, joined by '+' in that order, and any other bit adds "other".
 */
#include "host/output/log_output.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "host/output/speaker_output.h"

namespace nvc::output {
namespace {

// text and json hold the expected line without its newline, which the test appends.
struct LogCase {
    PointerRecord record;
    const char* text;
    const char* json;
};

class LogLineTest : public testing::TestWithParam<LogCase> {};

TEST_P(LogLineTest, TextAndJsonLines) {
    const LogCase& c = GetParam();
    // Each case runs through both formats, with a fresh stream and output each time.
    for (const auto& [format, expected] :
         {std::pair{LogFormat::Text, c.text}, std::pair{LogFormat::Json, c.json}}) {
        std::ostringstream out;
        LogPointerOutput output(out, format);
        EXPECT_TRUE(output.Deliver(c.record));
        EXPECT_EQ(out.str(), std::string(expected) + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    ButtonFlags, LogLineTest,
    testing::Values(LogCase{{0x0001, 0x0000, 32767, 16383},
                            "flags=0x0001 buttons=0x0000 x=32767 y=16383 move",
                            R"({"flags":1,"buttons":0,"x":32767,"y":16383,"event":"move"})"},
                    LogCase{{0x0001, 0x0001, 0, 65535},
                            "flags=0x0001 buttons=0x0001 x=0 y=65535 left-down",
                            R"({"flags":1,"buttons":1,"x":0,"y":65535,"event":"left-down"})"},
                    LogCase{{0x0001, 0x0002, 65535, 0},
                            "flags=0x0001 buttons=0x0002 x=65535 y=0 left-up",
                            R"({"flags":1,"buttons":2,"x":65535,"y":0,"event":"left-up"})"},
                    LogCase{{0x0001, 0x0004, 100, 200},
                            "flags=0x0001 buttons=0x0004 x=100 y=200 right-down",
                            R"({"flags":1,"buttons":4,"x":100,"y":200,"event":"right-down"})"},
                    LogCase{{0x0001, 0x0008, 100, 200},
                            "flags=0x0001 buttons=0x0008 x=100 y=200 right-up",
                            R"({"flags":1,"buttons":8,"x":100,"y":200,"event":"right-up"})"},
                    // A whole click in one record, and bits no backend acts on.
                    LogCase{{0x0001, 0x0003, 1, 2},
                            "flags=0x0001 buttons=0x0003 x=1 y=2 left-down+left-up",
                            R"({"flags":1,"buttons":3,"x":1,"y":2,"event":"left-down+left-up"})"},
                    LogCase{{0x0000, 0x0410, -5, 7},
                            "flags=0x0000 buttons=0x0410 x=-5 y=7 other",
                            R"({"flags":0,"buttons":1040,"x":-5,"y":7,"event":"other"})"},
                    // The longest line there is.
                    LogCase{{0xffff, 0xffff, -2147483647 - 1, -2147483647 - 1},
                            "flags=0xffff buttons=0xffff x=-2147483648 y=-2147483648 "
                            "left-down+left-up+right-down+right-up+other",
                            R"({"flags":65535,"buttons":65535,"x":-2147483648,"y":-2147483648,)"
                            R"("event":"left-down+left-up+right-down+right-up+other"})"}));

// Counts flushes, so a test can see each line leave at once rather than sit in a buffer.
class FlushCounter : public std::stringbuf {
  public:
    // Counts sync calls, which std::ostream makes on each flush.
    int flushes = 0;

  protected:
    int sync() override {
        ++flushes;
        return std::stringbuf::sync();
    }
};

// One Deliver must give exactly one flush, not one per field written.
TEST(LogPointerOutputTest, FlushesEveryLine) {
    FlushCounter buffer;
    std::ostream out(&buffer);
    LogPointerOutput output(out, LogFormat::Text);
    output.Deliver({0x0001, 0x0001, 1, 1});
    EXPECT_EQ(buffer.flushes, 1);
    output.Deliver({0x0001, 0x0002, 1, 1});
    EXPECT_EQ(buffer.flushes, 2);
}

// With badbit already set nothing can be written, so Deliver must report false rather than succeed
// quietly.
TEST(LogPointerOutputTest, FailedStreamIsReported) {
    std::ostringstream out;
    out.setstate(std::ios::badbit);
    LogPointerOutput output(out, LogFormat::Json);
    EXPECT_FALSE(output.Deliver({0x0001, 0, 0, 0}));
}

// ToneOff gets its own line, and 4294967295 is printed as the unsigned value it is, not as -1.
TEST(LogSpeakerOutputTest, OneLinePerToneChange) {
    FlushCounter buffer;
    std::ostream out(&buffer);
    LogSpeakerOutput speaker(out);
    speaker.ToneOn(336);
    speaker.ToneOff();
    speaker.ToneOn(4294967295U);
    EXPECT_EQ(buffer.str(), "tone on 336 Hz\ntone off\ntone on 4294967295 Hz\n");
    EXPECT_EQ(buffer.flushes, 3);
}

}  // namespace
}  // namespace nvc::output
