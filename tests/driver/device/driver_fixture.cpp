/*
 * Runs the touch driver's tests against the kernel runtime. The constructor loads the driver, Plug
 * attaches a simulated panel behind a RecordingBackend and starts it through plug and play, and
 * Unplug, or the BeginRemoval and FinishRemoval pair, takes it away again. Send builds each IRP
 * and routes its completion through OnRequestComplete into a Request. SendSync waits on that
 * Request, Finish frees one that completed at once, and the destructor frees the rest. Step
 * advances the manual clock and polls every panel, and StepUntil repeats it for a bounded number
 * of steps.
 */
#include "driver_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/registry_names.h"
#include "driver/device/touch_driver.h"
#include "driver/pipeline/spin_lock_guard.h"
#include "platform/usb/usb_descriptors.h"

namespace nvc::testing {

using namespace kernel;

namespace {

// Bounds StepUntil to 3000 one-millisecond steps, and BeginRemoval to 3000 real one-millisecond
// sleeps, so each wait gives up after about three seconds.
constexpr int kMaxSteps = 3000;

// Runs as the IRP's owner completion with the Request as context. onComplete runs before the mutex
// is taken and completed is set, so Done() is still false inside it and SendSync cannot wake until
// it returns.
void OnRequestComplete(PIRP irp, PVOID context) {
    auto& r = *static_cast<Request*>(context);
    if (r.onComplete) r.onComplete();
    std::lock_guard lock(r.mutex);
    r.completed = true;
    r.status = irp->IoStatus.Status;
    r.information = irp->IoStatus.Information;
    // Wakes SendSync, whose wait checks completed under the same mutex.
    r.changed.notify_all();
}

}  // namespace

// ---- RecordingBackend ------------------------------------------------------------------------

usb::TransferResult RecordingBackend::GetDescriptor(std::uint8_t type, std::uint8_t index,
                                                    std::uint16_t languageId,
                                                    std::span<std::uint8_t> out) {
    // Only configuration descriptors are recorded and reshaped; every other descriptor passes
    // straight to the simulator.
    if (type != USB_CONFIGURATION_DESCRIPTOR_TYPE)
        return sim_.GetDescriptor(type, index, languageId, out);
    {
        std::lock_guard lock(mutex_);
        // Records the buffer size the driver asked for, one entry per read, for
        // ConfigurationReads.
        configurationReads_.push_back(out.size());
    }
    // Reads into a 0xFFFF-byte buffer, the largest a 16-bit length allows, so editConfiguration
    // sees the whole descriptor whatever size the driver requested.
    ByteVec whole(0xFFFF);
    usb::TransferResult r = sim_.GetDescriptor(type, index, languageId, whole);
    if (!USBD_SUCCESS(r.status)) return r;
    whole.resize(r.length);
    if (editConfiguration) editConfiguration(whole);
    // The count returned is the smallest of the edited size, the caller's buffer and the optional
    // cap. For example, 34 edited bytes into a 9-byte buffer give 9; into 255 bytes with a cap of
    // 20 they give 20.
    std::size_t n = std::min(whole.size(), out.size());
    if (configurationBytesReturned) n = std::min(n, *configurationBytesReturned);
    std::copy_n(whole.begin(), n, out.begin());
    return {r.status, n};
}

USBD_STATUS RecordingBackend::SetConfiguration(std::uint8_t value) {
    return sim_.SetConfiguration(value);
}

usb::TransferResult RecordingBackend::SendVendorRequest(const usb::VendorRequest& request,
                                                        std::span<std::uint8_t> data) {
    {
        std::lock_guard lock(mutex_);
        vendorRequests_.push_back({request, data.size()});
    }
    return sim_.SendVendorRequest(request, data);
}

void RecordingBackend::StartInterruptIn(std::uint8_t endpoint, std::span<std::uint8_t> buffer,
                                        usb::InterruptCompletion done) {
    ++starts_;  // counted by the time the transfer is seen waiting
    {
        std::lock_guard lock(mutex_);
        // armed_ is set before the simulator gets the transfer and cleared in its completion
        // before done runs, so Armed() is false by the time the driver's completion routine
        // starts.
        armed_ = true;
    }
    sim_.StartInterruptIn(endpoint, buffer, [this, done](usb::TransferResult result) {
        {
            std::lock_guard lock(mutex_);
            armed_ = false;
        }
        // Counts every completion whose status is not a USBD success.
        if (!USBD_SUCCESS(result.status)) ++failures_;
        done(result);
    });
}

void RecordingBackend::CancelInterruptIn(std::uint8_t endpoint) {
    sim_.CancelInterruptIn(endpoint);
}

USBD_STATUS RecordingBackend::ResetPipe(std::uint8_t endpoint) {
    return sim_.ResetPipe(endpoint);
}

void RecordingBackend::OnUnplug(std::function<void()> handler) {
    sim_.OnUnplug(std::move(handler));
}

// Returns a copy taken under the lock, so a test can look while driver threads keep appending.
std::vector<std::size_t> RecordingBackend::ConfigurationReads() {
    std::lock_guard lock(mutex_);
    return configurationReads_;
}

std::vector<RecordingBackend::Vendor> RecordingBackend::VendorRequests() {
    std::lock_guard lock(mutex_);
    return vendorRequests_;
}

bool RecordingBackend::Armed() {
    std::lock_guard lock(mutex_);
    return armed_;
}

// ---- Request ---------------------------------------------------------------------------------

bool Request::Done() {
    std::lock_guard lock(mutex);
    return completed;
}

ByteVec Request::Received() {
    std::lock_guard lock(mutex);
    // Information is clamped to the buffer. A report of 40 on a 1024-byte buffer gives 40 bytes,
    // and one larger than the buffer gives the whole buffer.
    const std::size_t n = std::min<std::size_t>(information, buffer.size());
    return ByteVec(buffer.begin(), buffer.begin() + n);
}

std::u16string SelectName(const std::string& instance) {
    return Widen(std::string(kDeviceSubkeyPrefix) + instance);
}

// ---- DriverTest ------------------------------------------------------------------------------

DriverTest::DriverTest() {
    bus_ = std::make_unique<usb::UsbBus>();
    EXPECT_EQ(IoLoadDriver(u"\\Driver\\Nvcrsusb", DriverEntry, Widen(kServiceRegistryPath),
                           MakePoolTag(kDriverPoolTag), &driver_),
              STATUS_SUCCESS);
}

DriverTest::~DriverTest() {
    // A removal begun by BeginRemoval is finished first, since its thread is still inside Unplug,
    // waiting on the remove lock the test holds.
    if (remover_.joinable()) FinishRemoval();
    // Handles the test left open are closed while their device is still there.
    for (PFILE_OBJECT file : std::vector(openFiles_)) {
        // Iterates over a copy because Close erases from openFiles_. Handles on devices of panels
        // already gone are skipped.
        const bool alive = file->DeviceObject == ControlDevice() ||
                           std::any_of(panels_.begin(), panels_.end(), [&](const auto& p) {
                               return p->touch == file->DeviceObject;
                           });
        if (alive) Close(file);
    }
    while (!panels_.empty()) Unplug(panels_.back().get(), false);
    for (auto& r : requests_) {
        EXPECT_TRUE(r->Done()) << "a request is still held after every panel left";
        // Only completed IRPs are freed; a held one is reported and left alone.
        if (r->Done()) IoFreeIrp(r->irp);
    }
    if (driver_ != nullptr) IoUnloadDriver(driver_);
    bus_.reset();
}

Panel* DriverTest::Plug(const std::string& instance, const sim::PanelConfig& config,
                        const std::function<void(Panel&)>& prepare, NTSTATUS* startStatus) {
    auto panel = std::make_unique<Panel>();
    panel->backend = std::make_unique<RecordingBackend>(config);
    panel->instance = instance;
    panel->physical = bus_->Attach(*panel->backend, Widen(instance));
    EXPECT_NE(panel->physical, nullptr);
    if (panel->physical == nullptr) return nullptr;
    // prepare runs once the panel is on the bus but before AddDevice, for example to clear the
    // physical device's InstancePath.
    if (prepare) prepare(*panel);
    const NTSTATUS added = driver_->DriverExtension->AddDevice(driver_, panel->physical);
    EXPECT_EQ(added, STATUS_SUCCESS);
    // The driver's device object is the top of the stack attached to the physical device.
    panel->touch = IoGetAttachedDevice(panel->physical);
    const NTSTATUS started = SendSync(panel->touch, IRP_MJ_PNP, IRP_MN_START_DEVICE);
    if (startStatus != nullptr) {
        *startStatus = started;
    } else {
        EXPECT_EQ(started, STATUS_SUCCESS);
    }
    // After a failed start, the device is removed and taken off the bus. The panel is kept in
    // failedPanels_ so the returned pointer stays valid while Unplug and the destructor never see
    // it.
    if (!NT_SUCCESS(started)) {
        SendSync(panel->touch, IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE);
        bus_->Remove(panel->physical);
        panel->touch = panel->physical = nullptr;
        failedPanels_.push_back(std::move(panel));
        return failedPanels_.back().get();
    }
    panels_.push_back(std::move(panel));
    return panels_.back().get();
}

void DriverTest::Unplug(Panel* panel, bool surprise) {
    auto it = std::find_if(panels_.begin(), panels_.end(),
                           [&](const auto& p) { return p.get() == panel; });
    // ASSERT_NE returns from this void function, so a panel not in panels_ is never removed.
    ASSERT_NE(it, panels_.end());
    if (surprise) {
        // The simulated panel stops answering before the driver hears of the surprise removal, as
        // with a real unplug.
        panel->sim().WithPanel([](sim::SimulatedPanel& p) { p.Unplug(); });
        SendSync(panel->touch, IRP_MJ_PNP, IRP_MN_SURPRISE_REMOVAL);
    }
    SendSync(panel->touch, IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE);
    bus_->Remove(panel->physical);
    // Erasing destroys the Panel and its backend, after the bus no longer refers to them.
    panels_.erase(it);
}

void DriverTest::BeginRemoval(Panel* panel, bool surprise) {
    ASSERT_FALSE(remover_.joinable());
    // The test holds the panel's remove lock tagged with &leaving_, so the removal on remover_
    // blocks until FinishRemoval releases it with the same tag.
    ASSERT_EQ(genlib::GenericAcquireRemoveLock(&panel->d().RemoveLock, &leaving_), STATUS_SUCCESS);
    leaving_ = panel;
    remover_ = std::thread([this, panel, surprise] { Unplug(panel, surprise); });
    // The removal has begun once the remove lock turns newcomers away.
    volatile LONG* removing = &panel->d().RemoveLock.Removing;
    for (int i = 0; i < kMaxSteps && InterlockedRead(removing) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_NE(InterlockedRead(removing), 0);
}

void DriverTest::FinishRemoval() {
    // Releasing the lock lets the removal finish; joining waits for Unplug to return.
    genlib::GenericReleaseRemoveLock(&leaving_->d().RemoveLock, &leaving_);
    remover_.join();
    leaving_ = nullptr;
}

NTSTATUS DriverTest::Open(PFILE_OBJECT* file, PDEVICE_OBJECT device) {
    if (device == nullptr) device = IoLookupDevice(Widen(kControlDeviceLink));
    EXPECT_NE(device, nullptr);
    if (device == nullptr) return STATUS_OBJECT_NAME_NOT_FOUND;
    // File objects stay owned by files_ until the fixture ends, so a pointer remains usable after
    // its close.
    files_.push_back(std::make_unique<FILE_OBJECT>(FILE_OBJECT{device, nullptr, nullptr}));
    *file = files_.back().get();
    const NTSTATUS status = SendSync(device, IRP_MJ_CREATE, 0, *file);
    // Only successful opens are tracked for the destructor's cleanup.
    if (NT_SUCCESS(status)) openFiles_.push_back(*file);
    return status;
}

PFILE_OBJECT DriverTest::OpenControl() {
    PFILE_OBJECT file = nullptr;
    EXPECT_EQ(Open(&file), STATUS_SUCCESS);
    return file;
}

NTSTATUS DriverTest::Close(PFILE_OBJECT file, std::function<void()> onComplete) {
    // The file is dropped from openFiles_ first, so the destructor never closes it again, even if
    // this close fails. Cleanup precedes close, and onComplete goes only on the close.
    std::erase(openFiles_, file);
    SendSync(file->DeviceObject, IRP_MJ_CLEANUP, 0, file);
    return SendSync(file->DeviceObject, IRP_MJ_CLOSE, 0, file, {}, std::move(onComplete));
}

Request& DriverTest::Send(PDEVICE_OBJECT device, PFILE_OBJECT file,
                          const std::function<void(IO_STACK_LOCATION&)>& fill, ByteVec buffer,
                          std::function<void()> onComplete) {
    Request* made = nullptr;
    {
        std::lock_guard lock(requestsMutex_);  // tests may send from more than one thread
        // Each Request is held by a unique_ptr, so the returned reference survives growth of
        // requests_.
        requests_.push_back(std::make_unique<Request>());
        made = requests_.back().get();
    }
    Request& r = *made;
    r.buffer = std::move(buffer);
    r.onComplete = std::move(onComplete);
    // The IRP is sized for, and sent to, the top device attached to device.
    r.irp = IoAllocateIrp(IoGetAttachedDevice(device)->StackSize, FALSE);
    // Acts as the system buffer, carrying input down and output back. It is null when the buffer
    // is empty.
    r.irp->AssociatedIrp.SystemBuffer = r.buffer.empty() ? nullptr : r.buffer.data();
    r.irp->Tail.Overlay.OriginalFileObject = file;
    r.irp->OwnerCompletion = OnRequestComplete;
    r.irp->OwnerContext = &r;
    // The next stack location is the first one the driver will see.
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(r.irp);
    next->FileObject = file;
    fill(*next);
    // Holds what dispatch returned, such as STATUS_PENDING when the driver keeps the IRP.
    r.dispatched = IoCallDriver(IoGetAttachedDevice(device), r.irp);
    return r;
}

NTSTATUS DriverTest::SendSync(PDEVICE_OBJECT device, UCHAR major, UCHAR minor, PFILE_OBJECT file,
                              const std::function<void(IO_STACK_LOCATION&)>& fill,
                              std::function<void()> onComplete) {
    Request& r = Send(
        device, file,
        [&](IO_STACK_LOCATION& s) {
            s.MajorFunction = major;
            s.MinorFunction = minor;
            if (fill) fill(s);
        },
        {}, std::move(onComplete));
    std::unique_lock lock(r.mutex);
    // Waits up to five real seconds. On timeout the test fails and r.status is still
    // STATUS_PENDING. The Request stays in requests_ for the destructor.
    EXPECT_TRUE(r.changed.wait_for(lock, std::chrono::seconds(5), [&] { return r.completed; }));
    return r.status;
}

NTSTATUS DriverTest::SetDevicePower(Panel* panel, DEVICE_POWER_STATE state) {
    return SendSync(panel->touch, IRP_MJ_POWER, IRP_MN_SET_POWER, nullptr,
                    [&](IO_STACK_LOCATION& s) {
                        s.Parameters.Power.Type = DevicePowerState;
                        s.Parameters.Power.State.DeviceState = state;
                    });
}

Request& DriverTest::Read(PFILE_OBJECT file, std::uint32_t length) {
    return Send(
        file->DeviceObject, file,
        [&](IO_STACK_LOCATION& s) {
            s.MajorFunction = IRP_MJ_READ;
            s.Parameters.Read.Length = length;
        },
        ByteVec(length, 0xEE));
}

Request& DriverTest::Write(PFILE_OBJECT file, const ByteVec& data) {
    return Send(
        file->DeviceObject, file,
        [&](IO_STACK_LOCATION& s) {
            s.MajorFunction = IRP_MJ_WRITE;
            s.Parameters.Write.Length = static_cast<ULONG>(data.size());
        },
        data);
}

Request& DriverTest::Control(PFILE_OBJECT file, ULONG code, const ByteVec& input,
                             std::uint32_t outputLength, std::function<void()> onComplete) {
    // One system buffer carries the input down and the output back up.
    ByteVec buffer(std::max<std::size_t>(input.size(), outputLength), 0xFF);
    // Input sits at the front and the rest stays 0xFF. For example, 4 input bytes with an output
    // length of 16 give a 16-byte buffer ending in twelve 0xFF bytes.
    std::copy(input.begin(), input.end(), buffer.begin());
    return Send(
        file->DeviceObject, file,
        [&](IO_STACK_LOCATION& s) {
            s.MajorFunction = IRP_MJ_DEVICE_CONTROL;
            s.Parameters.DeviceIoControl.IoControlCode = code;
            s.Parameters.DeviceIoControl.InputBufferLength = static_cast<ULONG>(input.size());
            s.Parameters.DeviceIoControl.OutputBufferLength = outputLength;
        },
        std::move(buffer), std::move(onComplete));
}

NTSTATUS DriverTest::Select(PFILE_OBJECT file, std::u16string_view name) {
    ByteVec input;
    for (char16_t c : name) {
        // Low byte first: u'U' (0x0055) becomes 0x55, 0x00.
        input.push_back(static_cast<std::uint8_t>(c & 0xFF));
        input.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return Finish(Control(file, IOCTL_SELECT_DEVICE, input));
}

NTSTATUS DriverTest::Vendor(PFILE_OBJECT file, const ByteVec& command) {
    return Finish(Control(file, IOCTL_VENDOR_REQUEST, command));
}

NTSTATUS DriverTest::Finish(Request& r) {
    // Completed on this thread before the dispatch returned, so nobody touches it any more.
    EXPECT_TRUE(r.Done());
    // A held request is left in requests_ for the destructor to check.
    if (!r.Done()) return STATUS_PENDING;
    const NTSTATUS status = r.status;
    // The IRP and the Request are both freed, so the reference passed in must not be used after
    // this returns.
    IoFreeIrp(r.irp);
    std::lock_guard lock(requestsMutex_);
    std::erase_if(requests_, [&](const auto& kept) { return kept.get() == &r; });
    return status;
}

void DriverTest::Step() {
    clock.Advance(1);
    // Now() divided by 10,000 gives Poll milliseconds; a count of 30,000 gives 3.
    const std::uint64_t nowMs = clock.Now() / 10'000;
    for (auto& p : panels_) p->sim().Poll(nowMs);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
}

bool DriverTest::StepUntil(const std::function<bool()>& done) {
    for (int i = 0; i < kMaxSteps; ++i) {
        // done is checked before each step and once more after the last, so a condition met on the
        // final step still counts.
        if (done()) return true;
        Step();
    }
    return done();
}

bool DriverTest::StepUntilDone(Request& request) {
    return StepUntil([&] { return request.Done(); });
}

bool DriverTest::Drain(Panel* panel) {
    return StepUntil([&] {
        // Drained means the panel has no bytes left to send and the driver has armed a new
        // interrupt transfer.
        return panel->sim().WithPanel([](sim::SimulatedPanel& p) { return p.PendingBytes(); }) ==
                   0 &&
               panel->backend->Armed();
    });
}

void DriverTest::StepFor(int count) {
    for (int i = 0; i < count; ++i) Step();
}

bool DriverTest::TransferInFlight(Panel* panel) {
    // The flag is read under the driver's own TransferLock, the same lock the driver holds when it
    // changes it.
    SpinLockGuard lock(panel->d().TransferLock);
    return panel->d().TransferInFlight;
}

bool DriverTest::TransferWaiting(Panel* panel) {
    return TransferInFlight(panel) && panel->backend->Armed();
}

void DriverTest::WriteSetting(std::string_view subkey, std::string_view name, std::int32_t value) {
    registry::Key key;
    ASSERT_EQ(registry_.Store().CreateKey(registry_.Store().Root(registry::Hive::LocalMachine),
                                          std::string(kServiceKeyPath) + std::string(subkey), key),
              ERROR_SUCCESS);
    std::vector<std::uint8_t> data(4);
    // The value is copied in host byte order as the 4 bytes of a REG_DWORD.
    std::memcpy(data.data(), &value, 4);
    ASSERT_EQ(registry_.Store().SetValue(key, name, registry::REG_DWORD, data), ERROR_SUCCESS);
}

}  // namespace nvc::testing
