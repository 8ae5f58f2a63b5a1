/*
 * Tests that MouseClass, connected to a fake touch device, hands each MOUSE_INPUT_DATA record fed
 * to its class service to its pointer output. When the device goes away or the class ends, it
 * makes up a release record for any buttons still held. FakeTouch is the test driver's dispatch
 * for every major function: it copies the CONNECT_DATA from the class's internal device control
 * request and completes every IRP with success. Feed then calls the service in that copy at
 * DISPATCH_LEVEL. The copy is static, so each Connect replaces it and a feed reaches the class
 * that connected last.
 */
#include "host/core/mouse_class.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/support/kernel_test.h"

namespace nvc::host {
namespace {

using namespace kernel;

class Recorder : public output::PointerOutput {
  public:
    // Keeps every record in order and reports success, so the test can count what the class
    // delivered.
    bool Deliver(const output::PointerRecord& record) override {
        records.push_back(record);
        return true;
    }
    std::vector<output::PointerRecord> records;
};

// A touch device that takes the class's open, close and connect and keeps the connect data,
// so a test can feed the class service as the driver would.
struct FakeTouch {
    static inline CONNECT_DATA connect{};
    static NTSTATUS Dispatch(PDEVICE_OBJECT, PIRP irp) {
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
        // The class's connect request carries its service routine and class device object in the
        // input buffer; keeping a copy lets Feed call that service later.
        if (stack->MajorFunction == IRP_MJ_INTERNAL_DEVICE_CONTROL)
            connect =
                *static_cast<CONNECT_DATA*>(stack->Parameters.DeviceIoControl.Type3InputBuffer);
        irp->IoStatus = IO_STATUS_BLOCK{STATUS_SUCCESS, 0};
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_SUCCESS;
    }
};

class MouseClassTest : public testing::KernelTest {
  protected:
    void SetUp() override {
        driver_ = IoCreateDriver(u"\\Driver\\FakeTouch", MakePoolTag("Ftch"));
        // Every major function goes to the same handler, so whatever request the class sends is
        // completed at once.
        for (auto& function : driver_->MajorFunction) function = &FakeTouch::Dispatch;
        ASSERT_EQ(IoCreateDevice(driver_, 0, nullptr, FILE_DEVICE_MOUSE, 0, FALSE, &touch_),
                  STATUS_SUCCESS);
    }
    void TearDown() override {
        IoDeleteDevice(touch_);
        IoDeleteDriver(driver_);
    }

    // Hands `records` to the class service at DISPATCH_LEVEL, as the driver's delivery does.
    static void Feed(std::vector<MOUSE_INPUT_DATA> records) {
        // The number of records the class consumed is not checked here.
        KIRQL old = 0;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        std::uint32_t consumed = 0;
        FakeTouch::connect.ClassService(FakeTouch::connect.ClassDeviceObject, records.data(),
                                        records.data() + records.size(), &consumed);
        KeLowerIrql(old);
    }
    static MOUSE_INPUT_DATA Record(std::uint16_t buttons, std::int32_t x, std::int32_t y) {
        // An absolute move with the given button flags at (x, y), other fields zero.
        return MOUSE_INPUT_DATA{0, MOUSE_MOVE_ABSOLUTE, buttons, 0, 0, x, y, 0};
    }

    PDRIVER_OBJECT driver_ = nullptr;
    PDEVICE_OBJECT touch_ = nullptr;
};

TEST_F(MouseClassTest, ADeviceThatGoesAwayLetsGoOfWhatItHeld) {
    constexpr std::uint16_t kNothing = 0;
    // The cases cover a button left held, a full click over two records or within one record, one
    // button released while another is pressed in the same record, two held, and a release with
    // nothing held.
    const struct {
        const char* what;
        std::vector<std::uint16_t> buttons;  // one record each, at (100 + i, 200 + i)
        std::uint16_t released;              // the release record's flags, 0: none
    } cases[] = {
        {"left held", {MOUSE_LEFT_BUTTON_DOWN, kNothing}, MOUSE_LEFT_BUTTON_UP},
        {"left clicked", {MOUSE_LEFT_BUTTON_DOWN, MOUSE_LEFT_BUTTON_UP}, 0},
        {"whole click in one record", {MOUSE_LEFT_BUTTON_DOWN | MOUSE_LEFT_BUTTON_UP}, 0},
        {"long press: left let go, right held",
         {MOUSE_LEFT_BUTTON_DOWN, MOUSE_LEFT_BUTTON_UP | MOUSE_RIGHT_BUTTON_DOWN},
         MOUSE_RIGHT_BUTTON_UP},
        {"both held",
         {MOUSE_LEFT_BUTTON_DOWN, MOUSE_RIGHT_BUTTON_DOWN},
         MOUSE_LEFT_BUTTON_UP | MOUSE_RIGHT_BUTTON_UP},
        {"release without a press", {MOUSE_LEFT_BUTTON_UP}, 0},
    };
    // Each case uses a fresh class that connects, gets all its records in one feed, then
    // disconnects and releases the device.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder out;
        MouseClass mouse(out);
        ASSERT_EQ(mouse.Connect(touch_), STATUS_SUCCESS);
        std::vector<MOUSE_INPUT_DATA> records;
        for (std::size_t i = 0; i < c.buttons.size(); ++i)
            records.push_back(Record(c.buttons[i], static_cast<std::int32_t>(100 + i),
                                     static_cast<std::int32_t>(200 + i)));
        Feed(records);
        mouse.Disconnect(touch_);
        mouse.Release(touch_);

        // One output per fed record, plus one made-up release only when something was still held.
        ASSERT_EQ(out.records.size(), c.buttons.size() + (c.released != 0 ? 1 : 0));
        if (c.released == 0) continue;
        const output::PointerRecord& last = out.records.back();
        EXPECT_EQ(last.buttonFlags, c.released);
        EXPECT_EQ(last.flags, MOUSE_MOVE_ABSOLUTE);
        // The release uses the last fed position: with two records at (100, 200) and (101, 201),
        // it comes at (101, 201).
        EXPECT_EQ(last.x, records.back().LastX) << "let go where the pointer is";
        EXPECT_EQ(last.y, records.back().LastY);
    }
}

// The class is destroyed with the left button held and no Disconnect; its end must still deliver
// the release.
TEST_F(MouseClassTest, EndingTheClassReleasesTooAsTheHostStops) {
    Recorder out;
    {
        MouseClass mouse(out);
        ASSERT_EQ(mouse.Connect(touch_), STATUS_SUCCESS);
        Feed({Record(MOUSE_LEFT_BUTTON_DOWN, 5, 6)});
    }
    ASSERT_EQ(out.records.size(), 2u);
    EXPECT_EQ(out.records[1].buttonFlags, MOUSE_LEFT_BUTTON_UP);
}

// An output that takes stamps gets each record's own; the release the class makes up for a
// device that went away comes from no transfer.
TEST_F(MouseClassTest, AStampedOutputGetsEachRecordsTransferStamp) {
    // The using-declaration keeps the base's one-argument Deliver visible beside the stamped
    // override.
    struct StampRecorder : StampedPointerOutput {
        using StampedPointerOutput::Deliver;
        bool Deliver(const output::PointerRecord& record, std::uint32_t stamp) override {
            records.push_back({record.buttonFlags, stamp});
            return true;
        }
        std::vector<std::pair<std::uint16_t, std::uint32_t>> records;
    } out;
    MouseClass mouse(out);
    ASSERT_EQ(mouse.Connect(touch_), STATUS_SUCCESS);
    MOUSE_INPUT_DATA press = Record(MOUSE_LEFT_BUTTON_DOWN, 5, 6), move = Record(0, 7, 8);
    // A stamp near the top of the 32-bit range must come through unchanged.
    press.ExtraInformation = 0xFFFFFFF0;
    move.ExtraInformation = 17;
    Feed({press, move});
    mouse.Disconnect(touch_);
    mouse.Release(touch_);
    const std::vector<std::pair<std::uint16_t, std::uint32_t>> expected = {
        {MOUSE_LEFT_BUTTON_DOWN, 0xFFFFFFF0}, {0, 17}, {MOUSE_LEFT_BUTTON_UP, 0}};
    EXPECT_EQ(out.records, expected);
}

}  // namespace
}  // namespace nvc::host
