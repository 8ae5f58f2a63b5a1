// A calibration run from the main window: what it starts, what reaches the store, and what a
// failed or refused run leaves behind.
#include <gtest/gtest.h>

#include <QRadioButton>
#include <QtTest/QTest>
#include <stdexcept>

#include "tests/utility/calibration/one_display.h"
#include "tests/utility/calibration/touch_frames.h"
#include "tests/utility/core/main_window_fixture.h"
#include "utility/calibration/grid_computation.h"
#include "utility/core/core_texts.h"

namespace nvc::core {
namespace {

using calibration::Point;
using calibration::testing::PressAndRelease;
using calibration::testing::Raw;
using testing::kPanelKey;

// Each test starts with a panel key holding CalibMode 1, Rotation 0 and a stored grid whose first
// two X values are 4321 and 4444, so a test can tell whether a run overwrote the key or the
// store's record.
class CalibrationWindowTest : public testing::MainWindowFixture {
  protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        displayProvider = std::make_shared<testing::OneDisplay>();
        // These are written before Start, and the tests later expect 4321 both in the key and in
        // the store's record when a run stores nothing.
        PutDword(kPanelKey, "CalibMode", 1);
        PutDword(kPanelKey, "CalibX0", 4321);
        PutDword(kPanelKey, "CalibX1", 4444);
        PutDword(kPanelKey, "Rotation", 0);
        Start();
        AddActivePanel();
        // Requests of the start-up have given up on the missing host.
        scheduler.Advance(5000);
        // Replaces the run's beep with a lambda that does nothing.
        window->calibBeep = [](std::int32_t, std::int32_t) {};
    }
    void TearDown() override {
        // Stops the repeating feeder only if a test started one, before the fixture tears the
        // window down.
        if (feeder) scheduler.Stop(*feeder);
        MainWindowFixture::TearDown();
    }
    // Every second, while the run screen is open: `act` on it.
    void EverySecond(std::function<void(calibration::CalibScreen&)> act) {
        // The callback acts only while a run screen exists and is visible; the tests register it
        // before calling CalibClicked, so it is what drives the run screen while the run waits.
        feeder = scheduler.StartRepeating(1000, [this, act] {
            if (auto* s = window->CalibrationScreen(); s && s->isVisible()) act(*s);
        });
    }
    // A user who touches each target as it comes.
    void TouchEveryTarget() {
        EverySecond([this](calibration::CalibScreen& s) {
            // Looks up the target shown at the current step through the layout's order, then feeds
            // one press and release at that target's raw position.
            const Point t =
                s.Targets().targets[static_cast<std::size_t>(s.Targets().order[s.Step()])];
            window->UpdateTouchData(PressAndRelease(Raw(t)));
        });
    }
    // The text a save-failure box is expected to carry: the title, a bar, then the table text
    // numbered `text` in language 0x0409.
    std::string Box(std::uint16_t text) const {
        return SaveFailedTitle({}) + "|" + texts::TableText(text, 0x0409);
    }

    std::optional<ui::TimerId> feeder;
};

TEST_F(CalibrationWindowTest, ARunStoresItsGridAndEndsRawMode) {
    // The option with index 2 chooses four points, which the key later records as CalibMode 3.
    Button("Opt_CalibMode(2)")->click();  // four points
    TouchEveryTarget();
    window->CalibClicked();
    // The streamed boxes.front() is evaluated only when the expectation fails, and then boxes is
    // not empty.
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(window->GetAppMode(), 0);
    EXPECT_EQ(GetDword(kPanelKey, "CalibMode"), 3);
    const DeviceRecord& r = window->Store().Record;
    EXPECT_EQ(GetDword(kPanelKey, "CalibX0"), r.CalibX[0]);
    EXPECT_EQ(GetDword(kPanelKey, "CalibY8"), r.CalibY[8]);
    EXPECT_NEAR(r.CalibX[0], 121, 2);
    EXPECT_NEAR(r.CalibY[8], 137, 2);
    EXPECT_EQ(window->Panels().items[0].CalibX, r.CalibX);
    // Exactly one message is queued after the run, named here as the end of calibration.
    EXPECT_EQ(window->Link().SendQueueLength(), 1u);  // IOCTL_CALIB_END
    EXPECT_EQ(window->CalibrationScreen(), nullptr);
}

TEST_F(CalibrationWindowTest, TheScreenCoversTheMonitorNotItsWorkArea) {
    QRect seen;
    EverySecond([&](calibration::CalibScreen& s) {
        seen = s.geometry();
        s.close();
    });
    window->CalibClicked();
    // The screen's geometry is the whole 1024 x 768 monitor that OneDisplay gives, whatever its
    // work area.
    EXPECT_EQ(seen, QRect(0, 0, 1024, 768));
}

TEST_F(CalibrationWindowTest, AKeyLeavesStoreAndRecordAsTheyWere) {
    const DeviceRecord before = window->Store().Record;
    EverySecond([](calibration::CalibScreen& s) {
        if (s.Step() == 0) {
            // One target in, then a key.
            QTest::keyClick(&s, Qt::Key_Escape);
        }
    });
    window->CalibClicked();
    // Box 145 is the only box shown when the run is refused by a key.
    EXPECT_EQ(boxes, std::vector<std::string>{Box(145)});
    EXPECT_EQ(GetDword(kPanelKey, "CalibX0"), 4321);
    EXPECT_EQ(window->Store().Record.CalibX, before.CalibX);
    EXPECT_EQ(window->GetAppMode(), 0);
    EXPECT_EQ(window->Link().SendQueueLength(), 1u);
}

// Three corners in, the fourth pressed, then Escape; the release comes after the key, while
// the window still lets messages run: the run stays ended, nothing is stored.
TEST_F(CalibrationWindowTest, AReleaseAfterTheKeyDoesNotCompleteTheRun) {
    Button("Opt_CalibMode(2)")->click();  // four points
    EverySecond([this](calibration::CalibScreen& s) {
        const Point raw =
            Raw(s.Targets().targets[static_cast<std::size_t>(s.Targets().order[s.Step()])]);
        const std::vector<std::uint8_t> both = PressAndRelease(raw);
        if (s.Step() < 3) {
            window->UpdateTouchData(both);
            return;
        }
        // Splits the frames after the fifth byte, so the press reaches the run before Escape and
        // the release only after it.
        window->UpdateTouchData({both.begin(), both.begin() + 5});
        QTest::keyClick(&s, Qt::Key_Escape);
        window->UpdateTouchData({both.begin() + 5, both.end()});
    });
    window->CalibClicked();
    EXPECT_EQ(boxes, std::vector<std::string>{Box(145)});
    // CalibMode is still the 1 from SetUp, although four points were chosen.
    EXPECT_EQ(GetDword(kPanelKey, "CalibMode"), 1);
    EXPECT_EQ(GetDword(kPanelKey, "CalibX0"), 4321);
    EXPECT_EQ(window->Store().Record.CalibX[0], 4321);
}

TEST_F(CalibrationWindowTest, NoRunWithoutADisplayOfItsOwn) {
    // Each display value is refused; boxes, the queue length and the app mode are taken afresh
    // before each click, so each case is compared with its own starting state.
    for (const std::int32_t display : {1, 4, -1}) {
        boxes.clear();
        window->Store().Record.DisplayDevice = display;
        const std::size_t queued = window->Link().SendQueueLength();
        const std::int16_t mode = window->GetAppMode();
        window->CalibClicked();
        EXPECT_EQ(boxes,
                  std::vector<std::string>{"Nelvacorde |Current Display-Device is ambiguous!"})
            << display;
        EXPECT_EQ(window->GetAppMode(), mode);
        EXPECT_EQ(window->Link().SendQueueLength(), queued) << "no IOCTL_CALIB_START";
    }
}

TEST_F(CalibrationWindowTest, AFailedSaveWritesThePanelsSettingsBack) {
    // The registry stub fails only the write of CalibY4, partway through storing the grid.
    registry.fails = [](std::string_view kind, std::string_view what, user::REGSAM) {
        return kind == "set" && what == "CalibY4";
    };
    TouchEveryTarget();
    window->CalibClicked();
    EXPECT_EQ(boxes, std::vector<std::string>{Box(194)});
    // The grid's first pairs had reached the key; the driver must not read them.
    EXPECT_EQ(GetDword(kPanelKey, "CalibX0"), 4321);
    EXPECT_EQ(GetDword(kPanelKey, "CalibX1"), 4444);
    EXPECT_EQ(window->Store().Record.CalibX[0], 4321);
    EXPECT_EQ(window->GetAppMode(), 0);
    EXPECT_EQ(window->Link().SendQueueLength(), 1u);
}

TEST_F(CalibrationWindowTest, AnErrorOnTheWayOutStillEndsTheRun) {
    int calls = 0;
    window->messageBox = [&](const std::string& text, const std::string&) {
        boxes.push_back(text);
        // Only the first box throws; the second, the caught error prefixed with "Calibration: ",
        // must still be shown.
        if (++calls == 1) throw std::runtime_error("no window");
    };
    EverySecond([](calibration::CalibScreen& s) { s.close(); });
    window->CalibClicked();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], "Calibration: no window");
    EXPECT_EQ(window->GetAppMode(), 0);
    // GE rather than EQ: the test requires only that the end of the run was queued, whatever else
    // the error path sends.
    EXPECT_GE(window->Link().SendQueueLength(), 1u);
    EXPECT_EQ(window->CalibrationScreen(), nullptr);
}

}  // namespace
}  // namespace nvc::core
