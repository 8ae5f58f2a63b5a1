// Interrupt request levels, spin locks and interlocked operations.
//
// The IRQL is kept per thread: every thread starts at PASSIVE_LEVEL, acquiring a spin lock
// raises its thread to DISPATCH_LEVEL and releasing it lowers it to the level saved at the
// acquire. DPCs run at DISPATCH_LEVEL. Code at DISPATCH_LEVEL must not wait; the checking mode
// reports a wait there. Spin locks are real locks between threads (a waiting acquirer yields
// while it spins).
#pragma once

#include <atomic>

#include "platform/kernel/ntdef.h"

namespace nvc::kernel {

using KIRQL = UCHAR;
inline constexpr KIRQL PASSIVE_LEVEL = 0;
inline constexpr KIRQL APC_LEVEL = 1;
inline constexpr KIRQL DISPATCH_LEVEL = 2;
inline constexpr KIRQL HIGH_LEVEL = 31;

namespace internal {
// The calling thread's IRQL; inline below, since a record delivered to the class driver raises
// and lowers it once per touch report.
extern thread_local constinit KIRQL tIrql;
void ReportIrqlNotRaised(KIRQL newIrql);
void ReportIrqlNotLowered(KIRQL newIrql);
}  // namespace internal

inline KIRQL KeGetCurrentIrql() {
    return internal::tIrql;
}

// The new level must not be below the current one; the old level is returned in `oldIrql`.
inline void KeRaiseIrql(KIRQL newIrql, KIRQL* oldIrql) {
    *oldIrql = internal::tIrql;
    if (newIrql < internal::tIrql) [[unlikely]] {
        internal::ReportIrqlNotRaised(newIrql);
        return;
    }
    internal::tIrql = newIrql;
}

// The new level must not be above the current one.
inline void KeLowerIrql(KIRQL newIrql) {
    if (newIrql > internal::tIrql) [[unlikely]] {
        internal::ReportIrqlNotLowered(newIrql);
        return;
    }
    internal::tIrql = newIrql;
}

// Zero is a free lock. It may live in zeroed memory (a device extension) and needs no cleanup.
using KSPIN_LOCK = ULONG_PTR;

void KeInitializeSpinLock(KSPIN_LOCK* lock);
void KeAcquireSpinLock(KSPIN_LOCK* lock, KIRQL* oldIrql);
void KeReleaseSpinLock(KSPIN_LOCK* lock, KIRQL oldIrql);
// For callers already at DISPATCH_LEVEL (DPCs, completion routines): no IRQL change.
void KeAcquireSpinLockAtDpcLevel(KSPIN_LOCK* lock);
void KeReleaseSpinLockFromDpcLevel(KSPIN_LOCK* lock);

// ---- Interlocked operations (sequentially consistent) ----------------------------------------

LONG InterlockedIncrement(volatile LONG* target);                // returns the new value
LONG InterlockedDecrement(volatile LONG* target);                // returns the new value
LONG InterlockedExchange(volatile LONG* target, LONG value);     // returns the old value
LONG InterlockedExchangeAdd(volatile LONG* target, LONG value);  // returns the old value
// Stores `exchange` if the value equals `comparand`; returns the value found.
LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand);
PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value);
PVOID InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange, PVOID comparand);

// Lists guarded by a spin lock; both return the entry (inserted: the previous first entry or
// null when the list was empty; removed: null when the list is empty).
LIST_ENTRY* ExInterlockedInsertTailList(LIST_ENTRY* head, LIST_ENTRY* entry, KSPIN_LOCK* lock);
LIST_ENTRY* ExInterlockedInsertHeadList(LIST_ENTRY* head, LIST_ENTRY* entry, KSPIN_LOCK* lock);
LIST_ENTRY* ExInterlockedRemoveHeadList(LIST_ENTRY* head, KSPIN_LOCK* lock);

}  // namespace nvc::kernel
