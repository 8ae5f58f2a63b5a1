/*
 * Sets up, tears down and routes the touch pipeline of a device. CreatePipelineOnlyDevice builds a
 * mouse-type device whose generic extension has no-op start, stop and remove routines, then runs
 * InitializeTouchPipeline, which must precede any transfer because it prepares the locks, frame
 * queue and timer DPCs. Each completed transfer goes through AssembleTransfer into the assembler,
 * and every frame it completes reaches DispatchFrame. StopTouchPipeline cancels the timers, drains
 * their DPCs, cancels again, then silences the beep and flushes queued frames.
 */
#include "driver/pipeline/frame_routing.h"

#include <algorithm>
#include <array>

#include "driver/pipeline/mouse_delivery.h"
#include "driver/pipeline/pointer_events.h"
#include "driver/pipeline/touch_mode_filter.h"
#include "driver/pipeline/utility_requests.h"

namespace nvc {

using namespace kernel;

namespace {

// Start, stop and remove routines that do nothing, handed to the generic extension of a
// pipeline-only device.
NTSTATUS StartNothing(PDEVICE_OBJECT) {
    return STATUS_SUCCESS;
}
void StopNothing(PDEVICE_OBJECT, BOOLEAN) {}
void RemoveNothing(PDEVICE_OBJECT) {}

}  // namespace

TouchDeviceContext* CreatePipelineOnlyDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT lower) {
    PDEVICE_OBJECT device = nullptr;
    if (IoCreateDevice(driver, TouchDeviceExtensionSize(), nullptr, FILE_DEVICE_MOUSE, 0, FALSE,
                       &device) != STATUS_SUCCESS)
        return nullptr;
    device->StackSize = 1;
    TouchDeviceContext* d = CreateTouchDeviceContext(device);
    genlib::GENERIC_INIT_STRUCT init{};
    init.Size = genlib::kGenericInitSize;
    init.DeviceObject = device;
    init.PhysicalDeviceObject = lower;
    init.LowerDeviceObject = lower;
    init.RemoveLock = &d->RemoveLock;
    init.StartRoutine = StartNothing;
    init.StopRoutine = StopNothing;
    init.RemoveRoutine = RemoveNothing;
    // When the generic extension fails, the new device is deleted and null is returned, so the
    // pipeline is never initialized.
    if (genlib::InitializeGenericExtension(d->GenericExtension, &init) != STATUS_SUCCESS) {
        IoDeleteDevice(device);
        return nullptr;
    }
    InitializeTouchPipeline(*d);
    return d;
}

void InitializeTouchPipeline(TouchDeviceContext& d) {
    KeInitializeSpinLock(&d.RequestLock);
    KeInitializeSpinLock(&d.PointerLock);
    KeInitializeSpinLock(&d.SettingsLock);
    InitializeFrameQueue(d.FrameQueue);
    d.PendingRequestCount = 0;
    d.RawMode = 0;
    struct TimerWithDpc {
        KTIMER* timer;
        KDPC* dpc;
        PKDEFERRED_ROUTINE routine;
    };
    // Each timer is paired with its DPC, and every DPC receives the device context as its
    // argument.
    for (const TimerWithDpc& t :
         {TimerWithDpc{&d.BeepTimer, &d.BeepDpc, BeepDpcRoutine},
          TimerWithDpc{&d.ClickTimer, &d.ClickDpc, ClickDpcRoutine},
          TimerWithDpc{&d.LongPressTimer, &d.LongPressDpc, LongPressDpcRoutine},
          TimerWithDpc{&d.RawHoldTimer, &d.RawHoldDpc, RawHoldDpcRoutine}}) {
        KeInitializeTimer(t.timer);
        KeInitializeDpc(t.dpc, t.routine, &d);
    }
}

void StopTouchPipeline(TouchDeviceContext& d) {
    const auto cancelTimers = [&d] {
        for (KTIMER* timer : {&d.BeepTimer, &d.ClickTimer, &d.LongPressTimer, &d.RawHoldTimer})
            KeCancelTimer(timer);
    };
    cancelTimers();
    // A DPC that was running may have set a timer again (a beep, a click release).
    KeFlushQueuedDpcs();
    cancelTimers();
    SilenceBeep(d);
    FlushFrames(d);
}

void AssembleTransfer(TouchDeviceContext& d, const std::uint8_t* bytes, std::uint32_t length,
                      ULONGLONG completedAt) {
    // The stamp scope outlives the assembly, so every frame dispatched from this transfer runs
    // while it holds the transfer's completion time.
    const TransferStampScope stamp(TransferStamp(completedAt));
    AssembleBytes(d.Assembler, Bytes(bytes, length), LastCommandByte(d),
                  [&d](Bytes frame) { DispatchFrame(d, frame); });
}

void DispatchFrame(TouchDeviceContext& d, Bytes frame) {
    // An empty frame is dropped. A frame that does not start with a touch status goes to the
    // utility.
    if (frame.empty()) return;
    if (!IsTouchStatus(frame[0])) {
        QueueFrameForUtility(d, frame);
        return;
    }
    // A touch frame of any length other than a touch report's is dropped.
    if (frame.size() != kTouchReportLength) return;
    if (InterlockedRead(&d.RawMode) != 0) {
        // Raw mode copies the report into a local array; it is queued for the utility only when
        // HandleRawReport returns true.
        std::array<std::uint8_t, kTouchReportLength> report;
        std::copy(frame.begin(), frame.end(), report.begin());
        if (HandleRawReport(d, report)) QueueFrameForUtility(d, report);
        return;
    }
    PointerSettings& s = CurrentPointerSettings(d);
    // A zero code from the filter keeps the report off the pointer path; in press-only mode a
    // release then lifts the held button.
    const std::uint8_t code = TouchModeFilter(s.touchMode, frame[0]);
    if (code != 0)
        RunPointerPath(d, s, code, frame);
    else if (s.touchMode == touch_mode::kPressOnly && frame[0] == kTouchRelease)
        LiftPressOnlyButton(d, s);
}

}  // namespace nvc
