// Waitable kernel objects and system threads: notification and synchronization events, waits
// on one or several objects (events, threads, timers) with relative timeouts, system threads
// with priorities, object references and handles, delays and stalls.
//
// Objects may live in zeroed memory such as a device extension and need no cleanup. Waits,
// delays and stalls take real time (they are a thread's polling intervals, not timing rules
// that tests assert); timers and their DPCs follow the runtime's clock (timer.h). A wait with
// a nonzero timeout at DISPATCH_LEVEL is a WAIT_AT_DISPATCH violation.
#pragma once

#include "platform/kernel/ntdef.h"
#include "platform/kernel/sync.h"

namespace nvc::kernel {

enum class ObjectType : UCHAR { NotificationEvent, SynchronizationEvent, Thread, Timer };

// First member of every waitable object.
struct DISPATCHER_HEADER {
    ObjectType Type;
    LONG SignalState;
};

enum EVENT_TYPE { NotificationEvent, SynchronizationEvent };

struct KEVENT {
    DISPATCHER_HEADER Header;
};
using PKEVENT = KEVENT*;

void KeInitializeEvent(KEVENT* event, EVENT_TYPE type, BOOLEAN state);
// Returns the previous state. `wait` is accepted for the familiar signature and ignored.
LONG KeSetEvent(KEVENT* event, KPRIORITY increment, BOOLEAN wait);
void KeClearEvent(KEVENT* event);
LONG KeResetEvent(KEVENT* event);  // returns the previous state
LONG KeReadStateEvent(KEVENT* event);

enum KWAIT_REASON { Executive, UserRequest };
enum KPROCESSOR_MODE : CCHAR { KernelMode, UserMode };
enum WAIT_TYPE { WaitAll, WaitAny };

inline constexpr NTSTATUS STATUS_WAIT_0 = 0x00000000;
inline constexpr NTSTATUS STATUS_ALERTED = 0x00000101;

// `object` is a KEVENT, a thread object or a KTIMER. `timeout` null waits without limit; a
// negative value is relative (100-ns units), zero tests the state. STATUS_SUCCESS when
// signalled, STATUS_TIMEOUT when the time ran out. A satisfied synchronization event is reset.
NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON reason, KPROCESSOR_MODE mode,
                               BOOLEAN alertable, const LARGE_INTEGER* timeout);
// WaitAny: STATUS_WAIT_0 + index of the object that ended the wait (the lowest signalled one).
// WaitAll: STATUS_WAIT_0 once all are signalled at the same moment. At most 64 objects; the
// wait block array of the original interface is not needed and may be null.
NTSTATUS KeWaitForMultipleObjects(ULONG count, PVOID objects[], WAIT_TYPE waitType,
                                  KWAIT_REASON reason, KPROCESSOR_MODE mode, BOOLEAN alertable,
                                  const LARGE_INTEGER* timeout, PVOID waitBlockArray);

// Sleeps for a relative interval (negative, 100-ns units). STATUS_SUCCESS.
NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE mode, BOOLEAN alertable,
                                const LARGE_INTEGER* interval);
// Busy-waits; allowed at any IRQL.
void KeStallExecutionProcessor(ULONG microseconds);

// ---- System threads ---------------------------------------------------------------------------

struct KTHREAD;  // a waitable thread object; signalled when the thread has ended
using PKTHREAD = KTHREAD*;
using PETHREAD = KTHREAD*;

using KSTART_ROUTINE = void (*)(PVOID startContext);

struct OBJECT_ATTRIBUTES;  // accepted as null where the original interface takes one
struct CLIENT_ID;
struct OBJECT_TYPE;
using POBJECT_TYPE = OBJECT_TYPE*;
extern POBJECT_TYPE PsThreadType;

inline constexpr KPRIORITY LOW_REALTIME_PRIORITY = 16;

// Starts `start(context)` on a new thread at PASSIVE_LEVEL and gives a handle to it.
NTSTATUS PsCreateSystemThread(HANDLE* threadHandle, ACCESS_MASK access,
                              OBJECT_ATTRIBUTES* attributes, HANDLE process, CLIENT_ID* clientId,
                              KSTART_ROUTINE start, PVOID context);
// Ends the calling system thread; does not return.
[[noreturn]] NTSTATUS PsTerminateSystemThread(NTSTATUS exitStatus);
PKTHREAD KeGetCurrentThread();
// Records the thread's priority (the host does not change real scheduling); returns the old one.
KPRIORITY KeSetPriorityThread(PKTHREAD thread, KPRIORITY priority);
KPRIORITY KeQueryPriorityThread(PKTHREAD thread);

// Object references and handles. A thread object stays valid while a handle or a reference
// names it, even after the thread has ended.
NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK access, POBJECT_TYPE type,
                                   KPROCESSOR_MODE mode, PVOID* object, PVOID handleInformation);
void ObReferenceObject(PVOID object);
void ObDereferenceObject(PVOID object);
// Closes a thread or registry-key handle. STATUS_INVALID_HANDLE (0xC0000008) for others.
NTSTATUS ZwClose(HANDLE handle);

inline constexpr NTSTATUS STATUS_INVALID_HANDLE = NtStatus(0xC0000008);
inline constexpr NTSTATUS STATUS_OBJECT_TYPE_MISMATCH = NtStatus(0xC0000024);

}  // namespace nvc::kernel
