// Apply: what reaches the store, what the read-back checks catch, and what a failure leaves
// behind; the Run value it writes and the drawing test it starts.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QtTest/QTest>
#include <fstream>

#include "tests/utility/core/main_window_fixture.h"
#include "utility/core/core_texts.h"

namespace nvc::core {
namespace {

using testing::kPanelKey;
using testing::MainWindowFixture;

// The subset of the panel key that DeviceKey compares as a whole before and after an Apply.
const char* const kDeviceValues[] = {"TouchMode",     "OffsetX",   "OffsetY",  "ScrMaxResX",
                                     "ScrMaxResY",    "uOffsetX",  "uOffsetY", "Rotation",
                                     "DisplayDevice", "CalibMode", "CalibX1",  "CalibY24"};

class ApplyTest : public MainWindowFixture {
  protected:
    // An absent value maps to nullopt, so a value that Apply creates or deletes also shows up as a
    // difference.
    std::map<std::string, std::optional<std::int32_t>> DeviceKey() const {
        std::map<std::string, std::optional<std::int32_t>> values;
        for (const char* name : kDeviceValues) values[name] = GetDword(kPanelKey, name);
        return values;
    }
    // Built in the same "title|text" form as the entries of `boxes` it is compared with.
    std::string SaveFailedBox() const { return SaveFailedTitle({}) + "|" + SaveFailedText({}); }
    std::string RunValue() const { return GetText(RunValuePath()).value_or("<none>"); }
    // A panel whose key holds a calibrated state, with touch mode 3 on the primary display.
    void StoredPanel() {
        // Every listed value is first written as 0, so all of them are present in DeviceKey, and
        // then the calibrated state is set on top.
        for (const char* name : kDeviceValues) PutDword(kPanelKey, name, 0);
        PutDword(kPanelKey, "TouchMode", 3);
        PutDword(kPanelKey, "CalibMode", 1);
        PutDword(kPanelKey, "CalibX1", 500);
        PutDword(kPanelKey, "CalibY24", 900);
        PutDword(kPanelKey, "ScrMaxResX", 60000);
        PutDword(kPanelKey, "ScrMaxResY", 60000);
    }
};

TEST_F(ApplyTest, LogonSecurityIsWrittenBackAsItWasRead) {
    // Changing an unrelated slider must not change LogonSecurity: the stored 8 is written back
    // unchanged, with no message box.
    PutDword(kDefaultSubkey, "LogonSecurity", 8);
    Start();
    Find<QSlider>("hsc_fre")->setValue(400);
    window->Apply();
    EXPECT_EQ(GetDword(kDefaultSubkey, "LogonSecurity"), 8);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ApplyTest, CommonValueThatDidNotReachTheStoreFailsApply) {
    Start();
    AddActivePanel();
    Find<QCheckBox>("chk_RightClick")->click();
    Find<QSlider>("hsc_longtouchDur")->setValue(2000);
    // The predicate receives the operation kind, the value name and a third argument; returning
    // true makes that registry operation fail.
    registry.fails = [](auto kind, auto what, auto) {
        return kind == "set" && what == "LongP_Time";
    };
    window->Apply();
    EXPECT_EQ(boxes, std::vector<std::string>{SaveFailedBox()});
    EXPECT_TRUE(ApplyEnabled());
    EXPECT_FALSE(KeyExists(kPanelKey) && GetDword(kPanelKey, "TouchMode"))
        << "the device part is not written";
    EXPECT_EQ(window->Link().SendQueueLength(), 0u);
    // The edits are dropped: the slider and the record show what the store holds.
    EXPECT_EQ(Find<QSlider>("hsc_longtouchDur")->value(), 250);
    EXPECT_EQ(window->Store().EditedCommon.LongP_Time, 250);
    EXPECT_EQ(window->Store().EditedCommon.LongP_RClick, 1) << "this one was stored";
    EXPECT_TRUE(Find<QCheckBox>("chk_RightClick")->isChecked());
}

TEST_F(ApplyTest, PanelKeyThatCannotBeOpenedFailsApplyAndLeavesTheStoreAsItWas) {
    StoredPanel();
    Start();
    AddActivePanel();
    const auto before = DeviceKey();
    Button("Opt_TouchMode(5)")->click();
    registry.fails = [](auto kind, auto what, auto) {
        // Only creating (opening) the panel key fails; the common values are still written.
        return kind == "create" && what.ends_with(kPanelKey);
    };
    window->Apply();
    EXPECT_EQ(boxes, std::vector<std::string>{SaveFailedBox()});
    registry.fails = nullptr;
    EXPECT_EQ(DeviceKey(), before);
    EXPECT_EQ(window->Link().SendQueueLength(), 0u) << "no reload";
    // The stored touch mode 3 is read back as kPressReleaseMove and is shown again by
    // Opt_TouchMode(2).
    EXPECT_TRUE(Find<QRadioButton>("Opt_TouchMode(2)")->isChecked()) << "controls follow";
    EXPECT_EQ(window->Store().Record.TouchMode, touch_mode::kPressReleaseMove);
    EXPECT_FALSE(ApplyEnabled());
}

TEST_F(ApplyTest, ReadBackMismatchPutsThePanelsStoredSettingsBack) {
    StoredPanel();
    Start();
    AddActivePanel();
    const auto before = DeviceKey();
    Button("Opt_TouchMode(5)")->click();
    // Only the first TouchMode write fails. Later writes, such as restoring the stored value,
    // succeed, so DeviceKey can match `before` again.
    int touchModeWrites = 0;
    registry.fails = [&](auto kind, auto what, auto) {
        return kind == "set" && what == "TouchMode" && touchModeWrites++ == 0;
    };
    window->Apply();
    EXPECT_EQ(boxes, std::vector<std::string>{SaveFailedBox()});
    EXPECT_EQ(DeviceKey(), before) << "no half-written key for the next reload";
    EXPECT_EQ(window->Link().SendQueueLength(), 0u);
    EXPECT_EQ(window->Panels().items[0].TouchMode, touch_mode::kPressReleaseMove);
}

// A stored display index below the table is read as the first display and so can be written.
TEST_F(ApplyTest, StoredNegativeDisplayIndexDoesNotBlockApply) {
    StoredPanel();
    PutDword(kPanelKey, "DisplayDevice", -1);
    Start();
    AddActivePanel();
    Button("Opt_TouchMode(5)")->click();
    window->Apply();
    EXPECT_TRUE(boxes.empty());
    // Opt_TouchMode(5) is stored as touch mode 6, and the stored -1 is written back as display 0.
    EXPECT_EQ(GetDword(kPanelKey, "TouchMode"), 6);
    EXPECT_EQ(GetDword(kPanelKey, "DisplayDevice"), 0);
    EXPECT_FALSE(ApplyEnabled());
}

TEST_F(ApplyTest, PanelRemovedWhileItsKeyIsWrittenFailsApplyQuietly) {
    StoredPanel();
    Start();
    AddActivePanel();
    Button("Opt_TouchMode(5)")->click();
    // Window messages run while the key is written; one of them removes the panel.
    QTimer::singleShot(0, window.get(), [this] {
        window->Panels().items.clear();
        window->ActivatePanel(-1);
    });
    window->Apply();
    EXPECT_EQ(boxes, std::vector<std::string>{SaveFailedBox()});
    EXPECT_EQ(GetDword(kPanelKey, "TouchMode"), 6) << "the write went on with what it was given";
    EXPECT_EQ(window->Link().SendQueueLength(), 0u);
}

TEST_F(ApplyTest, FailedRunValueWriteIsNotTakenForDone) {
    Start();
    AddActivePanel();
    Find<QCheckBox>("chk_ShowTray")->click();
    EXPECT_EQ(window->Store().EditedCommon.AutoStartFlags, 1);
    // Only the Run value write ("shellwrite") fails.
    registry.fails = [](auto kind, auto, auto) { return kind == "shellwrite"; };
    window->Apply();
    EXPECT_EQ(RunValue(), "<none>");
    // The saved and edited flags both go back to 0, matching the Run value that is absent.
    EXPECT_EQ(window->Store().SavedCommon.AutoStartFlags, 0);
    // The box shows what the next logon will do, and the next Apply does not try again unasked.
    EXPECT_FALSE(Find<QCheckBox>("chk_ShowTray")->isChecked());
    EXPECT_EQ(window->Store().EditedCommon.AutoStartFlags, 0);
    Button("cb_Ok(2)")->click();
    EXPECT_EQ(ended, 1) << "without a Run value closing ends the program";
}

// In `tray`, 't' clicks chk_ShowTray and any other character clicks chk_btnAutoStart. `flags` is
// the expected SavedCommon.AutoStartFlags.
struct RunCase {
    const char* path;
    const char* tray;  // clicks, in order
    const char* expected;
    std::int32_t flags;
    friend void PrintTo(const RunCase& c, std::ostream* os) { *os << c.path << " " << c.tray; }
};

class RunValueTest : public ApplyTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(RunValueTest, AutoStartBoxesGiveTheRunValue) {
    const RunCase& c = GetParam();
    programPath = c.path;
    Start();
    AddActivePanel();
    for (const char* name = c.tray; *name; ++name)
        Find<QCheckBox>(*name == 't' ? "chk_ShowTray" : "chk_btnAutoStart")->click();
    window->Apply();
    EXPECT_EQ(RunValue(), c.expected);
    EXPECT_EQ(window->Store().SavedCommon.AutoStartFlags, c.flags);
}

// A path with a space is quoted in the Run value. Clicking the autostart box and then the tray box
// ends with no Run value and flags 0.
INSTANTIATE_TEST_SUITE_P(
    Boxes, RunValueTest,
    ::testing::Values(
        RunCase{"/opt/nvc/bin/Nelvacorde2", "t", "/opt/nvc/bin/Nelvacorde2 /mon", 1},
        RunCase{"/opt/nvc/bin/Nelvacorde2", "a", "/opt/nvc/bin/Nelvacorde2 /mon /mouse", 3},
        RunCase{"/opt/my tools/Nelvacorde2", "a", "\"/opt/my tools/Nelvacorde2\" /mon /mouse", 3},
        RunCase{"/home/monica/bin/Nelvacorde2", "at", "<none>", 0}));

TEST_F(ApplyTest, DrawingStartsThePenlabBesideTheProgramWithoutAShell) {
    // The folder name holds a shell command: if the program were started through a shell, a file
    // "x" would appear in dir_.
    const auto folder = dir_ / "my tools; touch x";
    std::filesystem::create_directories(folder);
    const auto marker = dir_ / "started.txt";
    {
        std::ofstream script(folder / "Penlab20");
        // The script records its argument count and the path it was started by, so "0 <path>"
        // means it got no arguments and was started from beside the program.
        script << "#!/bin/sh\necho \"$# $0\" > '" << marker.string() << "'\n";
    }
    std::filesystem::permissions(folder / "Penlab20", std::filesystem::perms::owner_all);
    programPath = folder / "Nelvacorde2";
    Start();
    AddActivePanel();
    Button("cb_Drawing")->click();
    QElapsedTimer waited;
    waited.start();
    while (!std::filesystem::exists(marker) && waited.elapsed() < 5000) QTest::qWait(20);
    std::ifstream in(marker);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "0 " + (folder / "Penlab20").string());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "x"));
}

}  // namespace
}  // namespace nvc::core
