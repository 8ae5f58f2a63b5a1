/*
 * Emulates kernel IRQL and synchronization in user mode. Each thread carries its own IRQL in
 * `tIrql`, and a spin lock is a pointer-sized word holding either 0 (free) or the owning thread's
 * token address. Acquire saves the caller's IRQL and raises it to DISPATCH_LEVEL; release restores
 * the saved level. Misuse (recursion, release by a non-owner, a wrong IRQL) is reported through
 * ReportViolation instead of crashing. The interlocked calls and the locked list helpers are thin
 * wrappers over `std::atomic_ref` and the spin lock.
 */
#include "platform/kernel/sync.h"

#include <string>
#include <thread>

#include "platform/kernel/checking.h"
#include "platform/kernel/internal.h"

namespace nvc::kernel {

constinit thread_local KIRQL internal::tIrql = PASSIVE_LEVEL;

namespace {

using internal::tIrql;
// Each live thread has its own instance, so its address is unique among running threads and never
// 0, which keeps 0 free to mean "unlocked".
thread_local char tOwnerToken;  // its address names the thread as a lock owner

ULONG_PTR Me() {
    return reinterpret_cast<ULONG_PTR>(&tOwnerToken);
}

std::atomic_ref<ULONG_PTR> LockWord(KSPIN_LOCK* lock) {
    return std::atomic_ref<ULONG_PTR>(*lock);
}

// The const_cast drops volatile because std::atomic_ref cannot bind a volatile object; operations
// use the default seq_cst ordering.
std::atomic_ref<LONG> Word(volatile LONG* target) {
    return std::atomic_ref<LONG>(*const_cast<LONG*>(target));
}
std::atomic_ref<PVOID> Word(PVOID volatile* target) {
    return std::atomic_ref<PVOID>(*const_cast<PVOID*>(target));
}

std::string Irql(KIRQL irql) {
    return std::to_string(irql);
}

// Takes the lock word; false (after reporting) when the caller already holds it.
bool TakeLock(KSPIN_LOCK* lock) {
    auto word = LockWord(lock);
    // A relaxed load is enough here: only this thread can ever have stored its own token into the
    // word.
    if (word.load(std::memory_order_relaxed) == Me()) {
        ReportViolation("SPIN_LOCK_RECURSION", "spin lock " + internal::Describe(lock) +
                                                   " acquired again by the thread holding it");
        return false;
    }
    for (;;) {
        // A failed compare_exchange overwrites `expected` with the current owner, so it is reset
        // to 0 on every try; the weak form may fail spuriously, which the loop absorbs.
        ULONG_PTR expected = 0;
        if (word.compare_exchange_weak(expected, Me(), std::memory_order_acquire)) return true;
        std::this_thread::yield();
    }
}

bool GiveLock(KSPIN_LOCK* lock) {
    auto word = LockWord(lock);
    if (word.load(std::memory_order_relaxed) != Me()) {
        ReportViolation("SPIN_LOCK_NOT_OWNER", "spin lock " + internal::Describe(lock) +
                                                   " released by a thread that does not hold it");
        return false;
    }
    // The release store pairs with the acquire in TakeLock, so writes made under the lock are
    // visible to the next owner.
    word.store(0, std::memory_order_release);
    return true;
}

}  // namespace

bool internal::HeldByCurrentThread(const KSPIN_LOCK* lock) {
    return std::atomic_ref<ULONG_PTR>(*const_cast<KSPIN_LOCK*>(lock)).load() == Me();
}

void internal::ReportIrqlNotRaised(KIRQL newIrql) {
    ReportViolation("IRQL_NOT_RAISED",
                    "KeRaiseIrql from " + Irql(tIrql) + " to lower level " + Irql(newIrql));
}

void internal::ReportIrqlNotLowered(KIRQL newIrql) {
    ReportViolation("IRQL_NOT_LOWERED",
                    "KeLowerIrql from " + Irql(tIrql) + " to higher level " + Irql(newIrql));
}

void KeInitializeSpinLock(KSPIN_LOCK* lock) {
    *lock = 0;
}

// The old level is stored even when the acquire is refused, so the caller's later release still
// has a value to restore.
void KeAcquireSpinLock(KSPIN_LOCK* lock, KIRQL* oldIrql) {
    *oldIrql = tIrql;
    if (tIrql > DISPATCH_LEVEL) {
        ReportViolation("SPIN_LOCK_IRQL", "spin lock " + internal::Describe(lock) +
                                              " acquired at IRQL " + Irql(tIrql));
        return;
    }
    // On recursion the IRQL is left unchanged, because the lock was not taken again.
    if (!TakeLock(lock)) return;
    tIrql = DISPATCH_LEVEL;
}

void KeReleaseSpinLock(KSPIN_LOCK* lock, KIRQL oldIrql) {
    if (tIrql != DISPATCH_LEVEL)
        ReportViolation("SPIN_LOCK_IRQL", "spin lock " + internal::Describe(lock) +
                                              " released at IRQL " + Irql(tIrql) +
                                              ", acquired at DISPATCH_LEVEL");
    // If this thread is not the owner, the lock and the IRQL are both left as they are.
    if (!GiveLock(lock)) return;
    // Example: acquired at PASSIVE_LEVEL (0), released at DISPATCH_LEVEL (2): 0 is not above 2, so
    // the IRQL drops back to 0.
    if (oldIrql > tIrql) {
        ReportViolation("IRQL_NOT_LOWERED", "spin lock " + internal::Describe(lock) +
                                                " released to higher IRQL " + Irql(oldIrql));
        return;
    }
    tIrql = oldIrql;
}

void KeAcquireSpinLockAtDpcLevel(KSPIN_LOCK* lock) {
    // The mismatch is reported, but the lock is still taken and the IRQL is never changed.
    if (tIrql != DISPATCH_LEVEL)
        ReportViolation("SPIN_LOCK_IRQL", "spin lock " + internal::Describe(lock) +
                                              " acquired at DPC level from IRQL " + Irql(tIrql));
    TakeLock(lock);
}

void KeReleaseSpinLockFromDpcLevel(KSPIN_LOCK* lock) {
    if (tIrql != DISPATCH_LEVEL)
        ReportViolation("SPIN_LOCK_IRQL", "spin lock " + internal::Describe(lock) +
                                              " released from DPC level at IRQL " + Irql(tIrql));
    GiveLock(lock);
}

LONG InterlockedIncrement(volatile LONG* target) {
    return Word(target).fetch_add(1) + 1;
}
LONG InterlockedDecrement(volatile LONG* target) {
    return Word(target).fetch_sub(1) - 1;
}
LONG InterlockedExchange(volatile LONG* target, LONG value) {
    return Word(target).exchange(value);
}
LONG InterlockedExchangeAdd(volatile LONG* target, LONG value) {
    return Word(target).fetch_add(value);
}
LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand) {
    // On success `comparand` already equals the old value; on failure compare_exchange_strong
    // writes the value it found into it, so either way it returns the value found.
    Word(target).compare_exchange_strong(comparand, exchange);
    return comparand;
}
PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
    return Word(target).exchange(value);
}
PVOID InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange, PVOID comparand) {
    Word(target).compare_exchange_strong(comparand, exchange);
    return comparand;
}

LIST_ENTRY* ExInterlockedInsertTailList(LIST_ENTRY* head, LIST_ENTRY* entry, KSPIN_LOCK* lock) {
    KIRQL irql;
    KeAcquireSpinLock(lock, &irql);
    // Read under the lock before the insert, so the result is the first entry as it was before
    // this call.
    LIST_ENTRY* previousFirst = IsListEmpty(head) ? nullptr : head->Flink;
    InsertTailList(head, entry);
    KeReleaseSpinLock(lock, irql);
    return previousFirst;
}

LIST_ENTRY* ExInterlockedInsertHeadList(LIST_ENTRY* head, LIST_ENTRY* entry, KSPIN_LOCK* lock) {
    KIRQL irql;
    KeAcquireSpinLock(lock, &irql);
    LIST_ENTRY* previousFirst = IsListEmpty(head) ? nullptr : head->Flink;
    InsertHeadList(head, entry);
    KeReleaseSpinLock(lock, irql);
    return previousFirst;
}

LIST_ENTRY* ExInterlockedRemoveHeadList(LIST_ENTRY* head, KSPIN_LOCK* lock) {
    KIRQL irql;
    KeAcquireSpinLock(lock, &irql);
    LIST_ENTRY* entry = IsListEmpty(head) ? nullptr : RemoveHeadList(head);
    KeReleaseSpinLock(lock, irql);
    return entry;
}

}  // namespace nvc::kernel
