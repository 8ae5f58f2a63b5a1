// IRQL, spin locks, interlocked lists, events, waits and system threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/kernel/internal.h"
#include "platform/kernel/kernel.h"
#include "tests/support/kernel_test.h"

namespace nvc::kernel {
namespace {

using SyncTest = testing::KernelTest;

// Each acquire saves the IRQL it found. The nested acquire finds DISPATCH_LEVEL already, so
// releasing b keeps DISPATCH_LEVEL, and only releasing a returns to PASSIVE_LEVEL.
TEST_F(SyncTest, SpinLockRaisesToDispatchAndRestores) {
    KSPIN_LOCK a, b;
    KeInitializeSpinLock(&a);
    KeInitializeSpinLock(&b);
    KIRQL oldA, oldB;
    KeAcquireSpinLock(&a, &oldA);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    KeAcquireSpinLock(&b, &oldB);
    EXPECT_EQ(oldB, DISPATCH_LEVEL);
    KeReleaseSpinLock(&b, oldB);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    KeReleaseSpinLock(&a, oldA);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

// Two threads each take the lock 2000 times. The plain counters stay exact only if the lock
// excludes the other thread, and most records the largest number of holders ever inside at once.
TEST_F(SyncTest, SpinLockExcludesOtherThreads) {
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    LONG inside = 0, most = 0, total = 0;
    auto work = [&] {
        for (int i = 0; i < 2000; ++i) {
            KIRQL irql;
            KeAcquireSpinLock(&lock, &irql);
            most = std::max(most, ++inside);
            ++total;
            --inside;
            KeReleaseSpinLock(&lock, irql);
        }
    };
    std::thread other(work);
    // One run on the new thread, one on the test thread, at the same time.
    work();
    other.join();
    EXPECT_EQ(most, 1);
    EXPECT_EQ(total, 4000);
}

TEST_F(SyncTest, ReleasingInTheWrongOrderIsReported) {
    KSPIN_LOCK a, b;
    KeInitializeSpinLock(&a);
    KeInitializeSpinLock(&b);
    KIRQL oldA, oldB;
    KeAcquireSpinLock(&a, &oldA);
    KeAcquireSpinLock(&b, &oldB);
    ViolationCapture capture;
    KeReleaseSpinLock(&a, oldA);  // drops to PASSIVE_LEVEL while b is held
    KeReleaseSpinLock(&b, oldB);  // b's release now happens below the level it raised to
    EXPECT_EQ(capture.Count("SPIN_LOCK_IRQL"), 1u);
    // Releasing b restored its saved DISPATCH_LEVEL, so the test lowers the IRQL by hand to end at
    // PASSIVE_LEVEL.
    KeLowerIrql(PASSIVE_LEVEL);
}

TEST_F(SyncTest, WaitingAtDispatchLevelIsReported) {
    KEVENT event;
    // The event starts signaled, so the waits below return at once instead of blocking at
    // DISPATCH_LEVEL.
    KeInitializeEvent(&event, NotificationEvent, TRUE);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    ViolationCapture capture;
    LARGE_INTEGER zero{};
    KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &zero);
    EXPECT_EQ(capture.Count("WAIT_AT_DISPATCH"), 0u) << "a zero timeout only tests the state";
    KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
    LARGE_INTEGER delay = RelativeTime100ns(10);
    KeDelayExecutionThread(KernelMode, FALSE, &delay);
    // The wait with no timeout and the delay are each reported, for 2 in all.
    EXPECT_EQ(capture.Count("WAIT_AT_DISPATCH"), 2u);
    KeLowerIrql(old);
}

TEST_F(SyncTest, InterlockedListKeepsOrder) {
    struct Item {
        LIST_ENTRY link;
        int value;
    } items[3] = {{{}, 1}, {{}, 2}, {{}, 3}};
    LIST_ENTRY head;
    InitializeListHead(&head);
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    // Inserting returns null on an empty list and, otherwise, the entry that was already there.
    EXPECT_EQ(ExInterlockedInsertTailList(&head, &items[0].link, &lock), nullptr);
    EXPECT_EQ(ExInterlockedInsertTailList(&head, &items[1].link, &lock), &items[0].link);
    ExInterlockedInsertHeadList(&head, &items[2].link, &lock);
    std::vector<int> order;
    // The loop ends when removing from the now-empty list returns null. Tail 1, tail 2 and then
    // head 3 give the order 3, 1, 2.
    while (LIST_ENTRY* entry = ExInterlockedRemoveHeadList(&head, &lock))
        order.push_back(CONTAINING_RECORD(entry, Item, link)->value);
    EXPECT_EQ(order, (std::vector<int>{3, 1, 2}));
    // Each interlocked call restores the IRQL it found, so the test is back at PASSIVE_LEVEL.
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

// Compare-exchange and exchange return the old value, while increment and decrement return the new
// one. Traced: 0 becomes 1 (returns 0); the compare with 0 fails (returns 1); two decrements
// return 0 and then -1; the exchange stores 7 (returns -1); the increment returns 8.
TEST_F(SyncTest, InterlockedOperationsReturnWhatWasThere) {
    volatile LONG value = 0;
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 0), 0);
    EXPECT_EQ(InterlockedCompareExchange(&value, 5, 0), 1) << "no change when the value differs";
    EXPECT_EQ(InterlockedDecrement(&value), 0);
    EXPECT_EQ(InterlockedDecrement(&value), -1);
    EXPECT_EQ(InterlockedExchange(&value, 7), -1);
    EXPECT_EQ(InterlockedIncrement(&value), 8);
}

TEST_F(SyncTest, EventKinds) {
    KEVENT notification, synchronization;
    KeInitializeEvent(&notification, NotificationEvent, FALSE);
    KeInitializeEvent(&synchronization, SynchronizationEvent, FALSE);
    LARGE_INTEGER zero{};
    EXPECT_EQ(KeWaitForSingleObject(&notification, Executive, KernelMode, FALSE, &zero),
              STATUS_TIMEOUT);
    // KeSetEvent returns the previous state, which is 0 because the event was not yet set.
    EXPECT_EQ(KeSetEvent(&notification, 0, FALSE), 0);
    KeSetEvent(&synchronization, 0, FALSE);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(KeWaitForSingleObject(&notification, Executive, KernelMode, FALSE, &zero),
                  STATUS_SUCCESS)
            << "a notification event stays set";
    EXPECT_EQ(KeWaitForSingleObject(&synchronization, Executive, KernelMode, FALSE, &zero),
              STATUS_SUCCESS);
    EXPECT_EQ(KeWaitForSingleObject(&synchronization, Executive, KernelMode, FALSE, &zero),
              STATUS_TIMEOUT)
        << "a synchronization event resets when it satisfies a wait";
}

TEST_F(SyncTest, WaitForMultipleObjects) {
    KEVENT stop, completed;
    KeInitializeEvent(&stop, NotificationEvent, FALSE);
    KeInitializeEvent(&completed, NotificationEvent, FALSE);
    PVOID objects[] = {&stop, &completed};
    LARGE_INTEGER shortWait = RelativeMilliseconds(1);
    EXPECT_EQ(KeWaitForMultipleObjects(2, objects, WaitAny, Executive, KernelMode, FALSE,
                                       &shortWait, nullptr),
              STATUS_TIMEOUT);
    // After this, WaitAny returns STATUS_WAIT_0 plus the index of the signaled object, here index
    // 1.
    KeSetEvent(&completed, 0, FALSE);
    EXPECT_EQ(KeWaitForMultipleObjects(2, objects, WaitAny, Executive, KernelMode, FALSE, nullptr,
                                       nullptr),
              STATUS_WAIT_0 + 1);
    // A notification event stays set, so completed is still signaled, but WaitAll also needs stop
    // and times out.
    EXPECT_EQ(KeWaitForMultipleObjects(2, objects, WaitAll, Executive, KernelMode, FALSE,
                                       &shortWait, nullptr),
              STATUS_TIMEOUT);
    // WaitAll with no timeout blocks until this thread sets stop, then reports STATUS_WAIT_0.
    std::thread setter([&] { KeSetEvent(&stop, 0, FALSE); });
    EXPECT_EQ(KeWaitForMultipleObjects(2, objects, WaitAll, Executive, KernelMode, FALSE, nullptr,
                                       nullptr),
              STATUS_WAIT_0);
    setter.join();
}

// A signal wakes the threads that wait on that object and leaves the others asleep, so an
// idle thread does not run for every timer and event of the process. Without that, each of
// the other event's signals below wakes the waiter; with it, only an operating-system
// spurious wakeup could, which is why a few are tolerated.
TEST_F(SyncTest, SignalWakesOnlyTheThreadsWaitingOnThatObject) {
    KEVENT mine, other;
    KeInitializeEvent(&mine, NotificationEvent, FALSE);
    KeInitializeEvent(&other, SynchronizationEvent, FALSE);
    std::thread waiter(
        [&] { KeWaitForSingleObject(&mine, Executive, KernelMode, FALSE, nullptr); });
    while (internal::BlockedWaits() == 0) std::this_thread::yield();
    // The baseline is taken only after the waiter is blocked, so only wakeups during the signals
    // below are counted.
    const std::uint64_t before = internal::WaitWakeups();
    for (int i = 0; i < 100; ++i) {
        KeSetEvent(&other, 0, FALSE);
        // The pause gives a wrongly woken waiter time to run and be counted.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_LT(internal::WaitWakeups() - before, 5u);
    KeSetEvent(&mine, 0, FALSE);
    // Setting mine lets the waiter return; after the join no wait is left blocked.
    waiter.join();
    EXPECT_EQ(internal::BlockedWaits(), 0u);
}

// State shared between the test and the system thread. The atomic fields are written by the worker
// thread and read by the test thread. irql starts at HIGH_LEVEL, so reading PASSIVE_LEVEL proves
// the worker itself stored it.
struct Worker {
    KEVENT go;
    std::atomic<KPRIORITY> priority{0};
    std::atomic<KIRQL> irql{HIGH_LEVEL};
    bool terminate = false;
};

void WorkerMain(PVOID context) {
    auto* w = static_cast<Worker*>(context);
    KeSetPriorityThread(KeGetCurrentThread(), LOW_REALTIME_PRIORITY);
    w->priority = KeQueryPriorityThread(KeGetCurrentThread());
    w->irql = KeGetCurrentIrql();
    KeWaitForSingleObject(&w->go, Executive, KernelMode, FALSE, nullptr);
    // Whether the thread calls PsTerminateSystemThread or simply returns, the test expects waits
    // on its object to succeed afterwards.
    if (w->terminate) PsTerminateSystemThread(STATUS_SUCCESS);
}

// The reference taken before the handle is closed keeps the thread object waitable. After the
// first ZwClose the handle is gone, so a second close fails.
TEST_F(SyncTest, SystemThreadRunsAndIsWaitableThroughItsReference) {
    for (bool terminate : {false, true}) {
        Worker worker;
        worker.terminate = terminate;
        KeInitializeEvent(&worker.go, NotificationEvent, FALSE);
        HANDLE handle = nullptr;
        ASSERT_EQ(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr,
                                       &WorkerMain, &worker),
                  STATUS_SUCCESS);
        PVOID thread = nullptr;
        ASSERT_EQ(ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, PsThreadType, KernelMode,
                                            &thread, nullptr),
                  STATUS_SUCCESS);
        EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS);
        EXPECT_EQ(ZwClose(handle), STATUS_INVALID_HANDLE);
        LARGE_INTEGER shortWait = RelativeMilliseconds(1);
        // The worker cannot finish before go is set, so a 1 ms wait times out.
        EXPECT_EQ(KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, &shortWait),
                  STATUS_TIMEOUT);
        KeSetEvent(&worker.go, 0, FALSE);
        LARGE_INTEGER limit = RelativeMilliseconds(5000);
        EXPECT_EQ(KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, &limit),
                  STATUS_SUCCESS);
        EXPECT_EQ(worker.priority, LOW_REALTIME_PRIORITY);
        EXPECT_EQ(worker.irql, PASSIVE_LEVEL);
        // Drops the reference taken above, once the thread has been seen to end.
        ObDereferenceObject(thread);
    }
}

// ParseGuid accepts lowercase hex inside braces, and FormatGuid writes uppercase with braces. The
// rejects are: an empty string, one digit short, no braces with extra digits, a plus in place of a
// dash, and a non-hex letter.
TEST_F(SyncTest, StringsAndGuids) {
    GUID guid{};
    ASSERT_TRUE(ParseGuid("{4182780d-4da1-45d2-a885-ec168926f03b}", guid));
    EXPECT_EQ(FormatGuid(guid), "{4182780D-4DA1-45D2-A885-EC168926F03B}");
    for (const char* bad :
         {"", "{4182780D-4DA1-45D2-A885-EC168926F03}", "4182780D-4DA1-45D2-A885-EC168926F03B00",
          "{4182780D+4DA1-45D2-A885-EC168926F03B}", "{4182780G-4DA1-45D2-A885-EC168926F03B}"})
        EXPECT_FALSE(ParseGuid(bad, guid)) << bad;

    WCHAR storage[4];
    // An empty string with room for 4 units (8 bytes). Copying the 10-unit source cuts it to
    // "Nelv".
    UNICODE_STRING small{0, sizeof storage, storage};
    std::u16string longer = u"Nelvacorde";
    UNICODE_STRING source = MakeUnicodeString(longer);
    RtlCopyUnicodeString(&small, &source);
    EXPECT_EQ(View(small), u"Nelv") << "cut to the destination's room";
    UNICODE_STRING upper = MakeUnicodeString(u"NELV");
    // Equal when case is ignored, and different when it is not.
    EXPECT_EQ(RtlCompareUnicodeString(&small, &upper, TRUE), 0);
    EXPECT_NE(RtlCompareUnicodeString(&small, &upper, FALSE), 0);
}

}  // namespace
}  // namespace nvc::kernel
