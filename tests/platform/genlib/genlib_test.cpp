// The generic device library under a function device attached to a bus device: plug and play,
// power steps, remove locks and the held-request slot under cancel.
#include "platform/genlib/genlib.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/kernel_test.h"

namespace nvc::genlib {
namespace {

using namespace nvc::kernel;

// Pool tag given to both test drivers; TearDown checks it after everything is deleted.
constexpr ULONG kTag = MakePoolTag("Gtst");

// What happened, in order, across the bus and the driver's routines.
struct Log {
    // Entries come from the test thread and from the remove and power threads, so Add and Take
    // share this lock.
    std::mutex mutex;
    std::vector<std::string> entries;
    void Add(std::string entry) {
        std::lock_guard lock(mutex);
        entries.push_back(std::move(entry));
    }
    // Returns the entries so far and leaves the log empty, so each expectation sees only what
    // happened since the previous Take.
    std::vector<std::string> Take() {
        std::lock_guard lock(mutex);
        return std::exchange(entries, {});
    }
};
Log gLog;

// Layout at the start of the function device's extension; SetUp sizes that extension to hold this
// struct plus the generic extension right behind it.
struct DeviceState {
    GENERIC_REMOVE_LOCK removeLock;
    PIRP heldRequest;
    PDEVICE_OBJECT lower;
    // Points into the same extension, just past this struct, so it is freed together with the
    // device.
    PGENERIC_EXTENSION pdx;
};

DeviceState* State(PDEVICE_OBJECT device) {
    return static_cast<DeviceState*>(device->DeviceExtension);
}

// Knobs shared by the routines and the tests; SetUp resets all of them before each test.
struct Behaviour {
    static inline NTSTATUS startStatus = STATUS_SUCCESS;
    static inline bool holdSaveStep = false;
    // Atomic because the power thread writes it inside Save while the test thread polls it.
    static inline std::atomic<PVOID> pendingStep{nullptr};
};

NTSTATUS Start(PDEVICE_OBJECT) {
    gLog.Add("start");
    return Behaviour::startStatus;
}
void Stop(PDEVICE_OBJECT, BOOLEAN all) {
    gLog.Add(all ? "stop all" : "stop");
}
// Detaches and deletes the function device, so after a remove the fixture must not delete it
// again; Pnp clears fdo for that reason.
void Remove(PDEVICE_OBJECT device) {
    gLog.Add("remove");
    IoDetachDevice(State(device)->lower);
    IoDeleteDevice(device);
}
void Gone(PDEVICE_OBJECT) {
    gLog.Add("gone");
}
void Save(PDEVICE_OBJECT, DEVICE_POWER_STATE target, DEVICE_POWER_STATE current, PVOID context) {
    // Subtracting one turns the enum into the digit the expectations use: PowerDeviceD3 target
    // from PowerDeviceD0 logs "save D3 from D0".
    gLog.Add("save D" + std::to_string(target - 1) + " from D" + std::to_string(current - 1));
    // When the knob is set the step is left open and its context stored, so the test decides when
    // GenericSaveRestoreComplete runs.
    if (Behaviour::holdSaveStep)
        Behaviour::pendingStep = context;
    else
        GenericSaveRestoreComplete(context);
}
void Restore(PDEVICE_OBJECT, DEVICE_POWER_STATE previous, DEVICE_POWER_STATE state, PVOID context) {
    gLog.Add("restore D" + std::to_string(state - 1) + " from D" + std::to_string(previous - 1));
    GenericSaveRestoreComplete(context);
}
DEVICE_POWER_STATE PowerQuery(PDEVICE_OBJECT, SYSTEM_POWER_STATE state,
                              DEVICE_POWER_STATE proposal) {
    gLog.Add("query S" + std::to_string(state - 1));
    // Only the working state is forced to D0; any sleep state keeps the device state the library
    // proposed.
    return state == PowerSystemWorking ? PowerDeviceD0 : proposal;
}

// Stands in for the bus driver: logs major.minor and completes every request at once with success,
// so the log shows where the function driver passed a request down relative to its own routines.
NTSTATUS BusDispatch(PDEVICE_OBJECT, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    gLog.Add("bus " + std::to_string(stack->MajorFunction) + "." +
             std::to_string(stack->MinorFunction));
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

NTSTATUS FunctionDispatch(PDEVICE_OBJECT device, PIRP irp) {
    DeviceState* state = State(device);
    switch (IoGetCurrentIrpStackLocation(irp)->MajorFunction) {
        case IRP_MJ_PNP:
            return GenericDispatchPnp(state->pdx, irp);
        case IRP_MJ_POWER:
            return GenericDispatchPower(state->pdx, irp);
        default: {
            // The library either holds the request in heldRequest and returns STATUS_PENDING, or
            // returns a refusal status; in the second case this dispatch completes the request
            // itself with that status.
            NTSTATUS status = GenericCacheControlRequest(state->pdx, irp, &state->heldRequest);
            if (status != STATUS_PENDING) {
                irp->IoStatus = IO_STATUS_BLOCK{status, 0};
                IoCompleteRequest(irp, IO_NO_INCREMENT);
            }
            return status;
        }
    }
}

class GenlibTest : public testing::KernelTest {
  protected:
    // Resets the shared log and knobs first, since they are statics that outlive each test.
    void SetUp() override {
        gLog.Take();
        Behaviour::startStatus = STATUS_SUCCESS;
        Behaviour::holdSaveStep = false;
        Behaviour::pendingStep = nullptr;
        bus = IoCreateDriver(u"\\Driver\\Bus", kTag);
        for (auto& f : bus->MajorFunction) f = &BusDispatch;
        function = IoCreateDriver(u"\\Driver\\Function", kTag);
        for (auto& f : function->MajorFunction) f = &FunctionDispatch;
        ASSERT_EQ(IoCreateDevice(bus, 0, nullptr, FILE_DEVICE_BUS_EXTENDER, 0, FALSE, &pdo),
                  STATUS_SUCCESS);
        // One allocation holds DeviceState followed by the generic extension; state + 1 below
        // relies on this order.
        ASSERT_EQ(IoCreateDevice(function, sizeof(DeviceState) + GetSizeofGenericExtension(),
                                 nullptr, FILE_DEVICE_MOUSE, 0, FALSE, &fdo),
                  STATUS_SUCCESS);
        DeviceState* state = State(fdo);
        // The returned lower device is what the library passes requests down to and what Remove
        // detaches from.
        state->lower = IoAttachDeviceToDeviceStack(fdo, pdo);
        state->pdx = reinterpret_cast<PGENERIC_EXTENSION>(state + 1);
        GENERIC_INIT_STRUCT init{};
        init.Size = kGenericInitSize;
        init.DeviceObject = fdo;
        init.PhysicalDeviceObject = pdo;
        init.LowerDeviceObject = state->lower;
        init.RemoveLock = &state->removeLock;
        init.StartRoutine = &Start;
        init.StopRoutine = &Stop;
        init.RemoveRoutine = &Remove;
        init.DeviceGoneRoutine = &Gone;
        init.Name = MakeUnicodeString(u"NV001(RS)-1");
        init.Flags = 0x30;
        init.SaveContextRoutine = &Save;
        init.RestoreContextRoutine = &Restore;
        init.PowerQueryRoutine = &PowerQuery;
        ASSERT_EQ(InitializeGenericExtension(state->pdx, &init), STATUS_SUCCESS);
        // Cleared only after the generic extension is initialized; a newly created device starts
        // with this flag set.
        fdo->Flags &= ~DO_DEVICE_INITIALIZING;
    }

    void TearDown() override {
        // Tests that already sent a remove have fdo cleared by Pnp, and the remove routine has
        // deleted that device.
        if (fdo != nullptr) {
            EXPECT_EQ(Pnp(IRP_MN_REMOVE_DEVICE), STATUS_SUCCESS);
        }
        // The bus device and both drivers go before the pool check, so nothing the fixture created
        // is still live when it runs.
        IoDeleteDevice(pdo);
        IoDeleteDriver(function);
        IoDeleteDriver(bus);
        CheckPoolClean(kTag, "test drivers");
    }

    // Sends one request to the top of the function device's stack and waits for its result; fill,
    // when given, sets parameters on the location the function device will see.
    NTSTATUS Send(UCHAR major, UCHAR minor, void (*fill)(PIO_STACK_LOCATION) = nullptr) {
        PIRP irp = IoAllocateIrp(fdo->StackSize, FALSE);
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = major;
        next->MinorFunction = minor;
        if (fill != nullptr) fill(next);
        // A request that no routine gives a status returns STATUS_NOT_SUPPORTED rather than a
        // leftover value.
        irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
        NTSTATUS result = IoCallDriver(fdo, irp);
        // Send handles only requests that finish inside IoCallDriver; a pending one would be freed
        // below while still in use.
        EXPECT_NE(result, STATUS_PENDING);
        NTSTATUS status = irp->IoStatus.Status;
        EXPECT_EQ(result, status) << "the status is returned as the request ends";
        IoFreeIrp(irp);
        return status;
    }
    NTSTATUS Pnp(UCHAR minor) {
        NTSTATUS status = Send(IRP_MJ_PNP, minor);
        if (minor == IRP_MN_REMOVE_DEVICE) fdo = nullptr;
        return status;
    }

    // A read as the control device would pass it: held in the slot, or refused.
    PIRP Read(NTSTATUS* status) {
        // One stack location is enough because the held-request path completes or holds the read
        // without passing it down.
        PIRP irp = IoAllocateIrp(1, FALSE);
        IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
        irp->UserIosb = &readStatus;
        // Preset to pending so a test can tell whether completion has written the caller's status
        // block yet.
        readStatus = IO_STATUS_BLOCK{STATUS_PENDING, 0};
        *status = IoCallDriver(fdo, irp);
        return irp;
    }

    PDRIVER_OBJECT bus = nullptr;
    PDRIVER_OBJECT function = nullptr;
    PDEVICE_OBJECT pdo = nullptr;
    PDEVICE_OBJECT fdo = nullptr;
    IO_STATUS_BLOCK readStatus{};
};

// Builds the same text BusDispatch logs, for use in expectations.
std::string Bus(UCHAR major, UCHAR minor) {
    return "bus " + std::to_string(major) + "." + std::to_string(minor);
}

TEST_F(GenlibTest, VersionSizeAndInitialization) {
    EXPECT_GE(GenericGetVersion(), 0x30000u);
    EXPECT_GE(GetSizeofGenericExtension(), 1u);
    EXPECT_EQ(GetSizeofGenericExtension() % 8, 0u);
    GENERIC_INIT_STRUCT init{};
    init.Size = 120;
    // A vector of 64-bit words gives 8-byte aligned room; the multiple-of-8 check above makes the
    // division exact.
    std::vector<std::uint64_t> room(GetSizeofGenericExtension() / 8);
    EXPECT_EQ(InitializeGenericExtension(reinterpret_cast<PGENERIC_EXTENSION>(room.data()), &init),
              STATUS_INVALID_PARAMETER);
    init.Size = kGenericInitSize;
    EXPECT_EQ(InitializeGenericExtension(reinterpret_cast<PGENERIC_EXTENSION>(room.data()), &init),
              STATUS_INVALID_PARAMETER)
        << "no device, lock or routines";
}

// The order pins that start is passed to the bus before the Start routine runs, while stop runs
// the Stop routine (with all set) before passing down.
TEST_F(GenlibTest, StartPassesDownFirstAndReturnsTheStartRoutinesStatus) {
    EXPECT_EQ(Pnp(IRP_MN_START_DEVICE), STATUS_SUCCESS);
    EXPECT_EQ(gLog.Take(),
              (std::vector<std::string>{Bus(IRP_MJ_PNP, IRP_MN_START_DEVICE), "start"}));
    EXPECT_EQ(Pnp(IRP_MN_STOP_DEVICE), STATUS_SUCCESS);
    EXPECT_EQ(gLog.Take(),
              (std::vector<std::string>{"stop all", Bus(IRP_MJ_PNP, IRP_MN_STOP_DEVICE)}));
    Behaviour::startStatus = STATUS_UNSUCCESSFUL;
    EXPECT_EQ(Pnp(IRP_MN_START_DEVICE), STATUS_UNSUCCESSFUL);
    // Discards the failed start's log so the remove expectation sees only the remove.
    gLog.Take();
    EXPECT_EQ(Pnp(IRP_MN_REMOVE_DEVICE), STATUS_SUCCESS);
    EXPECT_EQ(gLog.Take(),
              (std::vector<std::string>{Bus(IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE), "remove"}))
        << "a device that did not start is not stopped";
}

// Surprise removal calls the gone routine, then stops the device, and only then passes the request
// down; afterwards the slot refuses new requests.
TEST_F(GenlibTest, SurpriseRemovalMarksTheDeviceGoneThenStopsIt) {
    Pnp(IRP_MN_START_DEVICE);
    gLog.Take();
    EXPECT_EQ(Pnp(IRP_MN_SURPRISE_REMOVAL), STATUS_SUCCESS);
    EXPECT_EQ(gLog.Take(), (std::vector<std::string>{"gone", "stop all",
                                                     Bus(IRP_MJ_PNP, IRP_MN_SURPRISE_REMOVAL)}));
    NTSTATUS status;
    PIRP read = Read(&status);
    EXPECT_EQ(status, STATUS_DELETE_PENDING) << "nothing is held on a removed device";
    IoFreeIrp(read);
    EXPECT_EQ(Pnp(IRP_MN_REMOVE_DEVICE), STATUS_SUCCESS);
    EXPECT_EQ(gLog.Take(),
              (std::vector<std::string>{Bus(IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE), "remove"}));
}

TEST_F(GenlibTest, RemoveWaitsForRemoveLockHolders) {
    DeviceState* state = State(fdo);
    // The tag's address identifies the holder; release must use the same address.
    int tag = 0;
    ASSERT_EQ(GenericAcquireRemoveLock(&state->removeLock, &tag), STATUS_SUCCESS);
    std::thread pnp([this] { Pnp(IRP_MN_REMOVE_DEVICE); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Comparing 0 with 0 changes nothing and atomically reads Removing; the loop waits for the
    // remove thread to set it, bounded by a five-second deadline so a stalled remove cannot hang
    // the test.
    while (InterlockedCompareExchange(&state->removeLock.Removing, 0, 0) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    int late = 0;
    EXPECT_EQ(GenericAcquireRemoveLock(&state->removeLock, &late), STATUS_DELETE_PENDING);
    // The pause gives the remove thread time to run the remove routine if it were not waiting; the
    // log then shows the bus got the remove first.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(gLog.Take(), (std::vector<std::string>{Bus(IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE)}))
        << "the remove routine waits for the holder";
    GenericReleaseRemoveLock(&state->removeLock, &tag);
    // Joined before reading the log so the remove routine's entry is there.
    pnp.join();
    EXPECT_EQ(gLog.Take(), (std::vector<std::string>{"remove"}));
}

TEST_F(GenlibTest, ReleasingATagThatHoldsNothingIsReported) {
    DeviceState* state = State(fdo);
    int held = 0, other = 0;
    ASSERT_EQ(GenericAcquireRemoveLock(&state->removeLock, &held), STATUS_SUCCESS);
    {
        ViolationCapture capture;
        GenericReleaseRemoveLock(&state->removeLock, &other);
        EXPECT_EQ(capture.Count("REMOVE_LOCK_TAG"), 1u);
    }
    // The bad release is reported yet still drops the count, so acquiring with the same tag
    // restores it and releasing held brings the lock back to where it started before TearDown
    // removes the device.
    GenericAcquireRemoveLock(&state->removeLock, &other);  // restore the count it dropped
    GenericReleaseRemoveLock(&state->removeLock, &held);
}

TEST_F(GenlibTest, PowerDownSavesAsAStepBeforePassingDown) {
    Pnp(IRP_MN_START_DEVICE);
    gLog.Take();
    Behaviour::holdSaveStep = true;
    // Sets a device power request to D3 on the location the function device will receive.
    auto setDevice = [](PIO_STACK_LOCATION s) {
        s->Parameters.Power.Type = DevicePowerState;
        s->Parameters.Power.State.DeviceState = PowerDeviceD3;
    };
    // Send expects a finished request, so it runs on its own thread while the test keeps the save
    // step open.
    std::thread power(
        [&] { EXPECT_EQ(Send(IRP_MJ_POWER, IRP_MN_SET_POWER, setDevice), STATUS_SUCCESS); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Behaviour::pendingStep == nullptr && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    // A null step after the deadline means Save was never reached; ASSERT stops here instead of
    // completing a null context.
    ASSERT_NE(Behaviour::pendingStep.load(), nullptr);
    EXPECT_EQ(gLog.Take(), (std::vector<std::string>{"save D3 from D0"}))
        << "not passed down before the step ends";
    // Ending the step lets the library pass the request to the bus, after which Send returns on
    // the power thread.
    GenericSaveRestoreComplete(Behaviour::pendingStep);
    power.join();
    EXPECT_EQ(gLog.Take(), (std::vector<std::string>{Bus(IRP_MJ_POWER, IRP_MN_SET_POWER)}));

    // Back to the working state: passed down first, then the restore step.
    EXPECT_EQ(Send(IRP_MJ_POWER, IRP_MN_SET_POWER,
                   [](PIO_STACK_LOCATION s) {
                       s->Parameters.Power.Type = SystemPowerState;
                       s->Parameters.Power.State.SystemState = PowerSystemWorking;
                   }),
              STATUS_SUCCESS);
    EXPECT_EQ(gLog.Take(),
              (std::vector<std::string>{"query S0", Bus(IRP_MJ_POWER, IRP_MN_SET_POWER),
                                        "restore D0 from D3"}));
}

// The query request is only passed down; on the set, PowerQuery returns the library's proposal for
// S3 unchanged, and the save step shows that proposal was D3.
TEST_F(GenlibTest, SystemSleepBecomesTheDeviceStateTheDriverChooses) {
    Pnp(IRP_MN_START_DEVICE);
    gLog.Take();
    EXPECT_EQ(Send(IRP_MJ_POWER, IRP_MN_QUERY_POWER), STATUS_SUCCESS);
    EXPECT_EQ(Send(IRP_MJ_POWER, IRP_MN_SET_POWER,
                   [](PIO_STACK_LOCATION s) {
                       s->Parameters.Power.Type = SystemPowerState;
                       s->Parameters.Power.State.SystemState = PowerSystemSleeping3;
                   }),
              STATUS_SUCCESS);
    EXPECT_EQ(gLog.Take(),
              (std::vector<std::string>{Bus(IRP_MJ_POWER, IRP_MN_QUERY_POWER), "query S3",
                                        "save D3 from D0", Bus(IRP_MJ_POWER, IRP_MN_SET_POWER)}));
}

// ---- The held-request slot -------------------------------------------------------------------

TEST_F(GenlibTest, HeldRequestCancelledIsCompletedCancelledAndTheSlotEmptied) {
    NTSTATUS status;
    PIRP read = Read(&status);
    // The first read is held: pending to the caller and stored in the slot.
    EXPECT_EQ(status, STATUS_PENDING);
    EXPECT_EQ(State(fdo)->heldRequest, read);
    PIRP second = Read(&status);
    EXPECT_EQ(status, STATUS_DEVICE_BUSY) << "one request per slot";
    IoFreeIrp(second);
    // TRUE means the library had set a cancel routine; running it completes the read as cancelled
    // through readStatus and empties the slot.
    EXPECT_TRUE(IoCancelIrp(read));
    EXPECT_EQ(readStatus.Status, STATUS_CANCELLED);
    EXPECT_EQ(State(fdo)->heldRequest, nullptr);
    // An empty slot yields null from uncache.
    EXPECT_EQ(GenericUncacheControlRequest(State(fdo)->pdx, &State(fdo)->heldRequest), nullptr);
    // The test allocated the read, so it frees it after completion.
    IoFreeIrp(read);
}

TEST_F(GenlibTest, UncacheHandsTheRequestBackForTheCallerToComplete) {
    NTSTATUS status;
    PIRP read = Read(&status);
    // Uncache hands back the held read and empties the slot but leaves its cancel routine set.
    PIRP taken = GenericUncacheControlRequest(State(fdo)->pdx, &State(fdo)->heldRequest);
    ASSERT_EQ(taken, read);
    EXPECT_EQ(State(fdo)->heldRequest, nullptr);
    // A non-null previous routine means no cancel had claimed the request yet, so the caller may
    // complete it.
    ASSERT_NE(IoSetCancelRoutine(taken, nullptr), nullptr) << "the caller owns it now";
    taken->IoStatus = IO_STATUS_BLOCK{STATUS_SUCCESS, 5};
    IoCompleteRequest(taken, IO_NO_INCREMENT);
    EXPECT_EQ(readStatus.Status, STATUS_SUCCESS);
    EXPECT_FALSE(IoCancelIrp(read)) << "nothing left to cancel";
    IoFreeIrp(read);
}

TEST_F(GenlibTest, ARequestCancelledBeforeItIsHeldIsRefused) {
    PIRP irp = IoAllocateIrp(1, FALSE);
    IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
    // With no cancel routine set this only marks the IRP cancelled; the library sees the mark and
    // refuses the read with STATUS_CANCELLED instead of holding it.
    IoCancelIrp(irp);
    EXPECT_EQ(IoCallDriver(fdo, irp), STATUS_CANCELLED);
    EXPECT_EQ(State(fdo)->heldRequest, nullptr);
    IoFreeIrp(irp);
}

TEST_F(GenlibTest, ARequestStillHeldAtRemovalIsCancelled) {
    NTSTATUS status;
    PIRP read = Read(&status);  // the device never started, so no stop flushes it
    ASSERT_EQ(status, STATUS_PENDING);
    // The remove path cancels whatever is still in the slot, so the read completes as cancelled
    // through readStatus.
    EXPECT_EQ(Pnp(IRP_MN_REMOVE_DEVICE), STATUS_SUCCESS);
    EXPECT_EQ(readStatus.Status, STATUS_CANCELLED);
    IoFreeIrp(read);
}

// A frame arriving (uncache, clear, complete) races a cancel: the request is completed
// exactly once, and the slot is empty afterwards.
TEST_F(GenlibTest, CancelRacingUncacheCompletesOnce) {
    DeviceState* state = State(fdo);
    // Three hundred rounds vary how the two threads interleave; ASSERT stops at the first bad
    // round.
    for (int round = 0; round < 300; ++round) {
        NTSTATUS status;
        PIRP read = Read(&status);
        ASSERT_EQ(status, STATUS_PENDING);
        std::thread canceller([read] { IoCancelIrp(read); });
        // Null here means the cancel already emptied the slot and completes the read itself.
        if (PIRP taken = GenericUncacheControlRequest(state->pdx, &state->heldRequest)) {
            // A null previous routine means IoCancelIrp has claimed the request and its cancel
            // routine will complete it, so the caller must not.
            if (IoSetCancelRoutine(taken, nullptr) != nullptr) {
                taken->IoStatus = IO_STATUS_BLOCK{STATUS_SUCCESS, 5};
                IoCompleteRequest(taken, IO_NO_INCREMENT);
            }
        }
        canceller.join();
        // Either outcome is allowed; what matters is one completion and an empty slot.
        ASSERT_TRUE(readStatus.Status == STATUS_SUCCESS || readStatus.Status == STATUS_CANCELLED)
            << "round " << round << " status " << readStatus.Status;
        ASSERT_EQ(state->heldRequest, nullptr);
        IoFreeIrp(read);
    }
}

}  // namespace
}  // namespace nvc::genlib
