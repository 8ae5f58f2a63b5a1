// The link against an in-process driver stand-in, on the manual clock. The reader thread and
// the stand-in are real threads; the test pumps the main window's messages itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <iterator>
#include <stdexcept>

#include "common/control_codes.h"
#include "tests/support/fake_control_host.h"
#include "tests/utility/link/fake_main_window.h"
#include "utility/link/device_link.h"

namespace nvc::link {
namespace {

using namespace std::chrono_literals;

// Builds an information frame for `model` with EncodeInformationFrame and copies it into a byte
// vector, the form Deliver takes. The other two arguments are the same for every test.
std::vector<std::uint8_t> Info(std::string_view model) {
    const auto a = EncodeInformationFrame(2, 0x1234, model);
    return {a.begin(), a.end()};
}

// Waits (real time, bounded) until `done` holds; whether it does in the end.
template <class Condition>
bool WaitUntil(Condition done, std::chrono::milliseconds timeout = 2000ms) {
    // Polls every 1 ms against the real steady clock, not the test scheduler, because the reader
    // and the device run on their own threads. `done` is checked once more after the deadline, so
    // a condition met at the last moment still counts.
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    return done();
}

// Fixture wiring one FakeControlHost, one FakeMainWindow and the DeviceLink under test. The link
// is built from the window and its scheduler, so the order in which the members are declared
// matters.
class DeviceLinkTest : public ::testing::Test {
  protected:
    // Scripts the device's reply per control code: touch enable and disable return touchReply,
    // select returns selectReply, and anything else gets an empty reply. The lambda reads these
    // fields when called, so tests can change them after SetUp. SetUp then creates the link's
    // events, registers its message on the window's port, and adds one panel, made current.
    void SetUp() override {
        device.SetScript([this](std::uint32_t code, const std::vector<std::uint8_t>&) {
            if (code == IOCTL_TOUCH_ENABLE || code == IOCTL_TOUCH_DISABLE) return touchReply;
            if (code == IOCTL_SELECT_DEVICE) return selectReply;
            return nvc::testing::ControlReply{};
        });
        link.CreateEvents();
        link.RegisterLinkMessage(window.port);
        window.AddPanel();
        window.current = 0;
    }
    // Clears any request timeout override a test set, so it does not reach later tests.
    void TearDown() override { user::SetDeviceRequestTimeoutOverride(std::nullopt); }

    // The control codes the device has received, in the order they were sent.
    std::vector<std::uint32_t> Codes() {
        std::vector<std::uint32_t> codes;
        for (const auto& [code, input] : device.Controls()) codes.push_back(code);
        return codes;
    }
    // The driver answers with `frame`; the main window takes it and the receive timer runs.
    void Deliver(std::vector<std::uint8_t> frame) {
        // Waits until the reader's read is pending, so the queued frame completes that read.
        // Exactly one hand-off must then be dispatched within 2 s, and advancing 1 ms lets the
        // receive timer process it.
        ASSERT_TRUE(device.WaitForHeldRead());
        device.QueueFrame(std::move(frame));
        ASSERT_EQ(window.port.WaitAndDispatch(2000ms), 1u);
        window.scheduler.Advance(1);
    }
    // The link counts as closed only when both handles are null and the reader thread has stopped.
    bool LinkClosed() const {
        return !link.ReadHandle() && !link.WriteHandle() && !link.ReaderRunning();
    }

    nvc::testing::FakeControlHost device;
    // Default touch reply: success carrying the byte 1, which the link accepts as enabled.
    nvc::testing::ControlReply touchReply{STATUS_SUCCESS, {1}};
    nvc::testing::ControlReply selectReply{};
    testing::FakeMainWindow window;
    // Declared after window, which it references, so window is constructed first.
    DeviceLink link{window, window.scheduler};
};

// The receive check armed at start-up fires at 10 ms with no reply. It reports no response, sets
// app mode 1, and runs the search every 10 ms. A further 1000 ms add no second status, so the
// check fires only once.
TEST_F(DeviceLinkTest, ReceiveCheckFiresOnceRightAfterStartup) {
    window.scheduler.Advance(10);
    EXPECT_EQ(window.statusTexts.back(), "No Response from Touch Device.");
    EXPECT_EQ(link.GetAppMode(), 1);
    EXPECT_EQ(window.search.Interval(), 10);
    EXPECT_TRUE(window.search.Enabled());
    window.scheduler.Advance(1000);
    EXPECT_EQ(window.statusTexts.size(), 1u);
}

// Fixture started past the start-up receive check, with app mode back at 0 and the status texts
// and calibration unload count cleared, so each test sees only its own effects.
class Started : public DeviceLinkTest {
  protected:
    void SetUp() override {
        DeviceLinkTest::SetUp();
        window.scheduler.Advance(10);  // past the startup check
        link.SetAppMode(0);
        window.statusTexts.clear();
        window.calibUnloads = 0;
    }
};

// The agent runs all day: the timers that poll the link's queues sleep while those are empty,
// and what fills a queue wakes its timer on the cadence it had.
TEST_F(Started, TimersOfEmptyQueuesSleepUntilSomethingIsQueued) {
    link.StartFormTimer(kSendTimer, 50, "");  // at 10, as the window does at load
    window.scheduler.Advance(50);             // its first tick finds nothing to send
    EXPECT_TRUE(link.SendTimer().Suspended());
    EXPECT_TRUE(link.RecvProcTimer().Suspended());

    // The command is queued at 85, between ticks. The woken timer keeps the cadence begun at 10,
    // with ticks at 60 and 110, instead of restarting at 85, so nothing goes out at 109.
    window.scheduler.Advance(25);
    link.Set_GetInformationFrame(0);
    window.scheduler.Advance(24);
    EXPECT_TRUE(Codes().empty());
    window.scheduler.Advance(1);  // at 110, the next tick of the cadence
    EXPECT_EQ(Codes(), std::vector<std::uint32_t>{IOCTL_VENDOR_REQUEST});
    EXPECT_TRUE(link.SendTimer().Suspended()) << "the queue is empty again";

    // The reply wakes the receive timer, which sets panel 0's model and then suspends again once
    // its queue is empty.
    Deliver(Info("TR1234"));
    EXPECT_EQ(window.panels[0].model, "TR1234") << "the receive timer woke for the frame";
    EXPECT_TRUE(link.RecvProcTimer().Suspended());
}

// Two queued commands. The first send starts the reader with a 1000 ms pause, takes the send lock,
// and sends the vendor request carrying the single byte 0x55. A second Tm_SendProc sends nothing
// while the lock is held.
TEST_F(Started, QueuedCommandsGoInOrderAndWaitForTheReply) {
    link.Set_GetInformationFrame(0);
    link.StartCalib();
    link.Tm_SendProc();
    EXPECT_EQ(window.pauses, std::vector<std::int32_t>{1000}) << "reader start";
    EXPECT_TRUE(link.SendLock());
    EXPECT_EQ(Codes(), std::vector<std::uint32_t>{IOCTL_VENDOR_REQUEST});
    EXPECT_EQ(device.Controls()[0].second, std::vector<std::uint8_t>{0x55});
    EXPECT_EQ(window.statusTexts, std::vector<std::string>{""}) << "cleared as the wait starts";
    link.Tm_SendProc();
    EXPECT_EQ(Codes().size(), 1u) << "the lock holds the second command back";

    // The reply comes 300 ms later, inside the 2 s wait. It stops the receive check, closes the
    // link, frees the lock and sets the search interval to 1.
    window.scheduler.Advance(300);
    Deliver(Info("TR1234"));
    EXPECT_FALSE(link.RecvCheckTimer().Enabled()) << "the reply stopped the check";
    EXPECT_TRUE(LinkClosed());
    EXPECT_FALSE(link.SendLock());
    EXPECT_EQ(window.panels[0].model, "TR1234");
    EXPECT_EQ(window.search.Interval(), 1);

    // The calibration start goes out next, carrying one zero byte, and the link is closed right
    // after. Even 5000 ms later no timeout status has been added.
    link.Tm_SendProc();
    EXPECT_EQ(Codes(), (std::vector<std::uint32_t>{IOCTL_VENDOR_REQUEST, IOCTL_CALIB_START}));
    EXPECT_EQ(device.Controls()[1].second, std::vector<std::uint8_t>{0})
        << "no data: one zero byte";
    EXPECT_TRUE(LinkClosed());
    window.scheduler.Advance(5000);
    EXPECT_TRUE(window.statusTexts == std::vector<std::string>{""});
}

// Runs once for each of two UI languages. At 1999 ms the link is still open; at 2000 ms it closes
// and the lock is freed. The status shows the no-response text in the window's language, app mode
// becomes 1, the search restarts at 10 ms, and the pending read is cancelled.
TEST_F(Started, NoReplyWithinTwoSeconds) {
    for (std::uint16_t lang : {std::uint16_t{0x0409}, std::uint16_t{1042}}) {
        window.language = {lang, 0x0409};
        link.Set_GetInformationFrame(0);
        link.Tm_SendProc();
        ASSERT_TRUE(device.WaitForHeldRead());
        // Set to 0 so that the later check for 10 proves the timeout set the interval.
        window.search.SetInterval(0);
        window.scheduler.Advance(1999);
        EXPECT_FALSE(LinkClosed());
        window.scheduler.Advance(1);
        EXPECT_EQ(window.statusTexts.back(),
                  lang == 1042 ? "터치장치로부터 응답이 없음" : "No Response from Touch Device.");
        EXPECT_TRUE(LinkClosed());
        EXPECT_FALSE(link.SendLock());
        EXPECT_EQ(link.GetAppMode(), 1);
        EXPECT_EQ(window.search.Interval(), 10);
        EXPECT_TRUE(window.search.Enabled());
        EXPECT_FALSE(device.ReadHeld()) << "the stopped reader's read was cancelled";
    }
}

// Each case gives the reply bytes, the expected result, and the number of requests sent. Byte 1 or
// an empty reply is accepted with one send. Byte 0 or 0xFF fails after three sends in total.
// Success shows its message modally for 2000 ms, failure for 3000 ms, and the link is closed after
// every call.
TEST_F(Started, TouchEnableJudgesTheReturnedByte) {
    struct Case {
        std::vector<std::uint8_t> reply;
        bool ok;
        std::size_t sends;
    };
    const Case cases[] = {{{1}, true, 1}, {{}, true, 1}, {{0}, false, 3}, {{0xFF}, false, 3}};
    for (const auto& c : cases) {
        touchReply.output = c.reply;
        const auto before = device.Controls().size();
        EXPECT_EQ(link.Set_TouchEnableFrame(1, true, true), c.ok);
        EXPECT_EQ(device.Controls().size() - before, c.sends);
        EXPECT_EQ(window.msgForms.back(), c.ok ? "Nelvacorde TouchEnable.. ok |2000|modal"
                                               : "Nelvacorde TouchEnable.. fail |3000|modal");
        EXPECT_TRUE(LinkClosed());
    }
    // With these arguments the call sends touch-disable, and the zero byte that failed enable
    // still yields true. With no panel known, the call returns false and sends nothing.
    touchReply.output = {0};
    EXPECT_TRUE(link.Set_TouchEnableFrame(0, false, false));
    EXPECT_EQ(device.Controls().back().first, IOCTL_TOUCH_DISABLE);
    window.panels.clear();
    const auto before = device.Controls().size();
    EXPECT_FALSE(link.Set_TouchEnableFrame(0, false, false)) << "no panel known: nothing sent";
    EXPECT_EQ(device.Controls().size(), before);
}

// In calibration mode, StartCalib's send leaves the reader listening without holding the lock, and
// each touch report goes to the window's touchFrames. StopCalib closes the link and unloads
// calibration once. Outside calibration mode, StartCalib leaves no reader running.
TEST_F(Started, CalibrationStartListensAndEndCloses) {
    link.SetAppMode(kAppModeCalibration);
    link.StartCalib();
    link.Tm_SendProc();
    EXPECT_TRUE(link.ReaderRunning());
    EXPECT_TRUE(link.ReadHandle());
    EXPECT_FALSE(link.SendLock());
    Deliver({0xC0, 1, 0, 2, 0});
    Deliver({0xC2, 1, 0, 2, 0});
    ASSERT_EQ(window.touchFrames.size(), 2u);
    EXPECT_EQ(window.touchFrames[1][0], 0xC2);

    link.StopCalib();
    link.Tm_SendProc();
    EXPECT_TRUE(LinkClosed());
    EXPECT_EQ(window.calibUnloads, 1);

    link.SetAppMode(0);  // outside a run touch reports are ignored
    link.StartCalib();
    link.Tm_SendProc();
    EXPECT_FALSE(link.ReaderRunning());
}

// Two information requests are queued, and the send timer is killed so the second stays queued.
// Cancelling the pending read ends the reader, yet CancelIo on both handles still succeeds. Only
// the dispatched status message closes the link, empties the send queue, sets app mode 1, restarts
// the send timer at 50 ms and unloads calibration once.
TEST_F(Started, RemovalWhileTheReaderWaitsRunsTheRemovalPathOnce) {
    link.Set_GetInformationFrame(0);
    link.Tm_SendProc();
    link.Set_GetInformationFrame(0);
    link.KillTimer(kSendTimer);
    ASSERT_TRUE(device.WaitForHeldRead());
    device.FlushReads(STATUS_CANCELLED);
    // The reader ends without touching the handles: they are the main thread's, closed when
    // the status reaches it.
    ASSERT_TRUE(WaitUntil([&] { return !link.ReaderRunning(); }));
    EXPECT_EQ(user::CancelIo(link.ReadHandle()), user::TRUE) << "still open";
    EXPECT_EQ(user::CancelIo(link.WriteHandle()), user::TRUE) << "still open";
    ASSERT_EQ(window.port.WaitAndDispatch(2000ms), 1u);
    EXPECT_TRUE(LinkClosed());
    EXPECT_EQ(link.SendQueueLength(), 0u);
    EXPECT_EQ(link.GetAppMode(), 1);
    EXPECT_EQ(link.SendTimer().Interval(), 50);
    EXPECT_TRUE(link.SendTimer().Enabled());
    EXPECT_EQ(window.calibUnloads, 1);
    EXPECT_EQ(window.port.WaitAndDispatch(100ms), 0u) << "reported once";
}

// When the host stops, the reader's failure reaches the main thread as one message. That message
// closes the link and leaves the send timer at 50 ms.
TEST_F(Started, HostGoingAwayEndsTheLink) {
    link.Set_GetInformationFrame(0);
    link.Tm_SendProc();
    ASSERT_TRUE(device.WaitForHeldRead());
    device.Stop();
    ASSERT_EQ(window.port.WaitAndDispatch(2000ms), 1u);
    EXPECT_TRUE(LinkClosed());
    EXPECT_EQ(link.SendTimer().Interval(), 50);

    // With nothing to connect to, a send fails and the search restarts quickly.
    window.search.SetInterval(0);
    // The send returns -1, leaves the lock free, and sets the search interval back from 0 to 10.
    EXPECT_EQ(link.SendToDevice(2, kFnCalibEnd, std::nullopt, false, false), -1);
    EXPECT_FALSE(link.SendLock());
    EXPECT_EQ(window.search.Interval(), 10);
}

TEST_F(Started, HandOffsComeOnlyFromTheReader) {
    // A registered message with a large count from anywhere else takes nothing.
    const auto message = ui::RegisterWindowMessageA("Vexo50MsgName");
    // Sent from another thread with a count of 5000 and dispatched like a hand-off, yet nothing
    // enters the receive queue, even after 5 ms of timers.
    std::thread outsider([&] { window.port.Send(message, 5000, 0); });
    while (window.port.WaitAndDispatch(10ms) == 0) {
    }
    outsider.join();
    window.scheduler.Advance(5);
    EXPECT_EQ(link.ReceiveQueueLength(), 0u);

    link.Set_GetInformationFrame(0);
    link.Tm_SendProc();
    // Posted on the main thread with a count of 3000 while a command waits. The receive check
    // stays on, and the real frame is still taken afterwards.
    window.port.Post(message, 3000, 0);
    window.port.Dispatch();
    EXPECT_TRUE(link.RecvCheckTimer().Enabled()) << "a stray message does not stop the check";
    Deliver(Info("TR1"));
    EXPECT_EQ(window.panels[0].model, "TR1");
}

TEST_F(Started, SecondReaderOnTheDeviceKeepsTryingUntilTheReadIsFree) {
    // Another program holds the device's read: every read of ours is refused busy until it lets
    // go, however long that takes.
    user::HANDLE other =
        user::CreateFileA("\\\\.\\Nelvacorde001", 0, 0, nullptr, user::OPEN_EXISTING,
                          user::FILE_FLAG_OVERLAPPED, nullptr);
    user::HANDLE otherEvent = user::CreateEventA(nullptr, 1, 0, nullptr);
    user::OVERLAPPED ov{};
    ov.hEvent = otherEvent;
    std::array<std::uint8_t, 8> buffer{};
    // The device holds this other handle's read, so the reads of ours are then refused busy.
    user::ReadFile(other, buffer.data(), 8, nullptr, &ov);
    ASSERT_TRUE(device.WaitForHeldRead());

    window.btnSel = button_select::kRight;
    ASSERT_TRUE(link.OpenDevice(kDeviceName, kReadHandle));
    EXPECT_EQ(link.StartListen(), 1);
    // More busy refusals in a row than ReaderThread::kMaxErrorsInRow still leave the reader
    // running and post nothing to the window.
    ASSERT_TRUE(WaitUntil([&] { return device.BusyReads() > ReaderThread::kMaxErrorsInRow; }, 5s));
    EXPECT_TRUE(link.ReaderRunning());
    EXPECT_EQ(window.port.Dispatch(), 0u) << "170 reaches no one";

    // Cancelling the other read frees the device. The next right-click report then reaches the
    // window as one selection of the left button with false.
    user::CancelIo(other);
    ASSERT_EQ(user::WaitForSingleObject(otherEvent, 2000), user::WAIT_OBJECT_0);
    const auto report = EncodeRightClickReport({100, 200});
    Deliver({report.begin(), report.end()});
    EXPECT_EQ(window.btnSelects,
              (std::vector<std::pair<std::int16_t, bool>>{{button_select::kLeft, false}}));
    link.CloseDevice(kBothHandles);
    user::CloseHandle(other);
    user::CloseHandle(otherEvent);
}

// With a 50 ms request timeout and the device ignoring cancellation, StopListen must return within
// 5 s. If it does not, the host is stopped so the test can still finish and report the failure.
TEST_F(Started, StopListenDoesNotWaitForeverForTheCancelledRead) {
    user::SetDeviceRequestTimeoutOverride(50);  // the bound is 5 s; the rule is the same
    ASSERT_TRUE(link.OpenDevice(kDeviceName, kReadHandle));
    ASSERT_EQ(link.StartListen(), 1);
    ASSERT_TRUE(device.WaitForHeldRead());
    device.SetCancelIgnored(true);
    auto stop = std::async(std::launch::async, [&] { link.StopListen(); });
    const bool returned = stop.wait_for(5s) == std::future_status::ready;
    if (!returned) device.Stop();  // the host goes: the read completes and the stop returns
    stop.get();
    EXPECT_TRUE(returned);
    EXPECT_FALSE(link.ReadHandle()) << "closed, which detaches the read from the reader";
    EXPECT_FALSE(link.ReaderRunning());
}

// A select refused with STATUS_NO_SUCH_DEVICE returns -1, closes the link, frees the lock and
// restarts the search at 10 ms. App mode stays 0, unlike after a removal or a reply timeout, which
// set it to 1.
TEST_F(Started, RefusedRequestClosesTheWriteHandleAndRestartsTheSearch) {
    selectReply.status = STATUS_NO_SUCH_DEVICE;
    window.search.SetInterval(0);
    EXPECT_EQ(link.Set_DeviceSelectFrame(0), -1);
    EXPECT_TRUE(LinkClosed());
    EXPECT_FALSE(link.SendLock());
    EXPECT_EQ(window.search.Interval(), 10);
    EXPECT_EQ(link.GetAppMode(), 0) << "not a removal";
}

// StartListen with no read handle open still returns 1, but the reader ends at once and posts
// nothing.
TEST_F(Started, ReaderWithoutAReadHandleEndsAtOnce) {
    EXPECT_EQ(link.StartListen(), 1);
    EXPECT_TRUE(WaitUntil([&] { return !link.ReaderRunning(); }));
    EXPECT_EQ(window.port.Dispatch(), 0u);
}

// A direct select made while a queued request waits for its reply is held until that wait ends,
// here by the 2 s timeout, and only then sent. Its input is the panel's key as two bytes per
// character: the character, then zero.
TEST_F(Started, DirectSendWaitsForTheQueuedCommandsReply) {
    link.Set_GetInformationFrame(0);
    link.Tm_SendProc();
    ASSERT_TRUE(device.WaitForHeldRead());
    EXPECT_EQ(link.Set_DeviceSelectFrame(0), 0);
    EXPECT_EQ(window.statusTexts.back(), "No Response from Touch Device.")
        << "the select went out only after the reply wait ended";
    EXPECT_EQ(Codes(), (std::vector<std::uint32_t>{IOCTL_VENDOR_REQUEST, IOCTL_SELECT_DEVICE}));
    std::vector<std::uint8_t> expected;
    for (char c : std::string("USB#6&2b3c&0&0")) {
        expected.push_back(static_cast<std::uint8_t>(c));
        expected.push_back(0);
    }
    EXPECT_EQ(device.Controls()[1].second, expected);
}

// A timer that fires during the first send's reader-start pause tries a second send. The second
// send gets -1 and sends nothing, while the first keeps the lock and the reader.
TEST_F(Started, ASendCannotStartInsideAnother) {
    ui::Timer intruder(window.scheduler);
    std::vector<std::int32_t> results;
    intruder.OnTick([&] {
        intruder.SetEnabled(false);
        results.push_back(link.SendToDevice(2, kFnCalibEnd, std::nullopt, false, false));
    });
    intruder.SetInterval(100);
    link.Set_GetInformationFrame(0);
    link.Tm_SendProc();  // its reader start lets the intruder's tick run
    EXPECT_EQ(results, std::vector<std::int32_t>{-1});
    EXPECT_EQ(Codes(), std::vector<std::uint32_t>{IOCTL_VENDOR_REQUEST});
    EXPECT_TRUE(link.SendLock()) << "the first send still owns the link";
    EXPECT_TRUE(link.ReaderRunning());
}

TEST_F(Started, DirectSendWaitingForTheReplyIsNotOvertaken) {
    // The driver's selection must end as the utility's last call left it: a select started
    // while an earlier one waits for the lock does not go out ahead of it.
    window.AddPanel();
    ui::Timer intruder(window.scheduler);
    std::vector<std::int32_t> results;
    intruder.OnTick([&] {
        intruder.SetEnabled(false);
        results.push_back(link.Set_DeviceSelectFrame(1));
    });
    link.Set_GetInformationFrame(0);
    link.Tm_SendProc();
    ASSERT_TRUE(device.WaitForHeldRead());
    intruder.SetInterval(100);  // fires while the select below waits for the reply
    // This select waits for the reply. The intruder's select of panel 1, started inside that wait,
    // gets -1, so the only select sent is for panel 0 and carries its DeviceSelectKey.
    EXPECT_EQ(link.Set_DeviceSelectFrame(0), 0);
    EXPECT_EQ(results, std::vector<std::int32_t>{-1});
    ASSERT_EQ(Codes(), (std::vector<std::uint32_t>{IOCTL_VENDOR_REQUEST, IOCTL_SELECT_DEVICE}));
    EXPECT_EQ(device.Controls()[1].second, *DeviceSelectKey(window.panels[0].hw));
}

// With the right button selected, the touch request that closes the link still leaves the reader
// running. The first right-click report switches the selection to left; the second, in left mode,
// is ignored.
TEST_F(Started, ReaderIsStartedAgainWhileTheRightButtonIsSelected) {
    window.btnSel = button_select::kRight;
    ASSERT_TRUE(link.OpenDevice(kDeviceName, kReadHandle));
    ASSERT_EQ(link.StartListen(), 1);
    ASSERT_TRUE(device.WaitForHeldRead());
    EXPECT_TRUE(link.Set_TouchEnableFrame(1, false, false));  // closes the link when done
    EXPECT_TRUE(link.ReaderRunning());
    const auto report = EncodeRightClickReport({100, 200});
    Deliver({report.begin(), report.end()});
    ASSERT_EQ(window.btnSelects.size(), 1u);
    EXPECT_EQ(window.btnSelects[0], (std::pair<std::int16_t, bool>{button_select::kLeft, false}));

    Deliver({report.begin(), report.end()});
    EXPECT_EQ(window.btnSelects.size(), 1u) << "ignored in left mode";
}

TEST_F(Started, StoppingFromInsideAHandOffDoesNotWaitForItself) {
    // Closes both handles when the hand-off pauses for 10 ms, that is, on the main thread inside
    // the hand-off. Closing must not wait for the reader that is itself handing off. The frame
    // stays in the receive queue, and a new reader can start once the old one has ended.
    window.onPause = [&](std::int32_t ms) {
        if (ms == 10) link.CloseDevice(kBothHandles);
    };
    link.Set_GetInformationFrame(0);
    link.Tm_SendProc();
    ASSERT_TRUE(device.WaitForHeldRead());
    device.QueueFrame(Info("TR1"));
    ASSERT_EQ(window.port.WaitAndDispatch(2000ms), 1u);
    window.onPause = nullptr;
    EXPECT_TRUE(LinkClosed());
    EXPECT_EQ(link.ReceiveQueueLength(), 1u);
    EXPECT_EQ(link.StartListen(), 1) << "after the stopped reader ended";
}

TEST_F(Started, RuntimeErrorKeepsTheSendTimerRunning) {
    link.StartFormTimer(kSendTimer, 50, "");
    link.StopCalib();
    link.StopCalib();
    // Two StopCalib calls are made and the first tick throws from DoEvents. The error text becomes
    // the status and the send timer stays enabled; by the next tick exactly one calibration end
    // has been sent.
    int failures = 1;
    window.onDoEvents = [&] {
        if (failures-- > 0) throw std::runtime_error("Out of memory");
    };
    window.scheduler.Advance(50);
    EXPECT_EQ(window.statusTexts.back(), "Out of memory");
    EXPECT_TRUE(link.SendTimer().Enabled());
    window.scheduler.Advance(50);
    EXPECT_EQ(Codes(), std::vector<std::uint32_t>{IOCTL_CALIB_END});
}

TEST_F(Started, RuntimeErrorDuringAHandOffIsReportedAndTheFrameKept) {
    link.Set_GetInformationFrame(0);
    link.Tm_SendProc();
    ASSERT_TRUE(device.WaitForHeldRead());
    // The pause inside the hand-off throws. The dispatch catches it, the error is shown, the
    // reader waits again at once, and the frame is still processed on the next tick, which
    // finishes the command and closes the link.
    window.onPause = [](std::int32_t ms) {
        if (ms == 10) throw std::runtime_error("Out of memory");
    };
    device.QueueFrame(Info("TR1"));
    // Under Qt an error leaving the handler ends the program.
    std::size_t handled = 0;
    EXPECT_NO_THROW(handled = window.port.WaitAndDispatch(2000ms));
    EXPECT_EQ(handled, 1u);
    window.onPause = nullptr;
    EXPECT_EQ(window.statusTexts.back(), "Out of memory");
    EXPECT_TRUE(device.WaitForHeldRead()) << "the reader went on at once";
    window.scheduler.Advance(1);
    EXPECT_EQ(window.panels[0].model, "TR1") << "the reply finished its command";
    EXPECT_TRUE(LinkClosed());
    EXPECT_FALSE(link.SendLock());
}

// Counts this process's threads from the entries of /proc/self/task, so it works only where that
// directory exists.
std::size_t ThreadCount() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                      std::filesystem::directory_iterator{}));
}

TEST_F(Started, RuntimeErrorInsideASendReleasesItsLock) {
    // Every pause throws, including the reader-start pause of the send. The error is shown, the
    // lock released and the link closed, while the send timer stays on.
    window.onPause = [](std::int32_t) { throw std::runtime_error("Device I/O error"); };
    link.Set_GetInformationFrame(0);
    link.Tm_SendProc();
    window.onPause = nullptr;
    EXPECT_EQ(window.statusTexts.back(), "Device I/O error");
    EXPECT_FALSE(link.SendLock());
    EXPECT_TRUE(LinkClosed());
    EXPECT_TRUE(link.SendTimer().Enabled());
}

// During a calibration run, AllTerminate sends the calibration end before closing the link and
// asks the window to end the process once. It leaves the same number of threads as before the run.
TEST_F(Started, AllTerminateEndsACalibrationRunInTheDriver) {
    const auto threadsBefore = ThreadCount();
    link.SetAppMode(kAppModeCalibration);
    link.StartCalib();
    link.Tm_SendProc();
    ASSERT_TRUE(link.ReaderRunning());
    link.AllTerminate();
    EXPECT_EQ(Codes(), (std::vector<std::uint32_t>{IOCTL_CALIB_START, IOCTL_CALIB_END}));
    EXPECT_TRUE(LinkClosed());
    EXPECT_EQ(window.endProcess, 1);
    EXPECT_EQ(ThreadCount(), threadsBefore) << "no reader and no connection thread left";
}

// A second write open keeps the same handle. Asking for both handles while the write handle is
// open returns false but still opens the read handle. Each handle closes on its own, and an
// unknown device name fails to open.
TEST_F(Started, OpeningHandles) {
    ASSERT_TRUE(link.OpenDevice(kDeviceName, kWriteHandle));
    const auto first = link.WriteHandle();
    EXPECT_TRUE(link.OpenDevice(kDeviceName, kWriteHandle));
    EXPECT_EQ(link.WriteHandle(), first);
    EXPECT_FALSE(link.OpenDevice(kDeviceName, kBothHandles))
        << "both asked while the write handle is open";
    EXPECT_TRUE(link.ReadHandle());
    link.CloseDeviceHandle(kWriteHandle);
    EXPECT_FALSE(link.WriteHandle());
    EXPECT_TRUE(link.ReadHandle());
    link.CloseDeviceHandle(kReadHandle);
    EXPECT_FALSE(link.ReadHandle());
    EXPECT_FALSE(link.OpenDevice("Other", 1));
}

}  // namespace
}  // namespace nvc::link
