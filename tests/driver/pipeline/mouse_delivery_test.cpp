/*
 * Tests how pointer events reach the mouse class, how the driver answers internal mouse control
 * codes, and how it sounds its beep. The TouchDeviceTest fixture supplies a connected panel d(), a
 * mock clock and a speaker recorder. TakeEvents returns what the mouse class received as
 * flag-and-coordinate records. Sound settings and the shared ButtonMode decide whether a press or
 * a release beeps. The beep tests advance the clock to make the scheduled tone stop fire, then
 * compare the tone events.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <thread>

#include "common/control_codes.h"
#include "tests/support/touch_device_fixture.h"

namespace nvc::testing {
namespace {

using namespace kernel;
using Tone = SpeakerRecorder::Event;

class MouseDeliveryTest : public TouchDeviceTest {
  protected:
    // Builds an internal device control IRP for the panel's own device object and sends it
    // straight to the driver. The tests read iosb right after the call and never wait on the
    // event.
    NTSTATUS Internal(TouchDeviceContext& dc, ULONG code, PVOID input, ULONG inputLength,
                      PVOID output, ULONG outputLength, IO_STATUS_BLOCK& iosb) {
        KEVENT event;
        KeInitializeEvent(&event, NotificationEvent, FALSE);
        PIRP irp = IoBuildDeviceIoControlRequest(code, dc.Self, input, inputLength, output,
                                                 outputLength, TRUE, &event, &iosb);
        return IoCallDriver(dc.Self, irp);
    }
    // Converts milliseconds to the clock's 100-ns units: 40 ms is 400,000.
    ULONGLONG Ms(ULONGLONG ms) { return ms * 10'000; }
};

// Connecting with this service must fail; if the driver ever calls it, the test fails.
void OtherService(PDEVICE_OBJECT, MOUSE_INPUT_DATA*, MOUSE_INPUT_DATA*, std::uint32_t*) {
    ADD_FAILURE() << "a second connection replaced the first";
}

TEST_F(MouseDeliveryTest, RecordCarriesTheEventAndStartsWithNothingConsumed) {
    EXPECT_EQ(DeliverPointerEvent(d(), kTouchPress, {123, -456}), STATUS_SUCCESS);
    EXPECT_EQ(DeliverPointerEvent(d(), kTouchMove, {7, 8}), STATUS_SUCCESS);
    EXPECT_EQ(DeliverPointerEvent(d(), kTouchRelease, {9, 10}), STATUS_SUCCESS);
    // 0x42 is not a press, move or release code, so it returns STATUS_DATA_ERROR and adds no
    // record. The other three give flags 1, 0 and 2.
    EXPECT_EQ(DeliverPointerEvent(d(), 0x42, {1, 1}), STATUS_DATA_ERROR);
    EXPECT_EQ(TakeEvents(), (std::vector<MouseEvent>{{1, 123, -456}, {0, 7, 8}, {2, 9, 10}}));
}

// The reader thread and a DPC deliver at the same time: each record is whole.
TEST_F(MouseDeliveryTest, ConcurrentDeliveriesEachGetTheirOwnRecord) {
    constexpr int kEach = 2000;
    std::thread dpc([&] {
        KIRQL irql;
        KeRaiseIrql(DISPATCH_LEVEL, &irql);
        // Negative coordinates come from the raised-IRQL thread and positive ones from the main
        // thread; a record mixing the two would break x == y below.
        for (int i = 1; i <= kEach; ++i) DeliverPointerEvent(d(), kTouchMove, {-i, -i});
        KeLowerIrql(irql);
    });
    for (int i = 1; i <= kEach; ++i) DeliverPointerEvent(d(), kTouchMove, {i, i});
    dpc.join();
    const auto events = TakeEvents();
    EXPECT_EQ(events.size(), 2u * kEach);
    for (const MouseEvent& e : events) EXPECT_EQ(e.x, e.y);
}

TEST_F(MouseDeliveryTest, WithoutAClassDriverEventsAreDroppedSilently) {
    // A panel added without a connect has no class service, so delivery fails and, even with sound
    // on, no tone sounds.
    TouchDeviceContext& lone = AddPanel();
    SetSoundSettings(1, 1000, 50);
    EXPECT_EQ(DeliverPointerEvent(lone, kTouchPress, {1, 1}), STATUS_UNSUCCESSFUL);
    EXPECT_TRUE(speaker.Events().empty());
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(MouseDeliveryTest, InternalControlCodes) {
    struct Case {
        ULONG code;
        ULONG inputLength, outputLength;
        NTSTATUS status;
        ULONG_PTR information;
    };
    CONNECT_DATA second{lower_, OtherService};
    // The attribute query needs 12 output bytes and reports 12; with 11 it fails. Every failing
    // code leaves Information at 0.
    const Case cases[] = {
        {IOCTL_INTERNAL_MOUSE_CONNECT, sizeof second, 0, STATUS_SHARING_VIOLATION, 0},
        {IOCTL_MOUSE_QUERY_ATTRIBUTES, 0, 12, STATUS_SUCCESS, 12},
        {IOCTL_MOUSE_QUERY_ATTRIBUTES, 0, 11, STATUS_BUFFER_TOO_SMALL, 0},
        {IOCTL_INTERNAL_MOUSE_DISCONNECT, 0, 0, STATUS_NOT_IMPLEMENTED, 0},
        {IOCTL_INTERNAL_MOUSE_ENABLE, 0, 0, STATUS_NOT_SUPPORTED, 0},
        {IOCTL_INTERNAL_MOUSE_DISABLE, 0, 0, STATUS_NOT_SUPPORTED, 0},
        {0x000F0007, 0, 0, STATUS_INVALID_DEVICE_REQUEST, 0},
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, 16> output;
        // The 0xAB fill shows that the successful query really wrote its 12 zero bytes; the last 4
        // bytes are not checked.
        output.fill(0xAB);
        IO_STATUS_BLOCK iosb{};
        EXPECT_EQ(
            Internal(d(), c.code, &second, c.inputLength, output.data(), c.outputLength, iosb),
            c.status)
            << std::hex << c.code;
        EXPECT_EQ(iosb.Information, c.information) << std::hex << c.code;
        if (c.information == 12) {
            for (int i = 0; i < 12; ++i) EXPECT_EQ(output[std::size_t(i)], 0) << i;
        }
    }
    DeliverPointerEvent(d(), kTouchPress, {1, 1});
    // The rejected second connect left the first service in place, so this press still reaches
    // TakeEvents.
    EXPECT_EQ(TakeEvents().size(), 1u);  // still the first connection
}

TEST_F(MouseDeliveryTest, ConnectNeedsWholeConnectData) {
    TouchDeviceContext& fresh = AddPanel();
    CONNECT_DATA connect{lower_, OtherService};
    IO_STATUS_BLOCK iosb{};
    // Connect data one byte short is refused, and the panel then stays without a service.
    EXPECT_EQ(Internal(fresh, IOCTL_INTERNAL_MOUSE_CONNECT, &connect, sizeof connect - 1, nullptr,
                       0, iosb),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(DeliverPointerEvent(fresh, kTouchPress, {1, 1}), STATUS_UNSUCCESSFUL);
}

TEST_F(MouseDeliveryTest, BeepFrequencyFloorAndDuration) {
    struct Case {
        std::int32_t frequency;
        ULONG hz;
    };
    // 32 Hz floor: divisor 37286; 1000 Hz: divisor 1193.
    for (const Case& c :
         {Case{20, 32}, Case{32, 32}, Case{-5, 32}, Case{1000, 1000}, Case{65536 + 1000, 1000}}) {
        SpeakerRecorder recorder;
        const ULONGLONG start = clock.Now();
        Beep(d(), c.frequency, 40);
        clock.Advance(40);
        EXPECT_EQ(recorder.Events(),
                  (std::vector<Tone>{{start, true, c.hz}, {start + Ms(40), false, 0}}))
            << c.frequency;
    }
}

TEST_F(MouseDeliveryTest, BeepWhileSoundingRestartsTheTone) {
    const ULONGLONG start = clock.Now();
    Beep(d(), 1000, 100);
    clock.Advance(50);
    // The second beep at 50 ms restarts the tone, so the only stop comes at 50 + 100 = 150 ms and
    // the first beep's stop at 100 ms never fires.
    Beep(d(), 2000, 100);
    clock.Advance(100);
    const auto events = speaker.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), (Tone{start + Ms(150), false, 0}));
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const Tone& t) { return !t.on; }), 1);
}

// A panel that leaves switches the speaker off when its beep is the one sounding, and leaves
// another panel's beep alone.
TEST_F(MouseDeliveryTest, StoppingAPanelSilencesItsOwnBeepOnly) {
    TouchDeviceContext& other = AddPanel();
    Beep(d(), 1000, 100);
    clock.Advance(10);
    Beep(other, 2000, 100);  // the speaker sounds for the other panel now
    clock.Advance(10);
    // The speaker is sounding for the other panel, so stopping d() leaves it on.
    StopTouchPipeline(d());
    EXPECT_TRUE(speaker.Events().back().on);
    clock.Advance(10);
    StopTouchPipeline(other);
    // Stopping the panel whose beep is sounding switches the speaker off at once. The 200 ms that
    // follow show that no second stop fires later.
    EXPECT_EQ(speaker.Events().back(), (Tone{clock.Now(), false, 0}));
    clock.Advance(200);
    const auto events = speaker.Events();
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const Tone& t) { return !t.on; }), 1);
}

TEST_F(MouseDeliveryTest, SoundRulesByButtonFlags) {
    struct Case {
        std::int32_t sound;
        bool rightButton;
        std::vector<bool> beeps;  // press, move, release
    };
    for (const Case& c :
         {Case{1, false, {true, false, false}}, Case{1, true, {true, false, false}},
          Case{2, false, {false, false, true}}, Case{0, false, {false, false, false}}}) {
        // Sound 1 beeps on the press in either button mode, 2 on the release, and 0 never.
        SetSoundSettings(c.sound, 1000, 10);
        InterlockedExchange(&TouchDriver().ButtonMode,
                            c.rightButton ? kButtonModeRightOnce : kButtonModeLeft);
        std::size_t i = 0;
        for (std::uint8_t code : {kTouchPress, kTouchMove, kTouchRelease}) {
            // A fresh recorder for each code judges each event's beep alone; advancing 10 ms lets
            // each 10 ms tone end before the next event.
            SpeakerRecorder recorder;
            DeliverPointerEvent(d(), code, {5, 5});
            clock.Advance(10);
            EXPECT_EQ(!recorder.Events().empty(), c.beeps[i++])
                << "sound " << c.sound << " code " << int(code);
        }
    }
}

TEST_F(MouseDeliveryTest, ZeroDurationSilencesUntilTheNextSettingsRead) {
    // A zero duration switches Sound off on the first press, with no tone; only new settings turn
    // it back on.
    SetSoundSettings(1, 1000, 0);
    DeliverPointerEvent(d(), kTouchPress, {5, 5});
    EXPECT_EQ(TouchDriver().Sound, sound::kOff);
    EXPECT_TRUE(speaker.Events().empty());
    SetSoundSettings(1, 1000, 10);  // what a settings read does
    DeliverPointerEvent(d(), kTouchPress, {5, 5});
    EXPECT_EQ(speaker.Events().size(), 1u);
}

TEST_F(MouseDeliveryTest, UnconsumedRecordStillBeepsButStartsNothing) {
    // With consume off, the mouse class accepts no record. The release still beeps once under
    // sound 2, yet the button mode stays right-once, click mode starts no timed release and
    // nothing is queued for the attached reader.
    mouse_.consume = false;
    SetSoundSettings(2, 1000, 10);
    Set(slot::TouchMode, touch_mode::kClick);
    SetReaderAttached(d().FrameQueue, 1);
    DeliverPointerEvent(d(), kTouchPress, {5, 5});
    clock.Advance(100);  // no click-mode release
    InterlockedExchange(&TouchDriver().ButtonMode, kButtonModeRightOnce);
    DeliverPointerEvent(d(), kTouchRelease, {5, 5});
    EXPECT_EQ(TakeEvents(), (std::vector<MouseEvent>{{1, 5, 5}, {2, 5, 5}}));
    EXPECT_EQ(InterlockedRead(&TouchDriver().ButtonMode), kButtonModeRightOnce);
    EXPECT_EQ(QueuedFrameCount(d().FrameQueue), 0u);
    EXPECT_EQ(speaker.Events().size(), 1u);
}

}  // namespace
}  // namespace nvc::testing
