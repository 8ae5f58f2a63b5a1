/*
 * Gives a WDM function driver its plug and play, power, remove-lock and single-held-request
 * handling over the emulated kernel. The per-device state lives in GENERIC_EXTENSION, copied from
 * the driver's initialization record. The pnp and power dispatchers each take the remove lock with
 * the IRP itself as tag, act on the minor function, then either pass the request down or complete
 * it, and release. Removal blocks on the remove lock's event until every holder has released, and
 * only then calls the driver's remove routine. The held-request slot is guarded by slotLock and
 * coordinated with the cancel routine, so a held request is completed either by CancelHeld or by
 * the caller of uncache.
 */
#include "platform/genlib/genlib.h"

#include <map>
#include <mutex>
#include <set>

namespace nvc::genlib {

using namespace nvc::kernel;

namespace {

// Added after initialization and Started only after a successful start. StopIfStarted reads only
// Started, and caching refuses a request in SurpriseRemoved and Removed.
enum class PnpState : LONG { Added, Started, Stopped, SurpriseRemoved, Removed };

}  // namespace

struct GENERIC_EXTENSION {
    GENERIC_INIT_STRUCT init;
    // Written by the pnp dispatcher and read under slotLock by the cache call, which refuses
    // requests once removal has begun.
    PnpState state;
    // The device state last entered as far as the power dispatcher knows. Each set-power target is
    // compared against it to choose the save path or the restore path.
    DEVICE_POWER_STATE devicePower;
    // Guards the driver's slot and heldSlot against CancelHeld, which may run on another thread.
    KSPIN_LOCK slotLock;
    PIRP* heldSlot;   // the slot of the last request held, emptied at removal
    // Reset before each power step and handed to the driver's save or restore routine as its
    // context; GenericSaveRestoreComplete sets it.
    KEVENT stepDone;  // the power step's context
};

namespace {

// Holders' tags per remove lock, kept while checking is on.
struct TagBook {
    std::mutex mutex;
    // A multiset because the same tag may hold a lock more than once; each release removes one
    // occurrence.
    std::map<const GENERIC_REMOVE_LOCK*, std::multiset<PVOID>> holders;
};

// A function-local static, so the book exists at the first acquire whatever the order of static
// initialization.
TagBook& Tags() {
    static TagBook book;
    return book;
}

// Records nothing while checking is off; DropHolder returns early then as well.
void NoteHolder(const GENERIC_REMOVE_LOCK* lock, PVOID tag) {
    if (!CheckingEnabled()) return;
    std::lock_guard guard(Tags().mutex);
    Tags().holders[lock].insert(tag);
}

void DropHolder(const GENERIC_REMOVE_LOCK* lock, PVOID tag) {
    if (!CheckingEnabled()) return;
    std::lock_guard guard(Tags().mutex);
    auto book = Tags().holders.find(lock);
    auto held =
        book == Tags().holders.end() ? std::multiset<PVOID>::iterator{} : book->second.find(tag);
    // Reports a tag that was never noted, or one already released as often as it was acquired. The
    // caller still drops the usage count afterwards.
    if (book == Tags().holders.end() || held == book->second.end()) {
        ReportViolation("REMOVE_LOCK_TAG", "remove lock released with tag " +
                                               std::to_string(reinterpret_cast<ULONG_PTR>(tag)) +
                                               ", which holds none");
        return;
    }
    book->second.erase(held);
    // Erasing an emptied entry keeps the book from holding one entry for every lock ever used.
    if (book->second.empty()) Tags().holders.erase(book);
}

// The lock's memory goes with its device after removal.
void ForgetHolders(const GENERIC_REMOVE_LOCK* lock) {
    // Runs whether or not checking is on, so a lock address reused by a later device starts with
    // no holders.
    std::lock_guard guard(Tags().mutex);
    Tags().holders.erase(lock);
}

void DropUsage(GENERIC_REMOVE_LOCK* lock) {
    // Usage reaches zero only after removal has dropped the lock's own initial count, so the event
    // fires when the last holder leaves a removing lock.
    if (InterlockedDecrement(&lock->Usage) == 0) KeSetEvent(&lock->RemoveEvent, 0, FALSE);
}

// Releases the caller's hold and the lock's own count, then waits until no holder is left.
void ReleaseRemoveLockAndWait(GENERIC_REMOVE_LOCK* lock, PVOID tag) {
    // Set before the counts drop, so any acquire from now on backs out with STATUS_DELETE_PENDING.
    // Example: Usage 3 = the lock's own 1 + this pnp IRP + one read. The two drops leave 1, and
    // the read's release brings it to 0, which sets RemoveEvent.
    InterlockedExchange(&lock->Removing, 1);
    GenericReleaseRemoveLock(lock, tag);
    DropUsage(lock);
    KeWaitForSingleObject(&lock->RemoveEvent, Executive, KernelMode, FALSE, nullptr);
    // After the wait no holder is left to release, so this lock's tag entries are dropped.
    ForgetHolders(lock);
}

// Sets only the status; callers set Information themselves where it matters.
NTSTATUS Complete(PIRP irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Skipping the stack location hands the request down with no completion routine of ours. The lower
// driver completes it, so the caller must not touch the IRP afterwards.
NTSTATUS PassDown(PGENERIC_EXTENSION pdx, PIRP irp) {
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(pdx->init.LowerDeviceObject, irp);
}

// Signals only when the lower driver pended, the one case ForwardAndWait waits for.
// STATUS_MORE_PROCESSING_REQUIRED halts completion here, so the caller owns the IRP again and must
// complete it.
NTSTATUS OnForwarded(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    if (irp->PendingReturned) KeSetEvent(static_cast<KEVENT*>(context), 0, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Sends the request down and waits until the lower drivers are done with it; the request is
// then ours again, to finish and complete.
NTSTATUS ForwardAndWait(PGENERIC_EXTENSION pdx, PIRP irp) {
    // The event lives on this stack, which is why the call must wait for it whenever the request
    // pends.
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, &OnForwarded, &done, TRUE, TRUE, TRUE);
    NTSTATUS status = IoCallDriver(pdx->init.LowerDeviceObject, irp);
    // When the lower driver finished synchronously, its returned status is the result and the
    // event is never waited on.
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        status = irp->IoStatus.Status;
    }
    return status;
}

// The routine gets the device, then the extra arguments in order, then the event as its context.
// This thread blocks until the driver passes that context to GenericSaveRestoreComplete.
template <typename Routine, typename... Args>
void RunPowerStep(PGENERIC_EXTENSION pdx, Routine routine, Args... args) {
    KeInitializeEvent(&pdx->stepDone, NotificationEvent, FALSE);
    // With no routine the step is skipped, though the event has already been reset.
    if (routine == nullptr) return;
    routine(pdx->init.DeviceObject, args..., &pdx->stepDone);
    KeWaitForSingleObject(&pdx->stepDone, Executive, KernelMode, FALSE, nullptr);
}

void StopIfStarted(PGENERIC_EXTENSION pdx, PnpState previous) {
    // TRUE also asks the driver to stop its threads and flush; a device that never started is not
    // stopped.
    if (previous == PnpState::Started) pdx->init.StopRoutine(pdx->init.DeviceObject, TRUE);
}

void CancelHeld(PDEVICE_OBJECT, PIRP irp) {
    // Released first, at the IRQL saved in the IRP, before slotLock is taken and the request
    // completed.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    auto* slot = static_cast<PIRP*>(irp->Tail.Overlay.DriverContext[0]);
    auto* pdx = static_cast<PGENERIC_EXTENSION>(irp->Tail.Overlay.DriverContext[1]);
    KIRQL irql;
    KeAcquireSpinLock(&pdx->slotLock, &irql);
    if (*slot == irp) *slot = nullptr;  // else an uncache took it and leaves it to us
    KeReleaseSpinLock(&pdx->slotLock, irql);
    irp->IoStatus.Information = 0;
    Complete(irp, STATUS_CANCELLED);
}

// A request still held when the device goes (one that never started has not been flushed by a
// stop) would keep pointers into the deleted device: it is completed as cancelled.
void CancelLeftOver(PGENERIC_EXTENSION pdx) {
    // heldSlot is set only by a successful cache, so a device that never held a request has
    // nothing to cancel.
    if (pdx->heldSlot == nullptr) return;
    PIRP irp = GenericUncacheControlRequest(pdx, pdx->heldSlot);
    // A null from uncache means the slot was empty or a cancel already owns the request. A null
    // from IoSetCancelRoutine means the cancel routine took it in between and will complete it.
    if (irp == nullptr || IoSetCancelRoutine(irp, nullptr) == nullptr) return;
    irp->IoStatus.Information = 0;
    Complete(irp, STATUS_CANCELLED);
}

}  // namespace

ULONG GenericGetVersion() {
    return kGenericVersion;
}

ULONG GetSizeofGenericExtension() {
    // Rounded up to a multiple of 8 so the driver's reservation stays 8-byte aligned: a 100-byte
    // struct is reported as 104.
    return static_cast<ULONG>((sizeof(GENERIC_EXTENSION) + 7) & ~std::size_t{7});
}

NTSTATUS InitializeGenericExtension(PGENERIC_EXTENSION pdx, const GENERIC_INIT_STRUCT* init) {
    // The device-gone, save, restore and power-query routines are optional; each is checked for
    // null where it is used.
    if (pdx == nullptr || init == nullptr || init->Size != kGenericInitSize ||
        init->DeviceObject == nullptr || init->LowerDeviceObject == nullptr ||
        init->RemoveLock == nullptr || init->StartRoutine == nullptr ||
        init->StopRoutine == nullptr || init->RemoveRoutine == nullptr)
        return STATUS_INVALID_PARAMETER;
    pdx->init = *init;
    pdx->state = PnpState::Added;
    pdx->devicePower = PowerDeviceD0;
    KeInitializeSpinLock(&pdx->slotLock);
    KeInitializeEvent(&pdx->stepDone, NotificationEvent, FALSE);
    GENERIC_REMOVE_LOCK* lock = init->RemoveLock;
    // Usage starts at 1, the lock's own count, which only removal drops; RemoveEvent fires when
    // Usage falls to 0.
    lock->Usage = 1;
    lock->Removing = 0;
    KeInitializeEvent(&lock->RemoveEvent, NotificationEvent, FALSE);
    return STATUS_SUCCESS;
}

NTSTATUS GenericAcquireRemoveLock(GENERIC_REMOVE_LOCK* lock, PVOID tag) {
    // Incremented before Removing is read, so a removal that begins between the two steps still
    // waits for this holder.
    InterlockedIncrement(&lock->Usage);
    if (InterlockedCompareExchange(&lock->Removing, 0, 0) != 0) {
        // Backing out through DropUsage sets the event if this was the last count of a removing
        // lock.
        DropUsage(lock);
        return STATUS_DELETE_PENDING;
    }
    NoteHolder(lock, tag);
    return STATUS_SUCCESS;
}

void GenericReleaseRemoveLock(GENERIC_REMOVE_LOCK* lock, PVOID tag) {
    DropHolder(lock, tag);
    DropUsage(lock);
}

NTSTATUS GenericDispatchPnp(PGENERIC_EXTENSION pdx, PIRP irp) {
    GENERIC_REMOVE_LOCK* lock = pdx->init.RemoveLock;
    // The IRP itself is the tag, released with the same pointer at the end or inside the removal
    // wait.
    NTSTATUS status = GenericAcquireRemoveLock(lock, irp);
    if (!NT_SUCCESS(status)) return Complete(irp, status);
    PDEVICE_OBJECT device = pdx->init.DeviceObject;
    // The state before this request, so stop and removal know whether the driver's stop routine is
    // still owed.
    PnpState previous = pdx->state;

    switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
        case IRP_MN_START_DEVICE:
            // The lower drivers start first, and the driver's start routine runs only if they
            // succeed. The IRP, held back by the completion routine, is completed here either way.
            status = ForwardAndWait(pdx, irp);
            if (NT_SUCCESS(status)) status = pdx->init.StartRoutine(device);
            if (NT_SUCCESS(status)) {
                pdx->state = PnpState::Started;
                pdx->devicePower = PowerDeviceD0;
            }
            Complete(irp, status);
            break;
        case IRP_MN_STOP_DEVICE:
            // Success is set before passing down because this driver agrees to the stop.
            StopIfStarted(pdx, previous);
            pdx->state = PnpState::Stopped;
            irp->IoStatus.Status = STATUS_SUCCESS;
            status = PassDown(pdx, irp);
            break;
        case IRP_MN_QUERY_STOP_DEVICE:
        case IRP_MN_QUERY_REMOVE_DEVICE:
        case IRP_MN_CANCEL_STOP_DEVICE:
        case IRP_MN_CANCEL_REMOVE_DEVICE:
            // Queries and their cancellations are always agreed to here; the lower drivers set the
            // final status.
            irp->IoStatus.Status = STATUS_SUCCESS;
            status = PassDown(pdx, irp);
            break;
        case IRP_MN_SURPRISE_REMOVAL:
            pdx->state = PnpState::SurpriseRemoved;
            // The state already reads SurpriseRemoved when the device-gone routine runs, so new
            // cache attempts are refused from here on.
            if (pdx->init.DeviceGoneRoutine != nullptr) pdx->init.DeviceGoneRoutine(device);
            StopIfStarted(pdx, previous);
            irp->IoStatus.Status = STATUS_SUCCESS;
            status = PassDown(pdx, irp);
            break;
        case IRP_MN_REMOVE_DEVICE: {
            // Set before leftovers are cancelled, so a cache attempt under slotLock after this
            // point is refused.
            pdx->state = PnpState::Removed;
            StopIfStarted(pdx, previous);
            CancelLeftOver(pdx);
            irp->IoStatus.Status = STATUS_SUCCESS;
            status = PassDown(pdx, irp);
            // Releases this IRP's hold and the lock's own count, then blocks until every other
            // holder has released.
            ReleaseRemoveLockAndWait(lock, irp);
            // The remove routine deletes the device, and with it this extension.
            pdx->init.RemoveRoutine(device);
            // The extension is gone after the remove routine, so the remove lock is not released
            // again on this path.
            return status;
        }
        default:
            status = PassDown(pdx, irp);
            break;
    }
    GenericReleaseRemoveLock(lock, irp);
    return status;
}

NTSTATUS GenericDispatchPower(PGENERIC_EXTENSION pdx, PIRP irp) {
    GENERIC_REMOVE_LOCK* lock = pdx->init.RemoveLock;
    NTSTATUS status = GenericAcquireRemoveLock(lock, irp);
    if (!NT_SUCCESS(status)) return Complete(irp, status);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);

    if (stack->MinorFunction == IRP_MN_SET_POWER) {
        // For a device-state request this is the target as given.
        DEVICE_POWER_STATE target = stack->Parameters.Power.State.DeviceState;
        if (stack->Parameters.Power.Type == SystemPowerState) {
            SYSTEM_POWER_STATE system = stack->Parameters.Power.State.SystemState;
            // Proposes D0 for the working state and D3 for every other system state; the driver's
            // power-query routine may replace the proposal.
            target = system == PowerSystemWorking ? PowerDeviceD0 : PowerDeviceD3;
            if (pdx->init.PowerQueryRoutine != nullptr)
                target = pdx->init.PowerQueryRoutine(pdx->init.DeviceObject, system, target);
        }
        DEVICE_POWER_STATE current = pdx->devicePower;
        // When powering down from D0, context is saved while the device is still in D0, and only
        // then is the request passed down.
        if (target > PowerDeviceD0 && current == PowerDeviceD0) {
            RunPowerStep(pdx, pdx->init.SaveContextRoutine, target, current);
            pdx->devicePower = target;
            irp->IoStatus.Status = STATUS_SUCCESS;
            status = PassDown(pdx, irp);
        } else if (target == PowerDeviceD0 && current > PowerDeviceD0) {
            // When powering up, the lower drivers bring the device up first, and only then is
            // context restored. On failure the recorded state stays as it was.
            status = ForwardAndWait(pdx, irp);
            if (NT_SUCCESS(status)) {
                RunPowerStep(pdx, pdx->init.RestoreContextRoutine, current, target);
                pdx->devicePower = target;
            }
            Complete(irp, status);
        } else {
            // Any other change, or a repeat of the current state, only updates the record; an
            // unspecified target leaves the record alone.
            if (target != PowerDeviceUnspecified) pdx->devicePower = target;
            irp->IoStatus.Status = STATUS_SUCCESS;
            status = PassDown(pdx, irp);
        }
    } else {
        // Query-power requests are always agreed to; other power minors pass down unchanged.
        if (stack->MinorFunction == IRP_MN_QUERY_POWER) irp->IoStatus.Status = STATUS_SUCCESS;
        status = PassDown(pdx, irp);
    }
    GenericReleaseRemoveLock(lock, irp);
    return status;
}

void GenericSaveRestoreComplete(PVOID context) {
    // The context is the stepDone event that RunPowerStep waits on.
    KeSetEvent(static_cast<KEVENT*>(context), 0, FALSE);
}

NTSTATUS GenericCacheControlRequest(PGENERIC_EXTENSION pdx, PIRP irp, PIRP* slot) {
    KIRQL irql;
    KeAcquireSpinLock(&pdx->slotLock, &irql);
    NTSTATUS status = STATUS_PENDING;
    // Refused once removal has begun, so the caller completes the request itself.
    if (pdx->state == PnpState::Removed || pdx->state == PnpState::SurpriseRemoved) {
        status = STATUS_DELETE_PENDING;
    } else if (*slot != nullptr) {
        status = STATUS_DEVICE_BUSY;
    } else {
        // CancelHeld finds the slot and the extension through these two entries.
        irp->Tail.Overlay.DriverContext[0] = slot;
        irp->Tail.Overlay.DriverContext[1] = pdx;
        IoSetCancelRoutine(irp, &CancelHeld);
        // Cancelled before the routine was in place: nobody will call it, so we refuse the
        // request. If the routine is already gone, a running cancel owns the request and will
        // look for it in the slot.
        if (std::atomic_ref<BOOLEAN>(irp->Cancel).load() &&
            IoSetCancelRoutine(irp, nullptr) != nullptr) {
            status = STATUS_CANCELLED;
        } else {
            // Marked pending before it becomes visible in the slot; the caller must then return
            // STATUS_PENDING for it.
            IoMarkIrpPending(irp);
            *slot = irp;
            // Remembered so CancelLeftOver can find the slot at removal.
            pdx->heldSlot = slot;
        }
    }
    KeReleaseSpinLock(&pdx->slotLock, irql);
    return status;
}

PIRP GenericUncacheControlRequest(PGENERIC_EXTENSION pdx, PIRP* slot) {
    KIRQL irql;
    KeAcquireSpinLock(&pdx->slotLock, &irql);
    // The slot is emptied in both cases, so a running CancelHeld finds it no longer pointing at
    // its request and leaves it empty.
    PIRP irp = *slot;
    *slot = nullptr;
    // A cancel that has taken the routine completes the request itself; it cannot do so
    // while we hold the slot lock, so the request is still there to look at.
    if (irp != nullptr && std::atomic_ref<PDRIVER_CANCEL>(irp->CancelRoutine).load() == nullptr)
        irp = nullptr;
    KeReleaseSpinLock(&pdx->slotLock, irql);
    return irp;
}

}  // namespace nvc::genlib
