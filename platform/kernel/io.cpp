/*
 * Emulates the kernel I/O manager for drivers on the host: loading and unloading drivers, device
 * objects with zeroed extensions and names, device stacks, symbolic links, device interfaces, and
 * IRPs from allocation through dispatch, completion and cancellation. One process-wide IoManager
 * holds names, links, interfaces and the set of live IRPs behind a single mutex, and the IRP
 * fields IoDeleteDevice inspects (state_, current location) change only under that mutex. An IRP
 * goes from Idle to InFlight in IoCallDriver, climbs its stack in IoCompleteRequest, running
 * completion routines, and FinishAtTop then hands the result to its issuer. IoFreeIrp parks freed
 * IRPs in a bounded quarantine so later use is reported by name through ReportViolation.
 */
#include "platform/kernel/io.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <unordered_set>

#include "platform/kernel/checking.h"
#include "platform/kernel/internal.h"
#include "platform/kernel/pool.h"

namespace nvc::kernel {

// Drivers reach these through CONTAINING_RECORD (an IRP from its Tail.Overlay.ListEntry).
static_assert(std::is_standard_layout_v<IRP>);
static_assert(std::is_standard_layout_v<DEVICE_OBJECT>);

namespace {

constexpr ULONG kSystemBufferTag = MakePoolTag("IoSb");
constexpr ULONG kInterfaceNameTag = MakePoolTag("IoIf");
// Freed IRPs are deleted only once this many newer ones have been freed; the 257th free deletes
// the oldest.
constexpr std::size_t kFreedIrpQuarantine = 256;

std::u16string Fold(std::u16string_view name) {
    std::u16string folded(name);
    for (WCHAR& c : folded)
        if (c >= u'A' && c <= u'Z') c = static_cast<WCHAR>(c + 32);
    // "\DosDevices\X" is another spelling of "\??\X".
    constexpr std::u16string_view dos = u"\\dosdevices\\";
    if (folded.starts_with(dos)) folded.replace(0, dos.size(), u"\\??\\");
    return folded;
}

// The link is kept as registered, not folded, so every comparison folds both sides; enabled starts
// false until IoSetDeviceInterfaceState.
struct Interface {
    std::u16string link;
    GUID guid;
    PDEVICE_OBJECT physicalDevice;
    bool enabled;
};

// Names, links, interfaces and live IRPs.
struct IoManager {
    ~IoManager() {
        for (PIRP irp : freed) delete irp;
    }

    std::mutex mutex;
    std::map<std::u16string, PDEVICE_OBJECT> devices;  // folded name
    std::map<std::u16string, std::u16string> links;    // folded link -> target
    std::vector<Interface> interfaces;
    std::unordered_set<PIRP> irps;
    std::deque<PIRP> freed;  // kept a while so a late completion is caught, not a crash
};

// A function-local static, so the manager is built on first use.
IoManager& Io() {
    static IoManager manager;
    return manager;
}

std::string Name(PIRP irp) {
    return "IRP " + internal::Describe(irp);
}

std::string Name(PDEVICE_OBJECT device) {
    std::string text = "device " + internal::Describe(device);
    if (!device->Name.empty()) text += " (" + Narrow(device->Name) + ")";
    return text;
}

// Default handler for every MajorFunction slot and for out-of-range majors. It completes the IRP
// itself, so the sender sees the failure both as the return value and in IoStatus.
NTSTATUS InvalidDeviceRequest(PDEVICE_OBJECT, PIRP irp) {
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

// The fields IoDeleteDevice looks at on every IRP (state, current location) change under
// Io().mutex, so that look never races with a completion or a send on another thread.
void ResetIrp(PIRP irp, NTSTATUS status) {
    std::lock_guard lock(Io().mutex);
    irp->IoStatus = IO_STATUS_BLOCK{status, 0};
    irp->PendingReturned = FALSE;
    irp->Cancel = FALSE;
    irp->CancelIrql = PASSIVE_LEVEL;
    irp->CancelRoutine = nullptr;
    // StackCount + 1 means no location is current yet, and IoCallDriver decrements before
    // dispatch. Example: StackCount 2 starts at 3, the first send uses stack_[2], the second
    // stack_[1], and a third is refused at CurrentLocation 1. The pointer is one past the end of
    // stack_ and is not dereferenced until decremented.
    irp->CurrentLocation = static_cast<CCHAR>(irp->StackCount + 1);
    irp->Tail.Overlay.CurrentStackLocation = irp->stack_.data() + irp->StackCount + 1;
    // Clears every location, the guard stack_[0] included.
    std::fill(irp->stack_.begin(), irp->stack_.end(), IO_STACK_LOCATION{});
    irp->state_ = IRP::State::Idle;
}

// Reports (and returns true) when the IRP was freed.
bool UsedAfterFree(PIRP irp, const char* what) {
    // Reading state_ relies on the IRP's memory still existing, which the quarantine ensures for
    // the last kFreedIrpQuarantine frees.
    if (irp->state_ != IRP::State::Freed) return false;
    ReportViolation("IRP_USED_AFTER_FREE", Name(irp) + " " + what + " after IoFreeIrp");
    return true;
}

// Cancel may be set by another thread at any moment.
std::atomic_ref<BOOLEAN> CancelFlag(PIRP irp) {
    // IoCancelIrp stores and CompletionWanted loads through atomic_ref, so the plain BOOLEAN field
    // is never read and written unsynchronized.
    return std::atomic_ref<BOOLEAN>(irp->Cancel);
}

// A set Cancel with SL_INVOKE_ON_CANCEL wins; otherwise the success or error bit is chosen by
// NT_SUCCESS. Example: a failure status with only SL_INVOKE_ON_SUCCESS set skips the routine.
bool CompletionWanted(const IO_STACK_LOCATION& location, PIRP irp) {
    if (CancelFlag(irp).load() && (location.Control & SL_INVOKE_ON_CANCEL)) return true;
    return NT_SUCCESS(irp->IoStatus.Status) ? (location.Control & SL_INVOKE_ON_SUCCESS) != 0
                                            : (location.Control & SL_INVOKE_ON_ERROR) != 0;
}

// The IRP reached its top: hand the result to whoever issued it.
void FinishAtTop(PIRP irp) {
    {
        std::lock_guard lock(Io().mutex);
        // Completed, not Idle, so a second IoCompleteRequest sees a non-InFlight state and is
        // reported.
        irp->state_ = IRP::State::Completed;
    }
    // Only IRPs from IoBuildDeviceIoControlRequest own a system buffer and are freed here.
    if (irp->builtRequest_) {
        // The top two NTSTATUS bits equal to 3 mean error, so warnings (severity 2) still copy
        // output back. Example: 0xC0000008 >> 30 is 3.
        bool error = (static_cast<ULONG>(irp->IoStatus.Status) >> 30) == 3;
        if (!error && irp->outputBuffer_ != nullptr && irp->AssociatedIrp.SystemBuffer != nullptr) {
            std::size_t bytes =
                std::min<std::size_t>(irp->IoStatus.Information, irp->outputLength_);
            std::memcpy(irp->outputBuffer_, irp->AssociatedIrp.SystemBuffer, bytes);
        }
        if (irp->AssociatedIrp.SystemBuffer != nullptr) {
            ExFreePool(irp->AssociatedIrp.SystemBuffer);
            irp->AssociatedIrp.SystemBuffer = nullptr;
        }
    }
    // The status block is written before the event is set, so a thread woken by the event reads
    // the final status.
    if (irp->UserIosb != nullptr) *irp->UserIosb = irp->IoStatus;
    if (irp->UserEvent != nullptr) KeSetEvent(irp->UserEvent, IO_NO_INCREMENT, FALSE);
    if (irp->OwnerCompletion != nullptr) irp->OwnerCompletion(irp, irp->OwnerContext);
    // The built IRP is freed after the issuer's callbacks return, so the issuer must not touch it
    // afterwards.
    if (irp->builtRequest_) IoFreeIrp(irp);
}

void DestroyDevice(PDEVICE_OBJECT device) {
    ::operator delete (device->DeviceExtension, std::align_val_t{16});
    delete device;
}

}  // namespace

// ---- Drivers ------------------------------------------------------------------------------

PDRIVER_OBJECT IoCreateDriver(std::u16string_view name, ULONG poolTag) {
    auto* driver = new DRIVER_OBJECT{};
    driver->name_ = name;
    driver->poolTag_ = poolTag;
    driver->DriverName = MakeUnicodeString(driver->name_);
    driver->DriverExtension = &driver->extension_;
    // With no handler registered, any major completes with STATUS_INVALID_DEVICE_REQUEST.
    std::fill(std::begin(driver->MajorFunction), std::end(driver->MajorFunction),
              &InvalidDeviceRequest);
    return driver;
}

void IoDeleteDriver(PDRIVER_OBJECT driver) {
    // Devices still on the driver's list are only reported, not deleted.
    for (PDEVICE_OBJECT device = driver->DeviceObject; device != nullptr;
         device = device->NextDevice)
        ReportViolation("DEVICE_LEFT_AT_UNLOAD",
                        "driver " + Narrow(driver->name_) + " unloaded with " + Name(device));
    delete driver;
}

NTSTATUS IoLoadDriver(std::u16string_view name, PDRIVER_INITIALIZE entry,
                      std::u16string_view registryPath, ULONG poolTag, PDRIVER_OBJECT* driver) {
    *driver = IoCreateDriver(name, poolTag);
    std::u16string path(registryPath);
    UNICODE_STRING pathString = MakeUnicodeString(path);
    NTSTATUS status = entry(*driver, &pathString);
    // A failed entry routine gets no DriverUnload call; the object is deleted and the caller
    // receives null.
    if (!NT_SUCCESS(status)) {
        IoDeleteDriver(*driver);
        *driver = nullptr;
    }
    return status;
}

void IoUnloadDriver(PDRIVER_OBJECT driver) {
    // Unload runs first so the driver can delete its devices and free its pool before the tag
    // check and the leftover-device report.
    if (driver->DriverUnload != nullptr) driver->DriverUnload(driver);
    CheckPoolClean(driver->poolTag_, "driver " + Narrow(driver->name_));
    IoDeleteDriver(driver);
}

// ---- Devices ------------------------------------------------------------------------------

NTSTATUS IoCreateDevice(PDRIVER_OBJECT driver, ULONG extensionSize, PUNICODE_STRING name,
                        DEVICE_TYPE type, ULONG characteristics, BOOLEAN, PDEVICE_OBJECT* device) {
    *device = nullptr;
    // An unnamed device never enters the name map and cannot collide.
    std::u16string deviceName = name != nullptr ? std::u16string(View(*name)) : u"";
    auto* created = new DEVICE_OBJECT{};
    created->DriverObject = driver;
    // Stays set until the driver clears it.
    created->Flags = DO_DEVICE_INITIALIZING;
    created->Characteristics = characteristics;
    created->DeviceType = type;
    // One location for the device alone; IoAttachDeviceToDeviceStack raises it.
    created->StackSize = 1;
    created->ExtensionSize = extensionSize;
    created->Name = deviceName;
    if (extensionSize > 0) {
        // The zeroed, 16-byte aligned extension is why objects placed in it start in a known zero
        // state.
        created->DeviceExtension = ::operator new (extensionSize, std::align_val_t{16});
        std::memset(created->DeviceExtension, 0, extensionSize);
    }
    {
        std::lock_guard lock(Io().mutex);
        if (!deviceName.empty()) {
            // Collisions are checked on folded names, so u"\\Device\\Foo" and u"\\device\\FOO"
            // collide. The new object is destroyed and *device stays null.
            if (!Io().devices.try_emplace(Fold(deviceName), created).second) {
                DestroyDevice(created);
                return STATUS_OBJECT_NAME_COLLISION;
            }
        }
        created->NextDevice = driver->DeviceObject;
        driver->DeviceObject = created;
    }
    *device = created;
    return STATUS_SUCCESS;
}

void IoDeleteDevice(PDEVICE_OBJECT device) {
    // Timers in the extension leave the queue before DestroyDevice frees the memory they live in.
    internal::ReleaseTimersIn(device->DeviceExtension, device->ExtensionSize, Name(device));
    std::vector<PIRP> held;
    {
        std::lock_guard lock(Io().mutex);
        // An IRP counts as held when it is in flight and its current location names this device.
        // The bound check keeps the lookup off the past-the-end location.
        for (PIRP irp : Io().irps)
            if (irp->state_ == IRP::State::InFlight && irp->CurrentLocation <= irp->StackCount &&
                IoGetCurrentIrpStackLocation(irp)->DeviceObject == device)
                held.push_back(irp);
        if (!device->Name.empty()) Io().devices.erase(Fold(device->Name));
        std::erase_if(Io().interfaces,
                      [&](const Interface& i) { return i.physicalDevice == device; });
        // Walks the driver's singly linked list by pointer-to-pointer so the head and inner nodes
        // unlink the same way.
        for (PDEVICE_OBJECT* link = &device->DriverObject->DeviceObject; *link != nullptr;
             link = &(*link)->NextDevice) {
            if (*link == device) {
                *link = device->NextDevice;
                break;
            }
        }
        // Only the direct neighbours drop their links to this device; the devices above and below
        // are not joined to each other.
        if (device->LowerDevice != nullptr) device->LowerDevice->AttachedDevice = nullptr;
        if (device->AttachedDevice != nullptr) device->AttachedDevice->LowerDevice = nullptr;
    }
    // Held IRPs are reported after the mutex is released, and the device is destroyed regardless.
    for (PIRP irp : held)
        ReportViolation("IRP_PENDING_ON_DELETED_DEVICE",
                        Name(device) + " deleted while it held uncompleted " + Name(irp));
    DestroyDevice(device);
}

// Attaches on top of whatever already sits on target and returns that topmost device. Example:
// target with StackSize 1 under a filter with StackSize 2 makes source 3.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT source, PDEVICE_OBJECT target) {
    if (target == nullptr) return nullptr;
    std::lock_guard lock(Io().mutex);
    PDEVICE_OBJECT top = target;
    while (top->AttachedDevice != nullptr) top = top->AttachedDevice;
    top->AttachedDevice = source;
    source->LowerDevice = top;
    source->StackSize = static_cast<CCHAR>(top->StackSize + 1);
    return top;
}

// Cuts only the link between lower and the device directly above it.
void IoDetachDevice(PDEVICE_OBJECT lower) {
    std::lock_guard lock(Io().mutex);
    if (lower->AttachedDevice != nullptr) lower->AttachedDevice->LowerDevice = nullptr;
    lower->AttachedDevice = nullptr;
}

PDEVICE_OBJECT IoGetAttachedDevice(PDEVICE_OBJECT device) {
    std::lock_guard lock(Io().mutex);
    while (device->AttachedDevice != nullptr) device = device->AttachedDevice;
    return device;
}

// ---- Names ----------------------------------------------------------------------------------

NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING linkName, PUNICODE_STRING deviceName) {
    std::lock_guard lock(Io().mutex);
    // The link name is folded as the key and the target is stored as given, to be folded during
    // lookup. The target need not exist yet.
    if (!Io().links.try_emplace(Fold(View(*linkName)), View(*deviceName)).second)
        return STATUS_OBJECT_NAME_COLLISION;
    return STATUS_SUCCESS;
}

NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING linkName) {
    std::lock_guard lock(Io().mutex);
    return Io().links.erase(Fold(View(*linkName))) > 0 ? STATUS_SUCCESS
                                                       : STATUS_OBJECT_NAME_NOT_FOUND;
}

PDEVICE_OBJECT IoLookupDevice(std::u16string_view name) {
    std::lock_guard lock(Io().mutex);
    std::u16string folded = Fold(name);
    // Each pass tries the device map, then follows one link, so a cycle of links gives null after
    // eight hops.
    for (int depth = 0; depth < 8; ++depth) {  // links may name links; a loop ends here
        auto device = Io().devices.find(folded);
        if (device != Io().devices.end()) return device->second;
        auto link = Io().links.find(folded);
        if (link == Io().links.end()) return nullptr;
        folded = Fold(link->second);
    }
    return nullptr;
}

NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT physicalDevice, const GUID* guid,
                                   PUNICODE_STRING referenceString, PUNICODE_STRING linkName) {
    if (physicalDevice == nullptr || physicalDevice->InstancePath.empty())
        return STATUS_INVALID_DEVICE_REQUEST;
    std::u16string link = u"\\??\\" + physicalDevice->InstancePath;
    std::replace(link.begin() + 4, link.end(), u'\\', u'#');
    link += u"#" + Widen(FormatGuid(*guid));
    if (referenceString != nullptr && referenceString->Length > 0)
        link += u"\\" + std::u16string(View(*referenceString));
    std::size_t bytes = (link.size() + 1) * sizeof(WCHAR);
    // UNICODE_STRING lengths are USHORT, and 0xFFFE is the largest even byte count, so the
    // terminated name must fit in it.
    if (bytes > 0xFFFE) return STATUS_INVALID_PARAMETER;
    // The caller receives this pool buffer in linkName and owns it.
    auto* buffer = static_cast<WCHAR*>(ExAllocatePoolWithTag(PagedPool, bytes, kInterfaceNameTag));
    if (buffer == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    std::copy(link.begin(), link.end(), buffer);
    buffer[link.size()] = 0;
    *linkName = UNICODE_STRING{static_cast<USHORT>(bytes - sizeof(WCHAR)),
                               static_cast<USHORT>(bytes), buffer};
    std::lock_guard lock(Io().mutex);
    // Registering the same link again, up to case, returns a fresh buffer but keeps the existing
    // entry and its enabled state.
    auto known = std::find_if(Io().interfaces.begin(), Io().interfaces.end(),
                              [&](const Interface& i) { return Fold(i.link) == Fold(link); });
    if (known == Io().interfaces.end())
        Io().interfaces.push_back(Interface{link, *guid, physicalDevice, false});
    return STATUS_SUCCESS;
}

NTSTATUS IoSetDeviceInterfaceState(PUNICODE_STRING linkName, BOOLEAN enable) {
    std::lock_guard lock(Io().mutex);
    std::u16string folded = Fold(View(*linkName));
    for (Interface& i : Io().interfaces) {
        if (Fold(i.link) == folded) {
            // Returns at the first match; IoRegisterDeviceInterface keeps folded links unique, so
            // there is no second one.
            i.enabled = enable != FALSE;
            return STATUS_SUCCESS;
        }
    }
    return STATUS_OBJECT_NAME_NOT_FOUND;
}

// Links come back as registered, in registration order.
std::vector<std::u16string> IoEnabledDeviceInterfaces(const GUID& guid) {
    std::lock_guard lock(Io().mutex);
    std::vector<std::u16string> links;
    for (const Interface& i : Io().interfaces)
        if (i.enabled && i.guid == guid) links.push_back(i.link);
    return links;
}

// ---- IRPs --------------------------------------------------------------------------------

PIRP IoAllocateIrp(CCHAR stackSize, BOOLEAN) {
    // CCHAR may be signed, so zero and negative sizes both give null.
    if (stackSize < 1) return nullptr;
    auto* irp = new IRP{};
    irp->StackCount = stackSize;
    // Location k is stack_[k]; stack_[0] is a guard, so a driver that fills the "next"
    // location of an IRP with none left writes there and the send is refused.
    irp->stack_.resize(static_cast<std::size_t>(stackSize) + 1);
    ResetIrp(irp, STATUS_SUCCESS);
    std::lock_guard lock(Io().mutex);
    // Registered so IoDeleteDevice can find IRPs still held by a device.
    Io().irps.insert(irp);
    return irp;
}

void IoFreeIrp(PIRP irp) {
    if (UsedAfterFree(irp, "freed again")) return;
    if (irp->state_ == IRP::State::InFlight) {
        ReportViolation("IRP_FREED_WHILE_IN_USE", Name(irp) + " freed while a driver holds it");
        return;  // leaving it allocated is safer than a driver touching freed memory
    }
    PIRP evicted = nullptr;
    {
        std::lock_guard lock(Io().mutex);
        // Marked Freed under the mutex, but the memory stays in the quarantine so a late use is
        // reported.
        irp->state_ = IRP::State::Freed;
        Io().irps.erase(irp);
        Io().freed.push_back(irp);
        if (Io().freed.size() > kFreedIrpQuarantine) {
            evicted = Io().freed.front();
            Io().freed.pop_front();
        }
    }
    // Deleted outside the lock; evicted is null, and delete a no-op, until the quarantine
    // overflows.
    delete evicted;
}

void IoReuseIrp(PIRP irp, NTSTATUS status) {
    if (UsedAfterFree(irp, "reused")) return;
    if (irp->state_ == IRP::State::InFlight) {
        ReportViolation("IRP_FREED_WHILE_IN_USE", Name(irp) + " reused while a driver holds it");
        return;
    }
    // The same reset as allocation, except that the status is the caller's.
    ResetIrp(irp, status);
}

PIRP IoBuildDeviceIoControlRequest(ULONG ioControlCode, PDEVICE_OBJECT device, PVOID input,
                                   ULONG inputLength, PVOID output, ULONG outputLength,
                                   BOOLEAN internal, PKEVENT event, PIO_STATUS_BLOCK ioStatus) {
    // Sized by the target's StackSize, so every device in its stack gets a location.
    PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
    if (irp == nullptr) return nullptr;
    irp->builtRequest_ = true;
    irp->UserEvent = event;
    irp->UserIosb = ioStatus;
    // Filled in the next location, which IoCallDriver makes current for the target.
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = internal ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.OutputBufferLength = outputLength;
    next->Parameters.DeviceIoControl.InputBufferLength = inputLength;
    next->Parameters.DeviceIoControl.IoControlCode = ioControlCode;
    constexpr ULONG kMethodNeither = 3;
    // The low two bits of the control code select the transfer method. Method 3 passes the raw
    // pointers and sets up no system buffer and no copy back.
    if ((ioControlCode & 3) == kMethodNeither) {
        next->Parameters.DeviceIoControl.Type3InputBuffer = input;
        irp->UserBuffer = output;
        return irp;
    }
    // Buffered request: one zeroed buffer of the larger length, with the input copied in front.
    // Example: input 8 and output 32 give 32 bytes, the first 8 holding the input.
    ULONG bytes = std::max(inputLength, outputLength);
    if (bytes > 0) {
        irp->AssociatedIrp.SystemBuffer =
            ExAllocatePoolWithTag(NonPagedPool, bytes, kSystemBufferTag);
        if (irp->AssociatedIrp.SystemBuffer == nullptr) {
            // The IRP is still Idle, so IoFreeIrp accepts it.
            IoFreeIrp(irp);
            return nullptr;
        }
        std::memset(irp->AssociatedIrp.SystemBuffer, 0, bytes);
        if (input != nullptr && inputLength > 0)
            std::memcpy(irp->AssociatedIrp.SystemBuffer, input, inputLength);
    }
    irp->outputBuffer_ = output;
    irp->outputLength_ = outputLength;
    return irp;
}

void IoCopyCurrentIrpStackLocationToNext(PIRP irp) {
    PIO_STACK_LOCATION current = IoGetCurrentIrpStackLocation(irp);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    *next = *current;
    // The current location's completion routine belongs to the driver above, so it must not run
    // again when the lower location completes.
    next->CompletionRoutine = nullptr;
    next->Context = nullptr;
    next->Control = 0;
}

void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE routine, PVOID context,
                            BOOLEAN invokeOnSuccess, BOOLEAN invokeOnError,
                            BOOLEAN invokeOnCancel) {
    // Set on the next location; it runs when that location is popped, with the device of the
    // caller's own location.
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->CompletionRoutine = routine;
    next->Context = context;
    // Control starts from zero so flags from an earlier use of the location do not linger.
    next->Control = 0;
    if (invokeOnSuccess) next->Control |= SL_INVOKE_ON_SUCCESS;
    if (invokeOnError) next->Control |= SL_INVOKE_ON_ERROR;
    if (invokeOnCancel) next->Control |= SL_INVOKE_ON_CANCEL;
}

NTSTATUS IoCallDriver(PDEVICE_OBJECT device, PIRP irp) {
    if (UsedAfterFree(irp, "sent")) return STATUS_INVALID_PARAMETER;
    // One more decrement would land on the guard stack_[0].
    if (irp->CurrentLocation <= 1) {
        ReportViolation("IRP_STACK_OVERFLOW",
                        Name(irp) + " sent to " + Name(device) + " with no stack location left");
        return STATUS_INVALID_PARAMETER;
    }
    PIO_STACK_LOCATION location;
    {
        std::lock_guard lock(Io().mutex);
        // Moved under the mutex because IoDeleteDevice reads the current location of every IRP.
        --irp->CurrentLocation;
        --irp->Tail.Overlay.CurrentStackLocation;
        location = IoGetCurrentIrpStackLocation(irp);
        location->DeviceObject = device;
        irp->state_ = IRP::State::InFlight;
    }
    UCHAR major = location->MajorFunction;
    // Majors out of range and empty slots both go to InvalidDeviceRequest.
    PDRIVER_DISPATCH dispatch = major <= IRP_MJ_MAXIMUM_FUNCTION
                                    ? device->DriverObject->MajorFunction[major]
                                    : &InvalidDeviceRequest;
    if (dispatch == nullptr) dispatch = &InvalidDeviceRequest;
    return dispatch(device, irp);
}

void IoCompleteRequest(PIRP irp, CCHAR) {
    // Built requests are freed by FinishAtTop, so a second completion finds them Freed. This check
    // comes first so that case is named as a double completion, not as plain use after free.
    if (irp->state_ == IRP::State::Freed && irp->builtRequest_) {
        // Freed by its own first completion.
        ReportViolation("IRP_COMPLETED_TWICE",
                        Name(irp) + " completed again after its completion freed it");
        return;
    }
    if (UsedAfterFree(irp, "completed")) return;
    // Idle or Completed here means the IRP was already completed or never sent.
    if (irp->state_ != IRP::State::InFlight) {
        ReportViolation("IRP_COMPLETED_TWICE",
                        Name(irp) + " completed again after it had been completed (status " +
                            std::to_string(irp->IoStatus.Status) + ")");
        return;
    }
    if (irp->IoStatus.Status == STATUS_PENDING)
        ReportViolation("IRP_COMPLETED_WITH_PENDING",
                        Name(irp) + " completed with STATUS_PENDING as its status");
    // The exchange clears the routine atomically, so a concurrent IoCancelIrp cannot also obtain
    // and run it.
    if (std::atomic_ref<PDRIVER_CANCEL>(irp->CancelRoutine).exchange(nullptr) != nullptr)
        ReportViolation("IRP_COMPLETED_WITH_CANCEL_ROUTINE",
                        Name(irp) + " completed while its cancel routine was still set");
    // Each pass pops one location, moving from the current one up past StackCount.
    while (irp->CurrentLocation <= irp->StackCount) {
        IO_STACK_LOCATION done;
        bool atTop;
        PDEVICE_OBJECT above;
        {
            std::lock_guard lock(Io().mutex);
            PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
            done = *location;
            *location = IO_STACK_LOCATION{};
            ++irp->CurrentLocation;
            ++irp->Tail.Overlay.CurrentStackLocation;
            atTop = irp->CurrentLocation > irp->StackCount;
            // The routine in the popped location was set by the driver above, so it receives that
            // driver's device, or null at the top.
            above = atTop ? nullptr : IoGetCurrentIrpStackLocation(irp)->DeviceObject;
        }
        // PendingReturned reflects the popped location, which is what the routine above inspects.
        irp->PendingReturned = (done.Control & SL_PENDING_RETURNED) ? TRUE : FALSE;
        if (done.CompletionRoutine != nullptr && CompletionWanted(done, irp)) {
            // A routine that keeps the IRP may hand it to another thread before it returns
            // (a reader woken to reuse it), so its state is settled first and the IRP is not
            // touched again once the routine has kept it. At the top its issuer owns it.
            if (atTop) {
                std::lock_guard lock(Io().mutex);
                irp->state_ = IRP::State::Idle;
            }
            NTSTATUS result = done.CompletionRoutine(above, irp, done.Context);
            // The routine now owns the IRP: the loop stops and the IRP is not touched again, nor
            // finished at the top.
            if (result == STATUS_MORE_PROCESSING_REQUIRED) return;
            std::lock_guard lock(Io().mutex);
            // Otherwise completion resumes as in flight and climbs on.
            irp->state_ = IRP::State::InFlight;
        } else if (irp->PendingReturned && !atTop) {
            // With no routine run, pending is passed up by marking the now-current location, so
            // the next driver up sees it in turn.
            IoMarkIrpPending(irp);
        }
    }
    FinishAtTop(irp);
}

PDRIVER_CANCEL IoSetCancelRoutine(PIRP irp, PDRIVER_CANCEL routine) {
    // Returns the previous routine; the atomic exchange lets completion and cancellation race on
    // it.
    return std::atomic_ref<PDRIVER_CANCEL>(irp->CancelRoutine).exchange(routine);
}

namespace {
// One global lock is shared by every IRP's cancellation.
KSPIN_LOCK gCancelSpinLock = 0;
}

void IoAcquireCancelSpinLock(KIRQL* irql) {
    KeAcquireSpinLock(&gCancelSpinLock, irql);
}
void IoReleaseCancelSpinLock(KIRQL irql) {
    KeReleaseSpinLock(&gCancelSpinLock, irql);
}

BOOLEAN IoCancelIrp(PIRP irp) {
    if (UsedAfterFree(irp, "cancelled")) return FALSE;
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    // Cancel is set before the routine is taken, so a driver that sets its routine and then checks
    // Cancel sees the request.
    CancelFlag(irp).store(TRUE);
    PDRIVER_CANCEL routine = IoSetCancelRoutine(irp, nullptr);
    // Without a routine (none set, or completion took it) nothing is called and the lock is
    // released here.
    if (routine == nullptr) {
        IoReleaseCancelSpinLock(irql);
        return FALSE;
    }
    // The cancel routine must release the lock with this IRQL.
    irp->CancelIrql = irql;
    PDEVICE_OBJECT device = irp->CurrentLocation <= irp->StackCount
                                ? IoGetCurrentIrpStackLocation(irp)->DeviceObject
                                : nullptr;
    routine(device, irp);
    // A routine that returned still holding the lock is reported, and the lock is released for it.
    if (internal::HeldByCurrentThread(&gCancelSpinLock)) {
        ReportViolation(
            "CANCEL_SPIN_LOCK_NOT_RELEASED",
            "cancel routine of " + Name(irp) + " returned holding the cancel spin lock");
        IoReleaseCancelSpinLock(irp->CancelIrql);
    }
    // TRUE whenever a cancel routine was called, whatever it did with the IRP.
    return TRUE;
}

}  // namespace nvc::kernel
