#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/touch_device_fixture.h"

namespace nvc::testing {
namespace {

using namespace kernel;

const ByteVec kInfoFrame = Hex("55 02 34 12 54 52 31 32 33 34 00 00 00 00 00 00 00 00");

class FrameRoutingTest : public TouchDeviceTest {
  protected:
    void Attach() { SetReaderAttached(d().FrameQueue, 1); }
    void Queue(std::uint8_t tag) { QueueFrameForUtility(d(), ByteVec{0x33, tag, 0, 0, 0, 0}); }
};

TEST_F(FrameRoutingTest, ReportBytesAreSignExtended) {
    EXPECT_EQ(ReportPoint(Hex("C0 38 FF 10 00")), (RawPoint{-200, 16}));
    EXPECT_EQ(ReportPoint(Hex("C0 FF 7F 00 80")), (RawPoint{32767, -32768}));
}

TEST_F(FrameRoutingTest, FramesWaitForTheNextReadWhileAReaderIsAttached) {
    Attach();
    Send(ByteVec(kInfoFrame.begin(), kInfoFrame.begin() + 8));
    Send(ByteVec(kInfoFrame.begin() + 8, kInfoFrame.begin() + 16));
    Send(ByteVec(kInfoFrame.begin() + 16, kInfoFrame.end()));
    EXPECT_EQ(QueuedFrameCount(d().FrameQueue), 1u);
    ReadRequest& r = Read(1024);
    EXPECT_EQ(r.completions.load(), 1);
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.received(), kInfoFrame);
}

TEST_F(FrameRoutingTest, ShortReadGetsTheFirstBytesAndTheRestIsLost) {
    Attach();
    Send(ByteVec(kInfoFrame.begin(), kInfoFrame.begin() + 8));
    Send(ByteVec(kInfoFrame.begin() + 8, kInfoFrame.begin() + 16));
    Send(ByteVec(kInfoFrame.begin() + 16, kInfoFrame.end()));
    ReadRequest& r = Read(4);
    EXPECT_EQ(r.received(), Hex("55 02 34 12"));
    EXPECT_EQ(QueuedFrameCount(d().FrameQueue), 0u);
}

TEST_F(FrameRoutingTest, FramesWithoutAReaderAreDropped) {
    Queue(1);
    Send(Hex("33 01 02 03 04 05"));
    EXPECT_EQ(QueuedFrameCount(d().FrameQueue), 0u);
}

TEST_F(FrameRoutingTest, HeldReadIsCompletedByTheNextFrameAndASecondReadIsBusy) {
    ReadRequest& first = Read(1024);
    EXPECT_EQ(first.completions.load(), 0);
    ReadRequest& second = Read(1024);
    EXPECT_EQ(second.status, STATUS_DEVICE_BUSY);
    Send(Hex("33 0A 0B 0C 0D 0E"));
    EXPECT_EQ(first.completions.load(), 1);
    EXPECT_EQ(first.received(), Hex("33 0A 0B 0C 0D 0E"));
    EXPECT_EQ(InterlockedRead(&d().PendingRequestCount), 0);
}

TEST_F(FrameRoutingTest, WaitWithoutAnyReadIsOnlyEndedByAFlush) {
    ReadRequest& wait = Wait(64);
    Send(Hex("33 0A 0B 0C 0D 0E"));  // no reader attached: not queued
    EXPECT_EQ(wait.completions.load(), 0);
    FlushFrames(d());
    EXPECT_EQ(wait.status, STATUS_CANCELLED);
}

TEST_F(FrameRoutingTest, HeldWaitGetsAtMostItsOutputLength) {
    Attach();
    ReadRequest& wait = Wait(3);
    Queue(7);
    EXPECT_EQ(wait.received(), Hex("33 07 00"));
}

TEST_F(FrameRoutingTest, FullQueueDropsItsOldestFramesAndCountsThem) {
    Attach();
    for (int i = 0; i < 300; ++i) Queue(static_cast<std::uint8_t>(i));
    EXPECT_EQ(QueuedFrameCount(d().FrameQueue), kUtilityQueueCapacity);
    EXPECT_EQ(DroppedFrameCount(d().FrameQueue), 300 - kUtilityQueueCapacity);
    ReadRequest& r = Read(16);
    EXPECT_EQ(r.received()[1], 300 - kUtilityQueueCapacity);  // the oldest kept frame
}

TEST_F(FrameRoutingTest, FlushCancelsTheHeldReadAndFreesTheQueue) {
    ReadRequest& held = Read(64);
    FlushFrames(d());
    EXPECT_EQ(held.status, STATUS_CANCELLED);
    EXPECT_EQ(InterlockedRead(&d().PendingRequestCount), 0);
    Queue(1);
    Queue(2);
    FlushFrames(d());
    EXPECT_EQ(QueuedFrameCount(d().FrameQueue), 0u);
}

// A frame that reached the queue after the read looked at it, but before the read was held,
// is handed over as soon as the read is held.
TEST_F(FrameRoutingTest, FrameQueuedWhileAReadIsBeingHeldIsNotLeftWaiting) {
    Attach();
    auto request = std::make_unique<ReadRequest>();
    ReadRequest& r = *request;
    reads_.push_back(std::move(request));
    r.buffer.assign(64, 0);
    r.irp = IoAllocateIrp(1, FALSE);
    IoGetNextIrpStackLocation(r.irp)->MajorFunction = IRP_MJ_READ;
    IoGetNextIrpStackLocation(r.irp)->Parameters.Read.Length = 64;
    r.irp->AssociatedIrp.SystemBuffer = r.buffer.data();
    r.irp->OwnerCompletion = RecordCompletion;
    r.irp->OwnerContext = &r;
    // Deliver the read to the device by hand, interleaving a producer between the read's look
    // at the queue and its hold.
    driver_->MajorFunction[IRP_MJ_READ] = [](PDEVICE_OBJECT device, PIRP irp) {
        TouchDeviceContext& dc = *TouchContext(device);
        KIRQL irql;
        KeAcquireSpinLock(&dc.RequestLock, &irql);
        EXPECT_FALSE(TakeFrame(dc, irp));
        PushFrame(dc.FrameQueue, Hex("33 09 00 00 00 00"));  // the producer's half
        NTSTATUS status = HoldRequestForFrame(dc, irp);
        KeReleaseSpinLock(&dc.RequestLock, irql);
        return status;
    };
    IoCallDriver(d().Self, r.irp);
    EXPECT_EQ(r.completions.load(), 1);
    EXPECT_EQ(r.received(), Hex("33 09 00 00 00 00"));
}

TEST_F(FrameRoutingTest, CancelledHeldReadIsCompletedOnceAndTheNextReadIsNotBusy) {
    Attach();
    ReadRequest& r = Read(64);
    IoCancelIrp(r.irp);
    EXPECT_EQ(r.status, STATUS_CANCELLED);
    ReadRequest& next = Read(64);  // held, not refused as busy
    EXPECT_EQ(next.completions.load(), 0);
    EXPECT_EQ(Read(64).status, STATUS_DEVICE_BUSY);
    Queue(1);
    EXPECT_EQ(r.completions.load(), 1);
    EXPECT_EQ(next.received(), Hex("33 01 00 00 00 00"));

    // A frame after a cancelled read waits for the next read.
    ReadRequest& third = Read(64);
    IoCancelIrp(third.irp);
    Queue(2);
    EXPECT_EQ(third.completions.load(), 1);
    EXPECT_EQ(Read(64).received(), Hex("33 02 00 00 00 00"));
}

// Cancellation takes the cancel routine just before a frame or a flush looks at the held
// request: only the cancel routine completes it.
TEST_F(FrameRoutingTest, RequestOwnedByItsCancellationIsLeftAlone) {
    for (bool flush : {false, true}) {
        Attach();
        ReadRequest& r = Read(64);
        KIRQL irql;
        IoAcquireCancelSpinLock(&irql);
        r.irp->Cancel = TRUE;
        PDRIVER_CANCEL routine = IoSetCancelRoutine(r.irp, nullptr);
        ASSERT_NE(routine, nullptr);
        if (flush)
            FlushFrames(d());
        else
            Queue(1);
        EXPECT_EQ(r.completions.load(), 0);
        r.irp->CancelIrql = irql;
        routine(d().Self, r.irp);
        EXPECT_EQ(r.completions.load(), 1);
        EXPECT_EQ(r.status, STATUS_CANCELLED);
        FlushFrames(d());
    }
}

// Frames from the reader thread and from a DPC-like producer at the same time: every frame
// reaches the queue (the queue is larger than what they send together).
TEST_F(FrameRoutingTest, ConcurrentProducersLoseNoFrame) {
    Attach();
    constexpr int kEach = 100;
    std::thread dpc([&] {
        KIRQL irql;
        KeRaiseIrql(DISPATCH_LEVEL, &irql);
        for (int i = 0; i < kEach; ++i) Queue(1);
        KeLowerIrql(irql);
    });
    for (int i = 0; i < kEach; ++i) Send(Hex("33 02 00 00 00 00"));
    dpc.join();
    EXPECT_EQ(QueuedFrameCount(d().FrameQueue), 2u * kEach);
}

// A producer thread and a reader that keeps one read outstanding: every frame arrives once, in
// order, and every read completes once.
TEST_F(FrameRoutingTest, ProducerAndReaderHandEveryFrameOverInOrder) {
    Attach();
    constexpr int kFrames = 200;
    std::thread producer([&] {
        for (int i = 0; i < kFrames; ++i) Queue(static_cast<std::uint8_t>(i));
    });
    std::vector<int> got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (int(got.size()) < kFrames && std::chrono::steady_clock::now() < deadline) {
        ReadRequest& r = Read(8);
        while (r.completions.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        if (r.status == STATUS_SUCCESS) got.push_back(r.received()[1]);
    }
    producer.join();
    ASSERT_EQ(int(got.size()), kFrames);
    for (int i = 0; i < kFrames; ++i) EXPECT_EQ(got[std::size_t(i)], i % 256);
}

}  // namespace
}  // namespace nvc::testing
