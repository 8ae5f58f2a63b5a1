/*
 * Tests for the timer layer, driven by a virtual clock that moves only when the test advances it.
 * Advance, Wait and RunModal fire every tick that falls due, in time order and then in start order
 * on ties. A Timer ticks only while enabled with a positive interval, restarts its count when the
 * interval changes, and may be suspended without losing its cadence. Further tests cover the twip
 * and colour helpers for controls and a short real-time run of the Qt backend.
 */
#include <gtest/gtest.h>

#include <QWidget>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/scheduler.h"
#include "platform/ui/timer.h"

namespace nvc::ui {
namespace {

TEST(ManualSchedulerTest, TimersTickInTimeOrderAndStartOrderOnTies) {
    ManualScheduler s;
    std::vector<std::pair<char, std::int64_t>> ticks;
    s.StartRepeating(300, [&] { ticks.emplace_back('a', s.NowMs()); });
    s.StartRepeating(200, [&] { ticks.emplace_back('b', s.NowMs()); });
    // b ticks at 200, 400 and 600 and a at 300 and 600; at 600 a comes first because it was
    // started first.
    s.Advance(600);
    const std::vector<std::pair<char, std::int64_t>> expected{
        {'b', 200}, {'a', 300}, {'b', 400}, {'a', 600}, {'b', 600}};
    EXPECT_EQ(ticks, expected);
    EXPECT_EQ(s.NowMs(), 600);
}

TEST(TimerTest, RunsOnlyWhileEnabledWithPositiveInterval) {
    ManualScheduler s;
    Timer t(s);
    int ticks = 0;
    t.OnTick([&] { ++ticks; });
    t.SetInterval(1000);  // enabled by default, like a timer placed on a form
    s.Advance(3000);
    EXPECT_EQ(ticks, 3);

    t.SetEnabled(false);
    s.Advance(5000);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(t.Running());

    t.SetEnabled(true);
    // Enabled again, but an interval of 0 keeps the timer from running.
    t.SetInterval(0);
    s.Advance(5000);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(t.Running());
}

TEST(TimerTest, ChangingTheIntervalRestartsTheCount) {
    ManualScheduler s;
    Timer t(s);
    std::vector<std::int64_t> at;
    t.OnTick([&] { at.push_back(s.NowMs()); });
    t.SetInterval(1000);
    s.Advance(700);
    t.SetInterval(500);  // counts from 700
    // After restarting at 700, ticks fall at 1200 and 1700; the run ends at 2000, before 2200.
    s.Advance(1300);
    EXPECT_EQ(at, (std::vector<std::int64_t>{1200, 1700}));
}

TEST(TimerTest, ATickMayStopItsOwnTimerAndDestroyingTheTimerStopsIt) {
    ManualScheduler s;
    int ticks = 0;
    {
        Timer t(s);
        t.OnTick([&] {
            if (++ticks == 2) t.SetEnabled(false);
        });
        t.SetInterval(100);
        // The second tick, at 200, disables the timer from inside its own handler, so no further
        // ticks run.
        s.Advance(1000);
        EXPECT_EQ(ticks, 2);
        // Enabled again just before it goes out of scope, so the later Advance shows that
        // destruction alone stops it.
        t.SetEnabled(true);
    }
    s.Advance(1000);
    EXPECT_EQ(ticks, 2);
}

TEST(TimerTest, ASuspendedTimerSkipsItsTicksAndResumesOnItsCadence) {
    ManualScheduler s;
    Timer t(s);
    std::vector<std::int64_t> at;
    t.OnTick([&] { at.push_back(s.NowMs()); });
    t.SetInterval(50);
    s.Advance(120);
    t.Suspend();
    // The ticks due at 150 through 300 are skipped, yet the timer still counts as running.
    s.Advance(200);
    EXPECT_TRUE(t.Running());
    t.Resume();  // at 320: the next tick of the cadence is at 350, not 370
    s.Advance(80);
    EXPECT_EQ(at, (std::vector<std::int64_t>{50, 100, 350, 400}));

    t.Suspend();
    t.SetInterval(100);  // a restart ends the suspension
    EXPECT_FALSE(t.Suspended());
    // The interval change at 400 restarts the count, so the next tick falls at 500.
    s.Advance(100);
    EXPECT_EQ(at.back(), 500);
}

TEST(ManualSchedulerTest, ModalRunAdvancesVirtualTimeUntilTheWindowCloses) {
    ManualScheduler s;
    QWidget window;
    Timer closer(s);
    closer.OnTick([&] { window.close(); });
    closer.SetInterval(4000);
    // Virtual time jumps to the closer's tick at 4000; the run also makes the window
    // application-modal.
    s.RunModal(window);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(s.NowMs(), 4000);
    EXPECT_EQ(window.windowModality(), Qt::ApplicationModal);
}

TEST(ManualSchedulerTest, ModalRunGivesUpWhenNothingCanCloseTheWindow) {
    ManualScheduler s;
    QWidget window;
    // With no timer able to close the window, the run returns at once without moving the clock.
    s.RunModal(window);  // no timer at all
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(s.NowMs(), 0);

    Timer idle(s);
    idle.SetInterval(60'000);
    // The only tick is 60 seconds away, and the run gives up without moving the clock beyond
    // kModalLimitMs.
    s.RunModal(window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_LE(s.NowMs(), ManualScheduler::kModalLimitMs);
    // Closed here so the window is not left shown.
    window.close();
}

TEST(ManualSchedulerTest, WaitRunsTheTicksThatFallDue) {
    ManualScheduler s;
    int ticks = 0;
    Timer t(s);
    t.OnTick([&] { ++ticks; });
    t.SetInterval(30);
    // Ticks fall at 30, 60 and 90; the clock ends at exactly 100.
    s.Wait(100);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(s.NowMs(), 100);
}

TEST(ControlsTest, TwipsTagAndColours) {
    // A twip is 1/1440 inch, so 690 twips at 96 dpi give 690 × 96 / 1440 = 46, and 4455 give 297.
    EXPECT_EQ(TwipsToPixels(690, 96), 46);
    EXPECT_EQ(PixelsToTwips(46, 96), 690);
    EXPECT_EQ(TwipsToPixels(4455, 96), 297);
    EXPECT_EQ(TwipsToPixels(1440, 120), 120);

    QWidget w;
    SetTag(w, QStringLiteral("7"));
    EXPECT_EQ(Tag(w), QStringLiteral("7"));

    const QPalette p = w.palette();
    // A plain colour value is read as 0x00BBGGRR, so 0x0080FF is red FF, green 80, blue 00.
    EXPECT_EQ(OleColor(0x0080FF, p), QColor(0xFF, 0x80, 0x00));
    // With the high bit set, the low byte picks a colour from the palette: 0x0F gives the active
    // button colour and 0x11 the disabled window text colour.
    EXPECT_EQ(OleColor(0x8000000F, p), p.color(QPalette::Active, QPalette::Button));
    EXPECT_EQ(OleColor(0x80000011, p), p.color(QPalette::Disabled, QPalette::WindowText));
}

// Real time, with short bounded waits: the Qt backend ticks and ends a modal run on close.
TEST(QtSchedulerTest, TicksAndModalRunOnRealTime) {
    QtScheduler s;
    int ticks = 0;
    Timer t(s);
    t.OnTick([&] { ++ticks; });
    t.SetInterval(5);
    QWidget window;
    Timer closer(s);
    closer.OnTick([&] {
        if (ticks >= 3) window.close();
    });
    closer.SetInterval(10);
    Timer guard(s);  // never wait longer than this, even if ticks stop
    guard.OnTick([&] { window.close(); });
    guard.SetInterval(5000);
    s.RunModal(window);
    EXPECT_FALSE(window.isVisible());
    EXPECT_GE(ticks, 3);

    const int before = ticks;
    // Waiting on real time still processes timers.
    s.Wait(30);
    EXPECT_GT(ticks, before) << "timers keep running while waiting";

    t.Suspend();
    const int suspended = ticks;
    s.Wait(30);
    EXPECT_EQ(ticks, suspended);
    t.Resume();
    s.Wait(30);
    EXPECT_GT(ticks, suspended) << "a resumed timer ticks again";

    t.SetEnabled(false);
    const int stopped = ticks;
    // Once disabled, the timer gets no tick even when pending events are processed.
    s.DoEvents();
    EXPECT_EQ(ticks, stopped);
}

}  // namespace
}  // namespace nvc::ui
