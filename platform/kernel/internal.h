// Pieces the runtime's parts share among themselves; not for drivers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/kernel/dispatcher.h"
#include "platform/kernel/ntdef.h"
#include "platform/kernel/sync.h"

namespace nvc::kernel::internal {

// The dispatcher database: signal states of waitable objects change under this mutex. A
// signal wakes only the threads waiting on that object.
std::mutex& DispatcherMutex();
// With DispatcherMutex held.
void SignalLocked(DISPATCHER_HEADER* header);
// For tests: how many threads are blocked in a wait now, and how often a blocked wait has
// woken up in all (to see that a signal leaves the other waiters asleep).
std::size_t BlockedWaits();
std::uint64_t WaitWakeups();

// Whether the calling thread holds `lock`.
bool HeldByCurrentThread(const KSPIN_LOCK* lock);

// Reference-counted objects and handles to them.
struct ObjectKind {
    const char* name;
    void (*destroy)(PVOID object);
};
// Registers `object` with one reference.
void InsertObject(PVOID object, const ObjectKind* kind);
// Makes a handle that holds one reference of its own.
HANDLE InsertHandle(PVOID object);
// The object a handle names and its kind (null when the handle is unknown); adds a reference
// when `reference` is set.
PVOID LookupHandle(HANDLE handle, const ObjectKind** kind, bool reference);

// Takes every set timer that lies in [begin, begin + size) out of the queue, reporting a
// TIMER_ON_DELETED_DEVICE violation for each, named after `owner`.
void ReleaseTimersIn(const void* begin, std::size_t size, const std::string& owner);

// Runs `routine` at DISPATCH_LEVEL and reports IRQL_LEAKED if it returns at another level.
void RunAtDispatch(const char* what, const std::function<void()>& routine);

std::string Describe(const void* pointer);

}  // namespace nvc::kernel::internal
