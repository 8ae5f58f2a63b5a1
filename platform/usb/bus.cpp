/*
 * Carries out URB blocks sent to each attached physical device object by calling that device's
 * DeviceBackend. UsbBus creates the driver object and sets its dispatch table. Attach reads the
 * device descriptor and creates a device object whose extension points at a new BusDevice; Remove
 * drains it and deletes both. Descriptor, configuration, vendor and reset blocks complete inside
 * Submit. An interrupt IN transfer marks its pipe pending and is finished by FinishTransfer from
 * the backend's callback, or cancelled through CancelTransfer by submission number. lock_ guards
 * pipes_ and each pipe's transfer state, and a new configuration replaces pipes_ only while
 * nothing is pending.
 */
#include "platform/usb/bus.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/kernel/pool.h"
#include "platform/kernel/sync.h"
#include "platform/usb/config_descriptor.h"
#include "platform/usb/urb.h"

namespace nvc::usb {
namespace {

using namespace nvc::kernel;

constexpr ULONG kBusTag = MakePoolTag("UsbB");

// One per endpoint of the selected configuration; its address is the USBD_PIPE_HANDLE handed to
// the driver, which is how FindLocked turns a handle back into a pipe.
struct Pipe {
    USBD_PIPE_INFORMATION info{};
    // The interrupt request in flight on this pipe, null when idle; StartTransfer refuses a second
    // one with USBD_STATUS_ERROR_BUSY.
    PIRP pending = nullptr;
    ULONG_PTR submission = 0;  // counts transfers, so a late cancel finds only its own
    // Set by CancelSubmission, so StartTransfer can repeat a cancel that reached the backend
    // before the backend had the transfer.
    bool cancelRequested = false;
};

// The state behind one physical device object; its extension holds a pointer to it.
class BusDevice {
  public:
    explicit BusDevice(DeviceBackend& backend) : backend_(backend) {}

    NTSTATUS Submit(PIRP irp);
    void CancelSubmission(ULONG_PTR submission);
    // Cancels what is pending and waits (bounded) until the backend has completed it.
    void Drain();

  private:
    USBD_STATUS GetDescriptor(URB_CONTROL_DESCRIPTOR_REQUEST& r);
    USBD_STATUS SelectConfiguration(URB_SELECT_CONFIGURATION& r);
    USBD_STATUS VendorRequest(URB_CONTROL_VENDOR_OR_CLASS_REQUEST& r);
    USBD_STATUS ResetPipe(URB_PIPE_REQUEST& r);
    NTSTATUS StartTransfer(PIRP irp, URB_BULK_OR_INTERRUPT_TRANSFER& r);
    void FinishTransfer(Pipe* pipe, PIRP irp, URB_BULK_OR_INTERRUPT_TRANSFER& r,
                        TransferResult result);
    // The pipe behind a handle, or null for a handle this device did not give out. The caller
    // holds lock_: a pipe lives only as long as its configuration.
    Pipe* FindLocked(USBD_PIPE_HANDLE handle);
    bool AnyPendingLocked();
    bool AnyPending();

    DeviceBackend& backend_;
    // Guards pipes_, every Pipe's pending, submission and cancelRequested, and submissions_. It is
    // always released before any backend call, because the backend may run a completion inline and
    // FinishTransfer takes this lock.
    KSPIN_LOCK lock_ = 0;
    std::vector<std::unique_ptr<Pipe>> pipes_;  // of the selected configuration
    // Pre-incremented per started transfer, so the first submission number is 1.
    ULONG_PTR submissions_ = 0;
};

// The extension holds a single BusDevice pointer, stored by Attach.
BusDevice* Bus(PDEVICE_OBJECT device) {
    return *static_cast<BusDevice**>(device->DeviceExtension);
}

// The request's IoStatus.Information is always 0; a transfer reports the bytes it moved in the
// block's TransferBufferLength instead.
NTSTATUS Complete(PIRP irp, URB* urb, USBD_STATUS status) {
    if (urb != nullptr) urb->UrbHeader.Status = status;
    NTSTATUS result = NtStatusFromUsbd(status);
    irp->IoStatus.Status = result;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return result;
}

// A data stage: a buffer for its length, or no length at all. Chained blocks and memory
// descriptor lists do not exist here.
bool ValidBuffer(void* buffer, std::uint32_t length, void* mdl, URB* link) {
    // For example, length 0 with a null buffer passes, while length 8 with a null buffer, or any
    // MDL or linked block, is refused.
    return mdl == nullptr && link == nullptr && (length == 0 || buffer != nullptr);
}

// Only URB submission is served; every other internal ioctl completes at once with
// STATUS_INVALID_DEVICE_REQUEST.
NTSTATUS DispatchInternalControl(PDEVICE_OBJECT device, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->Parameters.DeviceIoControl.IoControlCode != IOCTL_INTERNAL_USB_SUBMIT_URB) {
        irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    return Bus(device)->Submit(irp);
}

// Power requests always count as known. For PnP, only the listed minor codes are marked
// successful; any other minor code is completed with the IoStatus.Status it arrived with, and that
// status is returned.
NTSTATUS DispatchPnpOrPower(PDEVICE_OBJECT, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    bool known = stack->MajorFunction == IRP_MJ_POWER;
    switch (stack->MinorFunction) {
        case IRP_MN_START_DEVICE:
        case IRP_MN_QUERY_REMOVE_DEVICE:
        case IRP_MN_REMOVE_DEVICE:
        case IRP_MN_CANCEL_REMOVE_DEVICE:
        case IRP_MN_STOP_DEVICE:
        case IRP_MN_QUERY_STOP_DEVICE:
        case IRP_MN_CANCEL_STOP_DEVICE:
        case IRP_MN_SURPRISE_REMOVAL:
            known = true;
            break;
        default:
            break;
    }
    // A bus leaves requests it does not handle with the status they came with.
    if (known) irp->IoStatus.Status = STATUS_SUCCESS;
    NTSTATUS status = irp->IoStatus.Status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Cancel routine, entered holding the cancel spin lock. It carries the submission number rather
// than the pipe, so a cancel that arrives after the transfer finished, or after the pipe started
// another, matches nothing in CancelSubmission.
void CancelTransfer(PDEVICE_OBJECT device, PIRP irp) {
    // Read while the cancel spin lock keeps the completion path away from the request.
    auto submission = reinterpret_cast<ULONG_PTR>(irp->Tail.Overlay.DriverContext[0]);
    // Released before CancelSubmission, because the backend may complete the request inline and
    // FinishTransfer takes the cancel spin lock itself.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    Bus(device)->CancelSubmission(submission);
}

// Header lengths must match each function's block size exactly, except select configuration, which
// needs only its fixed part because a variable number of interface entries follows. A known
// function with a wrong length completes with USBD_STATUS_INVALID_PARAMETER.
NTSTATUS BusDevice::Submit(PIRP irp) {
    auto* urb = static_cast<URB*>(IoGetCurrentIrpStackLocation(irp)->Parameters.Others.Argument1);
    if (urb == nullptr) return Complete(irp, nullptr, USBD_STATUS_INVALID_PARAMETER);
    std::uint16_t length = urb->UrbHeader.Length;
    auto exact = [&](std::size_t size) { return length == size; };
    USBD_STATUS status = USBD_STATUS_INVALID_PARAMETER;
    switch (urb->UrbHeader.Function) {
        case URB_FUNCTION_SELECT_CONFIGURATION:
            if (length >= offsetof(URB_SELECT_CONFIGURATION, Interface))
                status = SelectConfiguration(urb->UrbSelectConfiguration);
            break;
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
            if (exact(sizeof(URB_CONTROL_DESCRIPTOR_REQUEST)))
                status = GetDescriptor(urb->UrbControlDescriptorRequest);
            break;
        case URB_FUNCTION_VENDOR_ENDPOINT:
            if (exact(sizeof(URB_CONTROL_VENDOR_OR_CLASS_REQUEST)))
                status = VendorRequest(urb->UrbControlVendorClassRequest);
            break;
        case URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL:
            if (exact(sizeof(URB_PIPE_REQUEST))) status = ResetPipe(urb->UrbPipeRequest);
            break;
        case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER:
            // StartTransfer either completes the request or leaves it pending, so it bypasses the
            // shared Complete below.
            if (exact(sizeof(URB_BULK_OR_INTERRUPT_TRANSFER)))
                return StartTransfer(irp, urb->UrbBulkOrInterruptTransfer);
            break;
        default:
            status = USBD_STATUS_INVALID_URB_FUNCTION;
            break;
    }
    return Complete(irp, urb, status);
}

USBD_STATUS BusDevice::GetDescriptor(URB_CONTROL_DESCRIPTOR_REQUEST& r) {
    if (!ValidBuffer(r.TransferBuffer, r.TransferBufferLength, r.TransferBufferMDL, r.UrbLink))
        return USBD_STATUS_INVALID_PARAMETER;
    TransferResult result = backend_.GetDescriptor(
        r.DescriptorType, r.Index, r.LanguageId,
        {static_cast<std::uint8_t*>(r.TransferBuffer), r.TransferBufferLength});
    // Rewritten with the count the backend actually copied, which can be less than the buffer
    // length.
    r.TransferBufferLength = static_cast<std::uint32_t>(result.length);
    return result.status;
}

USBD_STATUS BusDevice::SelectConfiguration(URB_SELECT_CONFIGURATION& r) {
    // Early refusal while a transfer holds a pipe, since the swap below would free that Pipe; the
    // same test is repeated under the lock just before the swap.
    if (AnyPending()) return USBD_STATUS_ERROR_BUSY;
    std::vector<std::unique_ptr<Pipe>> pipes;
    // Stays 0 when no descriptor is given, which asks the backend to unconfigure and leaves the
    // new pipe list empty.
    std::uint8_t value = 0;
    if (r.ConfigurationDescriptor != nullptr) {
        ConstBytes config{reinterpret_cast<const std::uint8_t*>(r.ConfigurationDescriptor),
                          r.ConfigurationDescriptor->wTotalLength};
        if (config.size() < sizeof(USB_CONFIGURATION_DESCRIPTOR))
            return USBD_STATUS_INVALID_PARAMETER;
        value = r.ConfigurationDescriptor->bConfigurationValue;
        std::size_t interfaces = r.ConfigurationDescriptor->bNumInterfaces;
        // Interface entries follow one another inside the block's length.
        std::size_t at = offsetof(URB_SELECT_CONFIGURATION, Interface);
        auto* base = reinterpret_cast<std::uint8_t*>(&r);
        // Each of bNumInterfaces entries must lie wholly inside Hdr.Length before it is read. The
        // cursor advances by each entry's own Length, so entries may carry different pipe counts.
        for (std::size_t i = 0; i < interfaces; ++i) {
            if (r.Hdr.Length < at + GET_USBD_INTERFACE_SIZE(0))
                return USBD_STATUS_INVALID_PARAMETER;
            auto& entry = *reinterpret_cast<USBD_INTERFACE_INFORMATION*>(base + at);
            if (entry.Length < GET_USBD_INTERFACE_SIZE(0) || r.Hdr.Length < at + entry.Length)
                return USBD_STATUS_INVALID_PARAMETER;
            // Keep the sizes the driver asked for before the bus fills the rest.
            std::vector<std::uint32_t> asked;
            // For example, an entry sized GET_USBD_INTERFACE_SIZE(2) gives room for 2 pipes, and
            // one sized GET_USBD_INTERFACE_SIZE(0) gives 0.
            std::size_t room =
                (entry.Length - GET_USBD_INTERFACE_SIZE(0)) / sizeof(USBD_PIPE_INFORMATION);
            for (std::size_t p = 0; p < room; ++p)
                asked.push_back((&entry.Pipes[0] + p)->MaximumTransferSize);
            // Each described endpoint gets a new Pipe in the local vector, and its address becomes
            // the handle; until the swap below, none of these is reachable through FindLocked.
            bool found = DescribeInterface(config, entry, [&](const USB_ENDPOINT_DESCRIPTOR&) {
                pipes.push_back(std::make_unique<Pipe>());
                return static_cast<USBD_PIPE_HANDLE>(pipes.back().get());
            });
            if (!found) return USBD_STATUS_INVALID_PARAMETER;
            entry.InterfaceHandle = this;
            // DescribeInterface sets NumberOfPipes to at most room, so asked[p] exists for every
            // pipe here.
            for (std::size_t p = 0; p < entry.NumberOfPipes; ++p) {
                USBD_PIPE_INFORMATION& info = *(&entry.Pipes[0] + p);
                info.MaximumTransferSize = asked[p];
                // The Pipe keeps its own copy of the filled information, including the driver's
                // MaximumTransferSize that StartTransfer checks lengths against.
                static_cast<Pipe*>(info.PipeHandle)->info = info;
            }
            at += entry.Length;
        }
    }
    // The backend is configured before the swap; if it fails, the new pipes are discarded and the
    // old configuration stays in place.
    if (USBD_STATUS s = backend_.SetConfiguration(value); !USBD_SUCCESS(s)) return s;
    KIRQL irql;
    KeAcquireSpinLock(&lock_, &irql);
    // A transfer started meanwhile keeps its pipe, and the old configuration with it.
    bool busy = AnyPendingLocked();
    // After the swap, the local vector holds the old pipes, which are freed when this function
    // returns.
    if (!busy) pipes_.swap(pipes);
    KeReleaseSpinLock(&lock_, irql);
    if (busy) return USBD_STATUS_ERROR_BUSY;
    // Unconfiguring (value 0) returns a null configuration handle.
    r.ConfigurationHandle = value == 0 ? nullptr : this;
    return USBD_STATUS_SUCCESS;
}

USBD_STATUS BusDevice::VendorRequest(URB_CONTROL_VENDOR_OR_CLASS_REQUEST& r) {
    if (!ValidBuffer(r.TransferBuffer, r.TransferBufferLength, r.TransferBufferMDL, r.UrbLink))
        return USBD_STATUS_INVALID_PARAMETER;
    // The data-stage direction comes from USBD_TRANSFER_DIRECTION_IN in TransferFlags.
    usb::VendorRequest request{(r.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0, r.Request,
                               r.Value, r.Index};
    TransferResult result = backend_.SendVendorRequest(
        request, {static_cast<std::uint8_t*>(r.TransferBuffer), r.TransferBufferLength});
    r.TransferBufferLength = static_cast<std::uint32_t>(result.length);
    return result.status;
}

USBD_STATUS BusDevice::ResetPipe(URB_PIPE_REQUEST& r) {
    KIRQL irql;
    KeAcquireSpinLock(&lock_, &irql);
    Pipe* pipe = FindLocked(r.PipeHandle);
    // The endpoint address is copied while the lock is held, because a new selection may free the
    // Pipe once the lock is released; only the copy is used below.
    std::uint8_t endpoint = pipe != nullptr ? pipe->info.EndpointAddress : 0;
    KeReleaseSpinLock(&lock_, irql);
    if (pipe == nullptr) return USBD_STATUS_INVALID_PIPE_HANDLE;
    return backend_.ResetPipe(endpoint);
}

// A handle is valid only if it equals the address of a Pipe in the current pipes_, so a handle
// from a replaced configuration is not found.
Pipe* BusDevice::FindLocked(USBD_PIPE_HANDLE handle) {
    for (auto& p : pipes_)
        if (p.get() == handle) return p.get();
    return nullptr;
}

bool BusDevice::AnyPendingLocked() {
    return std::any_of(pipes_.begin(), pipes_.end(), [](auto& p) { return p->pending; });
}

bool BusDevice::AnyPending() {
    KIRQL irql;
    KeAcquireSpinLock(&lock_, &irql);
    bool any = AnyPendingLocked();
    KeReleaseSpinLock(&lock_, irql);
    return any;
}

NTSTATUS BusDevice::StartTransfer(PIRP irp, URB_BULK_OR_INTERRUPT_TRANSFER& r) {
    URB* urb = reinterpret_cast<URB*>(&r);
    KIRQL irql;
    KeAcquireSpinLock(&lock_, &irql);
    Pipe* pipe = FindLocked(r.PipeHandle);
    // The checks below run in order, so an unknown handle reports USBD_STATUS_INVALID_PIPE_HANDLE
    // before any parameter check, and a bad parameter reports before USBD_STATUS_ERROR_BUSY.
    USBD_STATUS refused = USBD_STATUS_SUCCESS;
    if (pipe == nullptr) {
        refused = USBD_STATUS_INVALID_PIPE_HANDLE;
    } else if (pipe->info.PipeType != UsbdPipeTypeInterrupt ||
               !USB_ENDPOINT_DIRECTION_IN(pipe->info.EndpointAddress) ||
               r.TransferBufferLength == 0 ||
               r.TransferBufferLength > pipe->info.MaximumTransferSize ||
               !ValidBuffer(r.TransferBuffer, r.TransferBufferLength, r.TransferBufferMDL,
                            r.UrbLink)) {
        // Only IN transfers on interrupt pipes exist on this bus, within the pipe's size limit.
        refused = USBD_STATUS_INVALID_PARAMETER;
    } else if (pipe->pending != nullptr) {
        refused = USBD_STATUS_ERROR_BUSY;
    }
    if (!USBD_SUCCESS(refused)) {
        KeReleaseSpinLock(&lock_, irql);
        return Complete(irp, urb, refused);
    }
    // From here until the transfer finishes the pipe cannot go: a new selection is refused.
    pipe->pending = irp;
    pipe->submission = ++submissions_;
    pipe->cancelRequested = false;
    // CancelTransfer reads this number back to find the transfer without touching the pipe.
    irp->Tail.Overlay.DriverContext[0] = reinterpret_cast<PVOID>(pipe->submission);
    KeReleaseSpinLock(&lock_, irql);

    // Marked pending before the cancel routine or any completion can run, because every path from
    // here returns STATUS_PENDING.
    IoMarkIrpPending(irp);
    IoSetCancelRoutine(irp, &CancelTransfer);
    // If taking the routine back returns null, CancelTransfer has already been entered and owns
    // the cancel, so this path carries on and lets the backend finish.
    if (std::atomic_ref<BOOLEAN>(irp->Cancel).load() &&
        IoSetCancelRoutine(irp, nullptr) != nullptr) {
        // Cancelled before the routine was in place: nobody else will end it.
        KeAcquireSpinLock(&lock_, &irql);
        // Clearing pending lets a later selection or transfer proceed on this pipe.
        pipe->pending = nullptr;
        KeReleaseSpinLock(&lock_, irql);
        Complete(irp, urb, USBD_STATUS_CANCELED);
        return STATUS_PENDING;
    }
    std::uint8_t endpoint = pipe->info.EndpointAddress;
    // The backend may run the callback inside this call, so no lock is held here. The callback
    // keeps a reference to the block, which lives in the pending request until FinishTransfer
    // completes it.
    backend_.StartInterruptIn(
        endpoint, {static_cast<std::uint8_t*>(r.TransferBuffer), r.TransferBufferLength},
        [this, pipe, irp, &r](TransferResult result) { FinishTransfer(pipe, irp, r, result); });
    // A cancel that came while the transfer was being started found nothing to stop yet.
    KeAcquireSpinLock(&lock_, &irql);
    // pending == irp confirms the transfer has not already finished. cancelRequested shows that
    // CancelSubmission ran, but its CancelInterruptIn may have arrived before the backend had the
    // transfer.
    bool cancel = pipe->pending == irp && pipe->cancelRequested;
    KeReleaseSpinLock(&lock_, irql);
    if (cancel) backend_.CancelInterruptIn(endpoint);
    return STATUS_PENDING;
}

// A match needs both a pending request and the same submission number; a number for a finished
// transfer, or for an earlier transfer on a pipe now running a newer one, matches nothing.
void BusDevice::CancelSubmission(ULONG_PTR submission) {
    KIRQL irql;
    KeAcquireSpinLock(&lock_, &irql);
    Pipe* target = nullptr;
    for (auto& p : pipes_)
        if (p->pending != nullptr && p->submission == submission) target = p.get();
    if (target != nullptr) target->cancelRequested = true;
    KeReleaseSpinLock(&lock_, irql);
    // The backend is called outside lock_ because it may complete the transfer inline, and
    // FinishTransfer takes lock_.
    if (target != nullptr) backend_.CancelInterruptIn(target->info.EndpointAddress);
}

void BusDevice::FinishTransfer(Pipe* pipe, PIRP irp, URB_BULK_OR_INTERRUPT_TRANSFER& r,
                               TransferResult result) {
    KIRQL irql;
    KeAcquireSpinLock(&lock_, &irql);
    // Cleared first, so a new transfer on the pipe or a new configuration can proceed once the
    // request is on its way back.
    pipe->pending = nullptr;
    KeReleaseSpinLock(&lock_, irql);

    // Under the cancel spin lock, so a cancel routine that already has the request is done
    // reading it before the request goes back up.
    IoAcquireCancelSpinLock(&irql);
    IoSetCancelRoutine(irp, nullptr);
    IoReleaseCancelSpinLock(irql);

    // A failed or cancelled transfer reports zero bytes, whatever the backend counted.
    r.TransferBufferLength =
        USBD_SUCCESS(result.status) ? static_cast<std::uint32_t>(result.length) : 0;
    // Host controllers complete transfers from their DPC.
    KIRQL old = KeGetCurrentIrql();
    // For example, a callback on the backend's thread at PASSIVE_LEVEL is raised to DISPATCH_LEVEL
    // for the completion and lowered back afterwards; a callback already at DISPATCH_LEVEL is left
    // as it is.
    if (old < DISPATCH_LEVEL) KeRaiseIrql(DISPATCH_LEVEL, &old);
    Complete(irp, reinterpret_cast<URB*>(&r), result.status);
    if (old < DISPATCH_LEVEL) KeLowerIrql(old);
}

// Submission numbers are collected under the lock and cancelled outside it, because
// CancelSubmission takes the lock itself and calls the backend.
void BusDevice::Drain() {
    std::vector<ULONG_PTR> pending;
    KIRQL irql;
    KeAcquireSpinLock(&lock_, &irql);
    for (auto& p : pipes_)
        if (p->pending != nullptr) pending.push_back(p->submission);
    KeReleaseSpinLock(&lock_, irql);
    for (ULONG_PTR s : pending) CancelSubmission(s);
    // A backend may finish a cancellation on its own thread a little later.
    for (int i = 0; i < 200 && AnyPending(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// For example, vendor 0x1234 and product 0x0abc give "USB\Vid_1234&Pid_0abc\" followed by the
// instance. The digits are lowercase hex padded to four, and the 22-character prefix fits the
// 32-byte buffer.
std::u16string InstancePath(const USB_DEVICE_DESCRIPTOR& d, std::u16string_view instance) {
    char ids[32];
    std::snprintf(ids, sizeof ids, "USB\\Vid_%04x&Pid_%04x\\", d.idVendor, d.idProduct);
    // Each ASCII char is widened to one char16_t.
    std::u16string path(ids, ids + std::char_traits<char>::length(ids));
    path += instance;
    return path;
}

}  // namespace

// Internal device control, PnP and power are routed to this bus's handlers; each device object's
// extension then leads to its BusDevice.
UsbBus::UsbBus() : driver_(IoCreateDriver(u"\\Driver\\NvcUsbBus", kBusTag)) {
    driver_->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = &DispatchInternalControl;
    driver_->MajorFunction[IRP_MJ_PNP] = &DispatchPnpOrPower;
    driver_->MajorFunction[IRP_MJ_POWER] = &DispatchPnpOrPower;
}

// Devices are removed last first; each is drained before its objects are deleted.
UsbBus::~UsbBus() {
    while (!devices_.empty()) Remove(devices_.back());
    IoDeleteDriver(driver_);
}

// A short or failed read of the device descriptor returns null before any device object exists, so
// nothing needs undoing.
PDEVICE_OBJECT UsbBus::Attach(DeviceBackend& backend, std::u16string_view instance) {
    USB_DEVICE_DESCRIPTOR descriptor{};
    TransferResult read =
        backend.GetDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, 0,
                              {reinterpret_cast<std::uint8_t*>(&descriptor), sizeof descriptor});
    if (!USBD_SUCCESS(read.status) || read.length != sizeof descriptor) return nullptr;

    PDEVICE_OBJECT device = nullptr;
    // The extension is sized for exactly one BusDevice pointer.
    if (!NT_SUCCESS(IoCreateDevice(driver_, sizeof(BusDevice*), nullptr, FILE_DEVICE_UNKNOWN,
                                   FILE_AUTOGENERATED_DEVICE_NAME, FALSE, &device)))
        return nullptr;
    *static_cast<BusDevice**>(device->DeviceExtension) = new BusDevice(backend);
    device->InstancePath = InstancePath(descriptor, instance);
    // Clearing DO_DEVICE_INITIALIZING lets drivers above attach to the new device object.
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    devices_.push_back(device);
    return device;
}

// An unknown device is ignored. It is taken off the list first, then drained, so no backend
// callback still refers to the BusDevice or the device object when both are deleted.
void UsbBus::Remove(PDEVICE_OBJECT device) {
    auto it = std::find(devices_.begin(), devices_.end(), device);
    if (it == devices_.end()) return;
    devices_.erase(it);
    BusDevice* bus = Bus(device);
    bus->Drain();
    IoDeleteDevice(device);
    delete bus;
}

}  // namespace nvc::usb
