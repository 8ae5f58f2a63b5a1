/*
 * Drives the main drawing window through a fixture that writes an optional settings file, supplies
 * fake displays and a manual scheduler, and opens the window in the normal or extended mode. Tests
 * check layout and captions per language, the key commands for each drawing style, pen and mouse
 * input, and moving between monitors with F5. They also check settings kept through exit and
 * reopening, and the modal help window, whose countdown runs inside OnKey while the manual clock
 * advances.
 */
#include "drawtest/main_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "drawtest/help_window.h"
#include "drawtest/settings.h"
#include "platform/ui/timer.h"
#include "platform/user/language.h"
#include "tests/drawtest/fake_displays.h"
#include "tests/drawtest/pixel_colours.h"

namespace nvc::drawtest {
namespace {

using pixels::kBlueRgb;

class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The directory is named by process id so that parallel runs do not share a settings file;
        // removing it first drops anything an earlier run left behind.
        dir_ = std::filesystem::temp_directory_path() /
               ("nvc_penlab_window_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        path_ = dir_ / kSettingsFileName;
        InstallFontSubstitutes();  // as the program does
    }
    void TearDown() override {
        // The window is destroyed before its settings directory is deleted.
        window_.reset();
        std::filesystem::remove_all(dir_);
    }

    MainWindow& Open(bool extended, const std::string& ini = {},
                     FakeDisplays displays = FakeDisplays::Layout({{0, 0, 1024, 768}}),
                     std::uint16_t langId = 0x0409) {
        // Written only when a test gives settings, under the [OPTION] section. Otherwise the
        // window starts from no file, or from the one an earlier exit in the same test wrote.
        if (!ini.empty()) std::ofstream(path_) << "[OPTION]\n" << ini;
        displays_ = std::move(displays);
        // Replacing window_ destroys any window opened before, so a test can open again on the
        // same settings path.
        window_ = std::make_unique<MainWindow>(scheduler_, displays_,
                                               MainWindowSetup{path_, extended, langId, 96.0});
        window_->ApplyLanguage();
        window_->Start();
        return *window_;
    }
    QPushButton* Button(const char* name) { return window_->findChild<QPushButton*>(name); }
    // Reads the display image, what the screen shows; tests that mean the drawn strokes check
    // Drawing().Canvas() instead.
    QRgb Shown(int x, int y) const { return window_->Drawing().Display().pixel(x, y); }

    ui::ManualScheduler scheduler_;
    FakeDisplays displays_;
    std::unique_ptr<MainWindow> window_;
    std::filesystem::path dir_, path_;
};

TEST_F(MainWindowTest, WindowControlsAndLayout) {
    MainWindow& w = Open(false);
    EXPECT_EQ(w.objectName(), QStringLiteral("f_main"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Mouse Emunlator"));
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(w.geometry(), QRect(0, 0, 1024, 768));
    EXPECT_EQ(w.findChild<QWidget*>("pic_disp")->geometry(), QRect(0, 0, 1024, 768));
    EXPECT_NE(w.findChild<QWidget*>("pic_buff"), nullptr);
    struct Case {
        const char* name;
        const char* caption;
        QRect geometry;  // 690 x 420 twips is 46 x 28 pixels
    };
    // Each button is at x 966, which is 1024 - 58: its 46-pixel width plus a 12-pixel margin from
    // the right edge. Rows step 34 pixels: the 28-pixel height plus 6.
    const Case cases[] = {{"cb_cls", "Clear", {966, 15, 46, 28}},
                          {"cb_Menu", "Menu", {966, 49, 46, 28}},
                          {"cb_Exit", "Exit", {966, 83, 46, 28}}};
    for (const auto& c : cases) {
        QPushButton* b = Button(c.name);
        ASSERT_NE(b, nullptr) << c.name;
        EXPECT_EQ(b->text(), QString::fromLatin1(c.caption));
        EXPECT_EQ(b->geometry(), c.geometry) << c.name;
        EXPECT_EQ(b->parentWidget()->objectName(), QStringLiteral("pic_disp"));
    }
}

// The layouts were measured in Arial, Comic Sans MS and MS UI Gothic; the faces found for those
// names must have the same metrics (Arial) or at least the look and the script.
TEST(FontSetupTest, NamedFacesFindTheirLookAlikes) {
    InstallFontSubstitutes();
    EXPECT_THAT(QFontInfo(QFont(QStringLiteral("Arial"))).family().toStdString(),
                ::testing::AnyOf("Arial", "Liberation Sans", "Arimo"));
    EXPECT_THAT(QFontInfo(QFont(QStringLiteral("Comic Sans MS"))).family().toStdString(),
                ::testing::AnyOf("Comic Sans MS", "Comic Neue"));
    const QString gothic = QFontInfo(QFont(QStringLiteral("MS UI Gothic"))).family();
    EXPECT_TRUE(QFontDatabase::writingSystems(gothic).contains(QFontDatabase::Japanese))
        << gothic.toStdString();
}

TEST_F(MainWindowTest, EveryCaptionFitsItsButtonAndTheButtonsStayInOneColumn) {
    for (const std::uint16_t langId : {std::uint16_t{0x0409}, kLangJapanese}) {
        SCOPED_TRACE(langId);
        Open(false, {}, FakeDisplays::Layout({{0, 0, 1024, 768}}), langId);
        const int width = Button("cb_cls")->width();
        for (const char* name : {"cb_cls", "cb_Menu", "cb_Exit"}) {
            QPushButton* b = Button(name);
            // The caption must fit inside the button's frame on both sides, so twice the style's
            // frame width is added to the text advance.
            const int frames =
                2 * b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
            EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + frames, b->width()) << name;
            EXPECT_EQ(b->width(), width) << name;
            // The column's left edge follows the shared width: 1024 - (46 + 12) = 966 when the
            // width is 46.
            EXPECT_EQ(b->x(), 1024 - (width + 12)) << name;
        }
    }
}

// The fill style's status lines stand at the top right, where the buttons are.
TEST_F(MainWindowTest, TheDrawingsTextsStayClearOfTheButtons) {
    MainWindow& w = Open(true,
                         "Style=0\nViewExplain=1\nStart=1\nBackColor=16777215\n"
                         "LineColor=12632256\n");
    w.PenDown(kButtonLeft, 100, 100);  // the fill style shows its status with a pen event
    const auto inkIn = [&](const QRect& r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            // Counts only pixels that are exactly opaque black, the colour the status texts are
            // expected in.
            for (int x = r.left(); x <= r.right(); ++x) n += Shown(x, y) == 0xFF000000u;
        }
        return n;
    };
    for (const char* name : {"cb_cls", "cb_Menu", "cb_Exit"}) {
        EXPECT_EQ(inkIn(Button(name)->geometry()), 0) << name;
    }
    EXPECT_GT(inkIn(QRect(0, 0, Button("cb_cls")->x(), 60)), 0);  // the texts are there
}

TEST_F(MainWindowTest, JapaneseCaptionsAndFonts) {
    Open(false, {}, FakeDisplays::Layout({{0, 0, 1024, 768}}), 0x0411);
    EXPECT_EQ(Button("cb_Menu")->text(), QStringLiteral("メニュ") + QChar(0x30FC));
    EXPECT_EQ(Button("cb_Exit")->text(), QStringLiteral("終了"));
    EXPECT_EQ(Button("cb_cls")->font().family(), QStringLiteral("MS UI Gothic"));
    EXPECT_EQ(window_->Drawing().BufferFont().family(), QStringLiteral("MS UI Gothic"));
}

struct KeyCase {
    const char* name;
    bool extended;
    std::function<void(DrawingState&)> before;
    std::int32_t key;
    std::function<void(const DrawingState&)> check;
};

TEST_F(MainWindowTest, KeyCommandsPerStyle) {
    using S = DrawingState;
    // Limits shown: dot size 1 to 8, and grid size 4 to 9 in the fill style. Area runs 3 to 12 and
    // moves only while area lines are on and outside the fill style; a default window has Area 6.
    // In the extended mode, N toggles between fill and free curve, and from the target style it
    // goes to free curve. F4 turns both texts and readout on when both are off, and turns both off
    // when only the texts are on.
    const KeyCase cases[] = {
        {"Up in free curve", false, [](S& s) { s.DotSize = 7; }, kVkUp,
         [](const S& s) { EXPECT_EQ(s.DotSize, 8); }},
        {"Up at dot 8 does nothing", false, [](S& s) { s.DotSize = 8; }, kVkUp,
         [](const S& s) { EXPECT_EQ(s.DotSize, 8); }},
        {"Down at dot 1 does nothing", false, [](S& s) { s.DotSize = 1; }, kVkDown,
         [](const S& s) { EXPECT_EQ(s.DotSize, 1); }},
        {"Up in fill at grid 9 does nothing", true, [](S& s) { s.GridSize = 9; }, kVkUp,
         [](const S& s) { EXPECT_EQ(s.GridSize, 9); }},
        {"Down in fill at grid 9", true, [](S& s) { s.GridSize = 9; }, kVkDown,
         [](const S& s) { EXPECT_EQ(s.GridSize, 8); }},
        {"Down in fill at grid 4 does nothing", true, [](S& s) { s.GridSize = 4; }, kVkDown,
         [](const S& s) { EXPECT_EQ(s.GridSize, 4); }},
        {"Left with area lines off does nothing", false, [](S& s) { s.AreaLine = false; }, kVkLeft,
         [](const S& s) { EXPECT_EQ(s.Area, 6); }},
        {"Left with area lines on", false, [](S& s) { s.AreaLine = true; }, kVkLeft,
         [](const S& s) { EXPECT_EQ(s.Area, 5); }},
        {"Left at area 3 does nothing", false,
         [](S& s) {
             s.AreaLine = true;
             s.Area = 3;
         },
         kVkLeft, [](const S& s) { EXPECT_EQ(s.Area, 3); }},
        {"Right at area 12 does nothing", false,
         [](S& s) {
             s.AreaLine = true;
             s.Area = 12;
         },
         kVkRight, [](const S& s) { EXPECT_EQ(s.Area, 12); }},
        {"Right in fill does nothing", true, [](S& s) { s.AreaLine = true; }, kVkRight,
         [](const S& s) { EXPECT_EQ(s.Area, 6); }},
        {"N in normal mode from target", false, [](S& s) { s.Style = kStyleTarget; }, kVkN,
         [](const S& s) { EXPECT_EQ(s.Style, kStyleFreeCurve); }},
        {"N extended from fill", true, [](S& s) { s.Style = kStyleFill; }, kVkN,
         [](const S& s) { EXPECT_EQ(s.Style, kStyleFreeCurve); }},
        {"N extended from free curve", true, [](S& s) { s.Style = kStyleFreeCurve; }, kVkN,
         [](const S& s) { EXPECT_EQ(s.Style, kStyleFill); }},
        {"N extended from target", true, [](S& s) { s.Style = kStyleTarget; }, kVkN,
         [](const S& s) { EXPECT_EQ(s.Style, kStyleFreeCurve); }},
        {"F4 turns texts and readout on", false,
         [](S& s) {
             s.ViewExplain = false;
             s.ViewXY = false;
         },
         kVkF4, [](const S& s) { EXPECT_TRUE(s.ViewExplain && s.ViewXY); }},
        {"F4 turns both off", false,
         [](S& s) {
             s.ViewExplain = true;
             s.ViewXY = false;
         },
         kVkF4, [](const S& s) { EXPECT_FALSE(s.ViewExplain || s.ViewXY); }},
        {"F6 toggles area lines", false, [](S& s) { s.AreaLine = false; }, kVkF6,
         [](const S& s) { EXPECT_TRUE(s.AreaLine); }},
        {"F cycles the drawing colour", false, [](S& s) { s.TargetColor = 0x00FF00; }, kVkF,
         [](const S& s) { EXPECT_EQ(s.TargetColor, 0xFFFF00u); }},
        {"G outside the fill style does nothing", false, [](S& s) { s.LineColor = 0; }, kVkG,
         [](const S& s) { EXPECT_EQ(s.LineColor, 0u); }},
        {"G in the fill style", true, [](S& s) { s.LineColor = 0; }, kVkG,
         [](const S& s) { EXPECT_EQ(s.LineColor, 0x80FFFFu); }},
        {"B on black goes to white", false,
         [](S& s) {
             s.BackColor = 0;
             s.XYColor = 0xFFFFFF;
         },
         kVkB,
         [](const S& s) {
             EXPECT_EQ(s.BackColor, 0xFFFFFFu);
             EXPECT_EQ(s.XYColor, 0u);
         }},
        {"other keys do nothing", true, [](S&) {}, 'Q',
         [](const S& s) { EXPECT_EQ(s, S{.ExtendedMode = true}); }},
    };
    // Open replaces the window for each row, so no state carries over from one row to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow& w = Open(c.extended);
        c.before(w.State());
        w.OnKey(c.key);
        c.check(w.State());
    }
}

TEST_F(MainWindowTest, F12TogglesTargetStyleButtonsAndClears) {
    MainWindow& w = Open(false);
    w.show();
    w.PenDown(kButtonLeft, 500, 500);
    // F12 switches to the target style, clears the strokes, hides the buttons and shows the blue
    // pattern at (51, 300). A second F12 returns to free curve and removes the pattern.
    w.OnKey(kVkF12);
    EXPECT_EQ(w.State().Style, kStyleTarget);
    EXPECT_FALSE(Button("cb_cls")->isVisible());
    EXPECT_EQ(w.Drawing().Canvas().pixel(500, 500), 0xFFFFFFFFu);
    EXPECT_EQ(Shown(51, 300), kBlueRgb);
    w.OnKey(kVkF12);
    EXPECT_EQ(w.State().Style, kStyleFreeCurve);
    EXPECT_TRUE(Button("cb_Exit")->isVisible());
    EXPECT_NE(Shown(51, 300), kBlueRgb);
}

TEST_F(MainWindowTest, SettingsKeysInTheTargetStyleRedrawWithoutThePattern) {
    MainWindow& w = Open(false);
    w.OnKey(kVkF12);
    // Each of these keys changes a setting and redraws without the pattern; the PenMove before
    // each key brings the pattern back, as the assert confirms.
    for (const std::int32_t key : {kVkF4, kVkF6, kVkUp, kVkDown}) {
        w.PenMove(kButtonLeft, 600, 600);
        ASSERT_EQ(Shown(51, 300), kBlueRgb);
        w.OnKey(key);
        EXPECT_NE(Shown(51, 300), kBlueRgb) << key;
    }
    w.PenMove(kButtonLeft, 600, 610);
    EXPECT_EQ(Shown(51, 300), kBlueRgb);

    // N in the normal mode redraws nothing: the pattern stays until the next pen event.
    const QImage before = w.Drawing().Display();
    w.OnKey(kVkN);
    EXPECT_EQ(w.Drawing().Display(), before);
}

TEST_F(MainWindowTest, F5MovesToTheNextRecordedMonitorAndWraps) {
    MainWindow& w = Open(true, "Display=7\nStart=1\n",
                         FakeDisplays::Layout({{0, 0, 1024, 768}, {-800, 0, 0, 600}}));
    EXPECT_EQ(w.geometry(), QRect(0, 0, 1024, 768));  // a missing monitor: the first one
    w.OnKey(kVkF5);
    EXPECT_EQ(w.State().Display, 1);
    EXPECT_EQ(w.geometry(), QRect(-800, 0, 800, 600));
    EXPECT_EQ(w.Drawing().Display().size(), QSize(800, 600));
    // The buttons' column follows the new width: 800 - 58, just as it is 966 on the 1024-pixel
    // display.
    EXPECT_EQ(Button("cb_cls")->x(), 800 - 58);
    // From the last of the two monitors, F5 wraps to index 0.
    w.OnKey(kVkF5);
    EXPECT_EQ(w.State().Display, 0);
}

TEST_F(MainWindowTest, KeysArriveByVirtualKeyCodeWithOrWithoutShift) {
    MainWindow& w = Open(true);
    w.show();
    QTest::keyClick(&w, Qt::Key_N, Qt::ShiftModifier);
    EXPECT_EQ(w.State().Style, kStyleFreeCurve);
    QTest::keyClick(&w, Qt::Key_F12);
    EXPECT_EQ(w.State().Style, kStyleTarget);
    EXPECT_EQ(VirtualKeyFromQt(Qt::Key_Delete), kVkDelete);
    EXPECT_EQ(VirtualKeyFromQt(Qt::Key_F1), kVkF1);
    // A Qt key with no virtual key maps to 0.
    EXPECT_EQ(VirtualKeyFromQt(Qt::Key_Tab), 0);
}

TEST_F(MainWindowTest, PenEventsFromTheDisplay) {
    MainWindow& w = Open(false);
    w.show();
    QWidget* disp = w.findChild<QWidget*>("pic_disp");
    QTest::mousePress(disp, Qt::LeftButton, {}, QPoint(200, 200));
    EXPECT_EQ(w.Drawing().Canvas().pixel(200, 200), 0xFFFF0000u);
    EXPECT_EQ(w.Drawing().FreeCurveStroke().LastButton, kButtonLeft);
    QTest::mouseRelease(disp, Qt::LeftButton, {}, QPoint(200, 200));
    QTest::mouseMove(disp, QPoint(300, 300));
    // After the release, the move reaches the stroke with no button recorded.
    EXPECT_EQ(w.Drawing().FreeCurveStroke().LastButton, kButtonNone);
}

TEST_F(MainWindowTest, DoubleClickIsALeftPressWhereTheCursorIs) {
    MainWindow& w = Open(false);
    w.show();
    QWidget* disp = w.findChild<QWidget*>("pic_disp");
    QCursor::setPos(disp->mapToGlobal(QPoint(300, 200)));
    // Some platforms ignore setPos; reading the position back tells whether the test can run.
    if (QCursor::pos() != disp->mapToGlobal(QPoint(300, 200))) {
        GTEST_SKIP() << "this platform cannot place the cursor";
    }
    w.State().DotSize = 1;
    w.PenDown(kButtonLeft, 100, 200);  // the previous point of the stroke
    // The double click is a left press at the cursor (300, 200), and the stroke joins it to (100,
    // 200), so the point between them, (200, 200), is inked.
    w.DoubleClick();
    EXPECT_EQ(w.Drawing().Canvas().pixel(200, 200), 0xFFFF0000u);  // joined
    EXPECT_EQ(w.Drawing().FreeCurveStroke().LastX, 300);
}

TEST_F(MainWindowTest, ButtonsActAsTheirKeys) {
    MainWindow& w = Open(false);
    w.show();
    w.PenDown(kButtonLeft, 200, 200);
    QTest::mouseClick(Button("cb_cls"), Qt::LeftButton);
    EXPECT_EQ(w.Drawing().Canvas().pixel(200, 200), 0xFFFFFFFFu);

    bool closed = false;
    w.onClosed = [&] { closed = true; };
    w.State().DotSize = 3;
    QTest::mouseClick(Button("cb_Exit"), Qt::LeftButton);
    EXPECT_TRUE(closed);
    // Exit writes the settings file, and reading it back gives the dot size set just before.
    EXPECT_EQ(InitialDrawingState(path_, false).DotSize, 3);
}

TEST_F(MainWindowTest, SettingsWrittenAtExitLoadBackToTheSameState) {
    MainWindow& w = Open(true);
    for (const std::int32_t key :
         {kVkDown, kVkDown, kVkN, kVkF12, kVkF4, kVkF6, kVkB, kVkB, kVkF, kVkDown, kVkF12, kVkN}) {
        w.OnKey(key);
    }
    const DrawingState before = w.State();
    ASSERT_EQ(before.GridSize, 7);  // a value the file keeps in the extended mode
    w.OnKey(kVkEscape);
    DrawingState expected = before;
    // Area is not restored from the file, so the reopened window has the default 6 while the whole
    // rest of the state matches.
    expected.Area = 6;
    // Open reads the file that Esc wrote at the same path, and replaces the closed window.
    EXPECT_EQ(Open(true).State(), expected);
}

TEST_F(MainWindowTest, HelpOpensModalAndClosesAfterTwentySeconds) {
    MainWindow& w = Open(false);
    w.State().TargetColor = 0x000000;
    w.State().BackColor = kColorButtonFace;
    w.show();
    QString title, drawingColor, key, timeLeft;
    QColor target, back;
    ui::Timer probe(scheduler_);
    probe.OnTick([&] {
        probe.SetEnabled(false);
        auto* help = qobject_cast<QWidget*>(QApplication::activeModalWidget());
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(help->objectName(), QStringLiteral("f_outoption2"));
        title = help->windowTitle();
        drawingColor = help->findChild<QLabel*>("la_drawingcolor(0)")->text();
        key = help->findChild<QLabel*>("la_drawingcolor(1)")->text();
        timeLeft = help->findChild<QLabel*>("la_TimeLeft")->text();
        target = help->findChild<QLabel*>("la_tcolor")->palette().color(QPalette::Window);
        back = help->findChild<QLabel*>("la_bcolor")->palette().color(QPalette::Window);
    });
    // The probe fires once, at 2.5 s, inside the modal loop that OnKey runs; it reads the labels
    // and then switches itself off.
    probe.SetInterval(2500);
    w.OnKey(kVkF1);
    // OnKey returns only when the help closes, after the manual clock has run the full 20 s.
    EXPECT_EQ(scheduler_.NowMs(), 20000);
    EXPECT_EQ(title, QStringLiteral("Penlab Menu Definition"));
    EXPECT_EQ(drawingColor, QStringLiteral("Dawing Color"));
    EXPECT_EQ(key, QStringLiteral("'F' or 'f'"));
    // At 2.5 s two whole seconds have passed, so the countdown reads 18.
    EXPECT_EQ(timeLeft, QStringLiteral("(This window will be closed after 18 sec.)"));
    EXPECT_EQ(target, QColor(Qt::black));
    // kColorButtonFace shows as the application palette's active button colour.
    EXPECT_EQ(back, QApplication::palette().color(QPalette::Active, QPalette::Button));
}

TEST_F(MainWindowTest, EscClosesTheHelpEarlyAndReopeningStartsAgainAtTwenty) {
    MainWindow& w = Open(true);
    w.show();
    QString reopened;
    int opening = 0;
    ui::Timer probe(scheduler_);
    probe.OnTick([&] {
        auto* help = QApplication::activeModalWidget();
        if (help == nullptr) return;
        EXPECT_EQ(help->objectName(), QStringLiteral("f_option"));
        if (opening == 1) {
            reopened = help->findChild<QLabel*>("la_TimeLeft")->text();
        }
        QTest::keyClick(help, Qt::Key_A);  // other keys do nothing
        ASSERT_TRUE(help->isVisible());
        QTest::keyClick(help, Qt::Key_Escape);
    });
    // The first tick, at 3.5 s, sends a key the help ignores and then Esc, which closes it, so
    // OnKey returns with the clock at 3500.
    probe.SetInterval(3500);
    w.OnKey(kVkF1);
    EXPECT_EQ(scheduler_.NowMs(), 3500);
    opening = 1;
    // Reopened with a 500 ms probe, the help is read at 4000 ms, half a second after opening. It
    // shows 20 again, so the countdown started over.
    probe.SetInterval(500);
    w.OnKey(kVkF1);
    EXPECT_EQ(scheduler_.NowMs(), 4000);
    EXPECT_EQ(reopened, QStringLiteral("(This window will be closed after 20 sec.)"));
}

}  // namespace
}  // namespace nvc::drawtest
