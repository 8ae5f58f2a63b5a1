// IRPs through a two-device stack: completion routines, pending, cancel, reuse, buffered
// control requests, and the checking mode's IRP rules.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/kernel/kernel.h"
#include "tests/support/kernel_test.h"

namespace nvc::kernel {
namespace {

// Pool tag of the test driver; TearDown checks it after the devices and driver are deleted.
constexpr ULONG kTag = MakePoolTag("Test");

// The lower device: completes at once with the status the test chooses, or holds the IRP
// with a cancel routine (Held) until the test finishes it.
struct Lower {
    static inline NTSTATUS completeWith = STATUS_SUCCESS;
    static inline bool hold = false;
    // Atomic because Finish on the test thread and Cancel on a canceller thread both take the IRP
    // out of it.
    static inline std::atomic<PIRP> held{nullptr};
    static inline std::atomic<int> completions{0};

    static void Cancel(PDEVICE_OBJECT, PIRP irp) {
        // The cancel spin lock is released first, at the IRQL IoCancelIrp saved in the IRP, before
        // any completing work.
        IoReleaseCancelSpinLock(irp->CancelIrql);
        PIRP expected = irp;
        // Clears held only if it still holds this IRP, so a later Finish finds nothing and returns
        // false.
        held.compare_exchange_strong(expected, nullptr);
        irp->IoStatus = IO_STATUS_BLOCK{STATUS_CANCELLED, 0};
        ++completions;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    }

    static NTSTATUS Dispatch(PDEVICE_OBJECT, PIRP irp) {
        if (hold) {
            // Marked pending before STATUS_PENDING is returned, and the cancel routine is set
            // before the IRP is published in held.
            IoMarkIrpPending(irp);
            IoSetCancelRoutine(irp, &Cancel);
            held = irp;
            return STATUS_PENDING;
        }
        // Information is 3 so a test can see the lower driver's values arrive.
        irp->IoStatus = IO_STATUS_BLOCK{completeWith, 3};
        ++completions;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        // Returns the same status it completed with, so IoCallDriver's result matches IoStatus.
        return completeWith;
    }

    // The driver's side of finishing a held IRP: only if the cancel routine is not running.
    static bool Finish(NTSTATUS status) {
        PIRP irp = held.exchange(nullptr);
        // A null previous routine means IoCancelIrp already took the cancel routine; Lower::Cancel
        // completes the IRP in that case.
        if (irp == nullptr || IoSetCancelRoutine(irp, nullptr) == nullptr) return false;
        irp->IoStatus = IO_STATUS_BLOCK{status, 0};
        ++completions;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return true;
    }
};

class IrpTest : public testing::KernelTest {
  protected:
    void SetUp() override {
        Lower::completeWith = STATUS_SUCCESS;
        Lower::hold = false;
        Lower::held = nullptr;
        Lower::completions = 0;
        driver = IoCreateDriver(u"\\Driver\\Test", kTag);
        // Both devices belong to this one driver, so each starts with the same dispatch; tests
        // override single entries.
        for (auto& function : driver->MajorFunction) function = &Lower::Dispatch;
        ASSERT_EQ(IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &lower),
                  STATUS_SUCCESS);
        // The 64-byte extension is checked below for zero fill and 16-byte alignment.
        ASSERT_EQ(IoCreateDevice(driver, 64, nullptr, FILE_DEVICE_MOUSE, 0, FALSE, &upper),
                  STATUS_SUCCESS);
        // Attaching returns the device attached to and makes the upper device's stack two
        // locations deep.
        ASSERT_EQ(IoAttachDeviceToDeviceStack(upper, lower), lower);
    }
    void TearDown() override {
        // Detached before either device is deleted, upper first.
        IoDetachDevice(lower);
        IoDeleteDevice(upper);
        IoDeleteDevice(lower);
        IoDeleteDriver(driver);
        CheckPoolClean(kTag, "test driver");
    }

    // An IRP as the upper device would send it down: its own location plus the lower's.
    PIRP SendDownIrp() {
        // Two locations, so a test may send this IRP to upper (which can pass it down) or straight
        // to lower, leaving a location above for the issuer's completion routine.
        PIRP irp = IoAllocateIrp(upper->StackSize, FALSE);
        IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
        return irp;
    }

    PDRIVER_OBJECT driver = nullptr;
    PDEVICE_OBJECT lower = nullptr;
    PDEVICE_OBJECT upper = nullptr;
};

// What Record saw over one or more completions; result is what Record returns to the completion
// walk.
struct Seen {
    std::vector<PDEVICE_OBJECT> devices;
    std::vector<NTSTATUS> statuses;
    bool pendingReturned = false;
    NTSTATUS result = STATUS_SUCCESS;
};

NTSTATUS Record(PDEVICE_OBJECT device, PIRP irp, PVOID context) {
    auto* seen = static_cast<Seen*>(context);
    // Propagates pending only for a driver's routine; with a null device the routine belongs to
    // the issuer, which has no location of its own to mark.
    if (irp->PendingReturned && device != nullptr) IoMarkIrpPending(irp);
    seen->devices.push_back(device);
    seen->statuses.push_back(irp->IoStatus.Status);
    seen->pendingReturned = irp->PendingReturned != FALSE;
    // Returning STATUS_MORE_PROCESSING_REQUIRED stops the completion walk, so the IRP stays with
    // the routine's owner.
    return seen->result;
}

TEST_F(IrpTest, DeviceStackAndObjects) {
    EXPECT_EQ(upper->StackSize, 2);
    EXPECT_EQ(upper->LowerDevice, lower);
    EXPECT_EQ(IoGetAttachedDevice(lower), upper);
    EXPECT_EQ(driver->DeviceObject, upper) << "newest device first";
    EXPECT_EQ(upper->NextDevice, lower);
    EXPECT_TRUE(upper->Flags & DO_DEVICE_INITIALIZING);
    auto* extension = static_cast<UCHAR*>(upper->DeviceExtension);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(extension[i], 0);
    // Extension checked for 16-byte alignment as well as zero fill.
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(extension) % 16, 0u);
}

TEST_F(IrpTest, CompletionWalksUpWithTheUpperDeviceAndPendingReturned) {
    // Static because the dispatch lambda below must convert to a plain function pointer and cannot
    // capture.
    static Seen seen;
    seen = Seen{};
    Lower::hold = true;
    driver->MajorFunction[IRP_MJ_READ] = [](PDEVICE_OBJECT device, PIRP irp) -> NTSTATUS {
        // The lower device has no device beneath it and goes to Lower::Dispatch, which holds the
        // IRP while hold is set.
        if (device->LowerDevice == nullptr) return Lower::Dispatch(device, irp);
        IoCopyCurrentIrpStackLocationToNext(irp);
        IoSetCompletionRoutine(irp, &Record, &seen, TRUE, TRUE, TRUE);
        // The upper handler marks pending and returns STATUS_PENDING whatever the lower call
        // returns, so completion arrives later through Finish.
        IoMarkIrpPending(irp);
        IoCallDriver(device->LowerDevice, irp);
        return STATUS_PENDING;
    };
    Seen issuer;
    // The issuer keeps the IRP after its routine runs so the test can free it.
    issuer.result = STATUS_MORE_PROCESSING_REQUIRED;
    PIRP irp = SendDownIrp();
    IoSetCompletionRoutine(irp, &Record, &issuer, TRUE, TRUE, TRUE);
    EXPECT_EQ(IoCallDriver(upper, irp), STATUS_PENDING);
    // Nothing runs until the held IRP is finished.
    EXPECT_TRUE(seen.devices.empty());
    // Completion walks up from the lower location: first the upper device's routine, then the
    // issuer's with a null device, both seeing PendingReturned.
    ASSERT_TRUE(Lower::Finish(STATUS_SUCCESS));
    ASSERT_EQ(seen.devices.size(), 1u);
    EXPECT_EQ(seen.devices[0], upper);
    EXPECT_TRUE(seen.pendingReturned);
    ASSERT_EQ(issuer.devices.size(), 1u);
    EXPECT_EQ(issuer.devices[0], nullptr) << "the issuer has no location of its own";
    EXPECT_TRUE(issuer.pendingReturned);
    IoFreeIrp(irp);
}

TEST_F(IrpTest, MoreProcessingRequiredKeepsTheIrpUntilCompletedAgain) {
    Seen seen;
    seen.result = STATUS_MORE_PROCESSING_REQUIRED;
    PIRP irp = SendDownIrp();
    IoSetCompletionRoutine(irp, &Record, &seen, TRUE, TRUE, TRUE);
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    // The event is signalled only when completion finishes, which the routine's result prevents
    // here.
    irp->UserEvent = &done;
    // Sent straight to lower, so Record is the issuer's routine and runs once the lower driver
    // completes.
    EXPECT_EQ(IoCallDriver(lower, irp), STATUS_SUCCESS);
    EXPECT_EQ(seen.devices.size(), 1u);
    EXPECT_EQ(KeReadStateEvent(&done), 0) << "kept by the routine, not finished";
    // The routine's owner is the issuer here; it may send the IRP again after a reuse.
    IoReuseIrp(irp, STATUS_SUCCESS);
    IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
    IoSetCompletionRoutine(irp, &Record, &seen, TRUE, TRUE, TRUE);
    Lower::completeWith = STATUS_DEVICE_BUSY;
    EXPECT_EQ(IoCallDriver(lower, irp), STATUS_DEVICE_BUSY);
    // statuses accumulates across both sends: success from the first, STATUS_DEVICE_BUSY from the
    // second.
    EXPECT_EQ(seen.statuses, (std::vector<NTSTATUS>{STATUS_SUCCESS, STATUS_DEVICE_BUSY}));
    IoFreeIrp(irp);
}

TEST_F(IrpTest, CompletionRoutineRunsOnlyForTheOutcomesItAsksFor) {
    struct Case {
        BOOLEAN onSuccess, onError, onCancel;
        NTSTATUS status;
        bool cancel;
        bool expectCalled;
    };
    // Each row names the outcomes the routine asks for, the final status, whether the IRP is
    // cancelled, and whether Record must run; for example, row two asks only for errors and the
    // IRP succeeds, so Record is not called.
    const Case cases[] = {
        {TRUE, FALSE, FALSE, STATUS_SUCCESS, false, true},
        {FALSE, TRUE, FALSE, STATUS_SUCCESS, false, false},
        {FALSE, TRUE, FALSE, STATUS_UNSUCCESSFUL, false, true},
        {TRUE, FALSE, FALSE, STATUS_UNSUCCESSFUL, false, false},
        {FALSE, FALSE, TRUE, STATUS_CANCELLED, true, true},
        {TRUE, FALSE, FALSE, STATUS_CANCELLED, true, false},
    };
    for (const Case& c : cases) {
        Seen seen;
        seen.result = STATUS_MORE_PROCESSING_REQUIRED;
        // Cancel rows hold the IRP so IoCancelIrp completes it through Lower::Cancel with
        // STATUS_CANCELLED; their completeWith is not used.
        Lower::hold = c.cancel;
        Lower::completeWith = c.status;
        PIRP irp = SendDownIrp();
        IoSetCompletionRoutine(irp, &Record, &seen, c.onSuccess, c.onError, c.onCancel);
        IoCallDriver(lower, irp);
        if (c.cancel) {
            EXPECT_TRUE(IoCancelIrp(irp));
        }
        EXPECT_EQ(!seen.devices.empty(), c.expectCalled)
            << "status " << c.status << " cancel " << c.cancel;
        IoFreeIrp(irp);
    }
}

// The IRP is held, then cancelled; the cancel completes it once and clears held, leaving Finish
// nothing to complete.
TEST_F(IrpTest, CancelCallsTheRoutineOnceAndLeavesNoneBehind) {
    Lower::hold = true;
    PIRP irp = SendDownIrp();
    IO_STATUS_BLOCK status{};
    irp->UserIosb = &status;
    EXPECT_EQ(IoCallDriver(lower, irp), STATUS_PENDING);
    EXPECT_TRUE(IoCancelIrp(irp));
    EXPECT_EQ(status.Status, STATUS_CANCELLED);
    EXPECT_TRUE(irp->Cancel);
    // The Cancel flag stays set while the cleared cancel routine makes a second cancel return
    // FALSE.
    EXPECT_FALSE(IoCancelIrp(irp)) << "no routine left to call";
    EXPECT_FALSE(Lower::Finish(STATUS_SUCCESS));
    EXPECT_EQ(Lower::completions, 1);
    IoFreeIrp(irp);
}

TEST_F(IrpTest, CancelBeforeTheRoutineIsSetOnlyMarksTheIrp) {
    PIRP irp = SendDownIrp();
    // No cancel routine is set, so IoCancelIrp reports FALSE but still sets the Cancel flag.
    EXPECT_FALSE(IoCancelIrp(irp));
    EXPECT_TRUE(irp->Cancel);
    IoFreeIrp(irp);
}

// A driver finishing a held IRP races a cancel from another thread: whichever wins, the IRP
// is completed exactly once (the checking mode would report a second completion).
TEST_F(IrpTest, CancelRacingCompletionCompletesOnce) {
    Lower::hold = true;
    for (int round = 0; round < 300; ++round) {
        // Reset each round so the count covers only this IRP.
        Lower::completions = 0;
        PIRP irp = SendDownIrp();
        IO_STATUS_BLOCK status{};
        irp->UserIosb = &status;
        ASSERT_EQ(IoCallDriver(lower, irp), STATUS_PENDING);
        std::thread canceller([irp] { IoCancelIrp(irp); });
        // IoSetCancelRoutine in Finish and IoCancelIrp in the thread decide the winner; the loser
        // completes nothing.
        Lower::Finish(STATUS_SUCCESS);
        canceller.join();
        ASSERT_EQ(Lower::completions, 1) << "round " << round;
        ASSERT_TRUE(status.Status == STATUS_SUCCESS || status.Status == STATUS_CANCELLED);
        IoFreeIrp(irp);
    }
}

TEST_F(IrpTest, BufferedControlRequestCopiesOutputAndFreesItself) {
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = [](PDEVICE_OBJECT, PIRP irp) -> NTSTATUS {
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
        // The handler sees one system buffer holding the two input bytes and writes its output
        // into the same buffer.
        auto* buffer = static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer);
        EXPECT_EQ(stack->Parameters.DeviceIoControl.InputBufferLength, 2u);
        EXPECT_EQ(stack->Parameters.DeviceIoControl.OutputBufferLength, 4u);
        EXPECT_EQ(buffer[0], 0x55);
        buffer[0] = 0xA1;
        buffer[1] = 0xA2;
        buffer[2] = 0xA3;
        // Three bytes were written but Information is 2, so only the first two reach output.
        irp->IoStatus = IO_STATUS_BLOCK{STATUS_SUCCESS, 2};
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_SUCCESS;
    };
    UCHAR input[2] = {0x55, 0x01};
    UCHAR output[4] = {0, 0, 0, 0};
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK status{};
    PIRP irp = IoBuildDeviceIoControlRequest(0x000F203C, upper, input, 2, output, 4, FALSE, &event,
                                             &status);
    ASSERT_NE(irp, nullptr);
    EXPECT_EQ(IoCallDriver(upper, irp), STATUS_SUCCESS);
    // The caller's event is signalled when the built request completes.
    EXPECT_EQ(KeReadStateEvent(&event), 1);
    EXPECT_EQ(status.Status, STATUS_SUCCESS);
    EXPECT_EQ(status.Information, 2u);
    EXPECT_EQ(output[0], 0xA1);
    EXPECT_EQ(output[1], 0xA2);
    EXPECT_EQ(output[2], 0) << "only Information bytes come back";
    // The pool under this tag is empty afterwards, so the built request has released what it
    // allocated there.
    EXPECT_TRUE(PoolOutstanding(MakePoolTag("IoSb")).empty());
}

TEST_F(IrpTest, InternalNeitherRequestPassesArgumentsUnbuffered) {
    // Static for the same reason as the captured objects above: the lambda cannot capture.
    static int urb = 0;
    driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = [](PDEVICE_OBJECT,
                                                               PIRP irp) -> NTSTATUS {
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
        EXPECT_EQ(stack->Parameters.DeviceIoControl.IoControlCode, 0x00220003u);
        EXPECT_EQ(stack->Parameters.Others.Argument1, &urb);
        // With no input or output given, nothing is buffered; Argument1, set by the caller on the
        // next location, reaches the handler unchanged.
        EXPECT_EQ(irp->AssociatedIrp.SystemBuffer, nullptr);
        irp->IoStatus = IO_STATUS_BLOCK{STATUS_SUCCESS, 0};
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_SUCCESS;
    };
    IO_STATUS_BLOCK status{};
    PIRP irp = IoBuildDeviceIoControlRequest(0x00220003, upper, nullptr, 0, nullptr, 0, TRUE,
                                             nullptr, &status);
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = &urb;
    EXPECT_EQ(IoCallDriver(upper, irp), STATUS_SUCCESS);
    EXPECT_EQ(status.Status, STATUS_SUCCESS);
}

TEST_F(IrpTest, NamesLinksAndInterfaces) {
    PDEVICE_OBJECT named = nullptr;
    std::u16string name = u"\\Device\\Nelvacorde001";
    UNICODE_STRING nameString = MakeUnicodeString(name);
    ASSERT_EQ(IoCreateDevice(driver, 0, &nameString, FILE_DEVICE_UNKNOWN, FILE_DEVICE_SECURE_OPEN,
                             FALSE, &named),
              STATUS_SUCCESS);
    PDEVICE_OBJECT again = nullptr;
    // A second device with a taken name is refused, as is a second link with the same name below.
    EXPECT_EQ(IoCreateDevice(driver, 0, &nameString, FILE_DEVICE_UNKNOWN, 0, FALSE, &again),
              STATUS_OBJECT_NAME_COLLISION);
    std::u16string link = u"\\DosDevices\\Nelvacorde001";
    UNICODE_STRING linkString = MakeUnicodeString(link);
    EXPECT_EQ(IoCreateSymbolicLink(&linkString, &nameString), STATUS_SUCCESS);
    EXPECT_EQ(IoCreateSymbolicLink(&linkString, &nameString), STATUS_OBJECT_NAME_COLLISION);
    EXPECT_EQ(IoLookupDevice(u"\\??\\NELVACORDE001"), named);
    EXPECT_EQ(IoDeleteSymbolicLink(&linkString), STATUS_SUCCESS);
    // Deleting the link removes it from lookup; deleting the device removes its own name.
    EXPECT_EQ(IoLookupDevice(u"\\??\\Nelvacorde001"), nullptr);
    IoDeleteDevice(named);
    EXPECT_EQ(IoLookupDevice(name), nullptr);

    GUID guid{};
    ASSERT_TRUE(ParseGuid("{4182780D-4DA1-45D2-A885-EC168926F03B}", guid));
    UNICODE_STRING interfaceName{};
    EXPECT_EQ(IoRegisterDeviceInterface(lower, &guid, nullptr, &interfaceName),
              STATUS_INVALID_DEVICE_REQUEST)
        << "no instance path";
    lower->InstancePath = u"USB\\Vid_0eef&Pid_0001\\5&1a2b3c4d&0&1";
    ASSERT_EQ(IoRegisterDeviceInterface(lower, &guid, nullptr, &interfaceName), STATUS_SUCCESS);
    EXPECT_EQ(View(interfaceName),
              u"\\??\\USB#Vid_0eef&Pid_0001#5&1a2b3c4d&0&1#{4182780D-4DA1-45D2-A885-EC168926F03B}");
    // A newly registered interface starts disabled; enabling it makes one show up for the GUID.
    EXPECT_TRUE(IoEnabledDeviceInterfaces(guid).empty());
    EXPECT_EQ(IoSetDeviceInterfaceState(&interfaceName, TRUE), STATUS_SUCCESS);
    EXPECT_EQ(IoEnabledDeviceInterfaces(guid).size(), 1u);
    // The interface name was filled in by the registration and is released here.
    RtlFreeUnicodeString(&interfaceName);
}

// ---- Negative: the checking mode catches broken IRP rules ------------------------------------

TEST_F(IrpTest, DoubleCompletionIsReported) {
    PIRP irp = SendDownIrp();
    // Completed by the lower driver; capture starts afterwards so only the repeat is counted.
    EXPECT_EQ(IoCallDriver(lower, irp), STATUS_SUCCESS);  // the lower driver completes it
    ViolationCapture capture;
    irp->CurrentLocation = 1;  // a driver that still thinks it owns the IRP
    // Resetting the location by hand lets IoCompleteRequest run again on an IRP that has already
    // completed.
    irp->Tail.Overlay.CurrentStackLocation = &irp->stack_[1];
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    EXPECT_EQ(capture.Count("IRP_COMPLETED_TWICE"), 1u);
    IoFreeIrp(irp);
}

TEST_F(IrpTest, DoubleCompletionOfABuiltRequestIsReported) {
    PIRP kept = nullptr;
    // Static so the captureless handler can hand the IRP back to the test.
    static PIRP* keep = nullptr;
    keep = &kept;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = [](PDEVICE_OBJECT, PIRP irp) -> NTSTATUS {
        *keep = irp;
        irp->IoStatus = IO_STATUS_BLOCK{STATUS_SUCCESS, 0};
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_SUCCESS;
    };
    IO_STATUS_BLOCK status{};
    IoCallDriver(upper, IoBuildDeviceIoControlRequest(0x000F2024, upper, nullptr, 0, nullptr, 0,
                                                      FALSE, nullptr, &status));
    ViolationCapture capture;
    IoCompleteRequest(kept, IO_NO_INCREMENT);  // freed by its first completion
    EXPECT_EQ(capture.Count("IRP_COMPLETED_TWICE"), 1u);
}

// The handler leaves a cancel routine set while completing, which the checking mode reports.
TEST_F(IrpTest, CompletingWithACancelRoutineSetIsReported) {
    driver->MajorFunction[IRP_MJ_READ] = [](PDEVICE_OBJECT, PIRP irp) -> NTSTATUS {
        IoSetCancelRoutine(irp, &Lower::Cancel);
        irp->IoStatus = IO_STATUS_BLOCK{STATUS_SUCCESS, 0};
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_SUCCESS;
    };
    ViolationCapture capture;
    PIRP irp = SendDownIrp();
    IoCallDriver(lower, irp);
    EXPECT_EQ(capture.Count("IRP_COMPLETED_WITH_CANCEL_ROUTINE"), 1u);
    IoFreeIrp(irp);
}

TEST_F(IrpTest, SendingPastTheLastStackLocationIsReported) {
    ViolationCapture capture;
    PIRP irp = IoAllocateIrp(1, FALSE);
    // The untouched location's major function is IRP_MJ_CREATE, which the default dispatch
    // completes, consuming the IRP's only location.
    EXPECT_EQ(IoCallDriver(upper, irp), STATUS_SUCCESS);  // uses the only location
    IoReuseIrp(irp, STATUS_SUCCESS);
    // After reuse the create handler forwards to the lower device, but a one-location IRP has none
    // left for it.
    driver->MajorFunction[IRP_MJ_CREATE] = [](PDEVICE_OBJECT device, PIRP irp) -> NTSTATUS {
        IoCopyCurrentIrpStackLocationToNext(irp);
        return IoCallDriver(device->LowerDevice, irp);
    };
    EXPECT_EQ(IoCallDriver(upper, irp), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(capture.Count("IRP_STACK_OVERFLOW"), 1u);
    // The failed send leaves the IRP uncompleted, so the test completes it before freeing it.
    irp->IoStatus.Status = STATUS_UNSUCCESSFUL;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    IoFreeIrp(irp);
}

TEST_F(IrpTest, FreeingAnIrpADriverHoldsIsReported) {
    Lower::hold = true;
    PIRP irp = SendDownIrp();
    IoCallDriver(lower, irp);
    {
        ViolationCapture capture;
        // The reported free leaves the IRP usable: the test then cancels it, which completes it
        // through Lower::Cancel, and frees it again.
        IoFreeIrp(irp);
        EXPECT_EQ(capture.Count("IRP_FREED_WHILE_IN_USE"), 1u);
    }
    EXPECT_TRUE(IoCancelIrp(irp));
    IoFreeIrp(irp);
}

TEST_F(IrpTest, DeletingADeviceThatHoldsAnIrpIsReported) {
    // A third device of the same driver, not attached to the stack, so deleting it leaves the
    // fixture's devices alone.
    PDEVICE_OBJECT holder = nullptr;
    ASSERT_EQ(IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &holder),
              STATUS_SUCCESS);
    Lower::hold = true;
    PIRP irp = IoAllocateIrp(1, FALSE);
    IoCallDriver(holder, irp);
    ViolationCapture capture;
    IoDeleteDevice(holder);
    EXPECT_EQ(capture.Count("IRP_PENDING_ON_DELETED_DEVICE"), 1u);
    // The location no longer names the deleted device, so the cancel that follows hands
    // Lower::Cancel no device.
    IoGetCurrentIrpStackLocation(irp)->DeviceObject = nullptr;
    EXPECT_TRUE(IoCancelIrp(irp));
    IoFreeIrp(irp);
}

}  // namespace
}  // namespace nvc::kernel
