// The display page and the panels' regulated rectangles, on fake desktop layouts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "common/pointer_space.h"
#include "common/registry_names.h"
#include "platform/ui/controls.h"
#include "tests/utility/calibration/touch_frames.h"
#include "tests/utility/core/discovery_fixture.h"
#include "utility/core/display_table.h"

namespace nvc::core {
namespace {

using testing::kPath1;
using testing::kPath2;

class FakeDisplays final : public DisplayProvider {
  public:
    std::vector<MonitorInfo> Monitors() const override { return monitors; }
    std::vector<MonitorInfo> monitors;
};

MonitorInfo Monitor(Rect r, bool primary, std::string description, std::int16_t bpp = 32) {
    MonitorInfo m;
    m.monitor = r;
    m.work = r;
    m.primary = primary;
    m.name = "out";
    m.description = std::move(description);
    m.bitsPerPixel = bpp;
    return m;
}

class DisplayPageTest : public testing::DiscoveryFixture {
  protected:
    void SetUp() override {
        DiscoveryFixture::SetUp();
        fake = std::make_shared<FakeDisplays>();
        fake->monitors = {Monitor({0, 0, 1024, 768}, true, "Vexa V17"),
                          Monitor({1024, 0, 2304, 1024}, false, "Vexa V17", 16)};
        displayProvider = fake;
    }
    QComboBox* Combo() const { return Find<QComboBox>("cbo_DispDev"); }
    std::string Text(const char* label) const { return Find<QLabel>(label)->text().toStdString(); }
    // Two panels listed, the first active.
    void TwoPanels() {
        Enum({kPath1, kPath2});
        Begin();
        Answer("TR1");
        Answer("TR2");
        UntilIdle();
        selects.clear();
    }

    // A run on the active panel, touched target by target; after the first target the second
    // display moves to the left of the primary. What the driver was sent until the run's end.
    std::vector<std::string> RunWhileTheSecondDisplayMoves() {
        window->calibBeep = [](std::int32_t, std::int32_t) {};
        std::vector<std::string> underTheRun;
        bool moved = false;
        const ui::TimerId feeder = scheduler.StartRepeating(1000, [&] {
            calibration::CalibScreen* s = window->CalibrationScreen();
            if (s && s->isVisible() && s->Step() == 1 && !moved) {
                moved = true;
                fake->monitors[1].monitor = Rect{-1280, 0, 0, 1024};
                window->Port().Send(WM_DISPLAYCHANGE, 0, 0);
                window->Port().Dispatch();
                underTheRun = selects;
            }
            if (!s || !s->isVisible()) return;
            const calibration::Layout& layout = s->Targets();
            window->UpdateTouchData(calibration::testing::PressAndRelease(calibration::testing::Raw(
                layout.targets[static_cast<std::size_t>(layout.order[s->Step()])])));
            underTheRun = selects;
        });
        window->CalibClicked();
        scheduler.Stop(feeder);
        return underTheRun;
    }

    std::shared_ptr<FakeDisplays> fake;
};

TEST_F(DisplayPageTest, ListAndMiniatureOfTwoDisplays) {
    Begin();
    ASSERT_EQ(Combo()->count(), 2);
    EXPECT_EQ(Combo()->itemText(0), "1. Vexa V17");
    EXPECT_EQ(Combo()->itemText(1), "2. Vexa V17 Secondary");
    EXPECT_FALSE(Find("pic_DispDev(1)")->isHidden());
    EXPECT_TRUE(Find("pic_DispDev(2)")->isHidden());
    const QRect box0 = Find("pic_DispDev(0)")->geometry();
    const QRect box1 = Find("pic_DispDev(1)")->geometry();
    EXPECT_GT(box1.left(), box0.right()) << "side by side, a gap apart";
    EXPECT_GT(box1.height(), box0.height());
    EXPECT_EQ(Find<QLabel>("la_DispName(1)")->text(), "2");
    // The screenshot script keeps a picture of this page, which a single virtual X screen
    // cannot show.
    if (const char* dir = std::getenv("NVC_SCREENSHOT_DIR")) {
        Find<QTabWidget>("Tab_Menu")->setCurrentIndex(4);
        const QString file = QString::fromLocal8Bit(dir) + "/page4-display-two-screens.png";
        ASSERT_TRUE(window->grab().save(file));
        std::printf("%s\n", file.toLocal8Bit().constData());
    }
}

TEST_F(DisplayPageTest, ChoosingADisplayShowsItsModeAndOnlyTheUsersChoiceEnablesApply) {
    TwoPanels();
    EXPECT_EQ(Combo()->currentIndex(), 0) << "the active panel's display";
    EXPECT_EQ(Text("la_ScreenRes"), "1024 x 768");
    EXPECT_EQ(Text("la_ScreenColor"), "True Color(32 bit)");
    EXPECT_FALSE(Button("cb_DispDevApply")->isEnabled()) << "chosen by the program";
    Combo()->setCurrentIndex(1);
    EXPECT_EQ(Text("la_ScreenRes"), "1280 x 1024");
    EXPECT_EQ(Text("la_ScreenColor"), "High Color(16 bit)");
    ASSERT_TRUE(Button("cb_DispDevApply")->isEnabled());
    window->DisableApply();
    Button("cb_DispDevApply")->click();
    EXPECT_FALSE(Button("cb_DispDevApply")->isEnabled());
    EXPECT_EQ(window->Store().Record.DisplayDevice, 1);
    EXPECT_TRUE(ApplyEnabled());
}

TEST_F(DisplayPageTest, ASingleDisplaysBoxShowsWholeInTheMiniature) {
    fake->monitors.pop_back();
    Begin();
    const QWidget* box = Find("pic_DispDev(0)");
    EXPECT_TRUE(Find("pic_virtual")->rect().contains(box->geometry()))
        << "its frame is not cut off";
}

// A press on a display's number picks it at any time; a press on its box only while a panel
// is active.
TEST_F(DisplayPageTest, PressOnTheNumberPicksItsDisplayWithoutAnActivePanel) {
    Begin();
    const QWidget* number1 = Find("la_DispName(1)");
    ASSERT_LT(number1->width(), Find("pic_DispDev(1)")->width()) << "the box shows around it";
    QTest::mousePress(Find("pic_DispDev(1)"), Qt::LeftButton, {}, {2, 2});
    EXPECT_EQ(Combo()->currentIndex(), -1) << "no active panel";
    QTest::mousePress(Find("la_DispName(1)"), Qt::LeftButton, {}, number1->rect().center());
    EXPECT_EQ(Combo()->currentIndex(), 1);
}

TEST_F(DisplayPageTest, PressOnABoxPicksItsDisplayForTheActivePanel) {
    TwoPanels();
    QTest::mousePress(Find("pic_DispDev(1)"), Qt::LeftButton, {}, {2, 2});
    EXPECT_EQ(Combo()->currentIndex(), 1);
    QTest::mousePress(Find("pic_DispDev(0)"), Qt::LeftButton, {}, {2, 2});
    EXPECT_EQ(Combo()->currentIndex(), 0);
}

// Each panel whose rectangle is not its display's is rewritten, its select and its reload
// going out together.
TEST_F(DisplayPageTest, DisplayChangeRewritesEachStalePanelWithItsOwnReload) {
    PutDword("USB#6&2b3c&0&2", "DisplayDevice", 1);
    TwoPanels();
    ASSERT_EQ(window->Panels().items[1].DispDevice, 1);
    // The secondary display moves to the left of the primary.
    fake->monitors[1].monitor = Rect{-1280, 0, 0, 1024};
    window->Port().Send(WM_DISPLAYCHANGE, 0, 0);
    window->Port().Dispatch();
    EXPECT_EQ(selects, (std::vector<std::string>{kPath1, "reload", kPath2, "reload", kPath1}));
    EXPECT_EQ(GetDword("USB#6&2b3c&0&2", "OffsetX"), -81919);
    EXPECT_EQ(GetDword("USB#6&2b3c&0&2", "ScrMaxResX"), 0);
    EXPECT_EQ(GetDword("USB#6&2b3c&0&1", "ScrMaxResX"), 65535) << "the primary's panel too";
    EXPECT_EQ(window->Panels().mCurIoDevice, 0) << "the driver ends on the active panel";

    // Nothing stale: nothing is sent.
    selects.clear();
    window->Port().Send(WM_DISPLAYCHANGE, 0, 0);
    window->Port().Dispatch();
    EXPECT_TRUE(selects.empty());

    // The secondary display goes: its panel falls back to the first display's rectangle.
    fake->monitors.pop_back();
    window->Port().Send(WM_DISPLAYCHANGE, 0, 0);
    window->Port().Dispatch();
    EXPECT_EQ(GetDword("USB#6&2b3c&0&2", "OffsetX"), 0);
    EXPECT_EQ(GetDword("USB#6&2b3c&0&2", "ScrMaxResX"), 65535);
    EXPECT_EQ(Combo()->count(), 1);
}

// The driver host has no desktop of its own: at start and at every change it is told where
// each display lies in the absolute space.
TEST_F(DisplayPageTest, TheDriverHostIsToldWhereEveryDisplayLies) {
    const auto told = [] {
        registry::Value value;
        EXPECT_EQ(
            user::RegRead("HKLM\\" + std::string(kServiceKeyPath) + std::string(kDisplayRectsValue),
                          value),
            0);
        EXPECT_EQ(value.type, registry::REG_BINARY);
        return DecodeDisplayRects(value.data).value_or(std::vector<UnitRect>{{-1, -1, -1, -1}});
    };
    Begin();
    EXPECT_EQ(told(), (std::vector<UnitRect>{{0, 0, 65535, 65535}, {65535, 0, 147454, 87380}}));
    fake->monitors[1].monitor = Rect{-1280, 0, 0, 1024};
    window->Port().Send(WM_DISPLAYCHANGE, 0, 0);
    window->Port().Dispatch();
    EXPECT_EQ(told(), (std::vector<UnitRect>{{0, 0, 65535, 65535}, {-81919, 0, 0, 87380}}));
    fake->monitors.pop_back();
    window->Port().Send(WM_DISPLAYCHANGE, 0, 0);
    window->Port().Dispatch();
    EXPECT_EQ(told(), (std::vector<UnitRect>{{0, 0, 65535, 65535}}));
}

// The active panel listed last: the driver is still pointed back at it.
TEST_F(DisplayPageTest, DriverEndsOnTheActivePanelWhenItIsListedLast) {
    PutDword("USB#6&2b3c&0&1", "DisplayDevice", 1);
    PutDword("USB#6&2b3c&0&2", "ScrMaxResX", 65535);  // already the primary's
    PutDword("USB#6&2b3c&0&2", "ScrMaxResY", 65535);
    TwoPanels();
    window->questionBox = [](const std::string&, const std::string&) { return true; };
    window->DeviceList().setCurrentItem(window->DeviceList().topLevelItem(1));
    window->ChangeClicked();
    ASSERT_EQ(window->Panels().mActiveDevice, 1);
    selects.clear();
    fake->monitors[1].monitor = Rect{-1280, 0, 0, 1024};
    window->Port().Send(WM_DISPLAYCHANGE, 0, 0);
    window->Port().Dispatch();
    EXPECT_EQ(selects, (std::vector<std::string>{kPath1, "reload", kPath2}));
    EXPECT_EQ(window->Panels().mCurIoDevice, 1);
}

// The desktop changes during a calibration run: the rewrite, which ends with a reload that
// takes the driver out of raw reporting, waits for the run's end.
TEST_F(DisplayPageTest, ADisplayChangeUnderARunWaitsForItsEnd) {
    PutDword("USB#6&2b3c&0&2", "DisplayDevice", 1);
    TwoPanels();
    EXPECT_TRUE(RunWhileTheSecondDisplayMoves().empty());
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(GetDword("USB#6&2b3c&0&1", "CalibMode"), 1) << "the run went on";
    EXPECT_EQ(selects, (std::vector<std::string>{kPath2, "reload", kPath1}));
    EXPECT_EQ(GetDword("USB#6&2b3c&0&2", "OffsetX"), -81919);
}

// The run's own display moves: its targets are no longer where the run took them to be, so it
// ends at once as failed, and the rewrite follows.
TEST_F(DisplayPageTest, ARunWhoseDisplayMovesEndsAsFailed) {
    PutDword("USB#6&2b3c&0&1", "DisplayDevice", 1);
    TwoPanels();
    EXPECT_TRUE(RunWhileTheSecondDisplayMoves().empty());
    EXPECT_EQ(boxes, std::vector<std::string>{"Calibration Information |Calibration is failed."});
    EXPECT_EQ(GetDword("USB#6&2b3c&0&1", "CalibMode"), 0);
    EXPECT_EQ(selects, (std::vector<std::string>{kPath1, "reload", kPath2, "reload", kPath1}));
    EXPECT_EQ(GetDword("USB#6&2b3c&0&1", "OffsetX"), -81919);
}

TEST_F(DisplayPageTest, MonitorWithoutGeometryIsReported) {
    Begin();
    fake->monitors[1].monitor.reset();
    window->Port().Send(WM_DISPLAYCHANGE, 0, 0);
    window->Port().Dispatch();
    EXPECT_EQ(boxes, std::vector<std::string>{"Monitor Info|Failed to get Monitor info!"});
    EXPECT_EQ(window->Displays().MonitorRect[1], (Rect{1024, 0, 2304, 1024}));
}

TEST_F(DisplayPageTest, IdentifyShowsEachNumberForThreeSeconds) {
    Begin();
    window->IdentifyDisplays();
    std::vector<QWidget*> forms;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "f_Monitor" && w->isVisible()) forms.push_back(w);
    ASSERT_EQ(forms.size(), 2u);
    QStringList numbers;
    for (QWidget* f : forms) {
        auto* label = f->findChild<QLabel*>(QStringLiteral("la_Num"));
        numbers << label->text();
        EXPECT_EQ(label->font().pointSize(), 72);
        EXPECT_TRUE(label->font().bold());
    }
    numbers.sort();
    EXPECT_EQ(numbers, (QStringList{"1", "2"}));
    scheduler.Advance(2999);
    EXPECT_TRUE(forms[0]->isVisible());
    scheduler.Advance(1);
    QApplication::processEvents();
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->objectName() == "f_Monitor" && w->isVisible());
}

}  // namespace
}  // namespace nvc::core
