#include "driver/device/touch_driver.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/registry_names.h"
#include "driver/device/control_device.h"
#include "driver/device/device_parameters.h"
#include "driver/device/usb_transport.h"
#include "driver/pipeline/complete_request.h"
#include "driver/pipeline/frame_routing.h"
#include "driver/pipeline/mouse_delivery.h"
#include "driver/pipeline/pointer_events.h"
#include "driver/pipeline/spin_lock_guard.h"
#include "driver/pipeline/utility_requests.h"

namespace nvc {

using namespace kernel;

namespace {

constexpr ULONG kTimerResolution100ns = 10'000;  // 1 ms
constexpr std::size_t kLinkNameStart = 25;
constexpr std::u16string_view kLibraryDeviceName = u"NV001(RS)-1";
constexpr ULONG kLibraryFlags = 0x30;

// An open handle of the control device. Its close counts against the panel selected when it
// was opened and against each panel it has since switched raw mode on or read from; removal
// takes a panel off every handle's list. A handle that enabled touch holds the logon gate open
// until it disables touch or closes.
struct ControlHandle {
    PFILE_OBJECT file;
    std::vector<PDEVICE_OBJECT> panels;
    bool holdsGate = false;
};

struct DriverGlobals {
    PDRIVER_OBJECT driver = nullptr;
    PDEVICE_OBJECT control = nullptr;
    UNICODE_STRING registryPath{};
    // Open control-device handles, each with the panels its close counts against, and the
    // closes whose request is not completed yet.
    std::vector<ControlHandle> openHandles;
    int closing = 0;
    // Panels that can be chosen by name, oldest first: entered once added, left where removal
    // moves the selection away, so a selection never lands on a panel about to be deleted.
    std::vector<PDEVICE_OBJECT> panels;
    // The last panel has left while handles were still open: the control device is
    // unreachable (its link is gone) and is deleted when the last of them closes, as the
    // system keeps an object alive while handles name it.
    bool controlDeletePending = false;
    // The control device has been taken off and is being deleted; its name is still in use.
    bool controlDeleting = false;
};

DriverGlobals g;

const GUID kTouchInterface = [] {
    GUID guid{};
    ParseGuid(kTouchInterfaceGuid, guid);
    return guid;
}();

// The selection lock also guards the lists above and the control device's state.
KSPIN_LOCK& SelectionLock() {
    return TouchDriver().SelectionLock;
}

bool IsControlDevice(PDEVICE_OBJECT device) {
    return device->DeviceType != FILE_DEVICE_MOUSE;
}

NTSTATUS PassDown(PDEVICE_OBJECT device, PIRP irp) {
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(TouchContext(device)->LowerDevice, irp);
}

NTSTATUS ControlLink(bool create) {
    std::u16string name(Widen(kControlDeviceName));
    std::u16string link(Widen(kControlDeviceLink));
    UNICODE_STRING deviceName = MakeUnicodeString(name);
    UNICODE_STRING linkName = MakeUnicodeString(link);
    return create ? IoCreateSymbolicLink(&linkName, &deviceName) : IoDeleteSymbolicLink(&linkName);
}

NTSTATUS CreateControlDevice(PDRIVER_OBJECT driver) {
    std::u16string name(Widen(kControlDeviceName));
    UNICODE_STRING deviceName = MakeUnicodeString(name);
    PDEVICE_OBJECT control = nullptr;
    NTSTATUS status = IoCreateDevice(driver, 0, &deviceName, FILE_DEVICE_UNKNOWN,
                                     FILE_DEVICE_SECURE_OPEN, FALSE, &control);
    if (!NT_SUCCESS(status)) return status;
    status = ControlLink(true);
    if (!NT_SUCCESS(status)) {
        IoDeleteDevice(control);
        return status;
    }
    control->Flags |= DO_BUFFERED_IO;
    control->Flags &= ~DO_DEVICE_INITIALIZING;
    SpinLockGuard lock(SelectionLock());
    g.control = control;
    return STATUS_SUCCESS;
}

// Called with the selection lock held: takes the control device off, for DeleteControlDevice
// to delete once the lock is released.
PDEVICE_OBJECT TakeControlDevice() {
    PDEVICE_OBJECT control = g.control;
    g.control = nullptr;
    g.controlDeletePending = false;
    g.controlDeleting = control != nullptr;
    return control;
}

void DeleteControlDevice(PDEVICE_OBJECT control) {
    if (control == nullptr) return;
    IoDeleteDevice(control);
    SpinLockGuard lock(SelectionLock());
    g.controlDeleting = false;
}

// The last panel has left (selection lock held): the control device becomes unreachable, and
// goes now or with its last open handle. Returns the device to delete once the lock is
// released.
PDEVICE_OBJECT RetireControlDevice() {
    if (g.control == nullptr || g.controlDeletePending) return nullptr;
    ControlLink(false);
    if (!g.openHandles.empty() || g.closing != 0) {
        g.controlDeletePending = true;
        return nullptr;
    }
    return TakeControlDevice();
}

// A panel arrived: the control device is needed again, revived or new. The last close of a
// stale handle decides about the device under the same lock, so it either keeps a revived
// device or has taken it off before it is looked at here.
void RestoreControlDevice(PDRIVER_OBJECT driver) {
    for (;;) {
        {
            SpinLockGuard lock(SelectionLock());
            if (g.control != nullptr) {
                if (g.controlDeletePending && NT_SUCCESS(ControlLink(true)))
                    g.controlDeletePending = false;
                return;
            }
            if (!g.controlDeleting) break;
        }
        Wait1ms();  // the old device still holds the name the new one takes
    }
    CreateControlDevice(driver);
}

// ---- Opens and closes ---------------------------------------------------------------------

// Called with the selection lock held.
std::vector<ControlHandle>::iterator FindHandle(PFILE_OBJECT file) {
    return std::find_if(g.openHandles.begin(), g.openHandles.end(),
                        [file](const ControlHandle& h) { return h.file == file; });
}

// Binds a control handle to the selected panel; closing it counts against that panel, even
// if another panel has been selected since.
NTSTATUS CreateOnControlDevice(PIRP irp) {
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    SpinLockGuard lock(SelectionLock());
    PDEVICE_OBJECT selected = SelectedDevice();
    if (selected == nullptr || InterlockedRead(&TouchContext(selected)->Gone) != 0)
        return CompleteRequest(irp, STATUS_CANCELLED);
    InterlockedIncrement(&TouchContext(selected)->ControlOpenCount);
    if (file != nullptr) g.openHandles.push_back({file, {selected}});
    return CompleteRequest(irp, STATUS_SUCCESS);
}

// Called with the selection lock held: the gate is open while any handle holds it.
void FollowGateHolders() {
    const bool held = std::any_of(g.openHandles.begin(), g.openHandles.end(),
                                  [](const ControlHandle& h) { return h.holdsGate; });
    InterlockedExchange(&TouchDriver().TouchEnabled, held ? 1 : 0);
}

// A panel a handle no longer counts against, held by its remove lock.
struct UnboundPanel {
    TouchDeviceContext* d;
    bool lastClose;
};

// Called with the selection lock held: takes every panel off a handle's list. The panels are
// alive (removal unbinds every handle under the same lock before it deletes a panel), and each
// stays so under its remove lock until EndUnbound.
std::vector<UnboundPanel> UnbindPanels(ControlHandle& handle, PIRP irp) {
    std::vector<UnboundPanel> unbound;
    for (PDEVICE_OBJECT panel : handle.panels) {
        TouchDeviceContext* d = TouchContext(panel);
        if (NT_SUCCESS(genlib::GenericAcquireRemoveLock(&d->RemoveLock, irp)))
            unbound.push_back({d, InterlockedDecrement(&d->ControlOpenCount) == 0});
    }
    handle.panels.clear();
    return unbound;
}

// The last handle of a panel ends its raw mode and the reader attachment and drops what was
// queued for the utility.
void EndUnbound(const std::vector<UnboundPanel>& unbound, PIRP irp) {
    for (const UnboundPanel& u : unbound) {
        if (u.lastClose) {
            SetReaderAttached(u.d->FrameQueue, 0);
            {
                SpinLockGuard transfer(u.d->TransferLock);
                SetRawMode(*u.d, false);
            }
            FlushFrames(*u.d);
        }
        genlib::GenericReleaseRemoveLock(&u.d->RemoveLock, irp);
    }
}

// A handle's close counts against each panel it is bound to, and gives up its hold on the gate.
NTSTATUS CloseOnControlDevice(PIRP irp) {
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    std::vector<UnboundPanel> bound;
    {
        SpinLockGuard lock(SelectionLock());
        auto it = FindHandle(file);
        if (it != g.openHandles.end()) {
            bound = UnbindPanels(*it, irp);
            g.openHandles.erase(it);
            FollowGateHolders();
        }
        ++g.closing;
    }
    EndUnbound(bound, irp);
    const NTSTATUS status = bound.empty() ? STATUS_CANCELLED : STATUS_SUCCESS;
    CompleteRequest(irp, status);

    // A device whose panels have all left goes with its last handle once no close request is
    // left on it, unless a panel that arrived meanwhile has made it reachable again.
    PDEVICE_OBJECT retired = nullptr;
    {
        SpinLockGuard lock(SelectionLock());
        --g.closing;
        if (g.controlDeletePending && g.openHandles.empty() && g.closing == 0)
            retired = TakeControlDevice();
    }
    DeleteControlDevice(retired);
    return status;
}

NTSTATUS DispatchCreate(PDEVICE_OBJECT device, PIRP irp) {
    if (IsControlDevice(device)) return CreateOnControlDevice(irp);
    // The mouse class's own open of a touch device.
    return CompleteRequest(
        irp, InterlockedRead(&TouchContext(device)->Gone) != 0 ? STATUS_CANCELLED : STATUS_SUCCESS);
}

NTSTATUS DispatchClose(PDEVICE_OBJECT device, PIRP irp) {
    if (IsControlDevice(device)) return CloseOnControlDevice(irp);
    return CompleteRequest(irp, STATUS_SUCCESS);
}

NTSTATUS DispatchCleanup(PDEVICE_OBJECT, PIRP irp) {
    return CompleteRequest(irp, STATUS_SUCCESS);
}

NTSTATUS DispatchRead(PDEVICE_OBJECT device, PIRP irp) {
    return IsControlDevice(device) ? ControlDeviceRead(irp) : PassDown(device, irp);
}

NTSTATUS DispatchWrite(PDEVICE_OBJECT device, PIRP irp) {
    // Nothing in the system writes to the control device.
    return IsControlDevice(device) ? CompleteRequest(irp, STATUS_INVALID_DEVICE_REQUEST)
                                   : PassDown(device, irp);
}

NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT device, PIRP irp) {
    return IsControlDevice(device) ? ControlDeviceControl(irp) : PassDown(device, irp);
}

NTSTATUS DispatchInternal(PDEVICE_OBJECT device, PIRP irp) {
    return IsControlDevice(device) ? CompleteRequest(irp, STATUS_INVALID_DEVICE_REQUEST)
                                   : DispatchInternalDeviceControl(device, irp);
}

NTSTATUS DispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
    if (IsControlDevice(device)) return CompleteRequest(irp, STATUS_INVALID_DEVICE_REQUEST);
    return genlib::GenericDispatchPnp(TouchContext(device)->GenericExtension, irp);
}

NTSTATUS DispatchPower(PDEVICE_OBJECT device, PIRP irp) {
    if (IsControlDevice(device)) return CompleteRequest(irp, STATUS_INVALID_DEVICE_REQUEST);
    return genlib::GenericDispatchPower(TouchContext(device)->GenericExtension, irp);
}

NTSTATUS DispatchSystemControl(PDEVICE_OBJECT device, PIRP irp) {
    if (IsControlDevice(device)) return CompleteRequest(irp, STATUS_INVALID_DEVICE_REQUEST);
    return PassDown(device, irp);
}

// ---- Library routines -----------------------------------------------------------------------

NTSTATUS StartDevice(PDEVICE_OBJECT device) {
    TouchDeviceContext& d = *TouchContext(device);
    NTSTATUS status = ReadDeviceDescriptor(d);
    if (!NT_SUCCESS(status)) return status;
    status = ConfigureDevice(d);
    if (!NT_SUCCESS(status)) return status;
    ReadDeviceSettings(d, g.registryPath);
    const NTSTATUS started = StartReaderThread(d);
    return NT_SUCCESS(started) ? status : started;
}

void StopDevice(PDEVICE_OBJECT device, BOOLEAN stopAll) {
    TouchDeviceContext& d = *TouchContext(device);
    InterlockedExchange(&d.Stopping, 1);
    CancelInterruptRead(d);
    if (stopAll) {
        StopReaderThread(d);
        Wait1ms();
        FlushFrames(d);
    }
    FreeConfiguration(d);
}

void DeviceGone(PDEVICE_OBJECT device) {
    InterlockedExchange(&TouchContext(device)->Gone, 1);
}

PDEVICE_OBJECT FirstOtherTouchDevice(PDEVICE_OBJECT device) {
    for (PDEVICE_OBJECT other = g.driver->DeviceObject; other != nullptr; other = other->NextDevice)
        if (other != device && other->DeviceType == FILE_DEVICE_MOUSE) return other;
    return nullptr;
}

void RemoveDevice(PDEVICE_OBJECT device) {
    TouchDeviceContext& d = *TouchContext(device);
    InterlockedExchange(&d.Gone, 1);

    // From here on no request can reach the panel: it is not selected and no handle is bound
    // to it.
    {
        SpinLockGuard lock(SelectionLock());
        std::erase(g.panels, device);
        if (SelectedDevice() == device) SelectDevice(FirstOtherTouchDevice(device));
        for (ControlHandle& handle : g.openHandles) std::erase(handle.panels, device);
    }

    // Nothing of the panel may be in use when it is freed: the reader thread ends, the
    // transfer is cancelled and has completed, the timers are cancelled and their DPCs done.
    StopReaderThread(d);
    CancelInterruptRead(d);
    for (;;) {
        bool inFlight;
        {
            SpinLockGuard lock(d.TransferLock);
            inFlight = d.TransferInFlight;
        }
        if (!inFlight) break;
        Wait1ms();
    }
    StopTouchPipeline(d);
    KeFlushQueuedDpcs();
    FlushFrames(d);
    FreeConfiguration(d);
    FreeInterruptRequest(d);
    IoDetachDevice(d.LowerDevice);

    Wait1ms();
    // With the last panel the control device goes too.
    PDEVICE_OBJECT retired = nullptr;
    if (FirstOtherTouchDevice(device) == nullptr) {
        SpinLockGuard lock(SelectionLock());
        retired = RetireControlDevice();
    }
    DeleteControlDevice(retired);
    IoDeleteDevice(device);
}

DEVICE_POWER_STATE QueryPower(PDEVICE_OBJECT, SYSTEM_POWER_STATE state,
                              DEVICE_POWER_STATE proposal) {
    return state == PowerSystemWorking ? PowerDeviceD0 : proposal;
}

NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDevice) {
    std::u16string name;
    UNICODE_STRING link{};
    if (NT_SUCCESS(IoRegisterDeviceInterface(physicalDevice, &kTouchInterface, nullptr, &link))) {
        name = DeviceNameFromLink(View(link));
        RtlFreeUnicodeString(&link);
    }

    PDEVICE_OBJECT device = nullptr;
    NTSTATUS status = IoCreateDevice(driver, TouchDeviceExtensionSize(), nullptr, FILE_DEVICE_MOUSE,
                                     0, FALSE, &device);
    if (!NT_SUCCESS(status)) return status;

    TouchDeviceContext& d = *CreateTouchDeviceContext(device);
    d.PhysicalDevice = physicalDevice;
    std::copy(name.begin(), name.end(), d.DeviceName);
    KeInitializeSpinLock(&d.TransferLock);

    auto fail = [&](NTSTATUS why) {
        FreeInterruptRequest(d);
        if (d.LowerDevice != nullptr) IoDetachDevice(d.LowerDevice);
        IoDeleteDevice(device);
        return why;
    };
    d.LowerDevice = IoAttachDeviceToDeviceStack(device, physicalDevice);
    if (d.LowerDevice == nullptr) return fail(STATUS_DEVICE_REMOVED);
    device->Flags |= DO_POWER_PAGABLE;
    status = AllocateInterruptRequest(d);
    if (!NT_SUCCESS(status)) return fail(status);

    genlib::GENERIC_INIT_STRUCT init{};
    init.Size = genlib::kGenericInitSize;
    init.DeviceObject = device;
    init.PhysicalDeviceObject = physicalDevice;
    init.LowerDeviceObject = d.LowerDevice;
    init.RemoveLock = &d.RemoveLock;
    init.StartRoutine = StartDevice;
    init.StopRoutine = StopDevice;
    init.RemoveRoutine = RemoveDevice;
    init.DeviceGoneRoutine = DeviceGone;
    init.Name = MakeUnicodeString(kLibraryDeviceName);
    init.Flags = kLibraryFlags;
    init.SaveContextRoutine = SaveDeviceContext;
    init.RestoreContextRoutine = RestoreDeviceContext;
    init.PowerQueryRoutine = QueryPower;
    status = genlib::InitializeGenericExtension(d.GenericExtension, &init);
    if (!NT_SUCCESS(status)) return fail(status);

    device->Flags &= ~DO_DEVICE_INITIALIZING;
    InitializeTouchPipeline(d);

    // The control device goes with the last panel; a panel that arrives later brings it back.
    RestoreControlDevice(driver);
    InterlockedExchange(&TouchDriver().ButtonMode, kButtonModeLeft);
    {
        SpinLockGuard lock(SelectionLock());
        g.panels.push_back(device);
        SelectDevice(device);
    }
    return STATUS_SUCCESS;
}

void Unload(PDRIVER_OBJECT) {
    if (g.control != nullptr) {
        if (!g.controlDeletePending) ControlLink(false);
        IoDeleteDevice(g.control);
    }
    ExSetTimerResolution(0, FALSE);
    if (g.registryPath.Buffer != nullptr) ExFreePool(g.registryPath.Buffer);
    g = DriverGlobals{};
}

}  // namespace

const UNICODE_STRING& ServiceKeyPath() {
    return g.registryPath;
}

PDEVICE_OBJECT ControlDevice() {
    return g.control;
}

std::u16string DeviceNameFromLink(std::u16string_view link) {
    if (link.size() <= kLinkNameStart) return {};
    const std::size_t brace = link.find(u'{', kLinkNameStart);
    // The character before the "{" is the separator and is not part of the name.
    if (brace == std::u16string_view::npos || brace <= kLinkNameStart) return {};
    std::u16string name(link.substr(kLinkNameStart, brace - 1 - kLinkNameStart));
    if (name.size() + 1 > kDeviceNameChars) return {};
    return name;
}

void Wait1ms() {
    if (KeGetCurrentIrql() < DISPATCH_LEVEL) {
        const LARGE_INTEGER interval = RelativeMilliseconds(1);
        KeDelayExecutionThread(KernelMode, FALSE, &interval);
    } else {
        for (int i = 0; i < 20; ++i) KeStallExecutionProcessor(50);
    }
}

void BindHandleToPanel(PFILE_OBJECT file, TouchDeviceContext& d) {
    SpinLockGuard lock(SelectionLock());
    const auto handle = FindHandle(file);
    if (handle == g.openHandles.end() ||
        std::find(handle->panels.begin(), handle->panels.end(), d.Self) != handle->panels.end())
        return;
    handle->panels.push_back(d.Self);
    InterlockedIncrement(&d.ControlOpenCount);
}

NTSTATUS HoldTouchGate(PIRP irp, bool hold) {
    std::vector<UnboundPanel> unbound;
    {
        SpinLockGuard lock(SelectionLock());
        const auto handle = FindHandle(IoGetCurrentIrpStackLocation(irp)->FileObject);
        if (handle == g.openHandles.end()) return STATUS_INVALID_HANDLE;
        handle->holdsGate = hold;
        // A holder stays open for a whole session: it must not keep a panel in use (raw mode,
        // frames queued for a reader that has gone) the way a handle that reads does.
        if (hold) unbound = UnbindPanels(*handle, irp);
        FollowGateHolders();
    }
    EndUnbound(unbound, irp);
    return STATUS_SUCCESS;
}

std::vector<PFILE_OBJECT> TouchGateHolders() {
    std::vector<PFILE_OBJECT> holders;
    SpinLockGuard lock(SelectionLock());
    for (const ControlHandle& h : g.openHandles)
        if (h.holdsGate) holders.push_back(h.file);
    return holders;
}

NTSTATUS SelectDeviceByName(std::u16string_view wanted) {
    constexpr std::u16string_view prefix = u"USB";
    SpinLockGuard lock(SelectionLock());
    // Newest first, as the driver's device list runs.
    for (auto it = g.panels.rbegin(); it != g.panels.rend(); ++it) {
        const std::u16string_view name(TouchContext(*it)->DeviceName);
        if (name.empty()) continue;  // a panel without a name cannot be chosen
        if (wanted.size() == prefix.size() + name.size() && wanted.starts_with(prefix) &&
            wanted.substr(prefix.size()) == name) {
            SelectDevice(*it);
            return STATUS_SUCCESS;
        }
    }
    return STATUS_NO_SUCH_DEVICE;
}

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
    if (genlib::GenericGetVersion() < genlib::kGenericVersion) return STATUS_UNSUCCESSFUL;

    const USHORT length = registryPath != nullptr ? registryPath->Length : 0;
    auto* copy = static_cast<WCHAR*>(
        ExAllocatePoolWithTag(PagedPool, length + sizeof(WCHAR), MakePoolTag(kDriverPoolTag)));
    if (copy == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    if (length != 0) std::memcpy(copy, registryPath->Buffer, length);
    copy[length / sizeof(WCHAR)] = u'\0';

    ResetTouchDriverState();
    g = DriverGlobals{};
    g.driver = driver;
    g.registryPath = UNICODE_STRING{length, static_cast<USHORT>(length + sizeof(WCHAR)), copy};

    driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreate;
    driver->MajorFunction[IRP_MJ_CLOSE] = DispatchClose;
    driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchCleanup;
    driver->MajorFunction[IRP_MJ_READ] = DispatchRead;
    driver->MajorFunction[IRP_MJ_WRITE] = DispatchWrite;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchDeviceControl;
    driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = DispatchInternal;
    driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
    driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
    driver->MajorFunction[IRP_MJ_SYSTEM_CONTROL] = DispatchSystemControl;
    driver->DriverExtension->AddDevice = AddDevice;
    driver->DriverUnload = Unload;

    const NTSTATUS status = CreateControlDevice(driver);
    if (!NT_SUCCESS(status)) {
        ExFreePool(copy);
        g = DriverGlobals{};
        return status;
    }
    ExSetTimerResolution(kTimerResolution100ns, TRUE);
    return STATUS_SUCCESS;
}

}  // namespace nvc
