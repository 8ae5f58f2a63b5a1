// The button select window and the button selection against the in-process driver stand-in,
// on the manual clock.
#include <gtest/gtest.h>

#include <QApplication>
#include <QtTest/QTest>
#include <chrono>

#include "common/control_codes.h"
#include "common/frames.h"
#include "tests/support/fake_control_host.h"
#include "tests/utility/core/main_window_fixture.h"
#include "utility/assists/button_window.h"

namespace nvc::core::testing {
namespace {

using namespace std::chrono_literals;

class FakeDisplays final : public DisplayProvider {
  public:
    std::vector<MonitorInfo> Monitors() const override {
        MonitorInfo primary;
        primary.monitor = Rect{0, 0, 1920, 1080};
        primary.work = {0, 0, 1920, 1040};
        primary.primary = true;
        MonitorInfo second;
        second.monitor = Rect{1920, 200, 3200, 1224};
        second.work = {1920, 200, 3200, 1184};  // a panel along the bottom
        return {primary, second};
    }
};

// The window goes at the work area's bottom-right corner, pulled in by its own size plus 2 pixels
// each way; on display 1 that is x = 3200 - 64 - 2 = 3134 and y = 1184 - 63 - 2 = 1119, the bottom
// coming from the work rectangle rather than the monitor's 1224.
TEST(ButtonWindowPosition, WorkAreaSizeFromTheMonitorCornerTwoPixelsInside) {
    const DisplayTable table = MakeDisplayTable(FakeDisplays().Monitors());
    const QSize window(64, 63);
    EXPECT_EQ(assists::ButtonWindowPosition(table, 1, window),
              QPoint(1920 + 1280 - 64 - 2, 200 + 984 - 63 - 2));
    EXPECT_EQ(assists::ButtonWindowPosition(table, 0, window), QPoint(1920 - 66, 1040 - 65));
    // A negative display counts as the first, one beyond the table too.
    EXPECT_EQ(assists::ButtonWindowPosition(table, -1, window), QPoint(1920 - 66, 1040 - 65));
    // Index 7, well past the two entries, also falls back to the primary's corner: 1920 - 64 - 2 =
    // 1854 and 1040 - 63 - 2 = 975.
    EXPECT_EQ(assists::ButtonWindowPosition(table, 7, window), QPoint(1920 - 66, 1040 - 65));
}

// Runs the main window against a scripted control host and records every right-button request that
// reaches it.
class ButtonSelectTest : public MainWindowFixture {
  protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        device = std::make_unique<nvc::testing::FakeControlHost>();
        // Only IOCTL_SET_RIGHT_BUTTON is recorded; any other code gets a default reply. An empty
        // input is recorded as -1. With failRight set, only the payload {1} fails, so a later
        // switch back to left (payload 0) still succeeds.
        device->SetScript([this](std::uint32_t code, const std::vector<std::uint8_t>& input) {
            if (code != IOCTL_SET_RIGHT_BUTTON) return nvc::testing::ControlReply{};
            payloads.push_back(input.empty() ? -1 : input[0]);
            // Taken at the moment of the request, this shows whether the reader already had a read
            // waiting when the driver was told.
            readHeldWhenTold.push_back(device->ReadHeld());
            return nvc::testing::ControlReply{failRight && input == std::vector<std::uint8_t>{1}
                                                  ? STATUS_UNSUCCESSFUL
                                                  : STATUS_SUCCESS,
                                              {}};
        });
        displayProvider = std::make_shared<FakeDisplays>();
        Start();
        AddActivePanel();
    }
    void TearDown() override {
        MainWindowFixture::TearDown();
        device.reset();
    }

    // Selects the right button as the window or the tray does; the reader's first read reaches
    // the stand-in during the pause the selection makes for it.
    void SelectRight() {
        ui::Timer readerUp(scheduler);
        readerUp.SetInterval(1);
        // Runs once, since it disables itself first. It then blocks until the reader's read is
        // held, so the send that follows always finds a reader.
        readerUp.OnTick([&] {
            readerUp.SetEnabled(false);
            device->WaitForHeldRead();
        });
        window->MouseBtnSelect(button_select::kRight, true);
    }
    // The queued commands go out.
    void Send() { scheduler.Advance(link::DeviceLink::kRecvProcIntervalMs + 50); }
    // Queues the driver's right-click report for (100, 200) on the held read and expects exactly
    // one frame dispatched within two seconds. The extra 1 ms lets any timer work that follows the
    // report run.
    void DeliverRightClickDone() {
        ASSERT_TRUE(device->WaitForHeldRead());
        const auto report = EncodeRightClickReport({100, 200});
        device->QueueFrame({report.begin(), report.end()});
        ASSERT_EQ(window->Port().WaitAndDispatch(2000ms), 1u);
        scheduler.Advance(1);
    }
    // Returns null when the button window is closed or hidden, so tests can check both opening and
    // closing.
    static QWidget* ButtonWindow() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("f_RightBtn") && w->isVisible()) return w;
        return nullptr;
    }
    QString ButtonCaption() const { return Button("cb_ButtonWindow")->text(); }
    // The tests read tray item 5 as the button window, 6 as the left button and 7 as the right
    // button.
    bool TrayChecked(int item) const { return window->TrayMenu().actions().at(item)->isChecked(); }

    std::unique_ptr<nvc::testing::FakeControlHost> device;
    // The first byte of each right-button request in order: 1 for right, 0 for left.
    std::vector<int> payloads;
    std::vector<bool> readHeldWhenTold;
    bool failRight = false;
};

// Right is sent once with a read already held, so a report from a quick touch is not lost. The
// driver's report then ends the selection on its own: the program goes back to left without
// sending a 0.
TEST_F(ButtonSelectTest, RightIsToldWithTheReaderListeningAndEndsWithTheDriversReport) {
    SelectRight();
    EXPECT_EQ(payloads, std::vector<int>{1});
    EXPECT_EQ(readHeldWhenTold, std::vector<bool>{true}) << "a quick touch's report is kept";
    EXPECT_EQ(window->BtnSel(), button_select::kRight);
    // The send is over and the read it found stays held: no moment without a reader.
    EXPECT_TRUE(device->ReadHeld());
    EXPECT_TRUE(window->Link().ReaderRunning());
    EXPECT_TRUE(TrayChecked(7));
    EXPECT_FALSE(TrayChecked(6));

    DeliverRightClickDone();
    EXPECT_EQ(window->BtnSel(), button_select::kLeft);
    EXPECT_FALSE(window->Link().ReaderRunning());
    EXPECT_EQ(window->Link().ReadHandle(), nullptr);
    EXPECT_TRUE(TrayChecked(6));
    Send();
    EXPECT_EQ(payloads, std::vector<int>{1}) << "the driver is back in left already";
}

// When the driver refuses right, the program stays on left, starts no reader and keeps the tray on
// the left item.
TEST_F(ButtonSelectTest, FailedSendStaysLeftWithoutReader) {
    failRight = true;
    SelectRight();
    EXPECT_EQ(payloads, std::vector<int>{1});
    EXPECT_EQ(window->BtnSel(), button_select::kLeft);
    EXPECT_FALSE(window->Link().ReaderRunning());
    EXPECT_EQ(window->Link().ReadHandle(), nullptr);
    EXPECT_TRUE(TrayChecked(6));
    EXPECT_FALSE(TrayChecked(7));
}

// Without a host no read handle can be opened, so the selection is dropped before any request goes
// out.
TEST_F(ButtonSelectTest, NoReadHandleStaysLeftAndTheDriverIsNotTold) {
    device.reset();  // the host is gone
    window->MouseBtnSelect(button_select::kRight, true);
    EXPECT_EQ(window->BtnSel(), button_select::kLeft);
    EXPECT_TRUE(payloads.empty());
    EXPECT_FALSE(window->Link().ReaderRunning());
}

// Ending while in right sends a 0 after the 1, so the driver is left in left.
TEST_F(ButtonSelectTest, EndingInRightReturnsTheDriverToLeft) {
    SelectRight();
    window->LogOff();
    ASSERT_TRUE(window->Ended());
    EXPECT_EQ(payloads, (std::vector<int>{1, 0}));
}

// The switch back to left is queued, and the 0 appears only after Send(). The window is shown
// without taking focus and stays on top.
TEST_F(ButtonSelectTest, OpeningTheWindowInRightSwitchesBackToLeft) {
    SelectRight();
    window->ShowButtonWindow(true);
    QWidget* shown = ButtonWindow();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->windowTitle(), QStringLiteral("Left"));
    EXPECT_EQ(window->BtnSel(), button_select::kLeft);
    Send();
    EXPECT_EQ(payloads, (std::vector<int>{1, 0}));
    EXPECT_TRUE(shown->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(shown->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(shown->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

// DisplayDevice 1 places the window on the second monitor. Its frame size, not its client size, is
// what the position is computed from.
TEST_F(ButtonSelectTest, WindowSitsAtThePanelDisplaysCorner) {
    window->Store().Record.DisplayDevice = 1;
    window->ShowButtonWindow(true);
    QWidget* shown = ButtonWindow();
    ASSERT_NE(shown, nullptr);
    const DisplayTable table = MakeDisplayTable(FakeDisplays().Monitors());
    EXPECT_EQ(shown->pos(), assists::ButtonWindowPosition(table, 1, shown->frameGeometry().size()));
    EXPECT_GT(shown->pos().x(), 1920);
}

TEST_F(ButtonSelectTest, ReleaseOnTheWindowToggles) {
    window->ShowButtonWindow(true);
    QWidget* shown = ButtonWindow();
    ASSERT_NE(shown, nullptr);
    QWidget* picture = shown->findChild<QWidget*>(QStringLiteral("pic_btn(0)"));
    ASSERT_NE(picture, nullptr);
    // The release on the picture starts a right selection, so it needs the same one-shot reader
    // timer as SelectRight.
    ui::Timer readerUp(scheduler);
    readerUp.SetInterval(1);
    readerUp.OnTick([&] {
        readerUp.SetEnabled(false);
        device->WaitForHeldRead();
    });
    QTest::mouseRelease(picture, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(window->BtnSel(), button_select::kRight);
    EXPECT_EQ(shown->windowTitle(), QStringLiteral("Right"));
    QTest::mouseRelease(shown, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(window->BtnSel(), button_select::kLeft);
    EXPECT_EQ(shown->windowTitle(), QStringLiteral("Left"));
}

// A single double-click on the surface keeps the window open. The second one closes it, and the
// caption and tray item 5 follow, both on closing and on the next opening.
TEST_F(ButtonSelectTest, SecondDoubleClickOnTheSurfaceClosesAndTheControlsFollow) {
    QTest::mouseClick(Button("cb_ButtonWindow"), Qt::LeftButton);
    QWidget* shown = ButtonWindow();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(ButtonCaption(), QStringLiteral("&Hide"));
    EXPECT_TRUE(TrayChecked(5));

    QTest::mouseDClick(shown, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(ButtonWindow(), shown) << "one double-click keeps it";
    QTest::mouseDClick(shown, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(ButtonWindow(), nullptr);
    EXPECT_FALSE(window->ButtonWindowOpen());
    EXPECT_EQ(ButtonCaption(), QStringLiteral("&Show"));
    EXPECT_FALSE(TrayChecked(5));

    QTest::mouseClick(Button("cb_ButtonWindow"), Qt::LeftButton);
    EXPECT_NE(ButtonWindow(), nullptr) << "opened again with one click";
}

// Turning control off closes an open button window and resets the caption and the tray item as a
// manual close does.
TEST_F(ButtonSelectTest, PanelGoneClosesTheWindowAndTheControlsFollow) {
    window->ShowButtonWindow(true);
    ASSERT_NE(ButtonWindow(), nullptr);
    window->ControlOnOff(false);
    EXPECT_EQ(ButtonWindow(), nullptr);
    EXPECT_EQ(ButtonCaption(), QStringLiteral("&Show"));
    EXPECT_FALSE(TrayChecked(5));
}

}  // namespace
}  // namespace nvc::core::testing
