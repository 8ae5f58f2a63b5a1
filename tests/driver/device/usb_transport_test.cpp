// The USB side of the driver: configuring the panel at start, the reader thread's interrupt
// transfers with their retry after errors, purposeful stops, restarts and power steps.
#include "driver/device/usb_transport.h"

#include <gtest/gtest.h>

#include "common/frames.h"
#include "driver_fixture.h"
#include "platform/usb/usb_descriptors.h"

namespace nvc::testing {
namespace {

using namespace kernel;

// The first endpoint descriptor in a configuration descriptor.
std::uint8_t* FirstEndpoint(ByteVec& config) {
    // Walks the descriptors by their length byte and reads each one's type from the byte after it.
    // It stops once fewer than two bytes remain, or at a length below 2, which would never
    // advance.
    for (std::size_t at = 0; at + 2 <= config.size() && config[at] >= 2; at += config[at])
        if (config[at + 1] == USB_ENDPOINT_DESCRIPTOR_TYPE) return &config[at];
    return nullptr;
}

// Writes the configuration descriptor's total length as two little-endian bytes: 600 becomes
// config[2] = 0x58 and config[3] = 0x02.
void SetTotalLength(ByteVec& config, std::uint16_t total) {
    config[2] = static_cast<std::uint8_t>(total);
    config[3] = static_cast<std::uint8_t>(total >> 8);
}

sim::PanelConfig WithConfigurationLength(std::uint16_t length) {
    sim::PanelConfig config;
    config.descriptors.configurationLength = length;
    return config;
}

using ConfigurationTest = DriverTest;

// The default panel is read once with 521 bytes. A panel declaring 600 is read first with 521
// bytes and then again with the 600 it declared.
TEST_F(ConfigurationTest, ShortDescriptorIsReadOnceAndALongOneTwice) {
    Panel* plain = Plug(kInstance);
    EXPECT_EQ(plain->backend->ConfigurationReads(), (std::vector<std::size_t>{521}));
    Panel* padded = Plug("5&1a2b3c4d&0&2", WithConfigurationLength(600));
    EXPECT_EQ(padded->backend->ConfigurationReads(), (std::vector<std::size_t>{521, 600}));
    // The long panel works: it answers through its interrupt pipe.
    PFILE_OBJECT file = OpenControl();
    Request& read = Read(file);
    ASSERT_EQ(Vendor(file, kInfoCommand), STATUS_SUCCESS);
    ASSERT_TRUE(StepUntilDone(read));
    EXPECT_EQ(read.Received().size(), kInformationFrameLength);
}

// Each case plugs its own panel and breaks its backend before start. The start must then fail
// after exactly the expected number of configuration reads.
TEST_F(ConfigurationTest, UnusableDescriptorsFailTheStart) {
    struct Case {
        const char* what;
        std::uint16_t length;
        std::function<void(RecordingBackend&)> fault;
        std::size_t reads;
    };
    // Shared by reference so each read of that case declares 100 bytes more than the one before
    // (700, then 800). The second read therefore never matches what the first declared.
    int growth = 0;
    const Case cases[] = {
        {"fewer bytes than the declared total", 0,
         [](RecordingBackend& b) { b.configurationBytesReturned = 20; }, 1},
        {"second read still short", 600,
         [](RecordingBackend& b) { b.configurationBytesReturned = 590; }, 2},
        {"total below the descriptor's own size", 0,
         [](RecordingBackend& b) {
             // A total of 5 is below the 9 bytes the configuration descriptor itself takes.
             b.editConfiguration = [](ByteVec& c) { SetTotalLength(c, 5); };
         },
         1},
        {"declares more on every read", 600,
         [&growth](RecordingBackend& b) {
             b.editConfiguration = [&growth](ByteVec& c) {
                 SetTotalLength(c, static_cast<std::uint16_t>(600 + 100 * ++growth));
             };
         },
         2},
        {"pipe 0 is an OUT endpoint", 0,
         [](RecordingBackend& b) {
             // Byte 2 is the endpoint address; 0x01 has bit 7 clear, so it is endpoint 1 in the
             // OUT direction.
             b.editConfiguration = [](ByteVec& c) { FirstEndpoint(c)[2] = 0x01; };
         },
         1},
        {"pipe 0 is a bulk endpoint", 0,
         [](RecordingBackend& b) {
             // Byte 3 holds the attributes, and transfer type 0x02 means bulk, not interrupt.
             b.editConfiguration = [](ByteVec& c) { FirstEndpoint(c)[3] = 0x02; };
         },
         1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NTSTATUS status = STATUS_SUCCESS;
        // Instance ids "6&0&1", "6&0&2" and so on keep the panels distinct. Status receives the
        // result of the start.
        Panel* panel = Plug(
            "6&0&" + std::to_string(++n), WithConfigurationLength(c.length),
            [&](Panel& p) { c.fault(*p.backend); }, &status);
        EXPECT_FALSE(NT_SUCCESS(status));
        EXPECT_EQ(panel->backend->ConfigurationReads().size(), c.reads);
    }
    // Nothing of the failed panels stays: the last one took the control device with it.
    EXPECT_EQ(SelectedDevice(), nullptr);
}

// ---- Interrupt transfers ---------------------------------------------------------------------

class TransferTest : public DriverTest {
  protected:
    // Every transfer test begins with a plugged panel and an open control file.
    TransferTest() {
        panel_ = Plug(kInstance);
        file_ = OpenControl();
    }
    // A first read attaches the utility and takes the panel's information frame.
    void AttachReader() {
        Request& read = Read(file_);
        ASSERT_EQ(Vendor(file_, kInfoCommand), STATUS_SUCCESS);
        ASSERT_TRUE(StepUntilDone(read));
        ASSERT_EQ(read.Received().size(), kInformationFrameLength);
    }
    // Counts the bytes the simulated panel holds that no interrupt transfer has taken yet.
    std::size_t PanelBytes() {
        return panel_->sim().WithPanel([](sim::SimulatedPanel& p) { return p.PendingBytes(); });
    }

    Panel* panel_ = nullptr;
    PFILE_OBJECT file_ = nullptr;
};

TEST_F(TransferTest, StartWhileOneIsInFlightOrAfterAStopStartsNothing) {
    ASSERT_TRUE(StepUntil([&] { return TransferWaiting(panel_); }));
    const int starts = panel_->backend->InterruptStarts();
    // A second start while one transfer waits is refused as busy and never reaches the backend's
    // start count.
    EXPECT_EQ(StartInterruptRead(panel_->d()), STATUS_DEVICE_BUSY);
    EXPECT_EQ(panel_->backend->InterruptStarts(), starts);
    EXPECT_TRUE(TransferInFlight(panel_));

    // The reader may have looked at the switch just before IOCTL_STOP_INT; its start then
    // comes after the stop and must not undo it.
    ASSERT_EQ(Control(file_, IOCTL_STOP_INT).status, STATUS_SUCCESS);
    ASSERT_TRUE(StepUntil([&] { return !TransferInFlight(panel_); }));
    // After the stop, a late start is refused with STATUS_INVALID_DEVICE_STATE and leaves the
    // start count unchanged.
    EXPECT_EQ(StartInterruptRead(panel_->d()), STATUS_INVALID_DEVICE_STATE);
    EXPECT_FALSE(TransferInFlight(panel_));
    EXPECT_EQ(panel_->backend->InterruptStarts(), starts);
}

// A stalled pipe fails each transfer until the pipe is reset; reading must then go on without the
// test starting anything itself.
TEST_F(TransferTest, TransientErrorIsRetriedAndReadingResumes) {
    Request& read = Read(file_);
    ASSERT_TRUE(StepUntil([&] { return TransferWaiting(panel_); }));
    panel_->sim().WithPanel([](sim::SimulatedPanel& p) { p.Stall(); });
    // Nobody but the reader starts transfers here: every failure is followed by a retry.
    ASSERT_TRUE(StepUntil([&] { return panel_->backend->FailedTransfers() >= 3; }));
    // Repeated failures must not mark the panel as gone; otherwise the retries would end.
    EXPECT_EQ(InterlockedRead(&panel_->d().Gone), 0);
    panel_->sim().WithPanel([](sim::SimulatedPanel& p) { p.ResetPipe(); });

    ASSERT_EQ(Vendor(file_, kInfoCommand), STATUS_SUCCESS);
    ASSERT_TRUE(StepUntilDone(read));
    EXPECT_EQ(read.status, STATUS_SUCCESS);
    EXPECT_EQ(read.Received().size(), kInformationFrameLength);
}

TEST_F(TransferTest, StopIntRestsUntilStartIntOrARead) {
    // Both rounds share one fixture, so the second round attaches a reader again after the first
    // round ended with a completed read.
    for (const bool byRead : {false, true}) {
        SCOPED_TRACE(byRead ? "resumed by a read" : "resumed by IOCTL_START_INT");
        AttachReader();
        ASSERT_TRUE(StepUntil([&] { return TransferWaiting(panel_); }));
        ASSERT_EQ(Control(file_, IOCTL_STOP_INT).status, STATUS_SUCCESS);
        ASSERT_TRUE(StepUntil([&] { return !TransferInFlight(panel_); }));
        const int starts = panel_->backend->InterruptStarts();
        ASSERT_EQ(Vendor(file_, kInfoCommand), STATUS_SUCCESS);
        // Fifty steps pass without a new start, and the information frame stays unread in the
        // panel.
        StepFor(50);
        EXPECT_EQ(panel_->backend->InterruptStarts(), starts);
        EXPECT_EQ(PanelBytes(), kInformationFrameLength);  // still with the panel

        if (!byRead) {
            ASSERT_EQ(Control(file_, IOCTL_START_INT).status, STATUS_SUCCESS);
            ASSERT_TRUE(Drain(panel_));
        }
        // In the byRead round this read alone must restart the transfers; in the other round the
        // frame is already drained and the read takes it.
        Request& read = Read(file_);
        ASSERT_TRUE(StepUntilDone(read));
        EXPECT_EQ(read.Received().size(), kInformationFrameLength);
    }
}

// A PnP stop leaves no transfer in flight. After the restart, both the error retry and reading
// must work as on a first start.
TEST_F(TransferTest, StoppedAndRestartedPanelReadsAndRetriesAgain) {
    ASSERT_EQ(SendSync(panel_->touch, IRP_MJ_PNP, IRP_MN_STOP_DEVICE), STATUS_SUCCESS);
    EXPECT_FALSE(TransferInFlight(panel_));
    ASSERT_EQ(SendSync(panel_->touch, IRP_MJ_PNP, IRP_MN_START_DEVICE), STATUS_SUCCESS);

    Request& read = Read(file_);
    ASSERT_TRUE(StepUntil([&] { return TransferWaiting(panel_); }));
    panel_->sim().WithPanel([](sim::SimulatedPanel& p) { p.Stall(); });
    // Two failures are enough to show that the retry loop was set up again by the restart.
    ASSERT_TRUE(StepUntil([&] { return panel_->backend->FailedTransfers() >= 2; }));
    panel_->sim().WithPanel([](sim::SimulatedPanel& p) { p.ResetPipe(); });
    ASSERT_EQ(Vendor(file_, kInfoCommand), STATUS_SUCCESS);
    ASSERT_TRUE(StepUntilDone(read));
    EXPECT_EQ(read.Received().size(), kInformationFrameLength);
}

TEST_F(TransferTest, PowerDownCancelsTheTransferAndPowerUpResumesReading) {
    AttachReader();
    ASSERT_TRUE(StepUntil([&] { return TransferWaiting(panel_); }));
    // The transfer is already cancelled when the D3 request returns. The next twenty steps must
    // start no new transfer while the panel is powered down.
    ASSERT_EQ(SetDevicePower(panel_, PowerDeviceD3), STATUS_SUCCESS);
    EXPECT_FALSE(TransferInFlight(panel_));
    const int starts = panel_->backend->InterruptStarts();
    StepFor(20);
    EXPECT_EQ(panel_->backend->InterruptStarts(), starts);

    // Back in D0, a read and an information command must complete as on a fresh start.
    ASSERT_EQ(SetDevicePower(panel_, PowerDeviceD0), STATUS_SUCCESS);
    Request& read = Read(file_);
    ASSERT_EQ(Vendor(file_, kInfoCommand), STATUS_SUCCESS);
    ASSERT_TRUE(StepUntilDone(read));
    EXPECT_EQ(read.Received().size(), kInformationFrameLength);
}

}  // namespace
}  // namespace nvc::testing
