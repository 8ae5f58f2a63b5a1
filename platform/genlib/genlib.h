// The generic device library a WDM function driver hands its plug and play, power, remove
// locks and its one held request to:
//
// - GenericGetVersion, GetSizeofGenericExtension, InitializeGenericExtension: the library's
//   per-device state lives in memory the driver reserves in its device extension (8-byte
//   aligned), set up from an initialization record.
// - GenericDispatchPnp: start (passed down first, then the driver's start routine), stop,
//   surprise removal (the driver's device-gone routine, then its stop routine), removal (stop
//   routine if still started, passed down, then — once every remove-lock holder is gone — the
//   driver's remove routine, which detaches and deletes the device). Every request is fully
//   handled; its status is returned.
// - GenericDispatchPower: a set-power request for a lower device state first runs the
//   driver's save-context routine and waits until the driver ends that step with
//   GenericSaveRestoreComplete; a return to D0 is passed down first, then the restore-context
//   routine runs as a step. A system state is turned into a device state by the driver's
//   power-query routine (proposal: D0 for the working state, else D3).
// - GenericAcquireRemoveLock / GenericReleaseRemoveLock: after removal has begun an acquire
//   fails with STATUS_DELETE_PENDING. Each holder names a tag; in checking mode a release with
//   a tag that holds nothing is a REMOVE_LOCK_TAG violation.
// - GenericCacheControlRequest / GenericUncacheControlRequest: the driver's one-request slot.
//   Cache returns STATUS_PENDING when the request is now held (marked pending, cancel-safe),
//   or another status with which the caller completes it: STATUS_CANCELLED (already
//   cancelled), STATUS_DEVICE_BUSY (the slot is taken), STATUS_DELETE_PENDING (removal has
//   begun). A held request that is cancelled is completed here with STATUS_CANCELLED and the
//   slot emptied. Uncache empties the slot and returns its request, or null when there is none
//   or cancellation already owns it. The caller then clears the request's cancel routine with
//   IoSetCancelRoutine(irp, nullptr): a null result means the cancel routine took the request
//   in between and completes it — the caller must leave it alone.
//   While held, the request's Tail.Overlay.DriverContext[0..1] belong to the library. A
//   request still held when the device is removed is completed with STATUS_CANCELLED.
#pragma once

#include "platform/kernel/kernel.h"

namespace nvc::genlib {

using kernel::BOOLEAN;
using kernel::DEVICE_POWER_STATE;
using kernel::LONG;
using kernel::PDEVICE_OBJECT;
using kernel::PIRP;
using kernel::PVOID;
using kernel::SYSTEM_POWER_STATE;
using kernel::ULONG;

inline constexpr ULONG kGenericVersion = 0x00030000;
// The size the initialization record declares for itself.
inline constexpr ULONG kGenericInitSize = 124;

// The remove-lock area in the driver's device state.
struct GENERIC_REMOVE_LOCK {
    LONG Usage;     // 1 + holders until removal begins
    LONG Removing;  // set once removal has begun
    kernel::KEVENT RemoveEvent;
};

using GENERIC_START_ROUTINE = NTSTATUS (*)(PDEVICE_OBJECT device);
// `stopAll` nonzero: also stop the device's threads and flush what it holds.
using GENERIC_STOP_ROUTINE = void (*)(PDEVICE_OBJECT device, BOOLEAN stopAll);
using GENERIC_REMOVE_ROUTINE = void (*)(PDEVICE_OBJECT device);
using GENERIC_DEVICE_GONE_ROUTINE = void (*)(PDEVICE_OBJECT device);
// Each ends its step by calling GenericSaveRestoreComplete(context), at once or later.
using GENERIC_SAVE_CONTEXT_ROUTINE = void (*)(PDEVICE_OBJECT device, DEVICE_POWER_STATE target,
                                              DEVICE_POWER_STATE current, PVOID context);
using GENERIC_RESTORE_CONTEXT_ROUTINE = void (*)(PDEVICE_OBJECT device, DEVICE_POWER_STATE previous,
                                                 DEVICE_POWER_STATE state, PVOID context);
// The device state to enter for a system state, given the library's proposal.
using GENERIC_POWER_QUERY_ROUTINE = DEVICE_POWER_STATE (*)(PDEVICE_OBJECT device,
                                                           SYSTEM_POWER_STATE state,
                                                           DEVICE_POWER_STATE proposal);

// The initialization record, field for field; fields the driver leaves unset are zero.
struct GENERIC_INIT_STRUCT {
    ULONG Size;  // kGenericInitSize
    PDEVICE_OBJECT DeviceObject;
    PDEVICE_OBJECT PhysicalDeviceObject;
    PDEVICE_OBJECT LowerDeviceObject;
    GENERIC_REMOVE_LOCK* RemoveLock;
    GENERIC_START_ROUTINE StartRoutine;
    GENERIC_STOP_ROUTINE StopRoutine;
    GENERIC_REMOVE_ROUTINE RemoveRoutine;
    GENERIC_DEVICE_GONE_ROUTINE DeviceGoneRoutine;
    kernel::UNICODE_STRING Name;  // for diagnostics
    ULONG Flags;
    GENERIC_SAVE_CONTEXT_ROUTINE SaveContextRoutine;
    GENERIC_RESTORE_CONTEXT_ROUTINE RestoreContextRoutine;
    GENERIC_POWER_QUERY_ROUTINE PowerQueryRoutine;
};

struct GENERIC_EXTENSION;  // the library's per-device state
using PGENERIC_EXTENSION = GENERIC_EXTENSION*;

ULONG GenericGetVersion();
ULONG GetSizeofGenericExtension();
// STATUS_INVALID_PARAMETER for a record of another size or without a device object, lower
// device object, remove-lock area, start, stop or remove routine.
NTSTATUS InitializeGenericExtension(PGENERIC_EXTENSION pdx, const GENERIC_INIT_STRUCT* init);

NTSTATUS GenericDispatchPnp(PGENERIC_EXTENSION pdx, PIRP irp);
NTSTATUS GenericDispatchPower(PGENERIC_EXTENSION pdx, PIRP irp);
void GenericSaveRestoreComplete(PVOID context);

NTSTATUS GenericAcquireRemoveLock(GENERIC_REMOVE_LOCK* lock, PVOID tag);
void GenericReleaseRemoveLock(GENERIC_REMOVE_LOCK* lock, PVOID tag);

NTSTATUS GenericCacheControlRequest(PGENERIC_EXTENSION pdx, PIRP irp, PIRP* slot);
PIRP GenericUncacheControlRequest(PGENERIC_EXTENSION pdx, PIRP* slot);

}  // namespace nvc::genlib
