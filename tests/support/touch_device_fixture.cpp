/*
 * Builds a touch device on the kernel runtime and drives it the way pipeline tests need. The
 * constructor creates a driver whose read and device-control entries both go to TestRead, creates
 * a lower device, then adds one panel and connects it with ClassService as the class callback.
 * Send, Touch and Set feed transfers and settings into a panel; Read and Wait issue IRPs whose
 * completions RecordCompletion counts; TakeEvents drains what ClassService stored. ClassService
 * reaches the fixture's FakeMouseClass through a file-level pointer that the constructor sets and
 * the destructor clears.
 */
#include "tests/support/touch_device_fixture.h"

#include <cstdlib>
#include <sstream>

#include "common/control_codes.h"
#include "driver/pipeline/spin_lock_guard.h"

namespace nvc::testing {

using namespace kernel;

namespace {

// Points at the mouse of the most recently constructed fixture; ClassService has no other way to
// reach it.
FakeMouseClass* g_mouse = nullptr;

// Checks the calling contract the pipeline must keep (DISPATCH_LEVEL, *consumed starting at 0,
// exactly one record per call) and appends the records. When consume is false, *consumed stays 0,
// so a test can see how the pipeline handles input the class refused.
void ClassService(PDEVICE_OBJECT, MOUSE_INPUT_DATA* start, MOUSE_INPUT_DATA* end,
                  std::uint32_t* consumed) {
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL) << "class service below DISPATCH_LEVEL";
    EXPECT_EQ(*consumed, 0u) << "consumed count must start at 0";
    EXPECT_EQ(end - start, 1);
    std::lock_guard lock(g_mouse->mutex);
    g_mouse->records.insert(g_mouse->records.end(), start, end);
    if (g_mouse->consume) *consumed += static_cast<std::uint32_t>(end - start);
}

// Information is 0, so no bytes are reported as returned.
void CompleteWith(PIRP irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

// The control device's read decision, reduced to what the queue relies on.
NTSTATUS TestRead(PDEVICE_OBJECT device, PIRP irp) {
    TouchDeviceContext& d = *TouchContext(device);
    // The busy check, the queue lookup and the hold all run under RequestLock, so other holders of
    // that lock see them as one step.
    SpinLockGuard lock(d.RequestLock);
    if (RequestIsHeld(d)) {
        CompleteWith(irp, STATUS_DEVICE_BUSY);
        return STATUS_DEVICE_BUSY;
    }
    // A device control (the fixture's Wait) skips the reader attach and the queue and always goes
    // to HoldRequestForFrame; only a read can be satisfied at once by TakeFrame.
    const bool isRead = IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_READ;
    if (isRead) {
        SetReaderAttached(d.FrameQueue, 1);
        if (TakeFrame(d, irp)) return STATUS_SUCCESS;
    }
    const NTSTATUS status = HoldRequestForFrame(d, irp);
    // A status other than STATUS_PENDING means the hold was refused, so the IRP is completed here
    // with it.
    if (status != STATUS_PENDING) CompleteWith(irp, status);
    return status;
}

}  // namespace

// Reads whitespace-separated hex tokens, e.g. "0a ff 3" gives {0x0a, 0xff, 0x03}; parsing stops at
// the first token that is not hex, and a value above 0xff keeps only its low byte.
ByteVec Hex(const std::string& text) {
    std::istringstream in(text);
    ByteVec out;
    for (unsigned v; in >> std::hex >> v;) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

std::ostream& operator<<(std::ostream& out, const MouseEvent& e) {
    return out << "{flags " << e.buttonFlags << " at " << e.x << "," << e.y << "}";
}

// The destructor expects completions to be exactly 1 for each request.
void RecordCompletion(PIRP irp, PVOID request) {
    auto& r = *static_cast<ReadRequest*>(request);
    r.status = irp->IoStatus.Status;
    ++r.completions;
}

// The first IoStatus.Information bytes of the buffer; bytes past them keep the 0xEE fill set in
// Issue. Information must not exceed the buffer's size.
ByteVec ReadRequest::received() const {
    return ByteVec(buffer.begin(), buffer.begin() + static_cast<long>(irp->IoStatus.Information));
}

TouchDeviceTest::TouchDeviceTest() {
    // Set before anything can reach ClassService.
    g_mouse = &mouse_;
    ResetTouchDriverState();
    driver_ = IoCreateDriver(u"\\Driver\\PipelineTest", kDriverTag);
    driver_->MajorFunction[IRP_MJ_READ] = TestRead;
    driver_->MajorFunction[IRP_MJ_DEVICE_CONTROL] = TestRead;
    // Internal device controls go to the real dispatcher, so Connect's IOCTL is handled by the
    // driver's own code.
    driver_->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = DispatchInternalDeviceControl;
    IoCreateDevice(driver_, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &lower_);
    Connect(AddPanel());
}

TouchDeviceTest::~TouchDeviceTest() {
    // Pipelines are stopped before any IRP is freed or device deleted; every read must be
    // completed exactly once by then, and the pool under kDriverTag must be empty once the driver
    // is gone.
    for (TouchDeviceContext* d : panels_) StopTouchPipeline(*d);
    for (auto& r : reads_) {
        EXPECT_EQ(r->completions.load(), 1) << "every read is completed exactly once";
        IoFreeIrp(r->irp);
    }
    for (TouchDeviceContext* d : panels_) IoDeleteDevice(d->Self);
    IoDeleteDevice(lower_);
    IoDeleteDriver(driver_);
    EXPECT_TRUE(CheckPoolClean(kDriverTag, "pipeline test"));
    g_mouse = nullptr;
}

TouchDeviceContext& TouchDeviceTest::AddPanel() {
    TouchDeviceContext* d = CreatePipelineOnlyDevice(driver_, lower_);
    // Callers hold the returned reference, so a failed setup ends the process rather than going
    // on.
    if (!d) {
        ADD_FAILURE() << "the panel's device could not be set up";
        std::abort();
    }
    InterlockedExchange(&TouchDriver().ButtonMode, kButtonModeLeft);
    SelectDevice(d->Self);
    panels_.push_back(d);
    return *d;
}

void TouchDeviceTest::Connect(TouchDeviceContext& d) {
    // The iosb is checked right after IoCallDriver without waiting on the event, so the connect
    // must complete synchronously for this to pass.
    CONNECT_DATA connect{lower_, ClassService};
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK iosb{};
    PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_MOUSE_CONNECT, d.Self, &connect,
                                             sizeof connect, nullptr, 0, TRUE, &event, &iosb);
    IoCallDriver(d.Self, irp);
    ASSERT_EQ(iosb.Status, STATUS_SUCCESS);
}

void TouchDeviceTest::Send(const ByteVec& transfer, TouchDeviceContext* d) {
    AssembleTransfer(d ? *d : this->d(), transfer.data(),
                     static_cast<std::uint32_t>(transfer.size()));
}

void TouchDeviceTest::Touch(std::uint8_t status, std::int16_t x, std::int16_t y,
                            TouchDeviceContext* d) {
    const auto report = EncodeTouchReport({status, x, y});
    Send(ByteVec(report.begin(), report.end()), d);
}

// Read-modify-write of the whole settings block: the current values are copied, one slot is
// changed, and all of them are published. slot must index DeviceSettings.
void TouchDeviceTest::Set(std::size_t slot, std::int32_t value, TouchDeviceContext* d) {
    TouchDeviceContext& target = d ? *d : this->d();
    DeviceSettings s = ReadSettings(target).values;
    s[slot] = value;
    PublishSettings(target, s);
}

ReadRequest& TouchDeviceTest::Issue(kernel::UCHAR major, std::uint32_t length,
                                    TouchDeviceContext* d) {
    // reads_ owns the request, so its address stays fixed while the IRP's OwnerContext points to
    // it; the 0xEE fill shows which bytes the driver never wrote.
    auto request = std::make_unique<ReadRequest>();
    ReadRequest& r = *request;
    reads_.push_back(std::move(request));
    r.buffer.assign(length, 0xEE);
    r.irp = IoAllocateIrp(1, FALSE);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(r.irp);
    next->MajorFunction = major;
    if (major == IRP_MJ_READ)
        next->Parameters.Read.Length = length;
    else
        next->Parameters.DeviceIoControl.OutputBufferLength = length;
    r.irp->AssociatedIrp.SystemBuffer = r.buffer.data();
    r.irp->OwnerCompletion = RecordCompletion;
    r.irp->OwnerContext = &r;
    // Returns once the dispatch returns, whether the request was completed or is held.
    IoCallDriver((d ? *d : this->d()).Self, r.irp);
    return r;
}

ReadRequest& TouchDeviceTest::Read(std::uint32_t length, TouchDeviceContext* d) {
    return Issue(IRP_MJ_READ, length, d);
}

ReadRequest& TouchDeviceTest::Wait(std::uint32_t length, TouchDeviceContext* d) {
    return Issue(IRP_MJ_DEVICE_CONTROL, length, d);
}

// Every record must be a plain absolute move with no unit, button data or extra information; each
// is reduced to its button flags and position.
std::vector<MouseEvent> TouchDeviceTest::TakeEvents() {
    std::vector<MouseEvent> events;
    for (const MOUSE_INPUT_DATA& r : mouse_.records) {
        EXPECT_EQ(r.UnitId, 0);
        EXPECT_EQ(r.Flags, MOUSE_MOVE_ABSOLUTE);
        EXPECT_EQ(r.ButtonData, 0);
        EXPECT_EQ(r.RawButtons, 0u);
        EXPECT_EQ(r.ExtraInformation, 0u);
        events.push_back({r.ButtonFlags, r.LastX, r.LastY});
    }
    mouse_.records.clear();
    return events;
}

}  // namespace nvc::testing
