// The run screen on the manual clock: targets in order, readings from the driver's frames,
// flicker and beep, the countdown, keys, and the pointer and keyboard it takes and gives back.
#include "utility/calibration/calib_screen.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QtTest/QTest>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

namespace nvc::calibration {
namespace {

struct Record {
    std::uint8_t status;
    std::int32_t x, y;
};

std::vector<std::uint8_t> Frame(std::initializer_list<Record> records) {
    std::vector<std::uint8_t> bytes;
    for (const Record& r : records) {
        const auto x = static_cast<std::uint16_t>(r.x);
        const auto y = static_cast<std::uint16_t>(r.y);
        bytes.insert(
            bytes.end(),
            {r.status, static_cast<std::uint8_t>(x & 0xFF), static_cast<std::uint8_t>(x >> 8),
             static_cast<std::uint8_t>(y & 0xFF), static_cast<std::uint8_t>(y >> 8)});
    }
    return bytes;
}

// Raw readings of a plain panel at a pixel of a 1024 x 768 display.
Point Raw(Point pixel) {
    return {121 + pixel.x * 801 / 1023, 891 - pixel.y * 754 / 767};
}

class CalibScreenTest : public ::testing::Test {
  protected:
    CalibScreen& Open(std::int16_t mode = 1, QRect monitor = {0, 0, 1024, 768}) {
        ScreenSetup setup;
        setup.calibMode = mode;
        setup.monitor = monitor;
        setup.rangeX = 65535;
        setup.rangeY = 65535;
        setup.grid.x.fill(7);
        setup.language = language;
        ScreenHooks hooks;
        hooks.startCalib = [this] { ++starts; };
        hooks.setAppMode = [this](std::int16_t m) { modes.push_back(m); };
        hooks.beep = [this](std::int32_t hz, std::int32_t ms) {
            beeps.push_back({hz, ms});
            beepTimes.push_back(scheduler.NowMs());
        };
        screen = std::make_unique<CalibScreen>(scheduler, setup, hooks);
        screen->show();
        scheduler.Advance(10);  // the first target follows the layout
        return *screen;
    }
    Point Current() const {
        return screen->Targets()
            .targets[static_cast<std::size_t>(screen->Targets().order[screen->Step()])];
    }
    // Press and release on the current target in one frame.
    void Touch(Point raw) {
        screen->UpdateTouchData(Frame({{0xC0, raw.x, raw.y}, {0xC2, raw.x, raw.y}}));
    }
    void TouchCurrent() { Touch(Raw(Current())); }

    texts::Language language;  // system and user: English (US)
    ui::ManualScheduler scheduler;
    std::unique_ptr<CalibScreen> screen;
    int starts = 0;
    std::vector<std::int16_t> modes;
    std::vector<std::pair<std::int32_t, std::int32_t>> beeps;
    std::vector<std::int64_t> beepTimes;
};

TEST_F(CalibScreenTest, NineTargetsInOrderThenTheGridAndClose) {
    CalibScreen& s = Open();
    EXPECT_EQ(s.geometry(), QRect(0, 0, 1024, 768));
    EXPECT_EQ(s.ExitLabelPos().y(), 725 - 60);
    EXPECT_EQ(starts, 0);
    scheduler.Advance(100);
    EXPECT_EQ(starts, 1);

    const Point visited[] = {{51, 43},  {512, 43}, {973, 43},  {973, 384}, {512, 384},
                             {51, 384}, {51, 725}, {512, 725}, {973, 725}};
    for (std::size_t step = 0; step < 9; ++step) {
        ASSERT_EQ(s.Step(), step);
        EXPECT_EQ(Current(), visited[step]) << step;
        EXPECT_EQ(s.FillColour(), QColor(Qt::white));
        TouchCurrent();
        // Green with the beep, white, green, then the next target 800 ms after the release.
        scheduler.Advance(200);
        EXPECT_EQ(s.FillColour(), QColor(0, 255, 0));
        EXPECT_EQ(beeps.size(), step + 1);
        scheduler.Advance(200);
        EXPECT_EQ(s.FillColour(), QColor(Qt::white));
        scheduler.Advance(200);
        EXPECT_EQ(s.FillColour(), QColor(0, 255, 0));
        if (step < 8) scheduler.Advance(200);
    }
    EXPECT_EQ(beeps.front(), (std::pair{350, 50}));
    EXPECT_TRUE(s.Succeeded());
    EXPECT_EQ(modes, std::vector<std::int16_t>{0});
    EXPECT_TRUE(s.isVisible());

    RunData run{1024, 768, 65535, 65535, s.Targets().targets, {}};
    for (std::size_t k = 0; k < 9; ++k) run.readings[k] = Raw(run.targets[k]);
    Grid expected;
    expected.x.fill(7);
    ASSERT_EQ(Compute9(run, expected), 1);
    EXPECT_EQ(s.ResultGrid(), expected);
    EXPECT_EQ(s.ResultGrid().x[9], 7);

    scheduler.Advance(1000 + 300);
    EXPECT_FALSE(s.isVisible());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// On a Japanese system the prompt and the exit label are written in the Japanese face.
TEST_F(CalibScreenTest, JapaneseSystemTakesTheJapaneseFace) {
    language = {0x0411, 0x0411};
    CalibScreen& s = Open();
    auto* exit = s.findChild<QLabel*>(QStringLiteral("la_ExitMsg"));
    ASSERT_NE(exit, nullptr);
    EXPECT_TRUE(exit->text().startsWith(QStringLiteral("終了するには")));
    const QWidget* const written[] = {&s, exit};
    for (const QWidget* control : written) {
        EXPECT_EQ(control->font().family().toStdString(), "MS UI Gothic");
        // The face stands for an installed one with Japanese glyphs.
        const QString installed = QFontInfo(control->font()).family();
        EXPECT_TRUE(QFontDatabase::writingSystems(installed).contains(QFontDatabase::Japanese))
            << installed.toStdString();
    }
    EXPECT_TRUE(exit->font().bold());
}

TEST_F(CalibScreenTest, FramesAreWalkedInFiveByteRecords) {
    CalibScreen& s = Open(3);
    // A frame that starts with a move belongs to an older touch: dropped whole, the press
    // behind it too.
    s.UpdateTouchData(Frame({{0xC1, 300, 300}, {0xC0, 300, 300}, {0xC2, 300, 300}}));
    scheduler.Advance(1000);
    EXPECT_EQ(s.Step(), 0u);
    EXPECT_EQ(s.Readings()[0], (Point{}));

    // Seven bytes hold one record; four bytes none.
    std::vector<std::uint8_t> seven = Frame({{0xC0, 200, 800}});
    seven.insert(seven.end(), {0xC2, 0x10});
    s.UpdateTouchData(seven);
    std::vector<std::uint8_t> four = Frame({{0xC2, 210, 810}});
    four.resize(4);
    s.UpdateTouchData(four);
    EXPECT_EQ(s.Readings()[0], (Point{}));
    // In WaitRelease other records are passed over; only the release counts, and the
    // driver's coordinates are signed.
    s.UpdateTouchData(Frame({{0xC1, 1, 1}, {0xC2, -5, 850}}));
    EXPECT_EQ(s.Readings()[0], (Point{-5, 850}));
    scheduler.Advance(800);
    EXPECT_EQ(s.Step(), 1u);
}

TEST_F(CalibScreenTest, ASecondTouchOnTheFlickeringTargetReplacesItsReading) {
    CalibScreen& s = Open(3);
    Touch({100, 800});
    scheduler.Advance(300);
    Touch({120, 820});
    scheduler.Advance(1000);
    EXPECT_EQ(s.Readings()[0], (Point{120, 820}));
    EXPECT_EQ(s.Step(), 1u);
}

TEST_F(CalibScreenTest, CountdownFromFifteenThenClose) {
    CalibScreen& s = Open(2);
    EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(s.ExitText().contains(QStringLiteral("Remaining Time  15 sec")));
    for (int left = 15; left >= 1; --left) {
        scheduler.Advance(1000);
        EXPECT_TRUE(s.ExitText().contains(QStringLiteral("Time  %1 sec").arg(left)))
            << s.ExitText().toStdString();
    }
    EXPECT_TRUE(s.isVisible());
    scheduler.Advance(1000 + 300);
    EXPECT_FALSE(s.isVisible());
    EXPECT_FALSE(s.Succeeded());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(CalibScreenTest, AnyKeyEndsTheRun) {
    CalibScreen& s = Open(1);
    TouchCurrent();
    scheduler.Advance(100);
    QTest::keyClick(&s, Qt::Key_A);
    EXPECT_FALSE(s.isVisible());
    EXPECT_FALSE(s.Succeeded());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Three corners in and the fourth pressed, the run ends; its release, coming late, must not
// complete it.
TEST_F(CalibScreenTest, NoReadingCountsOnceTheRunHasEnded) {
    struct Case {
        const char* ending;
        std::function<void(CalibScreen&, const std::vector<std::uint8_t>&)> endThenRelease;
    };
    const Case cases[] = {
        {"a key",
         [](CalibScreen& s, const std::vector<std::uint8_t>& release) {
             QTest::keyClick(&s, Qt::Key_Escape);
             s.UpdateTouchData(release);
         }},
        {"the countdown",
         [this](CalibScreen& s, const std::vector<std::uint8_t>& release) {
             while (!s.ExitText().contains(QStringLiteral("Time  1 sec"))) scheduler.Advance(1);
             // The next tick closes the screen, letting window messages run for 300 ms
             // first: the release comes in between.
             std::optional<ui::TimerId> late;
             late = scheduler.StartRepeating(1100, [&] {
                 scheduler.Stop(*late);
                 s.UpdateTouchData(release);
             });
             scheduler.Advance(1300);
         }},
    };
    for (const Case& c : cases) {
        modes.clear();
        CalibScreen& s = Open(3);
        for (int step = 0; step < 3; ++step) {
            TouchCurrent();
            scheduler.Advance(800);
        }
        const Point last = Raw(Current());
        s.UpdateTouchData(Frame({{0xC0, last.x, last.y}}));
        c.endThenRelease(s, Frame({{0xC2, last.x, last.y}}));
        EXPECT_FALSE(s.isVisible()) << c.ending;
        EXPECT_FALSE(s.Succeeded()) << c.ending;
        EXPECT_EQ(s.ResultGrid().x[0], 7) << c.ending;
        EXPECT_EQ(s.Readings()[3], (Point{})) << c.ending;
        EXPECT_TRUE(modes.empty()) << c.ending;
    }
}

TEST_F(CalibScreenTest, AFailedComputationEndsTheRunAsFailed) {
    CalibScreen& s = Open(3);
    for (int step = 0; step < 4; ++step) {
        Touch({500, 500});  // every corner reads the same
        scheduler.Advance(800);
    }
    EXPECT_FALSE(s.Succeeded());
    EXPECT_EQ(modes, std::vector<std::int16_t>{0});
    EXPECT_EQ(s.ResultGrid().x[0], 7);
    scheduler.Advance(1300);
    EXPECT_FALSE(s.isVisible());
}

TEST_F(CalibScreenTest, CoversTheWholeMonitorOfASecondDisplay) {
    CalibScreen& s = Open(1, {1024, 0, 1280, 1024});
    EXPECT_EQ(s.geometry(), QRect(1024, 0, 1280, 1024));
    // Targets are in the monitor's own pixels.
    EXPECT_EQ(Current(), (Point{64, 57}));
}

}  // namespace
}  // namespace nvc::calibration
