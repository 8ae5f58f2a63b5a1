/*
 * Emulates the kernel's dispatcher objects, object references, handles and system threads on top
 * of standard threads. Every event and thread begins with a DISPATCHER_HEADER, whose SignalState
 * is read and written only under one process-wide dispatcher mutex. A waiting thread registers one
 * WaitEntry per object it waits on, and signalling an object notifies each waiter registered for
 * it. Objects carry a reference count in a table; each handle adds a reference, and the last
 * release calls the object's kind-specific destroy outside the table lock. System threads signal
 * their own header when they end, so a wait on the thread object returns then.
 */
#include "platform/kernel/dispatcher.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/kernel/checking.h"
#include "platform/kernel/internal.h"
#include "platform/kernel/timer.h"

namespace nvc::kernel {

struct OBJECT_TYPE {
    // ObReferenceObjectByHandle compares this against the kind recorded when the object was
    // inserted.
    const internal::ObjectKind* kind;
};

struct KTHREAD {
    DISPATCHER_HEADER Header;
    KPRIORITY Priority;
};

namespace internal {

namespace {

struct ObjectEntry {
    const ObjectKind* kind;
    // Starts at 1 for the creator; each handle and each reference adds one.
    long references;
};

struct ObjectTable {
    std::mutex mutex;
    std::unordered_map<PVOID, ObjectEntry> objects;
    std::unordered_map<HANDLE, PVOID> handles;
    // Handles are multiples of 4 starting at 4, so null is never a valid handle.
    ULONG_PTR nextHandle = 4;
};

// Never destroyed, like the dispatcher lock: a system thread may drop its last reference
// while the process exits.
ObjectTable& Objects() {
    static auto* table = new ObjectTable;
    return *table;
}

// Drops one reference; destroys the object (outside the table lock) at zero.
void Release(PVOID object) {
    const ObjectKind* kind = nullptr;
    {
        std::lock_guard lock(Objects().mutex);
        auto it = Objects().objects.find(object);
        if (it == Objects().objects.end()) return;
        // Only the last release leaves the lock knowing the kind. Destroy runs after the lock is
        // dropped, so a destructor may take or drop references itself.
        if (--it->second.references > 0) return;
        kind = it->second.kind;
        Objects().objects.erase(it);
    }
    kind->destroy(object);
}

}  // namespace

// Never destroyed: detached system threads may still wait on them while the process exits.
std::mutex& DispatcherMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

namespace {

// A thread blocked in a wait, woken by a signal of any object it waits on.
struct Waiter {
    // Each waiter has its own condition variable, so a signal wakes only the threads registered
    // for that object.
    std::condition_variable wake;
};

// Who waits on what, under DispatcherMutex: one entry per waiting thread and object. There are
// as many entries as threads blocked right now, so a plain list is the quickest to search.
struct WaitEntry {
    const DISPATCHER_HEADER* object;
    Waiter* waiter;
};
std::vector<WaitEntry>& WaitList() {
    static auto* list = new std::vector<WaitEntry>;
    return *list;
}

// Both counters are read and written only under DispatcherMutex.
std::size_t gBlockedWaits = 0;
std::uint64_t gWaitWakeups = 0;

}  // namespace

std::size_t BlockedWaits() {
    std::lock_guard lock(DispatcherMutex());
    return gBlockedWaits;
}

std::uint64_t WaitWakeups() {
    std::lock_guard lock(DispatcherMutex());
    return gWaitWakeups;
}

void SignalLocked(DISPATCHER_HEADER* header) {
    // Any positive state counts as signalled. A thread waiting on several objects may be notified
    // by each of them, and it rechecks them all in its loop.
    header->SignalState = 1;
    for (const WaitEntry& e : WaitList())
        if (e.object == header) e.waiter->wake.notify_one();
}

void InsertObject(PVOID object, const ObjectKind* kind) {
    std::lock_guard lock(Objects().mutex);
    Objects().objects[object] = ObjectEntry{kind, 1};
}

HANDLE InsertHandle(PVOID object) {
    std::lock_guard lock(Objects().mutex);
    // at() throws if the object was never inserted. The handle holds its own reference, which
    // ZwClose drops.
    ++Objects().objects.at(object).references;
    HANDLE handle = reinterpret_cast<HANDLE>(Objects().nextHandle);
    Objects().nextHandle += 4;
    Objects().handles[handle] = object;
    return handle;
}

PVOID LookupHandle(HANDLE handle, const ObjectKind** kind, bool reference) {
    std::lock_guard lock(Objects().mutex);
    auto it = Objects().handles.find(handle);
    if (it == Objects().handles.end()) return nullptr;
    ObjectEntry& entry = Objects().objects.at(it->second);
    if (kind != nullptr) *kind = entry.kind;
    // When asked for, the reference is added under the same lock as the lookup.
    if (reference) ++entry.references;
    return it->second;
}

std::string Describe(const void* pointer) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", pointer);
    return text;
}

void RunAtDispatch(const char* what, const std::function<void()>& routine) {
    KIRQL old;
    // The routine runs at DISPATCH_LEVEL, as a DPC does, and the caller's IRQL is put back
    // afterwards.
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    routine();
    if (KeGetCurrentIrql() != DISPATCH_LEVEL) {
        ReportViolation("IRQL_LEAKED", std::string(what) + " returned at IRQL " +
                                           std::to_string(KeGetCurrentIrql()) +
                                           " instead of DISPATCH_LEVEL");
        // The level is first brought back to DISPATCH_LEVEL by raising if below or lowering if
        // above. That way neither this repair nor the final lowering reports IRQL_NOT_RAISED or
        // IRQL_NOT_LOWERED.
        KIRQL ignored;
        if (KeGetCurrentIrql() < DISPATCH_LEVEL)
            KeRaiseIrql(DISPATCH_LEVEL, &ignored);
        else
            KeLowerIrql(DISPATCH_LEVEL);
    }
    KeLowerIrql(old);
}

}  // namespace internal

namespace {

using Clock = std::chrono::steady_clock;

void CheckWaitAllowed(const char* what, const LARGE_INTEGER* timeout) {
    // A zero timeout only polls, so it is allowed at any IRQL; no timeout, or a nonzero one, may
    // block.
    bool mayBlock = timeout == nullptr || timeout->QuadPart != 0;
    if (mayBlock && KeGetCurrentIrql() >= DISPATCH_LEVEL)
        ReportViolation("WAIT_AT_DISPATCH", std::string(what) + " with a timeout at IRQL " +
                                                std::to_string(KeGetCurrentIrql()));
}

// The real-time deadline of a timeout (none: wait without limit).
std::optional<Clock::time_point> Deadline(const LARGE_INTEGER* timeout) {
    if (timeout == nullptr) return std::nullopt;
    // Negative values are relative intervals in 100-nanosecond units, and positive ones are
    // absolute interrupt times, with a past time clamped to zero. Example: -10,000,000 gives a
    // deadline one second from now.
    LONGLONG units = timeout->QuadPart < 0
                         ? -timeout->QuadPart
                         : std::max<LONGLONG>(0, timeout->QuadPart -
                                                     static_cast<LONGLONG>(KeQueryInterruptTime()));
    return Clock::now() + std::chrono::nanoseconds(units * 100);
}

bool Signalled(const DISPATCHER_HEADER* header) {
    return header->SignalState > 0;
}

void Consume(DISPATCHER_HEADER* header) {
    // Synchronization events reset when a wait consumes them; notification events and threads stay
    // signalled.
    if (header->Type == ObjectType::SynchronizationEvent) header->SignalState = 0;
}

// Thrown by PsTerminateSystemThread to unwind a thread's routine, and caught at the top of that
// thread.
struct ThreadExit {};

// Set only inside threads that PsCreateSystemThread starts.
thread_local KTHREAD* tCurrentThread = nullptr;

// The thread object of a thread the runtime did not start (a test's main thread, the host's
// own threads): never signalled, freed with the thread.
struct ForeignThread {
    // Priority 8, the same as threads the runtime creates.
    KTHREAD thread{DISPATCHER_HEADER{ObjectType::Thread, 0}, 8};
};
thread_local ForeignThread tForeignThread;

const internal::ObjectKind kThreadKind{"thread",
                                       [](PVOID object) { delete static_cast<KTHREAD*>(object); }};
OBJECT_TYPE gThreadType{&kThreadKind};

}  // namespace

POBJECT_TYPE PsThreadType = &gThreadType;

void KeInitializeEvent(KEVENT* event, EVENT_TYPE type, BOOLEAN state) {
    std::lock_guard lock(internal::DispatcherMutex());
    // Any type other than NotificationEvent becomes a synchronization event.
    event->Header.Type = type == NotificationEvent ? ObjectType::NotificationEvent
                                                   : ObjectType::SynchronizationEvent;
    event->Header.SignalState = state ? 1 : 0;
}

LONG KeSetEvent(KEVENT* event, KPRIORITY, BOOLEAN) {
    std::lock_guard lock(internal::DispatcherMutex());
    // Returns the state from before the signal.
    LONG previous = event->Header.SignalState;
    internal::SignalLocked(&event->Header);
    return previous;
}

void KeClearEvent(KEVENT* event) {
    KeResetEvent(event);
}

LONG KeResetEvent(KEVENT* event) {
    std::lock_guard lock(internal::DispatcherMutex());
    return std::exchange(event->Header.SignalState, 0);
}

LONG KeReadStateEvent(KEVENT* event) {
    std::lock_guard lock(internal::DispatcherMutex());
    return event->Header.SignalState;
}

NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON reason, KPROCESSOR_MODE mode,
                               BOOLEAN alertable, const LARGE_INTEGER* timeout) {
    PVOID objects[] = {object};
    return KeWaitForMultipleObjects(1, objects, WaitAny, reason, mode, alertable, timeout, nullptr);
}

NTSTATUS KeWaitForMultipleObjects(ULONG count, PVOID objects[], WAIT_TYPE waitType, KWAIT_REASON,
                                  KPROCESSOR_MODE, BOOLEAN, const LARGE_INTEGER* timeout, PVOID) {
    // A wait must name between 1 and 64 objects.
    if (count == 0 || count > 64) return STATUS_INVALID_PARAMETER;
    CheckWaitAllowed("KeWaitFor*Object*", timeout);
    auto deadline = Deadline(timeout);
    auto header = [&](ULONG i) { return static_cast<DISPATCHER_HEADER*>(objects[i]); };

    // Held throughout except inside the condition-variable wait, so checking the states and
    // registering happen atomically with respect to SignalLocked.
    std::unique_lock lock(internal::DispatcherMutex());
    // Put on the objects' wait lists for as long as the thread blocks.
    internal::Waiter waiter;
    auto& list = internal::WaitList();
    // Its destructor removes every entry of this waiter on any return path.
    struct Registration {
        std::vector<internal::WaitEntry>& list;
        internal::Waiter* waiter;
        bool registered = false;
        ~Registration() {
            if (registered)
                std::erase_if(list,
                              [this](const internal::WaitEntry& e) { return e.waiter == waiter; });
        }
    } registration{list, &waiter};
    for (;;) {
        // WaitAny returns the lowest signalled index and consumes only that object. Example: with
        // three objects and only index 2 signalled, it returns STATUS_WAIT_0 + 2.
        if (waitType == WaitAny) {
            for (ULONG i = 0; i < count; ++i) {
                if (Signalled(header(i))) {
                    Consume(header(i));
                    return STATUS_WAIT_0 + static_cast<NTSTATUS>(i);
                }
            }
        } else {
            // WaitAll consumes nothing unless every object is signalled at the same moment.
            bool all = true;
            for (ULONG i = 0; i < count && all; ++i) all = Signalled(header(i));
            if (all) {
                for (ULONG i = 0; i < count; ++i) Consume(header(i));
                return STATUS_WAIT_0;
            }
        }
        // Registration happens once, after the first check fails; later wakeups reuse the same
        // entries.
        if (!registration.registered) {
            for (ULONG i = 0; i < count; ++i) list.push_back({header(i), &waiter});
            registration.registered = true;
        }
        ++internal::gBlockedWaits;
        // With a deadline only wait_until runs, and without one only wait. A notification or a
        // spurious wakeup loops back to the checks.
        const bool timedOut =
            deadline && waiter.wake.wait_until(lock, *deadline) == std::cv_status::timeout;
        if (!deadline) waiter.wake.wait(lock);
        --internal::gBlockedWaits;
        ++internal::gWaitWakeups;
        if (timedOut) {
            // One last look: a signal may have arrived with the deadline.
            if (Clock::now() >= *deadline) {
                bool any = false, all = true;
                for (ULONG i = 0; i < count; ++i) {
                    any = any || Signalled(header(i));
                    all = all && Signalled(header(i));
                }
                // Returns STATUS_TIMEOUT only while the wait's condition is still unmet. Otherwise
                // the loop goes round, and the check at the top consumes the objects and returns.
                if (waitType == WaitAny ? !any : !all) return STATUS_TIMEOUT;
            }
        }
    }
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, const LARGE_INTEGER* interval) {
    CheckWaitAllowed("KeDelayExecutionThread", interval);
    // A zero or past absolute interval gives a deadline of now, so the call returns at once; a
    // null interval does not sleep at all.
    if (auto deadline = Deadline(interval)) std::this_thread::sleep_until(*deadline);
    return STATUS_SUCCESS;
}

void KeStallExecutionProcessor(ULONG microseconds) {
    auto end = Clock::now() + std::chrono::microseconds(microseconds);
    // Busy-waits without yielding, as a stall does.
    while (Clock::now() < end) {
    }
}

NTSTATUS PsCreateSystemThread(HANDLE* threadHandle, ACCESS_MASK, OBJECT_ATTRIBUTES*, HANDLE,
                              CLIENT_ID*, KSTART_ROUTINE start, PVOID context) {
    auto* thread = new KTHREAD{DISPATCHER_HEADER{ObjectType::Thread, 0}, 8};
    // The handle then adds a second reference, which the caller owns until ZwClose.
    internal::InsertObject(thread, &kThreadKind);  // this reference belongs to the thread
    *threadHandle = internal::InsertHandle(thread);
    try {
        std::thread([thread, start, context] {
            tCurrentThread = thread;
            try {
                start(context);
            } catch (const ThreadExit&) {
            }
            // A routine that leaves the IRQL raised is reported, and the level is lowered so the
            // thread ends at PASSIVE_LEVEL.
            if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
                ReportViolation("IRQL_LEAKED", "system thread " + internal::Describe(thread) +
                                                   " ended at IRQL " +
                                                   std::to_string(KeGetCurrentIrql()));
                KeLowerIrql(PASSIVE_LEVEL);
            }
            {
                std::lock_guard lock(internal::DispatcherMutex());
                // Waits on the thread object return from this point on.
                internal::SignalLocked(&thread->Header);
            }
            ObDereferenceObject(thread);
        }).detach();
    } catch (const std::system_error&) {
        // Drops the handle's reference and then the thread's own, which destroys the object of the
        // thread that never started.
        ZwClose(*threadHandle);
        ObDereferenceObject(thread);
        *threadHandle = nullptr;
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    return STATUS_SUCCESS;
}

NTSTATUS PsTerminateSystemThread(NTSTATUS) {
    // Never returns.
    throw ThreadExit{};
}

PKTHREAD KeGetCurrentThread() {
    // A thread the runtime did not start gets a thread object of its own.
    return tCurrentThread != nullptr ? tCurrentThread : &tForeignThread.thread;
}

KPRIORITY KeSetPriorityThread(PKTHREAD thread, KPRIORITY priority) {
    // Accessed through atomic_ref because another thread may query or set the same priority.
    return std::atomic_ref<KPRIORITY>(thread->Priority).exchange(priority);
}

KPRIORITY KeQueryPriorityThread(PKTHREAD thread) {
    return std::atomic_ref<KPRIORITY>(thread->Priority).load();
}

NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK, POBJECT_TYPE type, KPROCESSOR_MODE,
                                   PVOID* object, PVOID) {
    const internal::ObjectKind* kind = nullptr;
    // Looked up without a reference, so a type mismatch leaves the count untouched; the reference
    // is added only on success.
    PVOID found = internal::LookupHandle(handle, &kind, false);
    if (found == nullptr) return STATUS_INVALID_HANDLE;
    if (type != nullptr && kind != type->kind) return STATUS_OBJECT_TYPE_MISMATCH;
    ObReferenceObject(found);
    *object = found;
    return STATUS_SUCCESS;
}

void ObReferenceObject(PVOID object) {
    std::lock_guard lock(internal::Objects().mutex);
    auto it = internal::Objects().objects.find(object);
    // A pointer not in the table is ignored.
    if (it != internal::Objects().objects.end()) ++it->second.references;
}

void ObDereferenceObject(PVOID object) {
    internal::Release(object);
}

NTSTATUS ZwClose(HANDLE handle) {
    PVOID object = nullptr;
    {
        std::lock_guard lock(internal::Objects().mutex);
        auto it = internal::Objects().handles.find(handle);
        if (it == internal::Objects().handles.end()) return STATUS_INVALID_HANDLE;
        object = it->second;
        // The handle is removed under the lock and its reference dropped outside it, because that
        // release may destroy the object.
        internal::Objects().handles.erase(it);
    }
    internal::Release(object);
    return STATUS_SUCCESS;
}

}  // namespace nvc::kernel
