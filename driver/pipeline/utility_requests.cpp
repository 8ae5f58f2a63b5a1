#include "driver/pipeline/utility_requests.h"

#include <algorithm>
#include <cstring>

#include "driver/pipeline/complete_request.h"
#include "driver/pipeline/spin_lock_guard.h"

namespace nvc {

using namespace kernel;
using genlib::GenericCacheControlRequest;
using genlib::GenericUncacheControlRequest;

namespace {

// Takes the held request out of its slot (RequestLock held). Null when there is none or when
// its cancellation already owns it; a request returned is the caller's to complete.
PIRP ClaimHeldRequest(TouchDeviceContext& d) {
    PIRP irp = GenericUncacheControlRequest(d.GenericExtension, &d.HeldRequest);
    InterlockedExchange(&d.PendingRequestCount, 0);
    if (irp == nullptr) return nullptr;
    // A null routine means the cancel routine took the request in between and completes it.
    if (IoSetCancelRoutine(irp, nullptr) == nullptr) return nullptr;
    return irp;
}

// Holds `irp` (RequestLock held); STATUS_PENDING or the status to complete it with.
NTSTATUS HoldRequest(TouchDeviceContext& d, PIRP irp) {
    InterlockedIncrement(&d.PendingRequestCount);
    const NTSTATUS status = GenericCacheControlRequest(d.GenericExtension, irp, &d.HeldRequest);
    if (status != STATUS_PENDING) InterlockedDecrement(&d.PendingRequestCount);
    return status;
}

// Gives the oldest frame to the held request (RequestLock held). If the frame went elsewhere
// in between, the request is held again rather than dropped.
void ServeHeldRequestLocked(TouchDeviceContext& d) {
    if (QueuedFrameCount(d.FrameQueue) == 0) return;
    const PIRP irp = ClaimHeldRequest(d);
    if (irp == nullptr || TakeFrame(d, irp)) return;
    const NTSTATUS status = HoldRequest(d, irp);
    if (status != STATUS_PENDING) CompleteRequest(irp, status, 0);
}

ULONG RequestBufferLength(PIRP irp) {
    const PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    return stack->MajorFunction == IRP_MJ_READ
               ? stack->Parameters.Read.Length
               : stack->Parameters.DeviceIoControl.OutputBufferLength;
}

}  // namespace

void QueueFrameForUtility(TouchDeviceContext& d, Bytes frame) {
    if (!PushFrame(d.FrameQueue, frame)) return;
    SpinLockGuard lock(d.RequestLock);
    ServeHeldRequestLocked(d);
}

bool TakeFrame(TouchDeviceContext& d, PIRP request) {
    FrameRecord* record = PopFrame(d.FrameQueue);
    if (record == nullptr) return false;
    // A read shorter than the frame gets its first bytes; the rest is lost.
    const ULONG n = std::min<ULONG>(record->Length, RequestBufferLength(request));
    if (n != 0) std::memcpy(request->AssociatedIrp.SystemBuffer, record->Bytes(), n);
    FreeFrameRecord(record);
    IoSetCancelRoutine(request, nullptr);
    CompleteRequest(request, STATUS_SUCCESS, n);
    return true;
}

void FlushFrames(TouchDeviceContext& d) {
    SpinLockGuard lock(d.RequestLock);
    if (const PIRP irp = ClaimHeldRequest(d)) CompleteRequest(irp, STATUS_CANCELLED, 0);
    ClearFrames(d.FrameQueue);
}

NTSTATUS AcquireSelectedDevice(PVOID tag, TouchDeviceContext** device) {
    TouchDeviceContext* d = nullptr;
    bool gone;
    NTSTATUS locked;
    {
        SpinLockGuard lock(TouchDriver().SelectionLock);
        const PDEVICE_OBJECT selected = SelectedDevice();
        if (selected == nullptr) return STATUS_CANCELLED;
        d = TouchContext(selected);
        gone = InterlockedRead(&d->Gone) != 0;
        locked = genlib::GenericAcquireRemoveLock(&d->RemoveLock, tag);
    }
    if (!gone) {
        if (NT_SUCCESS(locked)) *device = d;
        return locked;
    }
    // A gone panel answers as cancelled whether or not its removal has begun.
    if (NT_SUCCESS(locked)) {
        FlushFrames(*d);
        genlib::GenericReleaseRemoveLock(&d->RemoveLock, tag);
    }
    return STATUS_CANCELLED;
}

bool RequestIsHeld(TouchDeviceContext& d) {
    if (InterlockedRead(&d.PendingRequestCount) == 0) return false;
    // Look into the slot: a held request that was cancelled has left it empty.
    const PIRP irp = ClaimHeldRequest(d);
    if (irp == nullptr) return false;
    const NTSTATUS status = HoldRequest(d, irp);
    if (status == STATUS_PENDING) return true;
    CompleteRequest(irp, status, 0);
    return false;
}

NTSTATUS HoldRequestForFrame(TouchDeviceContext& d, PIRP request) {
    const NTSTATUS status = HoldRequest(d, request);
    if (status == STATUS_PENDING) ServeHeldRequestLocked(d);
    return status;
}

}  // namespace nvc
