// The tray icon's menu on the main window: what a click on the icon opens, the sound switch,
// the entries that need a panel, the autostart entry that follows Apply, and closing the window
// where no notification area exists.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <fstream>
#include <sstream>

#include "tests/utility/core/main_window_fixture.h"
#include "utility/core/command_line.h"

namespace nvc::core {
namespace {

using testing::MainWindowFixture;

// Builds on MainWindowFixture, whose window, Start, AddActivePanel, registry hook and dir_ folder
// the tests use. The helpers below read menu entries, stored sound values and the two autostart
// outputs.
class TrayMenuTest : public MainWindowFixture {
  protected:
    QAction* Entry(int index) const {
        // Menu entries are found by object name, "MFILE_SUB(2)" for index 2. A missing entry
        // records a failure here and returns null.
        auto* action = window->findChild<QAction*>(QStringLiteral("MFILE_SUB(%1)").arg(index));
        EXPECT_NE(action, nullptr) << index;
        return action;
    }
    // The two sound marks, "on off" as 1 and 0.
    std::string SoundMarks() const {
        // std::to_string of a bool gives 1 or 0, so Sound On checked with Sound Off clear reads "1
        // 0".
        return std::to_string(Entry(2)->isChecked()) + " " + std::to_string(Entry(3)->isChecked());
    }
    std::string StoredSound() const {
        // An absent value shows as "-", so Sound 1 with no SoundFrequency and duration 80 reads "1
        // - 80".
        auto text = [](std::optional<std::int32_t> v) {
            return v ? std::to_string(*v) : std::string("-");
        };
        // The order matches StoreSound's arguments, so StoreSound(1, 500, 80) reads back "1 500
        // 80".
        return text(GetDword(kDefaultSubkey, "Sound")) + " " +
               text(GetDword(kDefaultSubkey, "SoundFrequency")) + " " +
               text(GetDword(kDefaultSubkey, "SoundDuration"));
    }
    void StoreSound(std::int32_t sound, std::int32_t frequency, std::int32_t duration) {
        PutDword(kDefaultSubkey, "Sound", sound);
        PutDword(kDefaultSubkey, "SoundFrequency", frequency);
        PutDword(kDefaultSubkey, "SoundDuration", duration);
    }
    // The file where Apply's autostart entry is expected, inside the fixture's folder dir_.
    std::filesystem::path AutostartEntry() const {
        return dir_ / "config/autostart/Nelvacorde2.desktop";
    }
    // The Exec line of the autostart entry; "<none>" without an entry.
    std::string AutostartExec() const {
        std::ifstream in(AutostartEntry());
        if (!in) return "<none>";
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("Exec=")) return line.substr(5);
        return "<no Exec>";
    }
    std::string RunValue() const { return GetText(RunValuePath()).value_or("<none>"); }
};

// --- The icon and its menu ---

TEST_F(TrayMenuTest, LeftOrRightClickOnTheIconPopsUpTheMenu) {
    Start();
    ASSERT_NE(window->TrayIcon(), nullptr);
    QSystemTrayIcon& icon = window->TrayIcon()->Icon();
    EXPECT_TRUE(icon.isVisible());
    EXPECT_EQ(window->WindowFlags() & kTrayIconAdded, kTrayIconAdded);
    EXPECT_EQ(icon.toolTip(), "Kivra USB Touch(Resistive)");
    EXPECT_FALSE(icon.icon().isNull()) << "the picture of pic_rs";
    EXPECT_EQ(icon.contextMenu(), &window->TrayMenu());
    // Each activation reason is paired with whether it should open the menu: a plain click and a
    // context click open it, while double and middle clicks do not.
    const std::pair<QSystemTrayIcon::ActivationReason, bool> clicks[] = {
        {QSystemTrayIcon::Trigger, true},
        {QSystemTrayIcon::Context, true},
        {QSystemTrayIcon::DoubleClick, false},
        {QSystemTrayIcon::MiddleClick, false},
    };
    for (const auto& [reason, opens] : clicks) {
        // Hiding first keeps a menu opened by the previous reason from passing as opened by this
        // one.
        window->TrayMenu().hide();
        emit icon.activated(reason);
        EXPECT_EQ(window->TrayMenu().isVisible(), opens) << reason;
    }
    window->TrayMenu().hide();
}

TEST_F(TrayMenuTest, ButtonEntriesNeedAnActivePanel) {
    Start();
    emit window->TrayIcon()->Icon().activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window->TrayMenu().isVisible()) << "the menu opens without a panel";
    window->TrayMenu().hide();
    // Without a panel, entries 0, 2, 3 and 10 (10 is Exit, 2 and 3 the sound marks) are enabled,
    // while 5 to 8 are disabled.
    for (int i : {0, 2, 3, 10}) EXPECT_TRUE(Entry(i)->isEnabled()) << i;
    for (int i : {5, 6, 7, 8}) EXPECT_FALSE(Entry(i)->isEnabled()) << i;
    // AddActivePanel enables 5, 6 and 7; ActivatePanel(-1) below leaves no active panel and
    // disables them again.
    AddActivePanel();
    for (int i : {5, 6, 7}) EXPECT_TRUE(Entry(i)->isEnabled()) << i;
    EXPECT_FALSE(Entry(8)->isEnabled()) << "never enabled";
    window->ActivatePanel(-1);
    for (int i : {5, 6, 7}) EXPECT_FALSE(Entry(i)->isEnabled()) << i;
}

TEST_F(TrayMenuTest, ButtonEntriesReachTheButtonWindowAndKeepTheirMarks) {
    Start();
    AddActivePanel();
    std::vector<bool> asked;
    // The stub stands in for the button window and returns the requested state, so every open or
    // close succeeds and the entry's mark can follow it.
    window->buttonWindow = [&](bool on) {
        asked.push_back(on);
        return on;
    };
    Entry(5)->trigger();
    EXPECT_TRUE(Entry(5)->isChecked());
    Entry(5)->trigger();
    EXPECT_FALSE(Entry(5)->isChecked());
    EXPECT_EQ(asked, (std::vector<bool>{true, false})) << "open, then close the open window";
    EXPECT_TRUE(Entry(6)->isChecked()) << "left at load";
    // No control device to listen on here: the right button cannot be armed, so the choice
    // and its marks stay left (the armed case is the button window's own test).
    Entry(7)->trigger();
    EXPECT_EQ(window->BtnSel(), button_select::kLeft);
    EXPECT_EQ(std::pair(Entry(6)->isChecked(), Entry(7)->isChecked()), std::pair(true, false));
    // Choosing left when it is already chosen must keep its mark rather than toggle it off.
    Entry(6)->trigger();
    EXPECT_EQ(window->BtnSel(), button_select::kLeft);
    EXPECT_EQ(std::pair(Entry(6)->isChecked(), Entry(7)->isChecked()), std::pair(true, false));
}

TEST_F(TrayMenuTest, ExitEndsTheProgramEvenWithAutoStart) {
    // The Run value makes the program one that autostarts, yet Exit must still end it, counted
    // once in ended.
    user::RegWrite(RunValuePath(), "/opt/nvc/bin/Nelvacorde2 /mon");
    Start();
    Entry(10)->trigger();
    EXPECT_EQ(ended, 1);
}

// --- Sound On and Sound Off ---

TEST_F(TrayMenuTest, SoundOnAfterARestartWithFrequencyZeroStores336AndKeeps5Ms) {
    // Sound is stored off with frequency 0. Turning it on must replace the zero frequency with 336
    // and keep the 5 ms duration.
    StoreSound(0, 0, 5);
    Start();
    EXPECT_EQ(SoundMarks(), "0 1");
    Entry(2)->trigger();
    EXPECT_EQ(StoredSound(), "1 336 5");
    EXPECT_EQ(SoundMarks(), "1 0");
    EXPECT_EQ(window->Store().SavedCommon.SoundFrequency, 336);
    EXPECT_EQ(window->Link().SendQueueLength(), 1u) << "the driver reloads";
    // The sound page follows, and Apply may store it.
    EXPECT_TRUE(Find<QRadioButton>("Opt_Sound(1)")->isChecked());
    EXPECT_EQ(Find<QSlider>("hsc_fre")->value(), 336);
    EXPECT_EQ(Find<QSlider>("hsc_duration")->value(), 5);
    // Sound on shows in the edited settings as sound::kOnPress, and Apply is enabled.
    EXPECT_EQ(window->Store().EditedCommon.Sound, sound::kOnPress);
    EXPECT_TRUE(ApplyEnabled());
}

TEST_F(TrayMenuTest, SoundOffStoresZerosAndSoundOnBringsTheToneBack) {
    StoreSound(1, 500, 80);
    Start();
    EXPECT_EQ(SoundMarks(), "1 0");
    // Sound Off writes zeros to all three values, yet the page's frequency slider stays at 500.
    Entry(3)->trigger();
    EXPECT_EQ(StoredSound(), "0 0 0");
    EXPECT_EQ(SoundMarks(), "0 1");
    EXPECT_TRUE(Find<QRadioButton>("Opt_Sound(0)")->isChecked());
    EXPECT_EQ(Find<QSlider>("hsc_fre")->value(), 500) << "off leaves the sliders";
    Entry(2)->trigger();
    // Sound On restores 500 and 80 even though the stored values were zeros in between.
    EXPECT_EQ(StoredSound(), "1 500 80");
    EXPECT_EQ(SoundMarks(), "1 0");
    // One driver reload is queued for each switch, two in all.
    EXPECT_EQ(window->Link().SendQueueLength(), 2u);
}

TEST_F(TrayMenuTest, FailedSoundWriteKeepsTheMarksButTheDriverAndPageStillFollow) {
    StoreSound(1, 500, 80);
    Start();
    // Only creating the default subkey fails, which makes the sound write fail; other registry
    // operations still go through.
    registry.fails = [](auto kind, auto what, auto) {
        return kind == "create" && what.ends_with(kDefaultSubkey);
    };
    Entry(3)->trigger();
    EXPECT_EQ(SoundMarks(), "1 0") << "as they were";
    EXPECT_EQ(StoredSound(), "1 500 80");
    // The saved settings keep sound on, matching the store and the marks.
    EXPECT_EQ(window->Store().SavedCommon.Sound, sound::kOnPress);
    EXPECT_EQ(window->Link().SendQueueLength(), 1u) << "reload all the same";
    EXPECT_TRUE(Find<QRadioButton>("Opt_Sound(0)")->isChecked());
    Entry(2)->trigger();  // a click on the checked entry must not take its mark away
    EXPECT_EQ(SoundMarks(), "1 0");
}

// --- Auto start ---

struct AutoStartCase {
    const char* clicks;  // 't' the tray box, 'a' the auto-launch box, in order
    const char* tray;    // the boxes after the clicks, "1" checked
    const char* autoLaunch;
    const char* run;
    const char* exec;
    // PrintTo names each case by its clicks, so a failing case shows up as "at" rather than as raw
    // bytes.
    friend void PrintTo(const AutoStartCase& c, std::ostream* os) { *os << c.clicks; }
};

class AutoStartTest : public TrayMenuTest, public ::testing::WithParamInterface<AutoStartCase> {};

TEST_P(AutoStartTest, BoxesGiveTheRunValueAndTheAutostartEntry) {
    const AutoStartCase& c = GetParam();
    Start();
    AddActivePanel();
    // Each character is one click, in order: 't' clicks the tray box and any other character the
    // auto-launch box.
    for (const char* click = c.clicks; *click; ++click)
        Find<QCheckBox>(*click == 't' ? "chk_ShowTray" : "chk_btnAutoStart")->click();
    EXPECT_EQ(Find<QCheckBox>("chk_ShowTray")->isChecked(), *c.tray == '1');
    EXPECT_EQ(Find<QCheckBox>("chk_btnAutoStart")->isChecked(), *c.autoLaunch == '1');
    // Clicking the boxes writes no entry; only Apply below does.
    EXPECT_EQ(AutostartExec(), "<none>") << "nothing changes before Apply";
    window->Apply();
    EXPECT_EQ(RunValue(), c.run);
    EXPECT_EQ(AutostartExec(), c.exec);
}

// Ticking the tray alone autostarts with /mon. Ticking auto-launch also ticks the tray and adds
// /mouse. Unticking the tray after that clears both boxes, so there is no Run value and no entry.
INSTANTIATE_TEST_SUITE_P(
    Boxes, AutoStartTest,
    ::testing::Values(AutoStartCase{"t", "1", "0", "/opt/nvc/bin/Nelvacorde2 /mon",
                                    R"("/opt/nvc/bin/Nelvacorde2" /mon)"},
                      AutoStartCase{"a", "1", "1", "/opt/nvc/bin/Nelvacorde2 /mon /mouse",
                                    R"("/opt/nvc/bin/Nelvacorde2" /mon /mouse)"},
                      AutoStartCase{"at", "0", "0", "<none>", "<none>"},
                      // Clearing only the auto-launch box keeps the tray box.
                      AutoStartCase{"aa", "1", "0", "/opt/nvc/bin/Nelvacorde2 /mon",
                                    R"("/opt/nvc/bin/Nelvacorde2" /mon)"}));

TEST_F(TrayMenuTest, UntickingTheTrayRemovesTheAutostartEntry) {
    Start();
    AddActivePanel();
    // Auto-launch is ticked on its own and brings the tray box with it, so the first Apply writes
    // an entry.
    Find<QCheckBox>("chk_btnAutoStart")->click();
    window->Apply();
    ASSERT_TRUE(std::filesystem::exists(AutostartEntry()));
    // Unticking the tray must remove both the Run value and the entry file on the next Apply.
    Find<QCheckBox>("chk_ShowTray")->click();
    window->Apply();
    EXPECT_EQ(RunValue(), "<none>");
    EXPECT_FALSE(std::filesystem::exists(AutostartEntry()));
}

TEST_F(TrayMenuTest, AutostartEntryFollowsTheRunValueWhenItsWriteFails) {
    Start();
    AddActivePanel();
    Find<QCheckBox>("chk_ShowTray")->click();
    window->Apply();
    ASSERT_EQ(AutostartExec(), R"("/opt/nvc/bin/Nelvacorde2" /mon)");
    Find<QCheckBox>("chk_btnAutoStart")->click();
    // Only writes of kind "shellwrite" fail, so the Run value keeps its /mon form and the entry
    // does not gain /mouse.
    registry.fails = [](auto kind, auto, auto) { return kind == "shellwrite"; };
    window->Apply();
    EXPECT_EQ(RunValue(), "/opt/nvc/bin/Nelvacorde2 /mon");
    EXPECT_EQ(AutostartExec(), R"("/opt/nvc/bin/Nelvacorde2" /mon)") << "what the store holds";
    // AutoStartFlags keeps the value the first Apply gave it.
    EXPECT_EQ(window->Store().SavedCommon.AutoStartFlags, 1);
}

// --- Without a notification area ---

TEST_F(TrayMenuTest, WithoutATrayClosingMinimizesOnceReportedAndASecondStartShows) {
    user::RegWrite(RunValuePath(), "/opt/nvc/bin/Nelvacorde2 /mon");
    // With no notification area no tray icon is added, so closing the window has nowhere to hide
    // it.
    trayAvailable = false;
    Start();
    EXPECT_EQ(window->WindowFlags() & kTrayIconAdded, 0);
    window->ShowMainWindow();
    // Closing with cb_Ok(2) minimizes the window instead of ending the program.
    Button("cb_Ok(2)")->click();
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(window->isVisible()) << "never hidden out of reach";
    EXPECT_TRUE(window->isMinimized());
    const QString report = Find<QLabel>("la_status")->text();
    EXPECT_TRUE(report.contains("No notification area")) << report.toStdString();
    // A second start forwards F5.
    window->OnKey(kVkF5, 0);
    EXPECT_FALSE(window->isMinimized());
    // A new status text shows whether the second close reports again; it must not.
    window->SetStatusText("Touch");
    Button("cb_Ok(2)")->click();
    EXPECT_TRUE(window->isMinimized());
    EXPECT_EQ(Find<QLabel>("la_status")->text(), "Touch") << "reported once";
}

}  // namespace
}  // namespace nvc::core
