// The control device's read path and control codes, against a started simulated panel.
#include <gtest/gtest.h>

#include "common/frames.h"
#include "common/registry_names.h"
#include "driver/device/device_parameters.h"
#include "driver/device/touch_driver.h"
#include "driver_fixture.h"

namespace nvc::testing {
namespace {

using namespace kernel;

class ControlTest : public DriverTest {
  protected:
    ControlTest() {
        panel_ = Plug(kInstance);
        file_ = OpenControl();
    }

    // The panel's information frame, delivered to `read`.
    void ExpectInformationFrame(Request& read) {
        ASSERT_TRUE(StepUntilDone(read));
        EXPECT_EQ(read.status, STATUS_SUCCESS);
        const ByteVec frame = read.Received();
        ASSERT_EQ(frame.size(), kInformationFrameLength);
        const auto info = DecodeInformationFrame(frame);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->modelName, "TR1234");
    }

    Panel* panel_ = nullptr;
    PFILE_OBJECT file_ = nullptr;
};

TEST_F(ControlTest, HeldReadGetsTheNextFrameAndAQueuedFrameReturnsAtOnce) {
    Request& first = Read(file_);
    ASSERT_EQ(first.dispatched, STATUS_PENDING);
    ASSERT_EQ(Vendor(file_, kInfoCommand), STATUS_SUCCESS);
    ExpectInformationFrame(first);

    // With the reader attached, a frame that arrives between reads waits in the queue.
    ASSERT_EQ(Vendor(file_, kInfoCommand), STATUS_SUCCESS);
    ASSERT_TRUE(Drain(panel_));
    Request& second = Read(file_);
    EXPECT_EQ(second.dispatched, STATUS_SUCCESS);
    ASSERT_TRUE(second.Done());
    EXPECT_EQ(second.Received().size(), kInformationFrameLength);
}

TEST_F(ControlTest, ShortReadGetsTheFirstBytesOfTheFrame) {
    Request& read = Read(file_, 4);
    ASSERT_EQ(Vendor(file_, kInfoCommand), STATUS_SUCCESS);
    ASSERT_TRUE(StepUntilDone(read));
    EXPECT_EQ(read.Received(), (ByteVec{0x55, 2, 0x34, 0x12}));
}

TEST_F(ControlTest, SecondReadIsBusyAndTheFirstStillCompletes) {
    Request& first = Read(file_);
    ASSERT_EQ(first.dispatched, STATUS_PENDING);
    Request& second = Read(file_);
    ASSERT_TRUE(second.Done());
    EXPECT_EQ(second.status, STATUS_DEVICE_BUSY);
    EXPECT_EQ(Win32ErrorFromStatus(second.status), 170u);
    ASSERT_EQ(Vendor(file_, kInfoCommand), STATUS_SUCCESS);
    ExpectInformationFrame(first);
}

TEST_F(ControlTest, CancelledReadFreesTheSlotForTheNext) {
    Request& first = Read(file_);
    ASSERT_EQ(first.dispatched, STATUS_PENDING);
    IoCancelIrp(first.irp);  // the program cancels its read (CancelIo)
    ASSERT_TRUE(first.Done());
    EXPECT_EQ(first.status, STATUS_CANCELLED);

    Request& second = Read(file_);
    EXPECT_EQ(second.dispatched, STATUS_PENDING);
    ASSERT_EQ(Vendor(file_, kInfoCommand), STATUS_SUCCESS);
    ExpectInformationFrame(second);
}

TEST_F(ControlTest, WaitWithoutAReadIsCompletedOnlyByAFlush) {
    Request& wait = Control(file_, IOCTL_WAITINT, {}, 1024);
    ASSERT_EQ(wait.dispatched, STATUS_PENDING);
    // No reader is attached: the controller's answer is dropped, not handed to the wait.
    ASSERT_EQ(Vendor(file_, kInfoCommand), STATUS_SUCCESS);
    ASSERT_TRUE(Drain(panel_));
    EXPECT_FALSE(wait.Done());
    EXPECT_EQ(InterlockedRead(&panel_->d().FrameQueue.ReaderAttached), 0);

    // A second wait while one is held returns at once, empty.
    Request& again = Control(file_, IOCTL_WAITINT, {}, 1024);
    ASSERT_TRUE(again.Done());
    EXPECT_EQ(again.status, STATUS_SUCCESS);
    EXPECT_EQ(again.information, 0u);

    EXPECT_EQ(Close(file_), STATUS_SUCCESS);
    ASSERT_TRUE(wait.Done());
    EXPECT_EQ(wait.status, STATUS_CANCELLED);
}

TEST_F(ControlTest, LastCloseFlushesTheHeldReadAndEndsRawMode) {
    Request& held = Read(file_);
    ASSERT_EQ(held.dispatched, STATUS_PENDING);
    ASSERT_TRUE(Control(file_, IOCTL_CALIB_START).Done());
    ASSERT_EQ(InterlockedRead(&panel_->d().RawMode), 1);
    EXPECT_EQ(Close(file_), STATUS_SUCCESS);
    ASSERT_TRUE(held.Done());
    EXPECT_EQ(held.status, STATUS_CANCELLED);
    EXPECT_EQ(Win32ErrorFromStatus(held.status), 995u);
    EXPECT_EQ(InterlockedRead(&panel_->d().RawMode), 0);
    EXPECT_EQ(InterlockedRead(&panel_->d().FrameQueue.ReaderAttached), 0);
}

TEST_F(ControlTest, CalibEndCompletesBeforeTheSettingsAreReadAgain) {
    WriteSetting("Default", "LongP_Time", 700);
    ASSERT_TRUE(Control(file_, IOCTL_CALIB_START).Done());
    // A value written the moment the request completes is already what the reread finds:
    // the settings are read after the completion, not before.
    Request& end = Control(file_, IOCTL_CALIB_END, {}, 0,
                           [this] { WriteSetting("Default", "LongP_Time", 1234); });
    ASSERT_TRUE(end.Done());
    EXPECT_EQ(end.status, STATUS_SUCCESS);
    EXPECT_EQ(end.information, 0u);
    EXPECT_EQ(ReadSetting(panel_->d(), slot::LongP_Time), 1234);
    EXPECT_EQ(InterlockedRead(&panel_->d().RawMode), 0);
}

TEST_F(ControlTest, ControlCodesCheckTheirBuffers) {
    struct Case {
        const char* what;
        ULONG code;
        ByteVec input;
        std::uint32_t output;
        NTSTATUS status;
        ULONG_PTR information;
    };
    const Case cases[] = {
        {"mouse event", IOCTL_MOUS_EEVENT, ByteVec(8), 0, STATUS_SUCCESS, 0},
        {"right button without input", IOCTL_SET_RIGHT_BUTTON, {}, 0, STATUS_INVALID_PARAMETER, 0},
        {"touch enable without output", IOCTL_TOUCH_ENABLE, {0}, 0, STATUS_BUFFER_TOO_SMALL, 0},
        {"touch disable without output", IOCTL_TOUCH_DISABLE, {0}, 0, STATUS_BUFFER_TOO_SMALL, 0},
        {"touch enable", IOCTL_TOUCH_ENABLE, {}, 1, STATUS_SUCCESS, 1},
        {"empty vendor command", IOCTL_VENDOR_REQUEST, {}, 0, STATUS_SUCCESS, 0},
        {"vendor command over 24 bytes", IOCTL_VENDOR_REQUEST, ByteVec(25, 0x10), 0,
         STATUS_INVALID_PARAMETER, 0},
        {"start reading", IOCTL_START_INT, {}, 0, STATUS_SUCCESS, 0},
        {"unknown function", TouchControlCode(0x820), {}, 0, STATUS_INVALID_DEVICE_REQUEST, 0},
        {"internal mouse code",
         IOCTL_INTERNAL_MOUSE_CONNECT,
         {},
         0,
         STATUS_INVALID_DEVICE_REQUEST,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Request& r = Control(file_, c.code, c.input, c.output);
        ASSERT_TRUE(r.Done());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.information, c.information);
    }
    // Only the 24-byte command went nowhere: nothing reached the bus for either failure.
    EXPECT_TRUE(panel_->backend->VendorRequests().empty());

    Request& write = Write(file_, {1, 2, 3});
    ASSERT_TRUE(write.Done());
    EXPECT_EQ(write.status, STATUS_INVALID_DEVICE_REQUEST);
}

TEST_F(ControlTest, TouchGateAndButtonModeFollowTheirCodes) {
    Request& enable = Control(file_, IOCTL_TOUCH_ENABLE, {0}, 1);
    EXPECT_EQ(enable.Received(), ByteVec{1});
    EXPECT_EQ(InterlockedRead(&TouchDriver().TouchEnabled), 1);
    Request& disable = Control(file_, IOCTL_TOUCH_DISABLE, {0}, 1);
    EXPECT_EQ(disable.Received(), ByteVec{0});
    EXPECT_EQ(InterlockedRead(&TouchDriver().TouchEnabled), 0);

    ASSERT_EQ(Control(file_, IOCTL_SET_RIGHT_BUTTON, {0x03}).status, STATUS_SUCCESS);
    EXPECT_EQ(InterlockedRead(&TouchDriver().ButtonMode), kButtonModeRightOnce);
    ASSERT_EQ(Control(file_, IOCTL_SET_RIGHT_BUTTON, {0x02}).status, STATUS_SUCCESS);
    EXPECT_EQ(InterlockedRead(&TouchDriver().ButtonMode), kButtonModeLeft);
}

// Two sessions share the gate: each handle that enabled touch holds it open until it disables
// touch or closes, in whichever order the sessions end; the answer is always the handle's own
// new state, and the holders are the handles that hold it now.
TEST_F(ControlTest, TouchGateStaysOpenWhileAnyHandleHoldsIt) {
    enum class End { kDisable, kClose };
    struct Case {
        const char* what;
        bool firstEndsFirst;
        End end;
    };
    const Case cases[] = {
        {"first session disables first", true, End::kDisable},
        {"second session disables first", false, End::kDisable},
        {"first session's handle closes first", true, End::kClose},
        {"second session's handle closes first", false, End::kClose},
    };
    const auto gate = [] { return InterlockedRead(&TouchDriver().TouchEnabled); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PFILE_OBJECT sessions[] = {OpenControl(), OpenControl()};
        for (PFILE_OBJECT s : sessions)
            ASSERT_EQ(Control(s, IOCTL_TOUCH_ENABLE, {0}, 1).Received(), ByteVec{1});
        EXPECT_EQ(gate(), 1);
        // A handle that never held the gate cannot close it for the others.
        EXPECT_EQ(Control(file_, IOCTL_TOUCH_DISABLE, {0}, 1).Received(), ByteVec{0});
        EXPECT_EQ(gate(), 1);
        EXPECT_EQ(TouchGateHolders(), (std::vector<PFILE_OBJECT>{sessions[0], sessions[1]}));

        PFILE_OBJECT first = sessions[c.firstEndsFirst ? 0 : 1];
        PFILE_OBJECT last = sessions[c.firstEndsFirst ? 1 : 0];
        const auto end = [&](PFILE_OBJECT s) {
            if (c.end == End::kClose)
                Close(s);
            else
                EXPECT_EQ(Control(s, IOCTL_TOUCH_DISABLE, {0}, 1).Received(), ByteVec{0});
        };
        end(first);
        EXPECT_EQ(gate(), 1) << "the other session still holds the gate";
        EXPECT_EQ(TouchGateHolders(), std::vector<PFILE_OBJECT>{last});
        end(last);
        EXPECT_EQ(gate(), 0) << "the last holder is gone";
        EXPECT_TRUE(TouchGateHolders().empty());
        if (c.end == End::kDisable) {
            Close(first);
            Close(last);
        }
    }
}

// A holder stays open for a whole session: the panel it was opened on is not kept in use by it,
// so the last close of the handles that read still detaches the reader and ends raw mode.
TEST_F(ControlTest, AGateHolderDoesNotKeepItsPanelInUse) {
    PFILE_OBJECT holder = OpenControl();
    ASSERT_EQ(Control(holder, IOCTL_TOUCH_ENABLE, {0}, 1).Received(), ByteVec{1});
    ASSERT_EQ(Control(file_, IOCTL_CALIB_START).status, STATUS_SUCCESS);
    Request& read = Read(file_);
    ASSERT_EQ(read.dispatched, STATUS_PENDING);
    Close(file_);
    EXPECT_EQ(read.status, STATUS_CANCELLED);
    EXPECT_EQ(InterlockedRead(&panel_->d().RawMode), 0);
    EXPECT_EQ(InterlockedRead(&panel_->d().FrameQueue.ReaderAttached), 0);
    EXPECT_EQ(InterlockedRead(&TouchDriver().TouchEnabled), 1);
    Close(holder);
    EXPECT_EQ(InterlockedRead(&TouchDriver().TouchEnabled), 0);
    file_ = OpenControl();
}

TEST_F(ControlTest, VendorCommandCarriesValueAndIndexOnlyWhenItHasThem) {
    struct Case {
        ByteVec command;
        std::uint8_t request;
        std::uint16_t value, index;
    };
    const Case cases[] = {
        {{0x55}, 0x55, 0, 0},
        {{0x21, 0x34}, 0x21, 0, 0},
        {{0x21, 0x34, 0x12}, 0x21, 0x1234, 0},
        {{0x21, 0x34, 0x12, 0x78}, 0x21, 0x1234, 0},
        {{0x21, 0x34, 0x12, 0x78, 0x56}, 0x21, 0x1234, 0x5678},
        {ByteVec(24, 0x22), 0x22, 0x2222, 0x2222},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Vendor(file_, c.command), STATUS_SUCCESS);
        const auto sent = panel_->backend->VendorRequests();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().request.request, c.request);
        EXPECT_EQ(sent.back().request.value, c.value);
        EXPECT_EQ(sent.back().request.index, c.index);
        EXPECT_TRUE(sent.back().request.in);
        EXPECT_EQ(sent.back().length, c.command.size());
        EXPECT_EQ(LastCommandByte(panel_->d()), c.command[0]);
    }
}

TEST_F(ControlTest, GonePanelFailsRequestsAndFlushesTheHeldRead) {
    Request& held = Read(file_);
    ASSERT_EQ(held.dispatched, STATUS_PENDING);
    ASSERT_TRUE(StepUntil([&] { return TransferWaiting(panel_); }));
    // The device stops answering: its transfer fails with "not responding".
    panel_->sim().WithPanel([](sim::SimulatedPanel& p) { p.SetResponding(false); });
    ASSERT_TRUE(StepUntil([&] { return InterlockedRead(&panel_->d().Gone) != 0; }));

    Request& control = Control(file_, IOCTL_START_INT);
    ASSERT_TRUE(control.Done());
    EXPECT_EQ(control.status, STATUS_CANCELLED);
    ASSERT_TRUE(held.Done());
    EXPECT_EQ(held.status, STATUS_CANCELLED);
    PFILE_OBJECT late = nullptr;
    EXPECT_EQ(Open(&late), STATUS_CANCELLED);
}

// While an unplugged panel is being removed it stays selected for a moment; requests on it are
// cancelled, which the utility recognises as the panel leaving, not refused as access denied.
TEST_F(ControlTest, GonePanelBeingRemovedAnswersCancelled) {
    BeginRemoval(panel_);
    ASSERT_EQ(SelectedDevice(), panel_->touch);
    const NTSTATUS control = Finish(Control(file_, IOCTL_START_INT));
    EXPECT_EQ(control, STATUS_CANCELLED);
    EXPECT_EQ(Win32ErrorFromStatus(control), 995u);
    EXPECT_EQ(Finish(Read(file_)), STATUS_CANCELLED);
    FinishRemoval();
}

}  // namespace
}  // namespace nvc::testing
