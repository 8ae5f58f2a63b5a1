// The double-click dialog and the values it applies, on the manual clock with a private store.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleHints>
#include <QtTest/QTest>
#include <fstream>

#include "tests/utility/core/main_window_fixture.h"
#include "utility/assists/double_click.h"
#include "utility/assists/double_click_dialog.h"
#include "utility/texts/text_table.h"

namespace nvc::core::testing {
namespace {

using assists::DoubleClickDialog;
using assists::DoubleClickValues;

// Returns "(none)" when the read fails. Text is cut at the first NUL, and any type other than
// REG_SZ is marked "other:".
std::string MouseValue(std::string_view name) {
    registry::Value value;
    if (user::RegRead(std::string(assists::kMouseKeyPath) + "\\" + std::string(name), value) != 0)
        return "(none)";
    std::string text(value.data.begin(), value.data.end());
    if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return (value.type == user::REG_SZ ? "sz:" : "other:") + text;
}

// A single 1024 x 768 display whose work area leaves 40 pixels at the bottom.
class OneDisplay final : public DisplayProvider {
  public:
    std::vector<MonitorInfo> Monitors() const override {
        MonitorInfo m;
        m.monitor = Rect{0, 0, 1024, 768};
        m.work = {0, 0, 1024, 728};
        m.primary = true;
        return {m};
    }
};

class DoubleClickTest : public MainWindowFixture {
  protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        displayProvider = std::make_shared<OneDisplay>();
    }
    // Builds the dialog in the default language from the given values and shows it; the caller
    // owns it.
    std::unique_ptr<DoubleClickDialog> Open(const DoubleClickValues& initial) {
        auto dialog =
            std::make_unique<DoubleClickDialog>(scheduler, texts::Language{}, initial, 1024);
        dialog->show();
        return dialog;
    }
    template <class T>
    static T* In(QWidget& w, const char* name) {
        T* found = w.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
};

// The time is clamped to 180..900 and the width and height to 35..100: {1200, 120, 20} opens as
// {900, 100, 35}, and {100, 34, 101} as {180, 35, 100}. Even a clamped opening leaves Apply
// disabled.
TEST_F(DoubleClickTest, OpeningClampsToTheBarsRanges) {
    struct Case {
        DoubleClickValues initial, shown;
    };
    for (const Case& c :
         {Case{{1200, 120, 20}, {900, 100, 35}}, Case{{100, 34, 101}, {180, 35, 100}},
          Case{{500, 60, 61}, {500, 60, 61}}}) {
        auto dialog = Open(c.initial);
        EXPECT_EQ(dialog->Chosen(), c.shown) << c.initial.time;
        EXPECT_EQ(In<QLabel>(*dialog, "la_dblTime")->text(), QString::number(c.shown.time));
        EXPECT_FALSE(In<QWidget>(*dialog, "cb_ok(2)")->isEnabled()) << "nothing changed yet";
    }
}

// A stored zero falls back to the system's mouse values, 1500 and 7. The height stored as units
// for 50 pixels reads back as 50, and the dialog then clamps the values to {900, 35, 50}.
TEST_F(DoubleClickTest, StoredZeroOpensWithTheSystemsValue) {
    Start();
    ASSERT_EQ(user::RegWrite("HKCU\\Control Panel\\Mouse\\DoubleClickSpeed", "1500"), 0);
    ASSERT_EQ(user::RegWrite("HKCU\\Control Panel\\Mouse\\DoubleClickWidth", "7"), 0);
    window->Store().SavedCommon.DblTime = 0;
    window->Store().SavedCommon.DblWidth = 0;
    window->Store().SavedCommon.DblHeight = PixelToUnitY(window->Displays(), 0, 50);
    const DoubleClickValues opening = window->DblClickOpeningValues();
    EXPECT_EQ(opening.time, 1500);
    EXPECT_EQ(opening.width, 7);
    EXPECT_EQ(opening.height, 50);
    EXPECT_EQ(Open(opening)->Chosen(), (DoubleClickValues{900, 35, 50}));
}

// On a Japanese system every control takes the Japanese face; the buttons are at 10 points and
// only the title stays bold.
TEST_F(DoubleClickTest, JapaneseSystemTakesTheJapaneseFace) {
    DoubleClickDialog dialog(scheduler, texts::Language{0x0411, 0x0411}, {500, 60, 60}, 1024);
    auto* title = In<QLabel>(dialog, "la_title");
    EXPECT_EQ(title->text(), QStringLiteral("ダブルクリックのオプション "));
    QList<QWidget*> controls = dialog.findChildren<QWidget*>();
    controls.prepend(&dialog);
    for (const QWidget* control : controls) {
        const std::string name = control->objectName().toStdString();
        // Unnamed widgets and Qt's own "qt_" children are skipped; only named controls are
        // checked.
        if (name.empty() || name.starts_with("qt_")) continue;
        const QFont font = control->font();
        EXPECT_EQ(font.family().toStdString(), "MS UI Gothic") << name;
        EXPECT_EQ(font.bold(), control == title) << name;
        EXPECT_FALSE(font.italic() && qobject_cast<const QGroupBox*>(control)) << name;
        if (qobject_cast<const QPushButton*>(control)) {
            EXPECT_EQ(font.pointSize(), 10) << name;
        }
    }
    // The face stands for an installed one with Japanese glyphs.
    const QString installed = QFontInfo(In<QWidget>(dialog, "cb_ok(2)")->font()).family();
    EXPECT_TRUE(QFontDatabase::writingSystems(installed).contains(QFontDatabase::Japanese))
        << installed.toStdString();
    // A dialog opened in the default language keeps Arial for its title.
    EXPECT_EQ(In<QLabel>(*Open({500, 60, 60}), "la_title")->font().family().toStdString(), "Arial")
        << "other systems keep the window's own faces";
}

// The bar behaves as if it held the negated time: the top end gives 900, one step down gives 899,
// and the bottom gives 180. Elsewhere a value of -640 gives 640.
TEST_F(DoubleClickTest, TimeBarRunsFromSlowAtTheTopToFastAtTheBottom) {
    auto dialog = Open({500, 60, 60});
    auto* bar = In<QScrollBar>(*dialog, "vsc_Time");
    EXPECT_EQ(bar->pageStep(), 50);
    bar->setValue(bar->minimum());  // the top end
    EXPECT_EQ(dialog->Chosen().time, 900);
    EXPECT_EQ(In<QLabel>(*dialog, "la_dblTime")->text(), QStringLiteral("900"));
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);  // the bottom arrow: faster
    EXPECT_EQ(dialog->Chosen().time, 899);
    bar->setValue(bar->maximum());
    EXPECT_EQ(dialog->Chosen().time, 180);
}

TEST_F(DoubleClickTest, DoubleClickCountsInsideTheBoxButNotOnItsRightOrBottomLine) {
    // A box 40 pixels wide starting at 30 covers 30..69. A double-click at 69 falls on its right
    // or bottom line and is not counted, and 29 lies outside it.
    auto dialog = Open({500, 40, 40});  // the box spans 30..69 both ways
    QWidget* area = In<QWidget>(*dialog, "pic_exam");
    auto* count = In<QLineEdit>(*dialog, "txt_DblCount");
    struct Case {
        QPoint at;
        bool counts;
    };
    for (const Case& c : {Case{{30, 30}, true}, Case{{68, 68}, true}, Case{{69, 50}, false},
                          Case{{50, 69}, false}, Case{{29, 50}, false}, Case{{50, 29}, false}}) {
        count->setText(QStringLiteral("5"));
        QTest::mouseDClick(area, Qt::LeftButton, {}, c.at);
        EXPECT_EQ(count->text(), c.counts ? QStringLiteral("6") : QStringLiteral("5"))
            << c.at.x() << "," << c.at.y();
    }
}

// Leading spaces are skipped, text with no leading digits gives 1, and 99 wraps to 0. "12abc" and
// a twelve-digit text both give 13, five thousand nines wrap like 99, and "-5" gives "-4".
TEST(NextDblCount, AnyTextAnyLength) {
    const std::pair<std::string, std::string> cases[] = {
        {"0", "1"},   {"98", "99"},          {"99", "0"},   {"", "1"},
        {"abc", "1"}, {"12abc", "13"},       {" 41", "42"}, {std::string(5000, '9'), "0"},
        {"-5", "-4"}, {"123456789012", "13"}};
    for (const auto& [text, next] : cases)
        EXPECT_EQ(assists::NextDblCount(text), next) << text.substr(0, 20);
}

// Apply (cb_ok(2)) writes 640/80/70 and disables itself. Cancel (cb_ok(1)) then drops the
// unapplied -300 but keeps what was applied.
TEST_F(DoubleClickTest, ApplyThenCancelKeepsTheAppliedValuesAndTheMainApplyToo) {
    Start();
    AddActivePanel();
    auto dialog = Open(window->DblClickOpeningValues());
    dialog->onApply = [this](const DoubleClickValues& v) { return window->ApplyDblClick(v); };
    In<QScrollBar>(*dialog, "vsc_Time")->setValue(-640);
    In<QScrollBar>(*dialog, "hsc_Area(0)")->setValue(80);
    In<QScrollBar>(*dialog, "hsc_Area(1)")->setValue(70);
    QTest::mouseClick(In<QPushButton>(*dialog, "cb_ok(2)"), Qt::LeftButton);
    EXPECT_FALSE(In<QWidget>(*dialog, "cb_ok(2)")->isEnabled());
    In<QScrollBar>(*dialog, "vsc_Time")->setValue(-300);
    QTest::mouseClick(In<QPushButton>(*dialog, "cb_ok(1)"), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());

    // The program's store holds the width and height as display units converted from pixels on
    // display 0, while the mouse key holds the pixels themselves.
    const std::int32_t width = PixelToUnitX(window->Displays(), 0, 80);
    const std::int32_t height = PixelToUnitY(window->Displays(), 0, 70);
    EXPECT_EQ(GetDword(kDefaultSubkey, "DblTime"), 640);
    EXPECT_EQ(GetDword(kDefaultSubkey, "DblWidth"), width);
    EXPECT_EQ(GetDword(kDefaultSubkey, "DblHeight"), height);
    EXPECT_EQ(MouseValue("DoubleClickSpeed"), "sz:640");
    EXPECT_EQ(MouseValue("DoubleClickWidth"), "sz:80");
    EXPECT_EQ(MouseValue("DoubleClickHeight"), "sz:70");
    EXPECT_EQ(QGuiApplication::styleHints()->mouseDoubleClickInterval(), 640);

    // Another setting changed and applied on the main window writes the common values again.
    Find<QSlider>("hsc_fre")->setValue(1000);
    QTest::mouseClick(Button("cb_Ok(1)"), Qt::LeftButton);
    EXPECT_EQ(GetDword(kDefaultSubkey, "SoundFrequency"), 1000);
    EXPECT_EQ(GetDword(kDefaultSubkey, "DblTime"), 640);
    EXPECT_EQ(GetDword(kDefaultSubkey, "DblWidth"), width);
    EXPECT_EQ(GetDword(kDefaultSubkey, "DblHeight"), height);
    EXPECT_EQ(window->DblClickOpeningValues(), (DoubleClickValues{640, 80, 70}));
}

// The driver's values and the user's are written together: a failure on either side leaves
// both stores, the driver and this program as they were, and the dialog open.
TEST_F(DoubleClickTest, ApplyThatFailsOnEitherSideWritesNothingAndKeepsTheDialogOpen) {
    // One failure is on a "set" of the program's DblHeight, the other on a "shellwrite" of the
    // user's DoubleClickHeight; both must roll back the whole apply.
    struct Case {
        const char* kind;
        const char* what;
    };
    for (const Case& c : {Case{"set", "DblHeight"}, Case{"shellwrite", "DoubleClickHeight"}}) {
        SCOPED_TRACE(c.what);
        PutDword(kDefaultSubkey, "DblTime", 500);
        ASSERT_EQ(user::RegWrite(std::string(assists::kMouseKeyPath) + "\\DoubleClickSpeed", "500"),
                  0);
        // Each case rebuilds the window from the stored 500 and clears the message boxes, so the
        // first case leaves no trace in the second.
        window.reset();
        boxes.clear();
        Start();
        AddActivePanel();
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(500);
        auto dialog = Open(window->DblClickOpeningValues());
        dialog->onApply = [this](const DoubleClickValues& v) { return window->ApplyDblClick(v); };
        dialog->messageBox = window->messageBox;
        In<QScrollBar>(*dialog, "vsc_Time")->setValue(-640);
        // Fails only operations whose kind matches the case and whose path ends with the case's
        // value name; it is cleared right after the click.
        registry.fails = [&](auto kind, std::string_view what, auto) {
            return kind == c.kind && what.ends_with(c.what);
        };
        // cb_ok(0) is Ok, which applies and would close the dialog only when the apply succeeds.
        QTest::mouseClick(In<QPushButton>(*dialog, "cb_ok(0)"), Qt::LeftButton);
        registry.fails = nullptr;

        // Exactly one message box appears, built from text table entries 146 and 166 joined by
        // "|".
        EXPECT_EQ(boxes, std::vector<std::string>{texts::TableText(146, language.user) + "|" +
                                                  texts::TableText(166, language.user)});
        EXPECT_TRUE(dialog->isVisible()) << "Ok closes only what was applied";
        EXPECT_TRUE(In<QWidget>(*dialog, "cb_ok(2)")->isEnabled());
        EXPECT_EQ(GetDword(kDefaultSubkey, "DblTime"), 500);
        // DblWidth had no stored value before, and the rollback leaves none rather than an empty
        // or zero one.
        EXPECT_EQ(GetDword(kDefaultSubkey, "DblWidth"), std::nullopt);
        EXPECT_EQ(MouseValue("DoubleClickSpeed"), "sz:500");
        EXPECT_EQ(MouseValue("DoubleClickWidth"), "(none)");
        EXPECT_EQ(window->Store().SavedCommon.DblTime, 500);
        EXPECT_EQ(window->Link().SendQueueLength(), 0u) << "the driver is not told to reload";
        EXPECT_EQ(QGuiApplication::styleHints()->mouseDoubleClickInterval(), 500);
    }
}

// A stored time the dialog would never write (a hand edit, another program) reaches this
// program only within the dialog's range; 0 or an unreadable value leaves the toolkit's own.
TEST_F(DoubleClickTest, StoredTimeReachesQtWithinTheDialogsRange) {
    // 0 and -5 leave the toolkit's 400, 1 and 179 rise to 180, and 100000 is capped at 900.
    const std::pair<const char*, int> cases[] = {{"0", 400},   {"1", 180},      {"179", 180},
                                                 {"640", 640}, {"100000", 900}, {"-5", 400}};
    for (const auto& [stored, interval] : cases) {
        ASSERT_EQ(
            user::RegWrite(std::string(assists::kMouseKeyPath) + "\\DoubleClickSpeed", stored), 0);
        // The interval is reset to 400 before each case, so a value that is left alone shows as
        // 400.
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(400);
        assists::ApplyStoredDoubleClickToQt();
        EXPECT_EQ(QGuiApplication::styleHints()->mouseDoubleClickInterval(), interval) << stored;
    }
}

TEST_F(DoubleClickTest, StateLabelFollowsTheSystemsValues) {
    // A stored speed of 1 shows the state as Off; after 400 is applied, it shows On.
    ASSERT_EQ(user::RegWrite("HKCU\\Control Panel\\Mouse\\DoubleClickSpeed", "1"), 0);
    Start();
    EXPECT_EQ(Find<QLabel>("la_dblstate")->text(), QStringLiteral("State: Off"));
    window->ApplyDblClick({400, 40, 40});
    window->UpdateDblState();
    EXPECT_EQ(Find<QLabel>("la_dblstate")->text(), QStringLiteral("State: On"));
}

TEST(XSettingsConfig, DoubleClickLinesReplacedOrAddedOthersKept) {
    const DoubleClickValues v{640, 12, 20};
    // With empty input, both lines are added, each ending in a newline. From width 12 and height
    // 20, the distance written is 20.
    EXPECT_EQ(assists::WithDoubleClickSettings("", v),
              "Net/DoubleClickTime 640\nNet/DoubleClickDistance 20\n");
    // The time line is replaced in place and loses its leading spaces. Net/DoubleClickTimeout is
    // kept despite sharing the prefix, and the missing distance line is added at the end.
    EXPECT_EQ(assists::WithDoubleClickSettings(
                  "Net/ThemeName \"Adwaita\"\n  Net/DoubleClickTime 400\n# comment\n"
                  "Net/DoubleClickTimeout 3",
                  v),
              "Net/ThemeName \"Adwaita\"\nNet/DoubleClickTime 640\n# comment\n"
              "Net/DoubleClickTimeout 3\nNet/DoubleClickDistance 20\n");
}

TEST(XSettingsDaemon, FoundByNameAndOwnerWithItsConfigFile) {
    // A fake /proc tree under the temp directory, named by this process id so parallel runs do not
    // share it.
    const std::filesystem::path proc =
        std::filesystem::temp_directory_path() / ("nvc-proc-" + std::to_string(::getpid()));
    // Each fake process gets a comm file, a status file with its Name and Uid lines, and a
    // NUL-separated cmdline.
    const auto process = [&](const char* pid, const char* comm, uid_t uid,
                             const std::string& cmdline) {
        std::filesystem::create_directories(proc / pid);
        std::ofstream(proc / pid / "comm") << comm << "\n";
        std::ofstream(proc / pid / "status")
            << "Name:\t" << comm << "\nUid:\t" << uid << "\t" << uid << "\n";
        std::ofstream(proc / pid / "cmdline", std::ios::binary) << cmdline;
    };
    // The explicit length keeps the trailing NUL, which the string literal alone would drop.
    process("10", "bash", ::getuid(), std::string("bash\0", 5));
    EXPECT_FALSE(assists::FindSettingsDaemon(proc));
    process("11", "xsettingsd", ::getuid() + 1, std::string("xsettingsd\0", 11));
    EXPECT_FALSE(assists::FindSettingsDaemon(proc)) << "another user's";
    // Only a daemon owned by this user matches, and the path after -c in its command line becomes
    // the config file.
    process("12", "xsettingsd", ::getuid(), std::string("xsettingsd\0-c\0/tmp/x.conf\0", 27));
    const auto found = assists::FindSettingsDaemon(proc);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->pid, 12);
    EXPECT_EQ(found->config, "/tmp/x.conf");
    // The fake tree is removed so the temp directory holds nothing from this run.
    std::filesystem::remove_all(proc);
}

}  // namespace
}  // namespace nvc::core::testing
