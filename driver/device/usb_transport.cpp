#include "driver/device/usb_transport.h"

#include <algorithm>
#include <cstring>

#include "common/control_codes.h"
#include "driver/pipeline/frame_routing.h"
#include "driver/pipeline/spin_lock_guard.h"
#include "platform/usb/usbd.h"

namespace nvc {

using namespace kernel;

namespace {

constexpr UCHAR kDeviceDescriptorType = 1;
constexpr UCHAR kConfigurationDescriptorType = 2;
constexpr ULONG kInterruptTransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
constexpr ULONG kPipeMaximumTransferSize = 256;
constexpr KPRIORITY kReaderPriority = LOW_REALTIME_PRIORITY;

void FillSubmitLocation(PIRP irp, URB* urb) {
    PIO_STACK_LOCATION s = IoGetNextIrpStackLocation(irp);
    s->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    s->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    s->Parameters.Others.Argument1 = urb;
}

NTSTATUS OnInterruptComplete(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    auto& d = *static_cast<TouchDeviceContext*>(context);
    PVOID powerStep = nullptr;
    {
        SpinLockGuard lock(d.TransferLock);
        d.TransferInFlight = false;
        powerStep = d.PowerStepContext;
        d.PowerStepContext = nullptr;
        d.LastTransferStatus = irp->IoStatus.Status;
        d.LastTransferCompletedAt = KeQueryInterruptTime();
        d.LastTransferLength =
            NT_SUCCESS(irp->IoStatus.Status)
                ? std::min<ULONG>(d.InterruptUrb->UrbBulkOrInterruptTransfer.TransferBufferLength,
                                  sizeof d.ReceiveBuffer)
                : 0;
    }
    if (irp->IoStatus.Status == STATUS_UNSUCCESSFUL &&
        d.InterruptUrb->UrbHeader.Status == USBD_STATUS_DEV_NOT_RESPONDING)
        InterlockedExchange(&d.Gone, 1);
    if (powerStep != nullptr) genlib::GenericSaveRestoreComplete(powerStep);
    // The reader learns of every outcome: data to assemble, a failure to back off from, or a
    // purposeful cancel after which it rests.
    KeSetEvent(&d.ReadCompletedEvent, IO_NO_INCREMENT, FALSE);
    genlib::GenericReleaseRemoveLock(&d.RemoveLock, irp);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Waits for the stop event or `other` (null: the stop event alone) at most `timeoutMs`
// (negative: without limit). True when the thread must stop.
bool WaitOrStop(TouchDeviceContext& d, KEVENT* other, LONGLONG timeoutMs) {
    PVOID objects[2] = {&d.StopEvent, other};
    const LARGE_INTEGER timeout = RelativeMilliseconds(timeoutMs);
    const NTSTATUS status =
        KeWaitForMultipleObjects(other ? 2 : 1, objects, WaitAny, Executive, KernelMode, FALSE,
                                 timeoutMs < 0 ? nullptr : &timeout, nullptr);
    return status == STATUS_WAIT_0;
}

bool ReadingEnabled(TouchDeviceContext& d) {
    SpinLockGuard lock(d.TransferLock);
    return d.ReadingEnabled;
}

void ReaderThread(PVOID context) {
    auto& d = *static_cast<TouchDeviceContext*>(context);
    KeSetPriorityThread(KeGetCurrentThread(), kReaderPriority);
    LONGLONG backoffMs = 0;
    for (;;) {
        // Only a look at the stop event: a pause here would let a panel that reports every
        // millisecond send faster than the transfers take its bytes, and its buffer overflow.
        if (WaitOrStop(d, nullptr, 0)) break;
        if (!ReadingEnabled(d) || InterlockedRead(&d.Gone) != 0) {
            // Resting after a purposeful cancel, or the panel is gone: until woken.
            if (WaitOrStop(d, &d.WakeEvent, -1)) break;
            continue;
        }
        KeClearEvent(&d.ReadCompletedEvent);
        if (StartInterruptRead(d) == STATUS_INVALID_DEVICE_STATE) continue;  // stopped meanwhile
        if (WaitOrStop(d, &d.ReadCompletedEvent, -1)) break;
        NTSTATUS status;
        ULONG length;
        ULONGLONG completedAt;
        bool onPurpose;
        {
            SpinLockGuard lock(d.TransferLock);
            status = d.LastTransferStatus;
            length = d.LastTransferLength;
            completedAt = d.LastTransferCompletedAt;
            onPurpose = d.TransferCancelledOnPurpose;
        }
        if (NT_SUCCESS(status)) {
            backoffMs = 0;
            if (length != 0) AssembleTransfer(d, d.ReceiveBuffer, length, completedAt);
            continue;
        }
        // A stop cancels on purpose; a gone panel waits to be removed. Both rest at the top.
        if (onPurpose || InterlockedRead(&d.Gone) != 0) continue;
        // A transient error must not leave the panel dead until the utility happens to start a
        // transfer: retry after a growing pause, which a wake-up cuts short.
        backoffMs = std::clamp<LONGLONG>(backoffMs * 2, kRetryFirstMs, kRetryLastMs);
        if (WaitOrStop(d, &d.WakeEvent, backoffMs)) break;
    }
    PsTerminateSystemThread(STATUS_SUCCESS);
}

}  // namespace

NTSTATUS SubmitUrbSync(TouchDeviceContext& d, URB* urb) {
    PIRP irp = IoAllocateIrp(d.LowerDevice->StackSize, FALSE);
    if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK iosb{};
    irp->UserEvent = &done;
    irp->UserIosb = &iosb;
    FillSubmitLocation(irp, urb);
    NTSTATUS status = IoCallDriver(d.LowerDevice, irp);
    if (status == STATUS_PENDING) {
        const LARGE_INTEGER timeout = RelativeMilliseconds(kUrbTimeoutMs);
        if (KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, &timeout) ==
            STATUS_TIMEOUT) {
            // The block lives on the caller's stack: it must be out of the bus's hands first.
            IoCancelIrp(irp);
            KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
            IoFreeIrp(irp);
            return STATUS_IO_TIMEOUT;
        }
    }
    status = iosb.Status;
    IoFreeIrp(irp);
    return status;
}

NTSTATUS ReadDeviceDescriptor(TouchDeviceContext& d) {
    URB urb;
    UsbBuildGetDescriptorRequest(&urb, sizeof(URB_CONTROL_DESCRIPTOR_REQUEST),
                                 kDeviceDescriptorType, 0, 0, d.DeviceDescriptor, nullptr,
                                 sizeof d.DeviceDescriptor, nullptr);
    return SubmitUrbSync(d, &urb);
}

NTSTATUS ConfigureDevice(TouchDeviceContext& d) {
    // First read with a fixed size; when the descriptor says it is longer, one more read with
    // its whole length. What comes back must cover the length it declares.
    ULONG size = kFirstConfigurationRead;
    USB_CONFIGURATION_DESCRIPTOR* descriptor = nullptr;
    for (int attempt = 0; attempt < 2 && descriptor == nullptr; ++attempt) {
        auto* buffer = static_cast<USB_CONFIGURATION_DESCRIPTOR*>(
            ExAllocatePoolWithTag(NonPagedPool, size, kDriverTag));
        if (buffer == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
        URB urb;
        UsbBuildGetDescriptorRequest(&urb, sizeof(URB_CONTROL_DESCRIPTOR_REQUEST),
                                     kConfigurationDescriptorType, 0, 0, buffer, nullptr, size,
                                     nullptr);
        const NTSTATUS status = SubmitUrbSync(d, &urb);
        if (!NT_SUCCESS(status)) {
            ExFreePool(buffer);
            return status;
        }
        const ULONG got = urb.UrbControlDescriptorRequest.TransferBufferLength;
        const ULONG total = got >= sizeof(USB_CONFIGURATION_DESCRIPTOR) ? buffer->wTotalLength : 0;
        if (total >= sizeof(USB_CONFIGURATION_DESCRIPTOR) && total <= size && got >= total) {
            descriptor = buffer;
        } else {
            ExFreePool(buffer);
            if (total <= size) return STATUS_UNSUCCESSFUL;  // short or malformed
            size = total;
        }
    }
    if (descriptor == nullptr) return STATUS_UNSUCCESSFUL;  // grew again between the reads

    std::uint16_t urbSize = 0;
    URB* select = nullptr;
    if (USBD_ParseConfigurationDescriptorEx(descriptor, descriptor, -1, -1, -1, -1, -1) ==
            nullptr ||
        (select = USBD_CreateConfigurationRequest(descriptor, &urbSize)) == nullptr) {
        ExFreePool(descriptor);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    USBD_INTERFACE_INFORMATION& interface = select->UrbSelectConfiguration.Interface;
    if (interface.NumberOfPipes < 1) {
        ExFreePool(select);
        ExFreePool(descriptor);
        return STATUS_UNSUCCESSFUL;
    }
    interface.Pipes[0].MaximumTransferSize = kPipeMaximumTransferSize;
    NTSTATUS status = SubmitUrbSync(d, select);
    if (NT_SUCCESS(status)) {
        const USBD_PIPE_INFORMATION& pipe = interface.Pipes[0];
        // Everything the panel says arrives on this pipe; anything else cannot be read.
        if (pipe.PipeType != UsbdPipeTypeInterrupt || (pipe.EndpointAddress & 0x80) == 0) {
            status = STATUS_UNSUCCESSFUL;
        } else {
            d.ConfigurationHandle = select->UrbSelectConfiguration.ConfigurationHandle;
            d.InterruptPipe = pipe.PipeHandle;
        }
    }
    ExFreePool(select);
    if (NT_SUCCESS(status))
        d.ConfigurationDescriptor = descriptor;
    else
        ExFreePool(descriptor);
    return status;
}

void FreeConfiguration(TouchDeviceContext& d) {
    if (d.ConfigurationDescriptor != nullptr) ExFreePool(d.ConfigurationDescriptor);
    d.ConfigurationDescriptor = nullptr;
}

NTSTATUS AllocateInterruptRequest(TouchDeviceContext& d) {
    d.InterruptIrp = IoAllocateIrp(d.LowerDevice->StackSize, FALSE);
    d.InterruptUrb = static_cast<URB*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(URB_BULK_OR_INTERRUPT_TRANSFER), kDriverTag));
    if (d.InterruptIrp == nullptr || d.InterruptUrb == nullptr) {
        FreeInterruptRequest(d);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    return STATUS_SUCCESS;
}

void FreeInterruptRequest(TouchDeviceContext& d) {
    if (d.InterruptIrp != nullptr) IoFreeIrp(d.InterruptIrp);
    if (d.InterruptUrb != nullptr) ExFreePool(d.InterruptUrb);
    d.InterruptIrp = nullptr;
    d.InterruptUrb = nullptr;
}

NTSTATUS StartInterruptRead(TouchDeviceContext& d) {
    PIRP irp = d.InterruptIrp;
    {
        SpinLockGuard lock(d.TransferLock);
        if (d.TransferInFlight) return STATUS_DEVICE_BUSY;
        // A purposeful stop that came after the reader looked must not be undone by a start.
        if (!d.ReadingEnabled) return STATUS_INVALID_DEVICE_STATE;
        // Reuse clears the request's cancel flag, so it comes before the request counts as in
        // flight: a cancel that finds it in flight is then kept until the bus sees it.
        IoReuseIrp(irp, STATUS_SUCCESS);
        d.TransferInFlight = true;
        d.TransferCancelledOnPurpose = false;
    }
    const NTSTATUS locked = genlib::GenericAcquireRemoveLock(&d.RemoveLock, d.InterruptIrp);
    if (!NT_SUCCESS(locked)) {
        {
            SpinLockGuard lock(d.TransferLock);
            d.TransferInFlight = false;
            d.LastTransferStatus = locked;
            d.LastTransferLength = 0;
        }
        KeSetEvent(&d.ReadCompletedEvent, IO_NO_INCREMENT, FALSE);  // ends the reader's wait
        return locked;
    }
    UsbBuildInterruptOrBulkTransferRequest(
        d.InterruptUrb, sizeof(URB_BULK_OR_INTERRUPT_TRANSFER), d.InterruptPipe, d.ReceiveBuffer,
        nullptr, sizeof d.ReceiveBuffer, kInterruptTransferFlags, nullptr);
    FillSubmitLocation(irp, d.InterruptUrb);
    IoSetCompletionRoutine(irp, OnInterruptComplete, &d, TRUE, TRUE, TRUE);
    return IoCallDriver(d.LowerDevice, irp);
}

void CancelInterruptRead(TouchDeviceContext& d) {
    bool inFlight;
    {
        SpinLockGuard lock(d.TransferLock);
        d.ReadingEnabled = false;
        inFlight = d.TransferInFlight;
        if (inFlight) d.TransferCancelledOnPurpose = true;
    }
    if (inFlight) IoCancelIrp(d.InterruptIrp);
}

void WakeReader(TouchDeviceContext& d) {
    {
        SpinLockGuard lock(d.TransferLock);
        // A powered-down panel reads nothing; the return to D0 wakes the reader.
        if (!d.PoweredDown) d.ReadingEnabled = true;
    }
    KeSetEvent(&d.WakeEvent, IO_NO_INCREMENT, FALSE);
}

NTSTATUS StartReaderThread(TouchDeviceContext& d) {
    KeInitializeEvent(&d.StopEvent, NotificationEvent, FALSE);
    KeInitializeEvent(&d.ReadCompletedEvent, NotificationEvent, FALSE);
    KeInitializeEvent(&d.WakeEvent, SynchronizationEvent, FALSE);
    {
        SpinLockGuard lock(d.TransferLock);
        d.ReadingEnabled = true;
    }
    HANDLE handle = nullptr;
    NTSTATUS status = PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr,
                                           ReaderThread, &d);
    if (!NT_SUCCESS(status)) return status;
    PVOID thread = nullptr;
    status = ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, PsThreadType, KernelMode, &thread,
                                       nullptr);
    ZwClose(handle);
    if (NT_SUCCESS(status)) d.ReaderThread = static_cast<PKTHREAD>(thread);
    return status;
}

void StopReaderThread(TouchDeviceContext& d) {
    if (d.ReaderThread == nullptr) return;
    KeSetEvent(&d.StopEvent, IO_NO_INCREMENT, FALSE);
    KeWaitForSingleObject(d.ReaderThread, Executive, KernelMode, FALSE, nullptr);
    ObDereferenceObject(d.ReaderThread);
    d.ReaderThread = nullptr;
}

NTSTATUS SendVendorCommand(TouchDeviceContext& d, Bytes command) {
    if (command.empty() || command.size() > kVendorScratchBytes) return STATUS_INVALID_PARAMETER;
    SetLastCommandBytes(d, command);
    auto le16 = [&](std::size_t at) {
        return static_cast<std::uint16_t>(command[at] | (command[at + 1] << 8));
    };
    // Value and index carry bytes 1-2 and 3-4 when the command has them, else 0.
    const std::uint16_t value = command.size() >= 3 ? le16(1) : 0;
    const std::uint16_t index = command.size() >= 5 ? le16(3) : 0;
    std::uint8_t scratch[kVendorScratchBytes] = {};
    URB urb;
    UsbBuildVendorRequest(&urb, URB_FUNCTION_VENDOR_ENDPOINT,
                          sizeof(URB_CONTROL_VENDOR_OR_CLASS_REQUEST), kInterruptTransferFlags, 0,
                          command[0], value, index, scratch, nullptr,
                          static_cast<ULONG>(command.size()), nullptr);
    // The controller's answer arrives on the interrupt pipe as a frame; the data stage is
    // discarded.
    return SubmitUrbSync(d, &urb);
}

NTSTATUS ResetInterruptPipe(TouchDeviceContext& d) {
    URB urb;
    std::memset(&urb, 0, sizeof(URB_PIPE_REQUEST));
    urb.UrbPipeRequest.Hdr.Length = sizeof(URB_PIPE_REQUEST);
    urb.UrbPipeRequest.Hdr.Function = URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL;
    urb.UrbPipeRequest.PipeHandle = d.InterruptPipe;
    return SubmitUrbSync(d, &urb);
}

void SaveDeviceContext(PDEVICE_OBJECT device, DEVICE_POWER_STATE target, DEVICE_POWER_STATE,
                       PVOID context) {
    TouchDeviceContext& d = *TouchContext(device);
    bool wait = false;
    if (target > PowerDeviceD0) {
        SpinLockGuard lock(d.TransferLock);
        d.ReadingEnabled = false;
        d.PoweredDown = true;
        if (d.TransferInFlight) {
            d.PowerStepContext = context;
            d.TransferCancelledOnPurpose = true;
            wait = true;
        }
    }
    if (wait)
        IoCancelIrp(d.InterruptIrp);  // its completion ends the step
    else
        genlib::GenericSaveRestoreComplete(context);
}

void RestoreDeviceContext(PDEVICE_OBJECT device, DEVICE_POWER_STATE, DEVICE_POWER_STATE state,
                          PVOID context) {
    if (state == PowerDeviceD0) {
        TouchDeviceContext& d = *TouchContext(device);
        {
            SpinLockGuard lock(d.TransferLock);
            d.PoweredDown = false;
        }
        WakeReader(d);
    }
    genlib::GenericSaveRestoreComplete(context);
}

}  // namespace nvc
