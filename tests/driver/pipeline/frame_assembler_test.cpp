/*
 * Checks how AssembleBytes splits a stream of transfers into frames. Each case gives its transfers
 * as hex text, and the test feeds them in order through one FrameAssembler, so a frame left
 * unfinished in one transfer carries over into the next. The frames handed to the callback are
 * compared with the expected list. The assembler's final state is compared too, and its count when
 * it ends collecting. Two more tests check recovery from an unknown state and the cap on response
 * length.
 */
#include "driver/pipeline/frame_assembler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace nvc {
namespace {

using ByteVec = std::vector<std::uint8_t>;

// Reads whitespace-separated hex tokens and stops at the first one that does not parse, so an
// empty string gives an empty vector; for example "C0 10" gives {0xC0, 0x10}, and any value above
// 0xFF keeps only its low byte.
ByteVec Hex(const std::string& text) {
    std::istringstream in(text);
    ByteVec out;
    for (unsigned v; in >> std::hex >> v;) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

struct Case {
    std::string name;
    std::uint8_t lastCommandByte;
    std::vector<std::string> transfers;
    std::vector<std::string> frames;
    // These default to the waiting state with a count of 0, so cases that end between frames list
    // only their name, command byte, transfers and frames.
    std::uint16_t stateAfter = kAssemblerWaiting;
    std::uint16_t countAfter = 0;
};

class FrameAssemblerTest : public ::testing::TestWithParam<Case> {};

TEST_P(FrameAssemblerTest, Frames) {
    const Case& c = GetParam();
    FrameAssembler a;
    std::vector<ByteVec> frames;
    for (const auto& t : c.transfers) {
        const ByteVec bytes = Hex(t);
        // The callback copies each frame's bytes into an owned vector, so the frames stay intact
        // after the call for the comparison below.
        AssembleBytes(a, Bytes(bytes), c.lastCommandByte,
                      [&](Bytes f) { frames.emplace_back(f.begin(), f.end()); });
    }
    std::vector<ByteVec> expected;
    for (const auto& f : c.frames) expected.push_back(Hex(f));
    EXPECT_EQ(frames, expected);
    EXPECT_EQ(a.state, c.stateAfter);
    // The count is compared only for cases that end collecting; cases that end waiting give no
    // count.
    if (c.stateAfter == kAssemblerCollecting) {
        EXPECT_EQ(a.count, c.countAfter);
    }
}

// Eighteen bytes at three characters each: substr(0, 24) holds bytes 0 to 7, substr(24, 24) bytes
// 8 to 15 and substr(48) the last two, so one information frame spans three transfers.
const std::string kInfo18 = "55 02 34 12 54 52 31 32 33 34 00 00 00 00 00 00 00 00";

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameAssemblerTest,
    ::testing::Values(
        Case{"ReportSplitThreeAndTwo", 0x00, {"C0 10 00", "20 00"}, {"C0 10 00 20 00"}},
        Case{"ReportThenStartOfNext",
             0x00,
             {"C0 10 00 20 00 C1 11 00"},
             {"C0 10 00 20 00"},
             kAssemblerCollecting,
             3},
        Case{"NextReportCompletedByNextTransfer",
             0x00,
             {"C0 10 00 20 00 C1 11 00", "21 00"},
             {"C0 10 00 20 00", "C1 11 00 21 00"}},
        Case{"UnknownFirstByteDiscardsTransfer", 0x00, {"77 C0 01 00 02 00"}, {}},
        Case{"FreshStartAfterDiscard", 0x00, {"77 C0", "C2 01 00 02 00"}, {"C2 01 00 02 00"}},
        Case{"ZeroBeforeAnyCommandIsAResponse", 0x00, {"00 12 34"}, {"00 12 34"}},
        Case{"ResponseAtOffsetZeroTakesTransferLength",
             0x41,
             {"41 01 02 03 04 05 06 07"},
             {"41 01 02 03 04 05 06 07"}},
        // A response starting mid-transfer ends with that transfer and leaves the next
        // transfer's report alone.
        Case{"ResponseMidTransferEndsWithIt",
             0x41,
             {"C0 01 00 02 00 41 AA BB", "C1 05 00 06 00"},
             {"C0 01 00 02 00", "41 AA BB", "C1 05 00 06 00"}},
        Case{"OneByteResponseAtTransferEnd",
             0x00,
             {"C0 01 00 02 00 00", "C2 01 00 02 00"},
             {"C0 01 00 02 00", "00", "C2 01 00 02 00"}},
        Case{"InformationRuleBeforeCommandRule",
             0x55,
             {kInfo18.substr(0, 24), kInfo18.substr(24, 24), kInfo18.substr(48)},
             {kInfo18}},
        Case{"TouchRuleBeforeCommandRule",
             0xC0,
             {"C0 01 00 02 00 C0 03 00"},
             {"C0 01 00 02 00"},
             kAssemblerCollecting,
             3},
        Case{"StatusFrameSixBytes",
             0x00,
             {"33 01 02", "03 04 05 C2"},
             {"33 01 02 03 04 05"},
             kAssemblerCollecting,
             1},
        Case{"EmptyTransferKeepsState", 0x00, {"C0 01", "", "00 02 00"}, {"C0 01 00 02 00"}}),
    [](const auto& info) { return info.param.name; });

TEST(FrameAssembler, UnknownStateResetsAndReusesTheByte) {
    FrameAssembler a;
    // State 7 is none of the assembler's states; the test expects the whole transfer back as one
    // frame, so the byte seen during the reset still starts that frame.
    a.state = 7;
    a.count = 12;
    std::vector<ByteVec> frames;
    const ByteVec bytes = Hex("C2 01 00 02 00");
    AssembleBytes(a, Bytes(bytes), 0x00, [&](Bytes f) { frames.emplace_back(f.begin(), f.end()); });
    EXPECT_EQ(frames, std::vector<ByteVec>{bytes});
}

TEST(FrameAssembler, ResponseNeverExceedsTheBuffer) {
    FrameAssembler a;
    const ByteVec bytes(40, 0x41);
    std::vector<std::size_t> lengths;
    AssembleBytes(a, Bytes(bytes), 0x41, [&](Bytes f) { lengths.push_back(f.size()); });
    // Forty bytes of 0x41, where 0x41 is also the last command byte, come out as 18 + 18 + 4: each
    // response stops at 18 bytes and the rest ends with the transfer.
    EXPECT_EQ(lengths, (std::vector<std::size_t>{18, 18, 4}));
}

}  // namespace
}  // namespace nvc
