// Driver entry, panels arriving and leaving, the selection, and opens and closes of the
// control device.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/frames.h"
#include "common/registry_names.h"
#include "driver/device/touch_driver.h"
#include "driver/pipeline/mouse_delivery.h"
#include "driver_fixture.h"

namespace nvc::testing {
namespace {

using namespace kernel;

constexpr char kFirst[] = "5&1a2b3c4d&0&1";
constexpr char kSecond[] = "5&1a2b3c4d&0&2";

PDEVICE_OBJECT ControlLink() {
    return IoLookupDevice(Widen(kControlDeviceLink));
}

LONG OpenCount(Panel* panel) {
    return InterlockedRead(&panel->d().ControlOpenCount);
}

LONG RawMode(Panel* panel) {
    return InterlockedRead(&panel->d().RawMode);
}

void ConsumeRecords(PDEVICE_OBJECT, MOUSE_INPUT_DATA* start, MOUSE_INPUT_DATA* end,
                    std::uint32_t* consumed) {
    *consumed += static_cast<std::uint32_t>(end - start);
}

using LifecycleTest = DriverTest;

TEST_F(LifecycleTest, ControlDeviceExistsBeforeAnyPanelButOpensAreCancelled) {
    ASSERT_NE(ControlLink(), nullptr);
    EXPECT_EQ(ControlLink()->Characteristics & FILE_DEVICE_SECURE_OPEN, FILE_DEVICE_SECURE_OPEN);
    PFILE_OBJECT file = nullptr;
    EXPECT_EQ(Open(&file), STATUS_CANCELLED);
}

TEST_F(LifecycleTest, LastAddedPanelIsSelectedAndRemovalReselects) {
    Panel* first = Plug(kFirst);
    Panel* second = Plug(kSecond);
    EXPECT_EQ(SelectedDevice(), second->touch);

    Unplug(second);
    EXPECT_EQ(SelectedDevice(), first->touch);
    EXPECT_NE(ControlLink(), nullptr);

    Unplug(first);
    EXPECT_EQ(SelectedDevice(), nullptr);
    EXPECT_EQ(ControlLink(), nullptr);
    EXPECT_EQ(IoLookupDevice(Widen(kControlDeviceName)), nullptr);

    // A panel arriving later brings the control device back, and it can be opened.
    Panel* third = Plug(kFirst);
    ASSERT_NE(ControlLink(), nullptr);
    EXPECT_EQ(SelectedDevice(), third->touch);
    PFILE_OBJECT file = OpenControl();
    EXPECT_EQ(Close(file), STATUS_SUCCESS);
}

TEST_F(LifecycleTest, ControlDeviceOutlivesTheLastPanelWhileAHandleIsOpen) {
    Unplug(Plug(kFirst));
    ASSERT_EQ(ControlLink(), nullptr);

    // A handle open when the last panel leaves keeps the device, unreachable by name, until
    // it closes.
    Panel* only = Plug(kFirst);
    PFILE_OBJECT stale = OpenControl();
    PDEVICE_OBJECT control = stale->DeviceObject;
    Unplug(only);
    EXPECT_EQ(ControlLink(), nullptr);
    EXPECT_EQ(Control(stale, IOCTL_START_INT).status, STATUS_CANCELLED);

    // A panel that arrives meanwhile makes the same device reachable again.
    Panel* next = Plug(kSecond);
    EXPECT_EQ(ControlLink(), control);
    PFILE_OBJECT fresh = OpenControl();
    EXPECT_EQ(fresh->DeviceObject, control);
    Close(stale);
    EXPECT_EQ(OpenCount(next), 1);
    EXPECT_EQ(Close(fresh), STATUS_SUCCESS);

    // Without one, the last close deletes it.
    PFILE_OBJECT last = OpenControl();
    Unplug(next);
    Close(last);
    EXPECT_EQ(IoLookupDevice(Widen(kControlDeviceName)), nullptr);
}

// A panel that arrives while the last handle of a control device without panels is closing
// must find that device reachable again, or get a new one, never neither.
TEST_F(LifecycleTest, PanelArrivingAsTheLastStaleHandleClosesHasAControlDevice) {
    Panel* only = Plug(kFirst);
    PFILE_OBJECT stale = OpenControl();
    Unplug(only);
    ASSERT_EQ(ControlLink(), nullptr);

    // The panel arrives once the close has decided about the device, before the close is over.
    Panel* next = nullptr;
    EXPECT_EQ(Close(stale, [&] { next = Plug(kSecond); }), STATUS_CANCELLED);
    ASSERT_NE(next, nullptr);
    ASSERT_NE(ControlLink(), nullptr);
    EXPECT_EQ(ControlLink(), ControlDevice());
    PFILE_OBJECT fresh = OpenControl();
    EXPECT_EQ(OpenCount(next), 1);
    EXPECT_EQ(Close(fresh), STATUS_SUCCESS);

    // With the last panel it goes, and comes back with the next one.
    Unplug(next);
    EXPECT_EQ(IoLookupDevice(Widen(kControlDeviceName)), nullptr);
    Plug(kFirst);
    EXPECT_EQ(Close(OpenControl()), STATUS_SUCCESS);
}

TEST_F(LifecycleTest, RemovingAnUnselectedPanelKeepsTheSelection) {
    Panel* first = Plug(kFirst);
    Panel* second = Plug(kSecond);
    Unplug(first, false);
    EXPECT_EQ(SelectedDevice(), second->touch);
}

TEST_F(LifecycleTest, OpenCountFollowsTheFileObjectNotTheSelection) {
    Panel* first = Plug(kFirst);
    Panel* second = Plug(kSecond);
    PFILE_OBJECT file = OpenControl();  // against the second, selected
    ASSERT_EQ(Select(file, SelectName(kFirst)), STATUS_SUCCESS);
    PFILE_OBJECT other = OpenControl();  // against the first
    EXPECT_EQ(OpenCount(first), 1);
    EXPECT_EQ(OpenCount(second), 1);

    ASSERT_EQ(Select(file, SelectName(kSecond)), STATUS_SUCCESS);
    EXPECT_EQ(Close(other), STATUS_SUCCESS);
    EXPECT_EQ(OpenCount(first), 0);
    EXPECT_EQ(OpenCount(second), 1);
    EXPECT_EQ(Close(file), STATUS_SUCCESS);
    EXPECT_EQ(OpenCount(second), 0);
}

TEST_F(LifecycleTest, LastCloseOfAPanelEndsRawModeEvenWhenAnotherIsSelected) {
    Panel* first = Plug(kFirst);
    Panel* second = Plug(kSecond);
    ASSERT_EQ(SelectedDevice(), second->touch);
    PFILE_OBJECT calibrating = OpenControl();
    ASSERT_TRUE(Control(calibrating, IOCTL_CALIB_START).Done());
    ASSERT_EQ(RawMode(second), 1);

    // The selection moves to the first panel and a handle is opened against it; the
    // calibrating handle still belongs to the second, and its close ends the second's raw mode.
    ASSERT_EQ(Select(calibrating, SelectName(kFirst)), STATUS_SUCCESS);
    PFILE_OBJECT other = OpenControl();
    EXPECT_EQ(Close(calibrating), STATUS_SUCCESS);
    EXPECT_EQ(RawMode(second), 0);
    EXPECT_EQ(OpenCount(second), 0);
    EXPECT_EQ(OpenCount(first), 1);
    EXPECT_EQ(Close(other), STATUS_SUCCESS);
    EXPECT_EQ(OpenCount(first), 0);
}

// A handle that switches raw mode or reads on a panel it was not opened against counts
// against that panel too: the pointer must not stay dead when the program dies mid-calibration.
TEST_F(LifecycleTest, LastCloseEndsRawModeOnEveryPanelTheHandleSwitched) {
    Panel* first = Plug(kFirst);
    Panel* second = Plug(kSecond);
    PFILE_OBJECT utility = OpenControl();  // against the second, selected
    ASSERT_EQ(Select(utility, SelectName(kFirst)), STATUS_SUCCESS);
    Request& held = Read(utility);
    ASSERT_EQ(held.dispatched, STATUS_PENDING);
    ASSERT_TRUE(Control(utility, IOCTL_CALIB_START).Done());
    ASSERT_EQ(RawMode(first), 1);
    EXPECT_EQ(OpenCount(first), 1);

    EXPECT_EQ(Close(utility), STATUS_SUCCESS);
    EXPECT_EQ(RawMode(first), 0);
    EXPECT_EQ(InterlockedRead(&first->d().FrameQueue.ReaderAttached), 0);
    ASSERT_TRUE(held.Done());
    EXPECT_EQ(held.status, STATUS_CANCELLED);
    EXPECT_EQ(OpenCount(first), 0);
    EXPECT_EQ(OpenCount(second), 0);

    // Another handle open against that panel keeps its raw mode until it closes too.
    PFILE_OBJECT calibrating = OpenControl();  // against the first, selected now
    PFILE_OBJECT other = OpenControl();
    ASSERT_EQ(Select(calibrating, SelectName(kSecond)), STATUS_SUCCESS);
    ASSERT_TRUE(Control(calibrating, IOCTL_CALIB_START).Done());
    ASSERT_EQ(Select(other, SelectName(kFirst)), STATUS_SUCCESS);
    ASSERT_TRUE(Control(other, IOCTL_CALIB_START).Done());
    EXPECT_EQ(Close(calibrating), STATUS_SUCCESS);
    EXPECT_EQ(RawMode(second), 0);
    EXPECT_EQ(RawMode(first), 1);
    EXPECT_EQ(Close(other), STATUS_SUCCESS);
    EXPECT_EQ(RawMode(first), 0);
}

TEST_F(LifecycleTest, RawModeLastsUntilTheLastControlHandleCloses) {
    Panel* panel = Plug(kFirst);
    PFILE_OBJECT a = OpenControl();
    PFILE_OBJECT b = OpenControl();
    ASSERT_TRUE(Control(a, IOCTL_CALIB_START).Done());
    EXPECT_EQ(Close(a), STATUS_SUCCESS);
    EXPECT_EQ(RawMode(panel), 1);
    EXPECT_EQ(Close(b), STATUS_SUCCESS);
    EXPECT_EQ(RawMode(panel), 0);
}

TEST_F(LifecycleTest, MouseClassOpenOfTheTouchDeviceDoesNotKeepRawMode) {
    Panel* panel = Plug(kFirst);
    PFILE_OBJECT mouse = nullptr;
    ASSERT_EQ(Open(&mouse, panel->touch), STATUS_SUCCESS);
    PFILE_OBJECT utility = OpenControl();
    Request& held = Read(utility);
    ASSERT_EQ(held.dispatched, STATUS_PENDING);
    ASSERT_TRUE(Control(utility, IOCTL_CALIB_START).Done());

    // The utility dies in the middle of a calibration.
    EXPECT_EQ(Close(utility), STATUS_SUCCESS);
    EXPECT_EQ(RawMode(panel), 0);
    EXPECT_EQ(InterlockedRead(&panel->d().FrameQueue.ReaderAttached), 0);
    ASSERT_TRUE(held.Done());
    EXPECT_EQ(held.status, STATUS_CANCELLED);
    EXPECT_EQ(Close(mouse), STATUS_SUCCESS);
}

TEST_F(LifecycleTest, UnplugCompletesTheHeldReadAndLeavesNothingBehind) {
    Panel* panel = Plug(kFirst);
    PFILE_OBJECT file = OpenControl();
    // The pipe reset's tone sets a timer that is still running at the unplug.
    ASSERT_EQ(Control(file, IOCTL_RESET_PIPE).status, STATUS_SUCCESS);
    ASSERT_GT(clock.PendingTimers(), 0u);
    Request& held = Read(file);
    ASSERT_EQ(held.dispatched, STATUS_PENDING);

    Unplug(panel);
    ASSERT_TRUE(held.Done());
    EXPECT_EQ(held.status, STATUS_CANCELLED);
    EXPECT_EQ(clock.PendingTimers(), 0u);
    // Its tone ends with it.
    ASSERT_FALSE(speaker_.Events().empty());
    EXPECT_FALSE(speaker_.Events().back().on);
    // The handle outlived its panel; requests on it find no panel.
    EXPECT_EQ(ControlLink(), nullptr);
    // Unloading with checking on reports pool left under the driver's tag (the fixture
    // unloads after every test).
}

// The report that a right click has ended goes to the selected panel, which need not be the
// one touched. A selected panel whose removal has begun gets none: its removal flushes what
// it holds, and a frame queued after that would be lost in pool or written into a deleted
// device.
TEST_F(LifecycleTest, RightClickReportSkipsASelectedPanelThatIsLeaving) {
    Panel* touched = Plug(kFirst);
    CONNECT_DATA connect{nullptr, ConsumeRecords};
    ASSERT_EQ(SendSync(touched->touch, IRP_MJ_INTERNAL_DEVICE_CONTROL, 0, nullptr,
                       [&](IO_STACK_LOCATION& s) {
                           auto& p = s.Parameters.DeviceIoControl;
                           p.IoControlCode = IOCTL_INTERNAL_MOUSE_CONNECT;
                           p.InputBufferLength = sizeof connect;
                           p.Type3InputBuffer = &connect;
                       }),
              STATUS_SUCCESS);
    auto rightClick = [&] {
        InterlockedExchange(&TouchDriver().ButtonMode, kButtonModeRightOnce);
        ASSERT_EQ(DeliverPointerEvent(touched->d(), kTouchPress, {100, 200}), STATUS_SUCCESS);
        ASSERT_EQ(DeliverPointerEvent(touched->d(), kTouchRelease, {100, 200}), STATUS_SUCCESS);
        EXPECT_EQ(InterlockedRead(&TouchDriver().ButtonMode), kButtonModeLeft);
    };

    int n = 2;
    for (bool surprise : {false, true}) {
        SCOPED_TRACE(surprise ? "unplugged" : "removed");
        Panel* leaving = Plug("5&1a2b3c4d&0&" + std::to_string(n++));
        ASSERT_EQ(SelectedDevice(), leaving->touch);
        PFILE_OBJECT file = OpenControl();
        Request& read = Read(file);  // the utility reads from the leaving panel
        ASSERT_EQ(read.dispatched, STATUS_PENDING);
        BeginRemoval(leaving, surprise);
        ASSERT_EQ(SelectedDevice(), leaving->touch);
        rightClick();
        EXPECT_EQ(QueuedFrameCount(leaving->d().FrameQueue), 0u);
        FinishRemoval();
        EXPECT_EQ(read.status, STATUS_CANCELLED);
        Close(file);
    }

    // The panel left selected gets the report.
    ASSERT_EQ(SelectedDevice(), touched->touch);
    PFILE_OBJECT file = OpenControl();
    Request& read = Read(file);
    rightClick();
    ASSERT_TRUE(read.Done());
    EXPECT_EQ(DecodeRightClickReport(read.Received()), (RightClickReport{100, 200}));
}

TEST_F(LifecycleTest, HandleOfARemovedPanelClosesWithoutTouchingTheOthers) {
    Panel* first = Plug(kFirst);
    Panel* second = Plug(kSecond);
    PFILE_OBJECT file = OpenControl();  // bound to the second
    PFILE_OBJECT kept = OpenControl();
    Unplug(second);
    // The first panel is selected now; the old handle's close must not count against it.
    ASSERT_EQ(SelectedDevice(), first->touch);
    Close(file);
    Close(kept);
    EXPECT_EQ(OpenCount(first), 0);
    PFILE_OBJECT fresh = OpenControl();
    EXPECT_EQ(OpenCount(first), 1);
    EXPECT_EQ(Close(fresh), STATUS_SUCCESS);
    EXPECT_EQ(OpenCount(first), 0);
}

// ---- Selection -----------------------------------------------------------------------------

using SelectTest = DriverTest;

TEST_F(SelectTest, ExactNameSelectsAndAnythingElseLeavesTheSelection) {
    Panel* first = Plug(kFirst);
    Panel* second = Plug(kSecond);
    PFILE_OBJECT file = OpenControl();
    ASSERT_EQ(Select(file, SelectName(kFirst)), STATUS_SUCCESS);
    ASSERT_EQ(SelectedDevice(), first->touch);

    struct Case {
        const char* what;
        ByteVec input;
        NTSTATUS status;
    };
    auto utf16 = [](std::u16string_view text) {
        ByteVec bytes;
        for (char16_t c : text) {
            bytes.push_back(static_cast<std::uint8_t>(c));
            bytes.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        return bytes;
    };
    ByteVec odd = utf16(SelectName(kSecond));
    odd.push_back(0);
    ByteVec longest = utf16(SelectName(kSecond));
    longest.resize(510, 0);  // zeros after the name end it: still a match
    ByteVec tooLong = longest;
    tooLong.resize(512, 0);
    const Case cases[] = {
        {"lower-case prefix", utf16(u"usb#" + Widen(kSecond)), STATUS_NO_SUCH_DEVICE},
        {"without the separator", utf16(u"USB" + Widen(kSecond)), STATUS_NO_SUCH_DEVICE},
        {"a prefix of the name", utf16(SelectName("5&1a2b3c4d&0&")), STATUS_NO_SUCH_DEVICE},
        {"empty", {}, STATUS_NO_SUCH_DEVICE},
        {"odd length", odd, STATUS_INVALID_PARAMETER},
        {"over 510 bytes", tooLong, STATUS_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Request& r = Control(file, IOCTL_SELECT_DEVICE, c.input);
        ASSERT_TRUE(r.Done());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(SelectedDevice(), first->touch);
    }
    Request& r = Control(file, IOCTL_SELECT_DEVICE, longest);
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(SelectedDevice(), second->touch);
}

TEST_F(SelectTest, LongInstanceNamesAreKeptWhole) {
    const std::string instance = "7&" + std::string(60, 'a') + "&0&1";
    Plug(kFirst);
    Panel* panel = Plug(instance);
    PFILE_OBJECT file = OpenControl();
    ASSERT_EQ(Select(file, SelectName(kFirst)), STATUS_SUCCESS);
    // A name cut short would not match the whole key, and its prefix would.
    EXPECT_EQ(Select(file, SelectName(instance.substr(0, 48))), STATUS_NO_SUCH_DEVICE);
    EXPECT_EQ(Select(file, SelectName(instance)), STATUS_SUCCESS);
    EXPECT_EQ(SelectedDevice(), panel->touch);
}

TEST_F(SelectTest, PanelWithoutANameCannotBeSelected) {
    Panel* named = Plug(kFirst);
    // A physical device without an instance path registers no interface, so the panel gets no
    // name; "USB" followed by nothing must not find it.
    Panel* nameless = Plug(kSecond, {}, [](Panel& p) { p.physical->InstancePath.clear(); });
    ASSERT_NE(nameless, nullptr);
    ASSERT_EQ(SelectedDevice(), nameless->touch);
    PFILE_OBJECT file = OpenControl();
    ASSERT_EQ(Select(file, SelectName(kFirst)), STATUS_SUCCESS);
    EXPECT_EQ(Select(file, u"USB"), STATUS_NO_SUCH_DEVICE);
    EXPECT_EQ(SelectedDevice(), named->touch);
}

TEST_F(SelectTest, SelectingWhilePanelsComeAndGoFindsOnlyLivePanels) {
    Panel* first = Plug(kFirst);
    PFILE_OBJECT file = OpenControl();
    std::atomic<bool> stop{false};
    std::thread selector([&] {
        // While the selected panel is being unplugged or removed, requests on it are refused;
        // otherwise the first panel is always there to be chosen.
        for (int i = 0; i < 1'000'000 && !stop; ++i) {
            const NTSTATUS status = Select(file, SelectName(kFirst));
            EXPECT_TRUE(status == STATUS_SUCCESS || status == STATUS_CANCELLED ||
                        status == STATUS_DELETE_PENDING)
                << StatusHex(status);
            Select(file, SelectName(kSecond));
        }
    });
    for (int i = 0; i < 20; ++i) Unplug(Plug(kSecond), i % 2 == 0);
    stop = true;
    selector.join();
    EXPECT_EQ(Select(file, SelectName(kSecond)), STATUS_NO_SUCH_DEVICE);
    EXPECT_EQ(Select(file, SelectName(kFirst)), STATUS_SUCCESS);
    EXPECT_EQ(SelectedDevice(), first->touch);
}

TEST(DeviceNameFromLinkTest, TakesTheInstancePartOrNothing) {
    const std::u16string guid = u"{4182780D-4DA1-45D2-A885-EC168926F03B}";
    const std::u16string prefix = u"\\??\\USB#Vid_2e5a&Pid_7701";
    const std::u16string longest(200, u'x');
    struct Case {
        std::u16string link;
        std::u16string name;
    };
    const Case cases[] = {
        {prefix + u"#5&1a2b3c4d&0&1#" + guid, u"#5&1a2b3c4d&0&1"},
        {prefix + u"#" + std::u16string(60, u'a') + u"#" + guid, u"#" + std::u16string(60, u'a')},
        {prefix + longest + u"#" + guid, longest},
        {prefix + longest + u"x#" + guid, u""},  // longer than the name field
        {prefix + u"#5&1a2b3c4d&0&1#", u""},     // no "{"
        {prefix + u"#" + guid, u""},             // "{" right after the separator
        {u"\\??\\USB#" + guid, u""},             // "{" before index 25
        {u"\\??\\X", u""},                       // shorter than 25
        {u"", u""},
        {prefix, u""},  // exactly 25 characters
    };
    for (const Case& c : cases) EXPECT_EQ(DeviceNameFromLink(c.link), c.name) << Narrow(c.link);
}

}  // namespace
}  // namespace nvc::testing
