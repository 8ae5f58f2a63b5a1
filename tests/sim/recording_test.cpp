/*
 * Tests the text recording format and the replay of a recording by SimulatedPanel. A recording is
 * built from the Format helpers: a header with the device and configuration descriptors, then
 * transfers with microsecond times, an optional unplug and an end line giving the transfer count.
 * ParseRecording turns this text into a Recording or a RecordingError. The tests then check the
 * round trip, each refusal with its line number, file reading, and replay timing and descriptors.
 */
#include "sim/recording.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sim/descriptors.h"
#include "sim/panel.h"

namespace nvc::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kHeader =
    FormatRecordingHeader(BuildDeviceDescriptor({}), BuildConfigurationDescriptor({}));

// Reports a parse error as a test failure with its text. std::get then throws, so the test stops
// there.
Recording Parsed(const std::string& text) {
    auto r = ParseRecording(text);
    if (auto* e = std::get_if<RecordingError>(&r)) ADD_FAILURE() << e->Text();
    return std::get<Recording>(std::move(r));
}

TEST(RecordingTest, WhatIsWrittenReadsBack) {
    const Bytes a{0x80, 0x53, 0x01, 0x12, 0x02, 0x81, 0x53, 0x01};
    // The leading comment line and the CRLF ending show that both are accepted before the header.
    const std::string text = "# from a bug report\r\n" + kHeader + FormatTransfer(0, a) +
                             FormatTransfer(10'000, {a.data(), 3}) + FormatUnplug(12'000) +
                             FormatEnd(2);
    const Recording r = Parsed(text);
    EXPECT_EQ(r.deviceDescriptor, BuildDeviceDescriptor({}));
    EXPECT_EQ(r.configurationDescriptor, BuildConfigurationDescriptor({}));
    // The ids are read from the device descriptor given in the header.
    EXPECT_EQ(r.VendorId(), 0x2E5A);
    EXPECT_EQ(r.ProductId(), 0x7701);
    ASSERT_EQ(r.transfers.size(), 2u);
    EXPECT_EQ(r.transfers[0], (RecordedTransfer{0, a}));
    EXPECT_EQ(r.transfers[1], (RecordedTransfer{10'000, {0x80, 0x53, 0x01}}));
    EXPECT_EQ(r.unplugUs, 12'000u);
}

// Damaged and hostile files: each refused with its line and a reason a user can act on.
TEST(RecordingTest, RefusesDamagedFiles) {
    // A well-formed transfer at time 5, shared by the cases about the end line.
    const std::string t = FormatTransfer(5, {{0x80, 0x01}});
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "empty file: not a panel recording"},
        {"transfer 1 00\n", "line 1: not a panel recording"},
        {"nvc-recording 2\n",
         "line 1: recording version 2 is not supported (this program reads "
         "version 1)"},
        {kHeader + t, "truncated: the end line is missing"},
        {kHeader + t + "end 2\n", "line 6: truncated: 1 of 2 transfers"},
        {kHeader + t + "end 1\ntransfer 6 00\n", "line 7: text after the end line"},
        {kHeader + FormatTransfer(1, Bytes(65, 0x00)), "line 5: more than 64 bytes"},
        {kHeader + "transfer 1" + std::string(5000, ' ') + "\n", "line 5: line longer than 4096"},
        {kHeader + "transfer 99999999999999999999999 00\n", "line 5: bad time"},
        {kHeader + "transfer 86400000001 00\n", "line 5: time beyond 24 hours"},
        {kHeader + "transfer 9 00\ntransfer 8 00\n", "line 6: time goes back"},
        {kHeader + "transfer -1 00\n", "line 5: bad time"},
        {kHeader + "transfer 1 0g\n", "line 5: not a hex byte \"0g\""},
        {kHeader + "transfer 1\n", "line 5: a transfer without bytes"},
        {"nvc-recording 1\ntransfer 1 00\n", "line 2: a transfer before the device"},
        {"nvc-recording 1\nusb 2e5a:7702\n" + kHeader.substr(kHeader.find("device")),
         "line 3: the device descriptor's ids differ"},
        {"nvc-recording 1\ndevice 12 01\n", "line 2: a device descriptor has 18 bytes"},
        {"nvc-recording 1\nconfiguration 09 02 ff ff 01 01 00 a0 32\n",
         "line 2: a configuration descriptor has type 02 and its total length"},
        {kHeader + "unplug 3\ntransfer 4 00\n", "line 6: a transfer after the unplug"},
        {kHeader + "frobnicate 1\n", "line 5: unknown line \"frobnicate\""},
        {kHeader + "end 0\n", ""},  // a recording of a quiet panel is fine
    };
    // Each error must begin with the expected text, and the case with an empty error must parse.
    for (const auto& c : cases) {
        auto r = ParseRecording(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(std::holds_alternative<Recording>(r));
            continue;
        }
        auto* e = std::get_if<RecordingError>(&r);
        ASSERT_NE(e, nullptr) << c.error;
        // rfind at position 0 is a prefix test, so the parser may add detail after the expected
        // text.
        EXPECT_EQ(e->Text().rfind(c.error, 0), 0u) << e->Text();
    }
}

TEST(RecordingTest, ReadingAFileNamesItAndRefusesWhatIsNoFile) {
    const auto dir = std::filesystem::temp_directory_path() / "nvc_recording_test";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "bad.nvcrec").string();
    // The file starts with an unsupported version, so the error text must be prefixed with the
    // path.
    std::ofstream(path) << "nvc-recording 7\n";
    auto e = std::get<RecordingError>(ReadRecordingFile(path));
    EXPECT_EQ(e.Text(), path +
                            ": line 1: recording version 7 is not supported (this program "
                            "reads version 1)");
    // Reading a folder must fail with a message saying it is a directory, not with a parse error.
    EXPECT_NE(std::get<RecordingError>(ReadRecordingFile(dir.string()))
                  .Text()
                  .find("is a "
                        "directory"),
              std::string::npos);
    std::filesystem::remove_all(dir);
}

// The replayed panel sends each transfer whole, in order, once its time (divided by the speed)
// has passed since the driver first read, and leaves at the recorded unplug.
TEST(RecordingTest, ReplayKeepsBoundariesOrderAndTiming) {
    // The first two transfers share the time 2000 µs. Their 3 and 7 bytes each fit the 8-byte read
    // buffer, so each can arrive whole.
    const std::string text = kHeader + FormatTransfer(2'000, {{0x80, 0x01, 0x02}}) +
                             FormatTransfer(2'000, {{0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09}}) +
                             FormatTransfer(50'000, {{0x40}}) + FormatUnplug(60'000) + FormatEnd(3);
    // At speed 10 every time is divided by 10. For example, 50 000 µs becomes 5 ms and the unplug
    // at 60 000 µs becomes 6 ms.
    for (double speed : {1.0, 10.0}) {
        SimulatedPanel panel;
        panel.Replay(std::make_shared<const Recording>(Parsed(text)), speed);
        std::vector<std::pair<std::uint64_t, Bytes>> sent;
        std::uint64_t unpluggedAt = 0;
        // Polling starts at ms 100, which is the driver's first read, so offsets are ms − 100. The
        // loop stops at the unplug or after 100 polls.
        for (std::uint64_t ms = 100; ms < 200 && !unpluggedAt; ++ms) {
            panel.Tick(ms);
            Bytes buffer(8);
            // Only successful reads count. A poll with nothing due does not add an entry.
            if (auto r = panel.ReadInterrupt(buffer); r && r->status == USBD_STATUS_SUCCESS) {
                buffer.resize(r->length);
                sent.emplace_back(ms - 100, buffer);
            }
            if (!panel.Plugged()) unpluggedAt = ms - 100;
        }
        ASSERT_EQ(sent.size(), 3u) << speed;
        EXPECT_EQ(sent[0].second, (Bytes{0x80, 0x01, 0x02}));
        EXPECT_EQ(sent[1].second, (Bytes{0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09}));
        EXPECT_EQ(sent[2].second, Bytes{0x40});
        // Two transfers due at once go out one poll after the other.
        EXPECT_EQ(sent[0].first, speed == 1 ? 2u : 1u);
        EXPECT_EQ(sent[1].first, sent[0].first + 1);
        EXPECT_EQ(sent[2].first, speed == 1 ? 50u : 5u);
        EXPECT_EQ(unpluggedAt, speed == 1 ? 60u : 6u);
    }
}

TEST(RecordingTest, ReplayedPanelHasTheRecordedDescriptorsAndNoAnswersOfItsOwn) {
    DescriptorConfig other;
    other.productId = 0x7702;
    // Length 40 differs from the defaults, so the replayed descriptor is seen to come from the
    // recording and not from the simulator.
    other.configurationLength = 40;
    SimulatedPanel panel;
    panel.Replay(std::make_shared<const Recording>(
                     Parsed(FormatRecordingHeader(BuildDeviceDescriptor(other),
                                                  BuildConfigurationDescriptor(other)) +
                            FormatEnd(0))),
                 1);
    Bytes device(18), configuration(64);
    std::size_t n = 0;
    ASSERT_EQ(panel.GetDescriptor(1, 0, device, n), USBD_STATUS_SUCCESS);
    EXPECT_EQ(device, BuildDeviceDescriptor(other));
    // The 64-byte buffer is larger than the descriptor; the 40 returned in `n` comes from the
    // recorded descriptor.
    ASSERT_EQ(panel.GetDescriptor(2, 0, configuration, n), USBD_STATUS_SUCCESS);
    EXPECT_EQ(n, 40u);
    // The panel accepts a vendor command, yet it produces nothing: a replayed panel sends only
    // recorded transfers.
    EXPECT_EQ(panel.VendorCommand({0x55, 0, 0, 0}), USBD_STATUS_SUCCESS);
    panel.Tick(1000);
    Bytes buffer(8);
    EXPECT_FALSE(panel.ReadInterrupt(buffer));
}

}  // namespace
}  // namespace nvc::sim
