// One-shot kernel timers with DPCs, the runtime's clock, and timer resolution requests.
//
// The clock is real by default: a timer thread runs each due DPC at DISPATCH_LEVEL. A test
// makes it manual by creating a ManualClock: time then stands still until the test advances it,
// and Advance runs the DPCs that fall due, in due-time order (ties in the order the timers were
// set), on the advancing thread, at DISPATCH_LEVEL. A DPC may set timers again; those that fall
// due within the same advance run in it too.
//
// Setting a timer that is already set restarts it. A set timer must not be freed: deleting a
// device (or freeing a pool block) with a set timer inside is a TIMER_ON_DELETED_DEVICE
// violation, and the timer is taken out of the queue.
#pragma once

#include "platform/kernel/dispatcher.h"
#include "platform/kernel/ntdef.h"

namespace nvc::kernel {

struct KDPC;
using PKDEFERRED_ROUTINE = void (*)(KDPC* dpc, PVOID deferredContext, PVOID systemArgument1,
                                    PVOID systemArgument2);

struct KDPC {
    PKDEFERRED_ROUTINE DeferredRoutine;
    PVOID DeferredContext;
    PVOID SystemArgument1;
    PVOID SystemArgument2;
};

// A notification timer: signalled when it expires, waitable like an event.
struct KTIMER {
    DISPATCHER_HEADER Header;
    LONGLONG DueTime;  // absolute, on the runtime's clock, while set
    KDPC* Dpc;
    ULONGLONG Sequence;  // order among timers due at the same moment
    BOOLEAN Inserted;
};

void KeInitializeDpc(KDPC* dpc, PKDEFERRED_ROUTINE routine, PVOID context);
void KeInitializeTimer(KTIMER* timer);
// Due time: negative = relative (100-ns units), positive = absolute on the runtime's clock.
// Returns TRUE when the timer was already set (it is restarted).
BOOLEAN KeSetTimer(KTIMER* timer, LARGE_INTEGER dueTime, KDPC* dpc);
// Returns TRUE when the timer was set; FALSE when it had expired or was never set (its DPC
// may then be running or have run).
BOOLEAN KeCancelTimer(KTIMER* timer);
BOOLEAN KeReadStateTimer(KTIMER* timer);
// Returns once every DPC that had started when it was called has finished, so a driver can
// free what its DPCs touch after cancelling their timers. PASSIVE_LEVEL only (a DPC waiting
// for itself is a WAIT_AT_DISPATCH violation and returns at once).
void KeFlushQueuedDpcs();
// Returns once no DPC is running: after cancelling its timers, a driver calls this before it
// frees what their DPCs use. PASSIVE_LEVEL only (never from a DPC).
void KeFlushQueuedDpcs();

// The runtime's clock in 100-ns units since it started (manual clock: since its creation).
ULONGLONG KeQueryInterruptTime();

// Requests (set = TRUE) or releases a timer resolution in 100-ns units; returns the
// resolution in effect. The clock is always fine-grained here, so this only keeps the books:
// the most recent request while any is outstanding, else the default of 156,250.
ULONG ExSetTimerResolution(ULONG desiredTime, BOOLEAN set);

// Makes the runtime's clock manual for its lifetime, starting at 0. One at a time. Timers
// still set when it ends are dropped without running.
class ManualClock {
  public:
    ManualClock();
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    // Moves time forward and runs the DPCs that fall due.
    void Advance(LONGLONG milliseconds);
    void Advance100ns(LONGLONG units);
    ULONGLONG Now() const;  // 100-ns units
    // Timers set and not yet expired.
    std::size_t PendingTimers() const;
};

}  // namespace nvc::kernel
