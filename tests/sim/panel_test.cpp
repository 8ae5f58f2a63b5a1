/*
 * Checks SimulatedPanel, a simulated USB touch panel. GetDescriptor serves its descriptors,
 * VendorCommand queues a response, and Play with Tick turns a gesture script into touch reports
 * sampled at a set rate. ReadInterrupt hands the queued bytes out in packets of at most 8, while
 * Stall, SetResponding and Unplug inject faults. The helpers drain packets, join them and decode
 * the stream in pieces of kTouchReportLength.
 */
#include "sim/panel.h"

#include <gtest/gtest.h>

#include "common/frames.h"
#include "platform/usb/usb_descriptors.h"
#include "tests/sim/script_fixture.h"

namespace nvc::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

using testing::Script;

PanelConfig AtRate(std::uint32_t reportsPerSecond) {
    PanelConfig config;
    config.reportsPerSecond = reportsPerSecond;
    return config;
}

// Reads until ReadInterrupt returns nothing; each packet must report success.
std::vector<Bytes> Packets(SimulatedPanel& panel) {
    std::vector<Bytes> out;
    for (;;) {
        Bytes p(64);  // more room than a packet: the panel still sends at most 8
        auto r = panel.ReadInterrupt(p);
        if (!r) return out;
        EXPECT_EQ(r->status, USBD_STATUS_SUCCESS);
        p.resize(r->length);
        out.push_back(p);
    }
}

Bytes Joined(const std::vector<Bytes>& packets) {
    Bytes all;
    for (const Bytes& p : packets) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Decodes back-to-back reports; a trailing partial report fails the size check.
std::vector<TouchReport> Reports(const Bytes& stream) {
    std::vector<TouchReport> out;
    for (std::size_t i = 0; i + kTouchReportLength <= stream.size(); i += kTouchReportLength) {
        auto r = DecodeTouchReport(std::span(stream).subspan(i, kTouchReportLength));
        EXPECT_TRUE(r) << "at " << i;
        if (r) out.push_back(*r);
    }
    EXPECT_EQ(stream.size() % kTouchReportLength, 0u);
    return out;
}

// The standard layout: an 18-byte device descriptor and a 25-byte configuration, made of 9 bytes
// of configuration, 9 of interface and 7 of endpoint. The endpoint is IN endpoint 1, interrupt,
// with 8-byte packets and interval 1. String descriptors are stalled and return no bytes.
TEST(SimulatedPanel, DescriptorsDescribeOneInterruptInPipe) {
    SimulatedPanel panel;
    Bytes buf(600);
    std::size_t n = 0;
    ASSERT_EQ(panel.GetDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, buf, n), USBD_STATUS_SUCCESS);
    ASSERT_EQ(n, 18u);
    EXPECT_EQ(buf[8] | buf[9] << 8, 0x2E5A);
    ASSERT_EQ(panel.GetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, buf, n),
              USBD_STATUS_SUCCESS);
    ASSERT_EQ(n, 25u);
    EXPECT_EQ(buf[2] | buf[3] << 8, 25);
    EXPECT_EQ(buf[4], 1);  // one interface
    const Bytes endpoint{7, USB_ENDPOINT_DESCRIPTOR_TYPE, 0x81, USB_ENDPOINT_TYPE_INTERRUPT, 8, 0,
                         1};
    EXPECT_EQ(Bytes(buf.begin() + 18, buf.begin() + 25), endpoint);
    EXPECT_EQ(panel.GetDescriptor(USB_STRING_DESCRIPTOR_TYPE, 1, buf, n), USBD_STATUS_STALL_PID);
    EXPECT_EQ(n, 0u);
}

TEST(SimulatedPanel, LongConfigurationIsCutToTheReadersBuffer) {
    for (std::uint16_t total : {600, 26, 27, 280, 5}) {
        PanelConfig config;
        config.descriptors.configurationLength = total;
        SimulatedPanel panel(config);
        // Totals below 25 rise to 25, and 26 becomes 27, which fits the check below that every
        // descriptor is at least 2 bytes long. For 600, a 521-byte buffer gets 521 bytes, but the
        // total field still says 600.
        std::uint16_t want = total < 25 ? 25 : total == 26 ? 27 : total;
        Bytes buf(521);
        std::size_t n = 0;
        ASSERT_EQ(panel.GetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, buf, n),
                  USBD_STATUS_SUCCESS);
        EXPECT_EQ(n, std::min<std::size_t>(want, 521)) << total;
        EXPECT_EQ(buf[2] | buf[3] << 8, want) << total;
        buf.assign(1000, 0);
        panel.GetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, buf, n);
        ASSERT_EQ(n, want);
        // The descriptors chain exactly to the total and the endpoint comes last.
        std::size_t at = 0;
        // Walks the length bytes from the start; each must be at least 2, and the walk must end
        // exactly at n.
        while (at < n) {
            ASSERT_GE(buf[at], 2) << total;
            at += buf[at];
        }
        EXPECT_EQ(at, n);
        // The endpoint's type byte, one in from the start of the last 7 bytes.
        EXPECT_EQ(buf[n - 7 + 1], USB_ENDPOINT_DESCRIPTOR_TYPE);
    }
}

TEST(SimulatedPanel, InformationFrameSpansThreePackets) {
    PanelConfig config;
    config.modelName = "TR9";
    config.version = 7;
    config.checksum = 0xBEEF;
    SimulatedPanel panel(config);
    // Request 0x55 queues the information frame, whose 18 bytes leave as 8, 8 and 2.
    ASSERT_EQ(panel.VendorCommand({.request = 0x55, .length = 1}), USBD_STATUS_SUCCESS);
    auto packets = Packets(panel);
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0].size(), 8u);
    EXPECT_EQ(packets[1].size(), 8u);
    EXPECT_EQ(packets[2].size(), 2u);
    auto info = DecodeInformationFrame(Joined(packets));
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, (InformationFrame{7, 0xBEEF, "TR9"}));
}

TEST(SimulatedPanel, DefaultInformationFrame) {
    SimulatedPanel panel;
    panel.VendorCommand({.request = 0x55, .length = 1});
    auto bytes = Joined(Packets(panel));
    // With no config, the frame carries version 2, checksum 0x1234 and model TR1234.
    auto want = EncodeInformationFrame(2, 0x1234, "TR1234");
    EXPECT_EQ(bytes, Bytes(want.begin(), want.end()));
}

TEST(SimulatedPanel, OtherCommandsAreEchoedInAPacketOfTheirOwn) {
    struct Case {
        VendorSetup setup;
        Bytes echo;
    };
    // The echo is the request byte, then value and index little-endian, cut to length. Length 0
    // still gives the request byte, and length 8 stops after the index, at 5 bytes.
    const Case cases[] = {
        {{.request = 0x77, .length = 1}, {0x77}},
        {{.request = 0x00, .length = 0}, {0x00}},
        {{.request = 0x41, .value = 0x0201, .length = 3}, {0x41, 0x01, 0x02}},
        {{.request = 0x42, .value = 0x0201, .index = 0x0403, .length = 8},
         {0x42, 0x01, 0x02, 0x03, 0x04}},
    };
    for (const Case& c : cases) {
        SimulatedPanel panel;
        // A touch report already waiting must not share the echo's packet.
        panel.Play(Script("screen 10 10\nhold 0 0 1000"), 0);
        panel.Tick(0);
        panel.VendorCommand(c.setup);
        auto packets = Packets(panel);
        ASSERT_EQ(packets.size(), 2u);
        EXPECT_EQ(packets[0].size(), kTouchReportLength);
        EXPECT_EQ(packets[1], c.echo);
    }
}

TEST(SimulatedPanel, TapSendsPressMovesAndReleaseAtTheReportRate) {
    SimulatedPanel panel;
    panel.Play(Script("screen 1024 768\nwait 20\ntap 0 0\nwait 100\ntap 1023 767"), 5000);
    // Ticks every 7 ms from 5000 to 5296, past the second release.
    for (std::uint64_t t = 5000; t <= 5300; t += 7) panel.Tick(t);  // uneven polling
    auto reports = Reports(Joined(Packets(panel)));
    // Samples every 10 ms: the first tap is down from 5020 to 5069 (5 samples), the second
    // from 5170 to 5219.
    std::vector<TouchReport> want;
    auto tap = [&](std::int16_t x, std::int16_t y) {
        want.push_back({kTouchPress, x, y});
        for (int i = 0; i < 4; ++i) want.push_back({kTouchMove, x, y});
        want.push_back({kTouchRelease, x, y});
    };
    // The corner 0,0 reads x 121, y 891 and the far corner x 922, y 137.
    tap(121, 891);
    tap(922, 137);
    EXPECT_EQ(reports, want);
}

TEST(SimulatedPanel, ReportRateIsConfigurable) {
    SimulatedPanel panel(AtRate(40));
    panel.Play(Script("screen 10 10\nhold 5 5 1000"), 0);
    panel.Tick(0);
    panel.Tick(1000);
    // 40 samples in the second (0, 25, ... 975 ms) and the release at 1000 ms.
    auto reports = Reports(Joined(Packets(panel)));
    // 40 press or move samples plus the release.
    ASSERT_EQ(reports.size(), 41u);
    EXPECT_EQ(reports.front().status, kTouchPress);
    EXPECT_EQ(reports.back().status, kTouchRelease);
}

TEST(SimulatedPanel, BackToBackGesturesLiftInBetween) {
    SimulatedPanel panel;
    panel.Play(Script("screen 10 10\nhold 0 0 20\nhold 9 9 20"), 0);
    panel.Tick(0);
    panel.Tick(100);
    auto reports = Reports(Joined(Packets(panel)));
    std::vector<std::uint8_t> statuses;
    for (auto& r : reports) statuses.push_back(r.status);
    // A release comes between the holds even though the second starts where the first ends.
    EXPECT_EQ(statuses, (std::vector<std::uint8_t>{kTouchPress, kTouchMove, kTouchRelease,
                                                   kTouchPress, kTouchMove, kTouchRelease}));
    EXPECT_EQ(reports[2].x, 121);  // the release carries the last reading of its touch
    EXPECT_EQ(reports[3].x, 922);
}

TEST(SimulatedPanel, ATouchReportSpansPackets) {
    SimulatedPanel panel;
    panel.Play(Script("screen 10 10\nhold 0 0 20"), 0);
    panel.Tick(0);
    panel.Tick(10);
    auto packets = Packets(panel);
    ASSERT_EQ(packets.size(), 2u);
    // Press at 0 and move at 10, 5 bytes each: a status byte, then x and y little-endian (0x037B
    // is 891). The second report starts in the first packet and ends in the next.
    EXPECT_EQ(packets[0], (Bytes{0xC0, 121, 0, 0x7B, 3, 0xC1, 121, 0}));
    EXPECT_EQ(packets[1], (Bytes{0x7B, 3}));
}

TEST(SimulatedPanel, IdleTimeIsSkippedAndAScriptPlaysLater) {
    SimulatedPanel panel;
    panel.Tick(0);
    panel.Tick(1'000'000'000);  // nothing to sample: no long loop, no reports
    EXPECT_EQ(panel.PendingBytes(), 0u);
    panel.Play(Script("screen 10 10\ntap 5 5"), 1'000'000'500);
    panel.Tick(1'000'001'000);
    // Press, four moves and release of one tap.
    EXPECT_EQ(Reports(Joined(Packets(panel))).size(), 6u);
}

TEST(SimulatedPanel, StallHoldsThePipeUntilReset) {
    SimulatedPanel panel;
    panel.VendorCommand({.request = 0x55, .length = 1});
    // The queued information frame stays queued while the pipe is stalled.
    panel.Stall();
    Bytes p(8);
    for (int i = 0; i < 2; ++i) {
        // A stalled pipe answers every read with STALL_PID, not with nothing.
        auto r = panel.ReadInterrupt(p);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, USBD_STATUS_STALL_PID);
    }
    EXPECT_EQ(panel.ResetPipe(), USBD_STATUS_SUCCESS);
    EXPECT_EQ(Joined(Packets(panel)).size(), kInformationFrameLength);  // nothing was lost
}

TEST(SimulatedPanel, NotRespondingAndUnpluggedFailEveryRequest) {
    struct Case {
        void (*fault)(SimulatedPanel&);
        USBD_STATUS status;
    };
    const Case cases[] = {
        {[](SimulatedPanel& p) { p.SetResponding(false); }, USBD_STATUS_DEV_NOT_RESPONDING},
        {[](SimulatedPanel& p) { p.Unplug(); }, USBD_STATUS_DEVICE_GONE},
    };
    for (const Case& c : cases) {
        SimulatedPanel panel;
        panel.VendorCommand({.request = 0x55, .length = 1});
        c.fault(panel);
        Bytes buf(64);
        // Starts at 99 so the call must clear it.
        std::size_t n = 99;
        EXPECT_EQ(panel.GetDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, buf, n), c.status);
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(panel.VendorCommand({.request = 0x55, .length = 1}), c.status);
        EXPECT_EQ(panel.ResetPipe(), c.status);
        // Reads still return an answer, carrying the fault status.
        auto r = panel.ReadInterrupt(buf);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
    }
}

TEST(SimulatedPanel, RespondingAgainDeliversWhatWaited) {
    SimulatedPanel panel;
    panel.VendorCommand({.request = 0x55, .length = 1});
    panel.SetResponding(false);
    panel.SetResponding(true);
    // Data queued before the panel stopped responding is delivered once it responds again.
    EXPECT_EQ(Joined(Packets(panel)).size(), kInformationFrameLength);
}

TEST(SimulatedPanel, UnplugMidFrameLosesTheRest) {
    SimulatedPanel panel;
    panel.Play(Script("screen 10 10\nhold 0 0 20"), 0);
    panel.Tick(0);
    panel.Tick(10);
    Bytes p(8);
    ASSERT_TRUE(panel.ReadInterrupt(p));  // press and the start of the move
    panel.Unplug();
    EXPECT_FALSE(panel.Plugged());
    // Unplugging discards queued bytes, including the rest of a report already started, and later
    // ticks add none.
    EXPECT_EQ(panel.PendingBytes(), 0u);
    panel.Tick(100);
    EXPECT_EQ(panel.PendingBytes(), 0u);
}

TEST(SimulatedPanel, FullControllerBufferDropsWholeReports) {
    SimulatedPanel panel(AtRate(1000));
    // An hour at 1000 reports a second is far more than the controller buffer holds.
    panel.Play(Script("screen 10 10\nhold 5 5 3600000"), 0);
    panel.Tick(0);
    panel.Tick(3'600'000);
    EXPECT_LE(panel.PendingBytes(), kControllerBufferBytes);
    // What remains is whole reports only.
    EXPECT_EQ(panel.PendingBytes() % kTouchReportLength, 0u);
}

}  // namespace
}  // namespace nvc::sim
