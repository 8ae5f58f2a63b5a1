/*
 * Tests SimBackend, the simulated USB backend that drives a SimulatedPanel. Interrupt-in transfers
 * on endpoint 0x81 are started with a completion callback and complete only during Poll(ms), when
 * the panel has data or a fault. The tests cover a single pending transfer with busy refusal of a
 * second, cancel, unknown endpoints, faults ending the waiting transfer, unplug in the middle of a
 * frame and the configuration value.
 */
#include "sim/usb_backend.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "common/frames.h"
#include "tests/sim/script_fixture.h"

namespace nvc::usb {
namespace {

using Bytes = std::vector<std::uint8_t>;

using sim::testing::Script;

// One interrupt transfer in flight and what it completed with.
struct Transfer {
    // Eight bytes, the size each interrupt read asks for in these tests.
    Bytes buffer = Bytes(8);
    std::optional<TransferResult> result;
    // Counts callbacks, so a test can prove that a transfer completed exactly once.
    int completions = 0;

    // Clears the previous result first, so the result being set afterwards means this start
    // completed. The callback writes through `this`, so the Transfer must outlive the transfer.
    void Start(SimBackend& backend, std::uint8_t endpoint = 0x81) {
        result.reset();
        backend.StartInterruptIn(endpoint, buffer, [this](TransferResult r) {
            result = r;
            ++completions;
        });
    }
    // Valid only after a completion; it returns the bytes the transfer filled.
    Bytes Received() const { return Bytes(buffer.begin(), buffer.begin() + result->length); }
};

TEST(SimBackend, TransfersCompleteOnPollWhenThePanelHasData) {
    SimBackend backend;
    Transfer t;
    t.Start(backend);
    backend.Poll(0);
    EXPECT_FALSE(t.result);  // nothing to send: the transfer waits
    Bytes scratch(24);
    // Sends a one-byte vendor request. The answer is queued by the panel, not delivered during
    // this call.
    EXPECT_EQ(backend.SendVendorRequest({.request = 0x55}, std::span(scratch).first(1)).status,
              USBD_STATUS_SUCCESS);
    EXPECT_FALSE(t.result);  // the answer travels on the next poll
    Bytes stream;
    // Each poll completes the pending transfer with one piece of the answer, and the transfer is
    // restarted. The three pieces joined decode to the information frame.
    for (std::uint64_t ms = 1; ms <= 3; ++ms) {
        backend.Poll(ms);
        ASSERT_TRUE(t.result);
        EXPECT_EQ(t.result->status, USBD_STATUS_SUCCESS);
        Bytes got = t.Received();
        stream.insert(stream.end(), got.begin(), got.end());
        t.Start(backend);
    }
    EXPECT_EQ(DecodeInformationFrame(stream), (InformationFrame{2, 0x1234, "TR1234"}));
    EXPECT_EQ(t.completions, 3);
}

TEST(SimBackend, CancelCompletesOnceAndASecondTransferIsRefused) {
    SimBackend backend;
    Transfer t, second;
    t.Start(backend);
    // A second transfer on the same endpoint while one is pending is refused at once, inside the
    // start call.
    second.Start(backend);
    ASSERT_TRUE(second.result);
    EXPECT_EQ(second.result->status, USBD_STATUS_ERROR_BUSY);
    backend.CancelInterruptIn(0x81);
    ASSERT_TRUE(t.result);
    EXPECT_EQ(t.result->status, USBD_STATUS_CANCELED);
    // A second cancel finds nothing pending. Later panel data must not reach the cancelled
    // transfer, so completions stays 1.
    backend.CancelInterruptIn(0x81);
    backend.WithPanel([](sim::SimulatedPanel& p) { p.VendorCommand({.request = 0x55}); });
    backend.Poll(1);
    EXPECT_EQ(t.completions, 1);
}

TEST(SimBackend, OtherEndpointsAreRefused) {
    SimBackend backend;
    Transfer t;
    // Only 0x81 is served. Both a transfer on 0x82 and a pipe reset on 0x01 get
    // INVALID_PIPE_HANDLE.
    t.Start(backend, 0x82);
    ASSERT_TRUE(t.result);
    EXPECT_EQ(t.result->status, USBD_STATUS_INVALID_PIPE_HANDLE);
    EXPECT_EQ(backend.ResetPipe(0x01), USBD_STATUS_INVALID_PIPE_HANDLE);
}

TEST(SimBackend, FaultsEndTheWaitingTransfer) {
    struct Case {
        const char* what;
        void (*fault)(sim::SimulatedPanel&);
        USBD_STATUS status;
    };
    const Case cases[] = {
        {"stall", [](sim::SimulatedPanel& p) { p.Stall(); }, USBD_STATUS_STALL_PID},
        {"not responding", [](sim::SimulatedPanel& p) { p.SetResponding(false); },
         USBD_STATUS_DEV_NOT_RESPONDING},
        {"unplug", [](sim::SimulatedPanel& p) { p.Unplug(); }, USBD_STATUS_DEVICE_GONE},
    };
    for (const Case& c : cases) {
        SimBackend backend;
        int unplugs = 0;
        backend.OnUnplug([&] { ++unplugs; });
        Transfer t;
        t.Start(backend);
        // Polling first leaves the transfer waiting with nothing to send, so the fault is what
        // ends it.
        backend.Poll(0);
        backend.WithPanel(c.fault);
        backend.Poll(1);
        ASSERT_TRUE(t.result) << c.what;
        EXPECT_EQ(t.result->status, c.status) << c.what;
        EXPECT_EQ(t.result->length, 0u) << c.what;
        // One more poll shows that the unplug callback runs once, and only for the unplug case.
        backend.Poll(2);
        EXPECT_EQ(unplugs, c.status == USBD_STATUS_DEVICE_GONE ? 1 : 0) << c.what;
    }
}

TEST(SimBackend, UnplugInTheMiddleOfAFrame) {
    SimBackend backend;
    backend.WithPanel(
        [](sim::SimulatedPanel& p) { p.Play(Script("screen 10 10\nhold 5 5 1000"), 0); });
    Transfer t;
    t.Start(backend);
    backend.Poll(0);
    ASSERT_TRUE(t.result);
    ASSERT_EQ(t.result->length, 5u);  // the press report
    backend.Poll(10);                 // two move reports wait in the controller
    backend.Poll(20);
    t.Start(backend);
    // Restarted at the same time, the transfer picks up the reports already waiting.
    backend.Poll(20);
    ASSERT_EQ(t.result->length, 8u);  // a move and the start of the next
    t.Start(backend);
    backend.WithPanel([](sim::SimulatedPanel& p) { p.Unplug(); });
    // The unplug ends the transfer that waits with part of a frame outstanding.
    backend.Poll(21);
    EXPECT_EQ(t.result->status, USBD_STATUS_DEVICE_GONE);
    t.Start(backend);  // later transfers are refused at once
    ASSERT_TRUE(t.result);
    EXPECT_EQ(t.result->status, USBD_STATUS_DEVICE_GONE);
    Bytes d(18);
    // After the unplug the control requests fail too, not only the interrupt transfers.
    EXPECT_EQ(backend.GetDescriptor(1, 0, 0, d).status, USBD_STATUS_DEVICE_GONE);
}

TEST(SimBackend, ConfigurationValueMustMatch) {
    SimBackend backend;
    EXPECT_EQ(backend.SetConfiguration(1), USBD_STATUS_SUCCESS);
    // Configuration value 0 is accepted as well as 1; any other value is answered with a stall.
    EXPECT_EQ(backend.SetConfiguration(0), USBD_STATUS_SUCCESS);
    EXPECT_EQ(backend.SetConfiguration(2), USBD_STATUS_STALL_PID);
}

}  // namespace
}  // namespace nvc::usb
