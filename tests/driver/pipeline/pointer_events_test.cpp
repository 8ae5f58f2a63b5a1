#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <utility>

#include "common/control_codes.h"
#include "tests/support/touch_device_fixture.h"

namespace nvc::testing {
namespace {

using namespace kernel;

// Where the uncalibrated defaults put a raw point: scaleX 81, scaleY -87 from (121, 891).
MouseEvent At(std::uint16_t flags, std::int32_t rawX, std::int32_t rawY) {
    return {flags, (rawX - 121) * 81, (rawY - 891) * -87};
}

class PointerEventsTest : public TouchDeviceTest {
  protected:
    void LongPress(std::int32_t timeMs, std::int32_t area = 10) {
        Set(slot::LongP_RClick, 1);
        Set(slot::LongP_Time, timeMs);
        Set(slot::LongP_Area, area);
    }
    // Frames the utility has been sent, oldest first.
    std::vector<ByteVec> UtilityFrames() {
        std::vector<ByteVec> frames;
        while (QueuedFrameCount(d().FrameQueue) != 0) frames.push_back(Read(64).received());
        return frames;
    }
};

// Presses and releases as the mouse class saw them: never an up for a button that is not
// down, and nothing left down at the end.
void ExpectButtonsBalanced(const std::vector<MouseEvent>& events) {
    bool left = false, right = false;
    for (const MouseEvent& e : events) {
        if (e.buttonFlags & MOUSE_LEFT_BUTTON_DOWN) left = true;
        if (e.buttonFlags & MOUSE_RIGHT_BUTTON_DOWN) right = true;
        if (e.buttonFlags & MOUSE_LEFT_BUTTON_UP) {
            EXPECT_TRUE(left) << "left up while left is not down";
            left = false;
        }
        if (e.buttonFlags & MOUSE_RIGHT_BUTTON_UP) {
            EXPECT_TRUE(right) << "right up while right is not down";
            right = false;
        }
    }
    EXPECT_FALSE(left || right) << "a button is left down";
}

TEST_F(PointerEventsTest, PressAndReleaseModeGivesDownAtPressAndUpAtRelease) {
    Set(slot::TouchMode, touch_mode::kPressRelease);
    Touch(kTouchPress, 200, 800);
    Touch(kTouchMove, 250, 750);
    Touch(kTouchMove, 300, 700);
    Touch(kTouchRelease, 400, 600);
    EXPECT_EQ(TakeEvents(), (std::vector<MouseEvent>{At(1, 200, 800), At(2, 400, 600)}));
}

// Press only: the button goes down at the press and up at the lift, where it went down; the
// pen's moves and its lift point move nothing. Release only: an up at the lift and nothing else.
TEST_F(PointerEventsTest, PressOnlyAndReleaseOnlyModesLeaveNoButtonDown) {
    struct Case {
        std::int32_t touchMode;
        LONG buttonMode;
        std::vector<MouseEvent> events;
    };
    const Case cases[] = {
        {touch_mode::kReleaseOnly, 1, {At(2, 300, 700), At(2, 410, 590)}},
        {touch_mode::kPressOnly,
         1,
         {At(1, 200, 800), At(2, 200, 800), At(1, 400, 600), At(2, 400, 600)}},
        {touch_mode::kPressOnly,
         2,
         {At(4, 200, 800), At(8, 200, 800), At(1, 400, 600), At(2, 400, 600)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "touch mode " << c.touchMode << ", button mode " << c.buttonMode);
        Set(slot::TouchMode, c.touchMode);
        InterlockedExchange(&TouchDriver().ButtonMode, c.buttonMode);
        Touch(kTouchPress, 200, 800);
        Touch(kTouchMove, 250, 750);
        Touch(kTouchRelease, 300, 700);
        Touch(kTouchPress, 400, 600);
        Touch(kTouchRelease, 410, 590);
        const auto events = TakeEvents();
        EXPECT_EQ(events, c.events);
        if (c.touchMode == touch_mode::kPressOnly) ExpectButtonsBalanced(events);
        // A right click ends in right-button mode, whatever the touch mode.
        EXPECT_EQ(InterlockedRead(&TouchDriver().ButtonMode), kButtonModeLeft);
    }
}

TEST_F(PointerEventsTest, PressOnlyModeTurnsAPressIntoARightClickAfterTheLift) {
    Set(slot::TouchMode, touch_mode::kPressOnly);
    LongPress(500);
    Touch(kTouchPress, 200, 800);
    Touch(kTouchRelease, 210, 790);  // lifts the button but leaves the long press armed
    clock.Advance(499);
    auto events = TakeEvents();
    EXPECT_EQ(events, (std::vector<MouseEvent>{At(1, 200, 800), At(2, 200, 800)}));
    clock.Advance(1);
    const auto rightClick = TakeEvents();
    EXPECT_EQ(rightClick, (std::vector<MouseEvent>{At(4, 200, 800), At(8, 200, 800)}));
    events.insert(events.end(), rightClick.begin(), rightClick.end());
    ExpectButtonsBalanced(events);
}

TEST_F(PointerEventsTest, ClickModeReleasesTenMillisecondsAfterThePress) {
    Set(slot::TouchMode, touch_mode::kClick);
    LongPress(20);  // off in click mode
    Touch(kTouchPress, 200, 800);
    Touch(kTouchMove, 300, 700);
    clock.Advance(9);
    EXPECT_EQ(TakeEvents(), (std::vector<MouseEvent>{At(1, 200, 800), At(0, 300, 700)}));
    clock.Advance(1);
    EXPECT_EQ(TakeEvents(), (std::vector<MouseEvent>{At(2, 200, 800)}));
    Touch(kTouchRelease, 300, 700);
    clock.Advance(100);
    EXPECT_TRUE(TakeEvents().empty());
}

// Settings published between two reports of a touch hold from the next report on; of several
// publications the last counts.
TEST_F(PointerEventsTest, SettingsPublishedDuringATouchHoldFromTheNextReport) {
    Touch(kTouchPress, 200, 800);
    Set(slot::Rotation, 1);  // exchanged axes
    Touch(kTouchMove, 300, 700);
    Set(slot::Rotation, 0);
    Set(slot::Rotation, 3);
    Touch(kTouchMove, 400, 600);
    Set(slot::Rotation, 3);
    Set(slot::Rotation, 0);
    Touch(kTouchRelease, 500, 550);
    EXPECT_EQ(TakeEvents(), (std::vector<MouseEvent>{At(1, 200, 800), At(0, 700, 300),
                                                     At(0, 600, 400), At(2, 500, 550)}));
}

// A record carries the completion time of the transfer that completed its report; the timed
// release of click mode comes from no transfer.
TEST_F(PointerEventsTest, RecordsCarryTheirTransfersCompletionStamp) {
    Set(slot::TouchMode, touch_mode::kClick);
    const auto press = EncodeTouchReport({kTouchPress, 200, 800});
    const auto move = EncodeTouchReport({kTouchMove, 300, 700});
    AssembleTransfer(d(), press.data(), 3, 0x100000001);
    AssembleTransfer(d(), press.data() + 3, 2, 0x123456789);
    AssembleTransfer(d(), move.data(), kTouchReportLength, 0x200000002);
    clock.Advance(10);
    std::vector<std::pair<std::uint16_t, std::uint32_t>> stamps;
    for (const MOUSE_INPUT_DATA& r : mouse_.records)
        stamps.push_back({r.ButtonFlags, r.ExtraInformation});
    mouse_.records.clear();
    const std::vector<std::pair<std::uint16_t, std::uint32_t>> expected = {
        {MOUSE_LEFT_BUTTON_DOWN, 0x23456789}, {0, 2}, {MOUSE_LEFT_BUTTON_UP, 0}};
    EXPECT_EQ(stamps, expected);
}

TEST_F(PointerEventsTest, LongPressDriftWithinTheAreaKeepsThePressArmed) {
    struct Case {
        std::int16_t drift;
        bool rightClick;
    };
    for (const Case& c : {Case{10, true}, Case{11, false}, Case{-10, true}, Case{-11, false}}) {
        LongPress(1000, 10);
        Touch(kTouchPress, 500, 500);
        Touch(kTouchMove, 500, static_cast<std::int16_t>(500 + c.drift));
        clock.Advance(1000);
        const auto events = TakeEvents();
        const bool right = std::any_of(events.begin(), events.end(), [](const MouseEvent& e) {
            return e.buttonFlags == MOUSE_RIGHT_BUTTON_DOWN;
        });
        EXPECT_EQ(right, c.rightClick) << "drift " << c.drift;
        Touch(kTouchRelease, 500, 500);
        TakeEvents();
    }
}

// After a long-press right click and the pen's release no button is down, and no up is sent
// for a button that is not down.
TEST_F(PointerEventsTest, LongPressLeavesNoButtonDown) {
    LongPress(800);
    Touch(kTouchPress, 300, 300);
    Touch(kTouchMove, 302, 301);
    clock.Advance(800);
    Touch(kTouchRelease, 303, 301);
    const auto events = TakeEvents();
    EXPECT_EQ(events, (std::vector<MouseEvent>{At(1, 300, 300), At(0, 302, 301), At(2, 300, 300),
                                               At(4, 300, 300), At(8, 300, 300), At(0, 303, 301)}));
    ExpectButtonsBalanced(events);
    // The next touch is an ordinary left click again.
    Touch(kTouchPress, 400, 400);
    Touch(kTouchRelease, 400, 400);
    EXPECT_EQ(TakeEvents(), (std::vector<MouseEvent>{At(1, 400, 400), At(2, 400, 400)}));
}

TEST_F(PointerEventsTest, LongPressFlushesTheUtilitysFrames) {
    LongPress(100);
    SetReaderAttached(d().FrameQueue, 1);
    Send(Hex("33 01 02 03 04 05"));
    Touch(kTouchPress, 300, 300);
    clock.Advance(100);
    // The right-click report queued behind the waiting frame, and the flush dropped both.
    EXPECT_EQ(QueuedFrameCount(d().FrameQueue), 0u);

    // A read held at that moment gets the report before the flush.
    ReadRequest& held = Read(64);
    Touch(kTouchRelease, 300, 300);
    Touch(kTouchPress, 300, 300);
    clock.Advance(100);
    EXPECT_EQ(DecodeRightClickReport(held.received()),
              (RightClickReport{At(8, 300, 300).x, At(8, 300, 300).y}));
}

TEST_F(PointerEventsTest, LongPressTimeIsClampedAndComputedWide) {
    struct Case {
        std::int32_t ms;
        LONGLONG due;
    };
    for (const Case& c :
         {Case{0, 10'000}, Case{-5, 10'000}, Case{1, 10'000}, Case{1500, 15'000'000},
          Case{214'748, 2'147'480'000}, Case{214'749, 2'147'480'000},
          Case{std::numeric_limits<std::int32_t>::max(), 2'147'480'000}})
        EXPECT_EQ(LongPressDue100ns(c.ms), c.due) << c.ms;

    LongPress(0);  // not an immediate right click: 1 ms
    Touch(kTouchPress, 300, 300);
    EXPECT_EQ(TakeEvents(), (std::vector<MouseEvent>{At(1, 300, 300)}));
    clock.Advance(1);
    EXPECT_EQ(TakeEvents().size(), 3u);
}

TEST_F(PointerEventsTest, RightButtonModeGivesOneRightClickAndReportsIt) {
    SetReaderAttached(d().FrameQueue, 1);
    InterlockedExchange(&TouchDriver().ButtonMode, kButtonModeRightOnce);
    Touch(kTouchPress, 200, 800);
    Touch(kTouchRelease, 210, 790);
    EXPECT_EQ(TakeEvents(), (std::vector<MouseEvent>{At(4, 200, 800), At(8, 210, 790)}));
    EXPECT_EQ(InterlockedRead(&TouchDriver().ButtonMode), kButtonModeLeft);
    const MouseEvent release = At(8, 210, 790);
    const auto report = EncodeRightClickReport({release.x, release.y});
    EXPECT_EQ(UtilityFrames(), (std::vector<ByteVec>{ByteVec(report.begin(), report.end())}));
    Touch(kTouchPress, 200, 800);
    Touch(kTouchRelease, 200, 800);
    EXPECT_EQ(TakeEvents(), (std::vector<MouseEvent>{At(1, 200, 800), At(2, 200, 800)}));
}

TEST_F(PointerEventsTest, RightClickReportGoesToTheSelectedDevice) {
    TouchDeviceContext& other = AddPanel();  // the last added is selected
    SetReaderAttached(other.FrameQueue, 1);
    SetReaderAttached(d().FrameQueue, 1);
    InterlockedExchange(&TouchDriver().ButtonMode, kButtonModeRightOnce);
    Touch(kTouchPress, 200, 800);
    Touch(kTouchRelease, 200, 800);
    EXPECT_EQ(QueuedFrameCount(d().FrameQueue), 0u);
    EXPECT_EQ(QueuedFrameCount(other.FrameQueue), 1u);
}

TEST_F(PointerEventsTest, LogonGateStopsPointerInputButNotCalibrationOrFrames) {
    Set(slot::LogonSecurity, 1);
    SetReaderAttached(d().FrameQueue, 1);
    Touch(kTouchPress, 200, 800);
    Touch(kTouchRelease, 200, 800);
    EXPECT_TRUE(TakeEvents().empty());
    Send(Hex("33 01 02 03 04 05"));
    SetRawMode(d(), true);
    Touch(kTouchPress, 200, 800);
    EXPECT_EQ(UtilityFrames(),
              (std::vector<ByteVec>{Hex("33 01 02 03 04 05"), Hex("C0 C8 00 20 03")}));
    SetRawMode(d(), false);
    InterlockedExchange(&TouchDriver().TouchEnabled, 1);
    Touch(kTouchPress, 200, 800);
    EXPECT_EQ(TakeEvents(), (std::vector<MouseEvent>{At(1, 200, 800)}));
}

TEST_F(PointerEventsTest, MappingFailureDeliversAtTheFailurePointWithoutLongPress) {
    Set(slot::CalibMode, calib_mode::kNinePoints);  // a grid, but the output rectangle is empty
    LongPress(100);
    Touch(kTouchPress, 200, 800);
    clock.Advance(100);
    EXPECT_EQ(TakeEvents(), (std::vector<MouseEvent>{{1, 1000, 1000}}));
}

struct RawCase {
    const char* name;
    // (time in ms since the start, status, x, y); the test advances to each time.
    std::vector<std::tuple<int, std::uint8_t, std::int16_t, std::int16_t>> touches;
    int endMs;
    std::vector<std::string> frames;
};

class RawModeTest : public PointerEventsTest, public ::testing::WithParamInterface<RawCase> {};

TEST_P(RawModeTest, UtilityGetsPressesAndHeldStillReleases) {
    const RawCase& c = GetParam();
    SetReaderAttached(d().FrameQueue, 1);
    SetRawMode(d(), true);
    int now = 0;
    for (const auto& [at, status, x, y] : c.touches) {
        clock.Advance(at - now);
        now = at;
        Touch(status, x, y);
    }
    clock.Advance(c.endMs - now);
    std::vector<ByteVec> expected;
    for (const auto& f : c.frames) expected.push_back(Hex(f));
    EXPECT_EQ(UtilityFrames(), expected);
    EXPECT_TRUE(TakeEvents().empty()) << "raw mode moves no pointer";
}

INSTANTIATE_TEST_SUITE_P(
    Timing, RawModeTest,
    ::testing::Values(
        RawCase{"HoldStillTwoSeconds",
                {{0, kTouchPress, 300, 400}},
                2000,
                {"C0 2C 01 90 01", "C2 2C 01 90 01"}},
        RawCase{"NotYetAfterJustUnderTwoSeconds",
                {{0, kTouchPress, 300, 400}},
                1999,
                {"C0 2C 01 90 01"}},
        RawCase{"SlideAndStop",
                {{0, kTouchPress, 300, 400},
                 {1000, kTouchMove, 310, 400},   // beyond 2 units: 1.5 s from here
                 {2000, kTouchMove, 312, 402}},  // within 2 units: no restart
                2500,
                {"C0 2C 01 90 01", "C2 38 01 92 01"}},
        RawCase{"SlideAndStopNotBefore",
                {{0, kTouchPress, 300, 400}, {1000, kTouchMove, 310, 400}},
                2499,
                {"C0 2C 01 90 01"}},
        RawCase{"LiftWithinOneSecond",
                {{0, kTouchPress, 300, 400}, {500, kTouchRelease, 300, 400}},
                5000,
                {"C0 2C 01 90 01"}},
        RawCase{"FirstMoveCountsAsPress", {{0, kTouchMove, 300, 400}}, 1000, {"C0 2C 01 90 01"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Mapping never sees half of one grid and half of another while settings are replaced.
TEST_F(PointerEventsTest, MappingUsesOneWholeSettingsCopy) {
    auto grid = [](std::int32_t shift) {
        DeviceSettings s;
        s[slot::ScrMaxResX] = s[slot::ScrMaxResY] = 64000;
        s[slot::CalibMode] = calib_mode::kTwentyFivePoints;
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 5; ++c) {
                s.CalibX(std::size_t(r * 5 + c)) = 100 + shift + 200 * c;
                s.CalibY(std::size_t(r * 5 + c)) = 900 - 190 * r;
            }
        return s;
    };
    const DeviceSettings a = grid(0), b = grid(60);
    auto mapWith = [](DeviceSettings s) {
        RawPoint raw{450, 500};
        AbsolutePoint out;
        EXPECT_TRUE(MapRawPoint(s, raw, out));
        return out;
    };
    const AbsolutePoint withA = mapWith(a), withB = mapWith(b);
    ASSERT_NE(withA, withB);
    PublishSettings(d(), a);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop; ++i) PublishSettings(d(), i % 2 ? a : b);
    });
    for (int i = 0; i < 20000; ++i) {
        RawPoint raw{450, 500};
        AbsolutePoint out;
        ASSERT_TRUE(MapRawPoint(d(), raw, out));
        ASSERT_TRUE(out == withA || out == withB) << out.x << "," << out.y;
    }
    stop = true;
    writer.join();
}

// The linear transform's stored defaults stay until the next settings read, which replaces
// them.
TEST_F(PointerEventsTest, StoredDefaultsLastUntilTheNextSettingsRead) {
    Touch(kTouchPress, 121, 891);
    EXPECT_EQ(ReadSettings(d()).values.CalibX(1), 922);
    PublishSettings(d(), DeviceSettings{});
    EXPECT_EQ(ReadSettings(d()).values.CalibX(1), 0);
}

}  // namespace
}  // namespace nvc::testing
