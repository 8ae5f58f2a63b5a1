/*
 * Sends one request to the top of a device's stack and blocks until it completes, returning the
 * status and information from a status block on this frame; the request is freed here either way.
 */
#include "host/core/sync_irp.h"

namespace nvc::host {

using namespace kernel;

SyncResult CallDriverSync(PDEVICE_OBJECT device, UCHAR major, UCHAR minor, PFILE_OBJECT file,
                          const std::function<void(IO_STACK_LOCATION&)>& fill, PVOID systemBuffer) {
    // The request gets as many stack locations as the top device's stack size, leaving room for
    // every driver below it.
    PDEVICE_OBJECT top = IoGetAttachedDevice(device);
    PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
    if (irp == nullptr) return {STATUS_INSUFFICIENT_RESOURCES, 0};
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK iosb{};
    irp->UserEvent = &done;
    irp->UserIosb = &iosb;
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;  // what a PnP request nobody handles returns
    irp->AssociatedIrp.SystemBuffer = systemBuffer;
    irp->Tail.Overlay.OriginalFileObject = file;
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = major;
    next->MinorFunction = minor;
    next->FileObject = file;
    if (fill) fill(*next);
    NTSTATUS status = IoCallDriver(top, irp);
    // A pending request is complete only once the event is signalled, so the status block is read
    // after the wait.
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        status = iosb.Status;
    } else {
        status = iosb.Status;
    }
    // Taken before IoFreeIrp, while the request is still valid.
    const ULONG_PTR information = iosb.Information;
    IoFreeIrp(irp);
    return {status, information};
}

}  // namespace nvc::host
