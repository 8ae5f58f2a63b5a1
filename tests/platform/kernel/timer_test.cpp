// One-shot timers and DPCs on the manual clock, and once on the real clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/kernel.h"
#include "tests/support/kernel_test.h"

namespace nvc::kernel {
namespace {

// Parallel records, one entry per DPC run, in the order the DPCs ran.
struct Fired {
    std::vector<std::string> names;
    std::vector<ULONGLONG> times;
    std::vector<KIRQL> irqls;
    std::vector<std::thread::id> threads;
};

// The DPC's context is this struct itself, and fired points to the fixture's shared record.
struct NamedTimer {
    KTIMER timer;
    KDPC dpc;
    std::string name;
    Fired* fired;
};

// Records the DPC's name, the interrupt time, the IRQL and the calling thread at the moment it
// runs.
void OnTimer(KDPC*, PVOID context, PVOID, PVOID) {
    auto* t = static_cast<NamedTimer*>(context);
    t->fired->names.push_back(t->name);
    t->fired->times.push_back(KeQueryInterruptTime());
    t->fired->irqls.push_back(KeGetCurrentIrql());
    t->fired->threads.push_back(std::this_thread::get_id());
}

// Timers are held through unique_ptr so their addresses, which the DPCs use as context, stay fixed
// while the vector grows.
class TimerTest : public testing::KernelTest {
  protected:
    NamedTimer* Make(const std::string& name) {
        timers.push_back(std::make_unique<NamedTimer>());
        NamedTimer* t = timers.back().get();
        t->name = name;
        t->fired = &fired;
        KeInitializeTimer(&t->timer);
        KeInitializeDpc(&t->dpc, &OnTimer, t);
        return t;
    }
    void Set(NamedTimer* t, LONGLONG ms) {
        KeSetTimer(&t->timer, RelativeMilliseconds(ms), &t->dpc);
    }

    Fired fired;
    std::vector<std::unique_ptr<NamedTimer>> timers;
};

// Due times in 100 ns units: 10 ms is 100'000, 1000 ms is 10'000'000 and 2000 ms is 20'000'000.
// Advancing 999 ms runs only the two 10 ms timers, and those two run in the order they were set.
TEST_F(TimerTest, DueDpcsRunInDueOrderOnTheAdvancingThreadAtDispatchLevel) {
    NamedTimer* hold = Make("hold");
    NamedTimer* click = Make("click");
    NamedTimer* beep = Make("beep");
    NamedTimer* tie = Make("tie");
    Set(hold, 2000);
    Set(click, 10);
    Set(beep, 1000);
    Set(tie, 10);  // same due time as click, set later
    clock.Advance(999);
    EXPECT_EQ(fired.names, (std::vector<std::string>{"click", "tie"}));
    clock.Advance(1);
    clock.Advance(1000);
    EXPECT_EQ(fired.names, (std::vector<std::string>{"click", "tie", "beep", "hold"}));
    EXPECT_EQ(fired.times, (std::vector<ULONGLONG>{100'000, 100'000, 10'000'000, 20'000'000}))
        << "each DPC sees the clock at its own due time";
    for (KIRQL irql : fired.irqls) EXPECT_EQ(irql, DISPATCH_LEVEL);
    for (auto id : fired.threads) EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    EXPECT_EQ(clock.PendingTimers(), 0u);
}

TEST_F(TimerTest, SettingAgainRestartsAndCancelStops) {
    NamedTimer* hold = Make("hold");
    Set(hold, 2000);
    clock.Advance(1500);
    // At 1500 ms the timer is set to 1500 ms more, so it is now due at 3000 ms (30'000'000). It
    // returns TRUE because the earlier setting was still pending.
    EXPECT_TRUE(KeSetTimer(&hold->timer, RelativeMilliseconds(1500), &hold->dpc))
        << "was still set";
    clock.Advance(1499);
    EXPECT_TRUE(fired.names.empty());
    clock.Advance(1);
    EXPECT_EQ(fired.times, (std::vector<ULONGLONG>{30'000'000}));
    // An expired timer reads as signaled; setting it again clears that state.
    EXPECT_TRUE(KeReadStateTimer(&hold->timer));

    Set(hold, 10);
    EXPECT_FALSE(KeReadStateTimer(&hold->timer));
    EXPECT_TRUE(KeCancelTimer(&hold->timer));
    EXPECT_FALSE(KeCancelTimer(&hold->timer)) << "no longer set";
    // The cancelled timer does not fire, so the record still holds only the one earlier run.
    clock.Advance(100);
    EXPECT_EQ(fired.names.size(), 1u);
}

struct Rearm {
    KTIMER timer;
    KDPC dpc;
    int runs = 0;
};

// Sets its own timer again 10 ms later from inside the DPC, until three runs are done.
void OnRearm(KDPC* dpc, PVOID context, PVOID, PVOID) {
    auto* r = static_cast<Rearm*>(context);
    if (++r->runs < 3) KeSetTimer(&r->timer, RelativeMilliseconds(10), dpc);
}

TEST_F(TimerTest, ADpcMaySetItsTimerAgainWithinOneAdvance) {
    Rearm r;
    KeInitializeTimer(&r.timer);
    KeInitializeDpc(&r.dpc, &OnRearm, &r);
    KeSetTimer(&r.timer, RelativeMilliseconds(10), &r.dpc);
    // The timer fires at 10 ms and is set again for 20 ms, which falls within the same advance,
    // and is then set for 30 ms. The next 5 ms reach 30 ms and give the third run, which sets
    // nothing further.
    clock.Advance(25);
    EXPECT_EQ(r.runs, 2);
    clock.Advance(5);
    EXPECT_EQ(r.runs, 3);
}

TEST_F(TimerTest, AWaitOnATimerEndsWhenItExpires) {
    KTIMER timer;
    KeInitializeTimer(&timer);
    // With no DPC, the timer is used only as an object to wait on.
    KeSetTimer(&timer, RelativeMilliseconds(5), nullptr);
    LARGE_INTEGER zero{};
    EXPECT_EQ(KeWaitForSingleObject(&timer, Executive, KernelMode, FALSE, &zero), STATUS_TIMEOUT);
    clock.Advance(5);
    EXPECT_EQ(KeWaitForSingleObject(&timer, Executive, KernelMode, FALSE, &zero), STATUS_SUCCESS);
}

TEST_F(TimerTest, DeletingADeviceWithASetTimerIsReported) {
    PDRIVER_OBJECT driver = IoCreateDriver(u"\\Driver\\Test", MakePoolTag("Test"));
    PDEVICE_OBJECT device = nullptr;
    // The extension is sized as a NamedTimer, which leaves room for the KTIMER placed at its
    // start.
    ASSERT_EQ(
        IoCreateDevice(driver, sizeof(NamedTimer), nullptr, FILE_DEVICE_MOUSE, 0, FALSE, &device),
        STATUS_SUCCESS);
    auto* inside = static_cast<KTIMER*>(device->DeviceExtension);
    KeInitializeTimer(inside);
    KeSetTimer(inside, RelativeMilliseconds(10), nullptr);
    {
        // The capture is scoped so it counts only the deletion.
        ViolationCapture capture;
        IoDeleteDevice(device);
        ASSERT_EQ(capture.Count("TIMER_ON_DELETED_DEVICE"), 1u);
    }
    EXPECT_EQ(clock.PendingTimers(), 0u) << "taken out of the queue, nothing runs on freed memory";
    // Advancing past the old due time runs nothing, because the timer left the queue.
    clock.Advance(20);
    IoDeleteDriver(driver);
}

TEST(ManualClockEnd, DropsTimersStillSet) {
    KTIMER timer;
    KeInitializeTimer(&timer);
    {
        // Destroying this clock drops the timers set while it was active, so the timer does not
        // fire later on the real clock.
        ManualClock clock;
        KeSetTimer(&timer, RelativeMilliseconds(10), nullptr);
    }
    EXPECT_FALSE(KeCancelTimer(&timer)) << "nothing left to fire on the real clock";
}

TEST_F(TimerTest, TimerResolutionRequestsAreBooked) {
    EXPECT_EQ(ExSetTimerResolution(10'000, TRUE), 10'000u);
    // Units are 100 ns. The 1 ms request is granted as 10'000, and releasing the request gives
    // back 156'250, which is 15.625 ms.
    EXPECT_EQ(ExSetTimerResolution(0, FALSE), 156'250u);
}

TEST(RealClockTimer, FlushWaitsForARunningDpc) {
    testing::FailOnViolation failOnViolation;
    struct State {
        KTIMER timer;
        KDPC dpc;
        KEVENT entered;
        KEVENT release;
        std::atomic<bool> done{false};
    } state;
    KeInitializeEvent(&state.entered, NotificationEvent, FALSE);
    KeInitializeEvent(&state.release, NotificationEvent, FALSE);
    KeInitializeTimer(&state.timer);
    // The DPC signals entered and then polls release with a zero timeout instead of waiting.
    KeInitializeDpc(
        &state.dpc,
        [](KDPC*, PVOID context, PVOID, PVOID) {
            auto* s = static_cast<State*>(context);
            KeSetEvent(&s->entered, 0, FALSE);
            // A DPC may not wait; this one spins until the test lets it go.
            LARGE_INTEGER zero{};
            while (KeWaitForSingleObject(&s->release, Executive, KernelMode, FALSE, &zero) ==
                   STATUS_TIMEOUT)
                std::this_thread::yield();
            s->done = true;
        },
        &state);
    KeSetTimer(&state.timer, RelativeMilliseconds(1), &state.dpc);
    LARGE_INTEGER limit = RelativeMilliseconds(5000);
    ASSERT_EQ(KeWaitForSingleObject(&state.entered, Executive, KernelMode, FALSE, &limit),
              STATUS_SUCCESS);
    // The timer has expired and its DPC is already running, so there is nothing left to cancel.
    EXPECT_FALSE(KeCancelTimer(&state.timer)) << "already running";
    std::thread releaser([&] { KeSetEvent(&state.release, 0, FALSE); });
    // Must block until the running DPC returns; done being true afterwards shows that it waited
    // for the release set on the other thread.
    KeFlushQueuedDpcs();
    EXPECT_TRUE(state.done);
    releaser.join();
}

TEST(RealClockTimer, FiresOnTheTimerThread) {
    testing::FailOnViolation failOnViolation;
    struct State {
        KTIMER timer;
        KDPC dpc;
        KEVENT fired;
        KIRQL irql = PASSIVE_LEVEL;
    } state;
    KeInitializeEvent(&state.fired, NotificationEvent, FALSE);
    KeInitializeTimer(&state.timer);
    KeInitializeDpc(
        &state.dpc,
        [](KDPC*, PVOID context, PVOID, PVOID) {
            auto* s = static_cast<State*>(context);
            s->irql = KeGetCurrentIrql();
            KeSetEvent(&s->fired, 0, FALSE);
        },
        &state);
    KeSetTimer(&state.timer, RelativeMilliseconds(1), &state.dpc);
    LARGE_INTEGER limit = RelativeMilliseconds(5000);
    ASSERT_EQ(KeWaitForSingleObject(&state.fired, Executive, KernelMode, FALSE, &limit),
              STATUS_SUCCESS);
    // On the real clock, too, the DPC runs at DISPATCH_LEVEL.
    EXPECT_EQ(state.irql, DISPATCH_LEVEL);
}

}  // namespace
}  // namespace nvc::kernel
