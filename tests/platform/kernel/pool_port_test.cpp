// Tagged pool with the leak check at unload, and the PC speaker port model.
#include <gtest/gtest.h>

#include "platform/kernel/kernel.h"
#include "tests/support/kernel_test.h"

namespace nvc::kernel {
namespace {

constexpr ULONG kDriverTag = MakePoolTag("Wdm ");

using PoolTest = testing::KernelTest;

// Test driver whose entry allocates two blocks under kDriverTag and whose unload frees the second
// block only when freeOnUnload is set. The state is static because the entry and unload routines
// are plain function pointers and get no context of their own.
struct LeakyDriver {
    // The test sets this before each load; when it is false, the 521-byte block is still
    // outstanding when the driver unloads.
    static inline bool freeOnUnload = true;
    // Holds both blocks from entry to unload, and lets the test free the leaked block after the
    // check.
    static inline PVOID kept[2] = {nullptr, nullptr};

    static NTSTATUS Entry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
        kept[0] = ExAllocatePoolWithTag(PagedPool, registryPath->Length + 2, kDriverTag);
        // The odd size lets the test find "521" in the leak message.
        kept[1] = ExAllocatePoolWithTag(NonPagedPool, 521, kDriverTag);
        // Without this registration IoUnloadDriver has no routine to run, so neither block would
        // be freed.
        driver->DriverUnload = &Unload;
        return STATUS_SUCCESS;
    }
    static void Unload(PDRIVER_OBJECT) {
        ExFreePool(kept[0]);
        if (freeOnUnload) ExFreePool(kept[1]);
    }
};

// Runs the same driver twice. A clean unload reports nothing; an unload that leaves the 521-byte
// block reports one POOL_LEAK naming the tag and the size.
TEST_F(PoolTest, UnloadWithPoolLeftUnderTheDriversTagIsReported) {
    for (bool freeAll : {true, false}) {
        LeakyDriver::freeOnUnload = freeAll;
        PDRIVER_OBJECT driver = nullptr;
        ASSERT_EQ(IoLoadDriver(u"\\Driver\\Nvcrsusb", &LeakyDriver::Entry,
                               u"\\Registry\\Machine\\SYSTEM", kDriverTag, &driver),
                  STATUS_SUCCESS);
        // Both blocks are counted under the tag the driver was loaded with, so the unload check
        // can tell which blocks belong to this driver.
        EXPECT_EQ(PoolOutstanding(kDriverTag).size(), 2u);
        // The capture is created after the load and before the unload, so only violations raised
        // by the unload are counted.
        ViolationCapture capture;
        IoUnloadDriver(driver);
        if (freeAll) {
            EXPECT_TRUE(capture.Violations().empty());
            continue;
        }
        ASSERT_EQ(capture.Count("POOL_LEAK"), 1u);
        const std::string message = capture.Violations()[0].message;
        EXPECT_NE(message.find("'Wdm '"), std::string::npos) << message;
        EXPECT_NE(message.find("521"), std::string::npos) << message;
        // Frees the leaked block with its own tag so that nothing stays outstanding under
        // kDriverTag after the test.
        ExFreePoolWithTag(LeakyDriver::kept[1], kDriverTag);
    }
}

// Three separate faults each count once. A stack address was never allocated. A free with a tag
// that does not match is reported, yet it still releases the block. That makes the last call a
// double free.
TEST_F(PoolTest, BadFreesAreReported) {
    ViolationCapture capture;
    int local = 0;
    ExFreePool(&local);
    PVOID block = ExAllocatePoolWithTag(NonPagedPool, 8, kDriverTag);
    ExFreePoolWithTag(block, MakePoolTag("Othr"));
    ExFreePool(block);  // already freed by the call before
    EXPECT_EQ(capture.Count("BAD_POOL_FREE"), 3u);
}

TEST_F(PoolTest, PagedPoolAtDispatchLevelIsReported) {
    ViolationCapture capture;
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    // The allocation is reported, but it still returns a block, which is freed once the IRQL is
    // lowered again.
    PVOID block = ExAllocatePoolWithTag(PagedPool, 8, kDriverTag);
    KeLowerIrql(old);
    ExFreePool(block);
    EXPECT_EQ(capture.Count("PAGED_POOL_AT_DISPATCH"), 1u);
    // A zero-byte request gets no block.
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 0, kDriverTag), nullptr);
}

TEST_F(PoolTest, FreeingABlockWithASetTimerIsReported) {
    auto* timer =
        static_cast<KTIMER*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(KTIMER), kDriverTag));
    KeInitializeTimer(timer);
    // No DPC is given; the timer only has to be queued when its memory is freed.
    KeSetTimer(timer, RelativeMilliseconds(10), nullptr);
    ViolationCapture capture;
    ExFreePool(timer);
    // Freeing the block also takes the timer out of the clock's queue, so nothing later runs on
    // the freed memory.
    EXPECT_EQ(capture.Count("TIMER_ON_DELETED_DEVICE"), 1u);
    EXPECT_EQ(clock.PendingTimers(), 0u);
}

// ---- Speaker ------------------------------------------------------------------------------

using SpeakerTest = testing::KernelTest;

// Writes the control byte, then the divisor's low byte and then its high byte to channel 2. The
// frequency changes only after both bytes are written.
void Program(ULONG divisor) {
    WRITE_PORT_UCHAR(PortAddress(kTimerControlPort), 0xB6);
    WRITE_PORT_UCHAR(PortAddress(kTimerChannel2Port), static_cast<UCHAR>(divisor & 0xFF));
    WRITE_PORT_UCHAR(PortAddress(kTimerChannel2Port), static_cast<UCHAR>(divisor >> 8));
}

// Read-modify-write on the gate port: only the low two bits are set or cleared, and the port's
// other bits are kept.
void Gate(bool on) {
    UCHAR value = READ_PORT_UCHAR(PortAddress(kSpeakerGatePort));
    value = on ? (value | 3) : (value & ~3);
    WRITE_PORT_UCHAR(PortAddress(kSpeakerGatePort), value);
}

// Events are {time, on, hz}, with time in 100 ns units. At 0 the gate opens at 1000 Hz.
// Reprogramming after 50 ms is recorded at 500'000 with the new 100 Hz. Closing after a further
// 950 ms, at 1000 ms, is recorded at 10'000'000.
TEST_F(SpeakerTest, PortWritesBecomeToneEvents) {
    SpeakerRecorder recorder;
    Program(kTimerInputHz / 1000);  // 1193 -> 1000 Hz
    EXPECT_TRUE(recorder.Events().empty()) << "the gate is still closed";
    Gate(true);
    clock.Advance(50);
    Program(kTimerInputHz / 100);  // reprogrammed while sounding
    clock.Advance(950);
    Gate(false);
    Gate(false);  // already off: no second event
    using Event = SpeakerRecorder::Event;
    EXPECT_EQ(recorder.Events(),
              (std::vector<Event>{{0, true, 1000}, {500'000, true, 100}, {10'000'000, false, 0}}));
}

TEST_F(SpeakerTest, OneGateBitAloneIsSilentAndOtherPortsAreInert) {
    SpeakerRecorder recorder;
    // Divisor 0 stands for 65536, so the input clock divided by 65536 comes out, truncated, at 18
    // Hz.
    Program(0);  // divisor 0 counts as 65536
    WRITE_PORT_UCHAR(PortAddress(kSpeakerGatePort), 0x01);
    EXPECT_TRUE(recorder.Events().empty());
    WRITE_PORT_UCHAR(PortAddress(kSpeakerGatePort), 0x03);
    EXPECT_EQ(recorder.Events().back().hz, 18u);
    // Port 0x80 is not modelled: the write is ignored and a read returns 0xFF. The gate port, by
    // contrast, reads back the last value written to it.
    WRITE_PORT_UCHAR(PortAddress(0x80), 0x12);
    EXPECT_EQ(READ_PORT_UCHAR(PortAddress(0x80)), 0xFF);
    EXPECT_EQ(READ_PORT_UCHAR(PortAddress(kSpeakerGatePort)), 0x03);
}

}  // namespace
}  // namespace nvc::kernel
