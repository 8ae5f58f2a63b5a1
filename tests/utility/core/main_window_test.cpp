// The main window's pages: every control by name and through the accessibility interface, the
// change handling of the settings controls, Apply and Close.
#include "utility/core/main_window.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QTabWidget>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/ui/controls.h"
#include "tests/utility/core/main_window_fixture.h"
#include "utility/core/command_line.h"
#include "utility/core/core_texts.h"

namespace nvc::core {
namespace {

using testing::kPanelKey;
using testing::MainWindowFixture;

// Empty subclass that gives these tests their own suite name over the fixture.
class MainWindowTest : public MainWindowFixture {};

// Object names every built window must carry. The first test looks up each one and checks its
// accessible text.
const char* const kControls[] = {"Tab_Menu",          "fra_info",
                                 "la_active",         "la_ActiveDevice",
                                 "lv_DeviceList",     "cb_change",
                                 "cb_setid",          "la_Title",
                                 "la_support",        "la_version",
                                 "pic_logo(0)",       "pic_logo(1)",
                                 "fra_TouchMode",     "Opt_TouchMode(0)",
                                 "Opt_TouchMode(1)",  "Opt_TouchMode(2)",
                                 "Opt_TouchMode(3)",  "Opt_TouchMode(4)",
                                 "Opt_TouchMode(5)",  "fra_LongTouch",
                                 "chk_RightClick",    "la_longtouchDur(0)",
                                 "hsc_longtouchDur",  "la_longtouchArea",
                                 "hsc_longtouchArea", "cb_longtouchDefault",
                                 "fra_findoffset",    "la_offset(0)",
                                 "la_offset(1)",      "cb_Offset(0)",
                                 "cb_Offset(1)",      "cb_Offset(2)",
                                 "cb_Offset(3)",      "fra_ButtonWindow",
                                 "cb_ButtonWindow",   "chk_btnAutoStart",
                                 "fra_Calibration",   "Opt_CalibMode(0)",
                                 "Opt_CalibMode(1)",  "Opt_CalibMode(2)",
                                 "cb_Calib",          "fra_dblclick",
                                 "cb_DblClick",       "la_dblstate",
                                 "fra_etc",           "chk_ShowTray",
                                 "fra_cursor",        "cb_Cursor(0)",
                                 "cb_Cursor(1)",      "Picture1",
                                 "pic_CurrentCursor", "fra_soundact",
                                 "Opt_Sound(0)",      "Opt_Sound(1)",
                                 "Opt_Sound(2)",      "fra_soundadv",
                                 "la_soundadv(0)",    "la_soundadv(1)",
                                 "hsc_fre",           "la_fre",
                                 "hsc_duration",      "la_duration",
                                 "cb_SoundDefault",   "fra_Drawing",
                                 "la_drawing1",       "cb_Drawing",
                                 "fra_display",       "pic_DispBack",
                                 "pic_virtual",       "pic_DispDev(0)",
                                 "la_DispName(0)",    "cbo_DispDev",
                                 "la_display(0)",     "la_display(1)",
                                 "la_display(2)",     "la_ScreenRes",
                                 "la_ScreenColor",    "cb_DispDevApply",
                                 "cb_monExam",        "cb_Ok(1)",
                                 "cb_Ok(2)",          "la_status"};

TEST_F(MainWindowTest, EveryControlIsNamedAndHasAnAccessibleNameWithoutItsAccessMarker) {
    Start();
    EXPECT_EQ(window->windowTitle(), kMainCaption);
    auto* tabs = Find<QTabWidget>("Tab_Menu");
    // Asserted first so that reading tabText(3) is on a page that exists.
    ASSERT_EQ(tabs->count(), 5);
    EXPECT_EQ(tabs->tabText(3), "Sound && Drawing");
    for (const char* name : kControls) {
        QWidget* w = Find(name);
        // Find has already recorded the missing name, so the accessibility checks are skipped for
        // it.
        if (!w) continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr) << name;
        const QString accessible = a->text(QAccessible::Name);
        // A label that shows a value is named by its text and described by what it shows.
        EXPECT_FALSE(accessible.isEmpty() && a->text(QAccessible::Description).isEmpty()) << name;
        // Access markers must not reach screen readers, e.g. the "&Apply" button is named "Apply",
        // as checked at the end.
        EXPECT_FALSE(accessible.contains('&')) << name << ": " << accessible.toStdString();
    }
    // Display previews 1 to 3 are outside the list but must still exist; Find records any that are
    // missing.
    for (int i = 1; i < 4; ++i) Find(("pic_DispDev(" + std::to_string(i) + ")").c_str());
    // The rotation controls exist but must be hidden or disabled.
    for (const char* name : {"fra_Rotation", "Opt_Rotation(0)", "Opt_Rotation(3)", "pic_rs"})
        EXPECT_TRUE(Find(name)->isHidden() || !Find(name)->isEnabled()) << name;
    // The File menu has eleven actions, MFILE_SUB(0) to MFILE_SUB(10).
    for (int i = 0; i <= 10; ++i) {
        const auto name = QStringLiteral("MFILE_SUB(%1)").arg(i);
        EXPECT_NE(window->findChild<QAction*>(name), nullptr) << name.toStdString();
    }
    auto* apply = QAccessible::queryAccessibleInterface(Find("cb_Ok(1)"));
    EXPECT_EQ(apply->text(QAccessible::Name), "Apply");
}

TEST_F(MainWindowTest, LoadEndsWithApplyDisabledAndThePanelControlsOff) {
    Start();
    // Load sets controls from the store without that counting as an edit, so Apply starts
    // disabled.
    EXPECT_FALSE(ApplyEnabled());
    // With no active panel, sound, calibration, drawing, long-touch, touch-mode, offset and
    // display controls are all disabled.
    for (const char* name : {"hsc_fre", "Opt_Sound(0)", "cb_Calib", "cb_Drawing", "chk_RightClick",
                             "Opt_TouchMode(5)", "cb_Offset(0)", "cbo_DispDev"})
        EXPECT_FALSE(Find(name)->isEnabled()) << name;
    // The value labels follow their sliders from load onward, with the unit appended.
    EXPECT_EQ(Find<QLabel>("la_fre")->text(), "24(Hz)");
    EXPECT_EQ(Find<QLabel>("la_duration")->text(), "5(ms)");
}

// A fresh store reads LongP_Time and LongP_Area as 0 while their sliders show 250 and 1: the
// first Apply must store what the sliders show.
TEST_F(MainWindowTest, FreshStoreAppliesWhatTheLongTouchSlidersShow) {
    Start();
    EXPECT_EQ(window->Store().SavedCommon.LongP_Time, 0);
    EXPECT_EQ(window->Store().EditedCommon.LongP_Time, 250);
    EXPECT_EQ(window->Store().EditedCommon.LongP_Area, 1);
    // Apply must store the edited values, 250 and 1, not the saved zeros the fresh store read.
    window->Apply();
    EXPECT_EQ(GetDword(kDefaultSubkey, "LongP_Time"), 250);
    EXPECT_EQ(GetDword(kDefaultSubkey, "LongP_Area"), 1);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindowTest, RightButtonClickSwitchesTheLongTouchControls) {
    Start();
    AddActivePanel();
    auto* check = Find<QCheckBox>("chk_RightClick");
    // A fresh store has right-button click off.
    ASSERT_FALSE(check->isChecked());
    // Ticking the box both records LongP_RClick as 1 and enables the three long-touch controls.
    check->click();
    EXPECT_EQ(window->Store().EditedCommon.LongP_RClick, 1);
    for (const char* name : {"cb_longtouchDefault", "hsc_longtouchDur", "hsc_longtouchArea"})
        EXPECT_TRUE(Find(name)->isEnabled()) << name;
    // The default button resets duration to 1500 and area to 10 in the edited settings.
    Button("cb_longtouchDefault")->click();
    EXPECT_EQ(window->Store().EditedCommon.LongP_Time, 1500);
    EXPECT_EQ(window->Store().EditedCommon.LongP_Area, 10);
    check->click();
    for (const char* name : {"cb_longtouchDefault", "hsc_longtouchDur", "hsc_longtouchArea"})
        EXPECT_FALSE(Find(name)->isEnabled()) << name;
    // The edits keep Apply enabled after the box is unticked again.
    EXPECT_TRUE(ApplyEnabled());
}

// The sliders need both the box and an active panel, in whichever order they come.
TEST_F(MainWindowTest, LongTouchSlidersStayOffWhileRightButtonClickIsOff) {
    for (const bool rightClick : {false, true}) {
        SCOPED_TRACE(rightClick);
        // The flag is stored as 0 or 1. The window is rebuilt each time so that Load reads the
        // value just written.
        PutDword(kDefaultSubkey, "LongP_RClick", rightClick);
        window.reset();
        Start();
        for (const char* name : {"hsc_longtouchDur", "hsc_longtouchArea"})
            EXPECT_FALSE(Find(name)->isEnabled()) << name << " without a panel";
        AddActivePanel();
        for (const char* name : {"cb_longtouchDefault", "hsc_longtouchDur", "hsc_longtouchArea"})
            EXPECT_EQ(Find(name)->isEnabled(), rightClick) << name;
    }
}

TEST_F(MainWindowTest, TouchModeOptionsAndTheirRecord) {
    Start();
    // Option indices sit one below the stored mode: stored 4 checks option 3, and option 5 is
    // stored as 6 in the Apply test.
    PutDword(kPanelKey, "TouchMode", 4);
    AddActivePanel();
    EXPECT_TRUE(Find<QRadioButton>("Opt_TouchMode(3)")->isChecked());
    Button("Opt_TouchMode(5)")->click();
    EXPECT_EQ(window->Store().Record.TouchMode, touch_mode::kClick);
    window->Store().Record.TouchMode = touch_mode::kMoveOnly;
    // Editing Record directly does not move the options; RefreshDeviceControls reapplies it.
    window->RefreshDeviceControls();
    EXPECT_TRUE(Find<QRadioButton>("Opt_TouchMode(2)")->isChecked());
    // An out-of-range mode such as 9 falls back to option 0.
    window->Store().Record.TouchMode = 9;
    window->RefreshDeviceControls();
    EXPECT_TRUE(Find<QRadioButton>("Opt_TouchMode(0)")->isChecked());
}

TEST_F(MainWindowTest, SoundControlsAndTheirDefaults) {
    Start();
    AddActivePanel();
    Button("Opt_Sound(2)")->click();
    EXPECT_EQ(window->Store().EditedCommon.Sound, sound::kOnRelease);
    // Setting the slider updates its label through the change handler, e.g. 700 becomes "700(ms)".
    Find<QSlider>("hsc_duration")->setValue(700);
    EXPECT_EQ(Find<QLabel>("la_duration")->text(), "700(ms)");
    // Defaults are 336 Hz and 50 ms, and the frequency label follows.
    Button("cb_SoundDefault")->click();
    EXPECT_EQ(window->Store().EditedCommon.SoundFrequency, 336);
    EXPECT_EQ(window->Store().EditedCommon.SoundDuration, 50);
    EXPECT_EQ(Find<QLabel>("la_fre")->text(), "336(Hz)");
}

TEST_F(MainWindowTest, CalibrationOptionSetByTheProgramDoesNotEnableApply) {
    // Stored calibration mode 3 selects option 2, again one index below.
    PutDword(kPanelKey, "CalibMode", 3);
    Start();
    AddActivePanel();
    // Clears whatever enabling the panel's load did, so only the program's own option selection is
    // tested.
    window->DisableApply();
    EXPECT_TRUE(Find<QRadioButton>("Opt_CalibMode(2)")->isChecked());
    EXPECT_TRUE(ui::Tag(*Find("Opt_CalibMode(2)")).isEmpty());
    EXPECT_FALSE(ApplyEnabled());
    // A user click on another option is a real edit and enables Apply.
    Button("Opt_CalibMode(1)")->click();
    EXPECT_TRUE(ApplyEnabled());
}

TEST_F(MainWindowTest, FrequencyAppliedWithoutAPanelIsStoredAndApplyStaysEnabled) {
    Start();
    // No panel is active, so Apply can only store the common settings under the default subkey.
    Find<QSlider>("hsc_fre")->setValue(3032);
    EXPECT_EQ(Find<QLabel>("la_fre")->text(), "3032(Hz)");
    Button("cb_Ok(1)")->click();
    EXPECT_EQ(GetDword(kDefaultSubkey, "SoundFrequency"), 3032);
    // With no panel, Apply stays enabled and nothing is sent to the link.
    EXPECT_TRUE(ApplyEnabled());
    EXPECT_EQ(window->Link().SendQueueLength(), 0u);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindowTest, ApplyWithAPanelWritesItsKeyQueuesTheReloadAndDisablesApply) {
    Start();
    AddActivePanel();
    // Changes both a common setting and a panel setting, so both keys are written.
    Find<QSlider>("hsc_fre")->setValue(3032);
    Button("Opt_TouchMode(5)")->click();
    Button("cb_Ok(1)")->click();
    EXPECT_EQ(GetDword(kDefaultSubkey, "SoundFrequency"), 3032);
    EXPECT_EQ(GetDword(kPanelKey, "TouchMode"), 6);
    // Matches the right edge of the single regulated rectangle the fixture gives when no display
    // provider is set.
    EXPECT_EQ(GetDword(kPanelKey, "ScrMaxResX"), 65535);
    // Apply also updates the listed panel, not only the store.
    EXPECT_EQ(window->Panels().items[0].TouchMode, touch_mode::kClick);
    EXPECT_FALSE(ApplyEnabled());
    // The reload request is the one item queued for the device.
    EXPECT_EQ(window->Link().SendQueueLength(), 1u) << "IOCTL_CALIB_END queued";
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindowTest, StatusLineFollowsThePanelsCalibrationAndTheLinksWaits) {
    Start();
    auto* status = Find<QLabel>("la_status");
    EXPECT_TRUE(status->text().isEmpty());
    AddActivePanel();
    // A freshly listed panel has no calibration, so the status asks for one.
    EXPECT_EQ(status->text().toStdString(), CalibrationNeededText({}));
    // Starting the receive-check wait clears the status. When 2000 ms pass with no reply, it
    // reports no response.
    window->Link().StartFormTimer(link::kRecvCheckTimer, 2000, "");
    EXPECT_TRUE(status->text().isEmpty());
    scheduler.Advance(2000);
    EXPECT_EQ(status->text(), "No Response from Touch Device.");
    PutDword(kPanelKey, "CalibMode", 1);
    PutDword(kPanelKey, "CalibX1", 400);
    // Rereading the panel after calibration values are stored clears the status.
    window->Store().Reg_GetDeviceInfo(0);
    EXPECT_TRUE(status->text().isEmpty());
}

// A store file that cannot be read: the status line says so and names it, besides the message
// at load, and keeps saying so while discovery polls the store.
struct DamageCase {
    // Prints the case and also names its instantiation.
    const char* name;
    std::function<void(const std::filesystem::path&)> damage;
    // Lets gtest print a case by its name, since the damage function itself has no readable form.
    friend void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }
};

class UnreadableStoreTest : public MainWindowFixture,
                            public ::testing::WithParamInterface<DamageCase> {};

TEST_P(UnreadableStoreTest, StatusLineSaysTheStoreCannotBeReadAndWhereItIs) {
    // Writes one value so that a store file exists to be damaged.
    PutDword(kDefaultSubkey, "Sound", 1);
    user::RegUseStore(nullptr);  // closed, so that the damage is what the next open finds
    GetParam().damage(file_);
    Start();
    const auto status = [this] { return Find<QLabel>("la_status")->text().toStdString(); };
    const std::string shown = status();
    // Prefix, then the store file's path, then a reason after ": " that the test leaves open.
    EXPECT_TRUE(shown.starts_with("The settings store cannot be read: registry store " +
                                  file_.string() + ": "))
        << shown;
    // Load also shows exactly one box, since no device info can be read.
    EXPECT_EQ(boxes, std::vector<std::string>{"Nelvacorde|Not found Touch-Info."});
    // Five seconds let discovery poll the store, and the status line must stay unchanged.
    scheduler.Advance(5000);
    EXPECT_EQ(status(), shown);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, UnreadableStoreTest,
    ::testing::Values(DamageCase{"Garbage",
                                 [](const std::filesystem::path& file) {
                                     // Replaces the whole file with 8192 'x' bytes.
                                     std::ofstream(file, std::ios::binary | std::ios::trunc)
                                         << std::string(8192, 'x');
                                 }},
                      DamageCase{"Truncated",
                                 [](const std::filesystem::path& file) {
                                     // Halves the size with integer division, e.g. 1001 bytes
                                     // become 500.
                                     std::filesystem::resize_file(
                                         file, std::filesystem::file_size(file) / 2);
                                 }},
                      DamageCase{"Header",
                                 [](const std::filesystem::path& file) {
                                     // Opening for both in and out does not truncate, so the 16
                                     // zero bytes overwrite only the start of the file.
                                     std::fstream f(
                                         file, std::ios::binary | std::ios::in | std::ios::out);
                                     f << std::string(16, '\0');
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, CloseHidesWithTheTrayOptionAndKeepsTheEdits) {
    // The autostart entry with "/mon" is what makes the tray option start checked.
    ASSERT_EQ(user::RegWrite(RunValuePath(), "/opt/nvc/bin/Nelvacorde2 /mon"), 0);
    Start();
    window->FirstActivation();
    ASSERT_TRUE(window->isVisible());
    EXPECT_TRUE(Find<QCheckBox>("chk_ShowTray")->isChecked());
    Find<QSlider>("hsc_fre")->setValue(1000);
    // With the tray option, Close hides the window, clears kShownByUser and does not end the
    // program.
    Button("cb_Ok(2)")->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->WindowFlags() & kShownByUser, 0);
    EXPECT_EQ(ended, 0);
    // F5 shows the window again with the unapplied slider edit still in place and Apply still
    // enabled.
    window->OnKey(kVkF5, 0);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(Find<QSlider>("hsc_fre")->value(), 1000);
    EXPECT_TRUE(ApplyEnabled());
}

TEST_F(MainWindowTest, CloseWithoutTheTrayOptionEndsTheProgram) {
    Start();
    window->FirstActivation();
    // With no autostart entry, the tray option is off, so Close ends the program and the onEnded
    // hook counts once.
    Button("cb_Ok(2)")->click();
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(window->Ended());
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
}  // namespace nvc::core
