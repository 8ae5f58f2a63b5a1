// The settings store's read rules as tables over stored values, its writes with their read-back
// check, and the Run value.
#include "utility/core/settings_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "tests/utility/core/store_fixture.h"
#include "utility/core/core_texts.h"

namespace nvc::core {
namespace {

using testing::FailingRegistry;
using testing::RegistryFixture;

// The main window as the store sees it: sliders with their ranges, the sound options, the
// message boxes and the status line.
class FakeHost final : public StoreHost {
  public:
    // Every text is kept in order, so tests can compare the whole sequence of boxes, and an empty
    // vector shows that no box was shown.
    void ShowMessageBox(const std::string& text) override { boxes.push_back(text); }
    void SetStatusText(const std::string& text) override { status = text; }
    void SelectSoundOption(std::int32_t index) override { soundOption = index; }
    // The value is clamped to the slider's inclusive range, recorded and returned. For example,
    // Frequency 5000 becomes 3032. A slider the store never loads stays absent from the map rather
    // than reading 0, which is what the case tables compare against.
    std::int32_t LoadSlider(CommonSlider slider, std::int32_t value) override {
        const auto [low, high] = Range(slider);
        return sliders[slider] = std::clamp(value, low, high);
    }
    // Runs the optional hook each time the store yields to messages. A test can use it to change
    // the record, remove panels or start a nested write in the middle of an operation.
    void DoEvents() override {
        if (onDoEvents) onDoEvents();
    }

    // Bounds per slider, both ends inclusive. The trailing {0, 0} is reached only for a value
    // outside the four listed sliders.
    static std::pair<std::int32_t, std::int32_t> Range(CommonSlider slider) {
        switch (slider) {
            case CommonSlider::Frequency:
                return {24, 3032};
            case CommonSlider::Duration:
                return {5, 1000};
            case CommonSlider::LongTouchTime:
                return {250, 3000};
            case CommonSlider::LongTouchArea:
                return {1, 21};
        }
        return {0, 0};
    }

    std::vector<std::string> boxes;
    // Start values the store is not expected to set ("unset", -9), so a test can tell an untouched
    // field from one set to empty or zero.
    std::string status = "unset";
    std::int32_t soundOption = -9;
    std::map<CommonSlider, std::int32_t> sliders;
    std::function<void()> onDoEvents;
};

// kPanelKey is the subkey name the store is expected to derive from kPanelPath: "USB#" followed by
// the instance part after the vendor and product ids.
constexpr const char* kPanelPath = "USB\\Vid_1a2b&Pid_0c0d\\6&2b3c&0&1";
constexpr const char* kPanelKey = "USB#6&2b3c&0&1";

class SettingsStoreTest : public RegistryFixture {
  protected:
    // The second display's regulated rectangle starts at 65535 and ends at 147454 by 87380. These
    // are the numbers a device write for a record on display 1 is expected to store. DisplayCount
    // 2 is the bound the DisplayDevice read cases test against.
    void SetUp() override {
        RegistryFixture::SetUp();
        displays.DisplayCount = 2;
        displays.RegulatedRect[0] = {0, 0, 65535, 65535};
        displays.RegulatedRect[1] = {65535, 0, 147454, 87380};
    }

    // Only the panel's input path is set, and its position in panels.items is the index the
    // store's index-taking methods use.
    void AddPanel(const std::string& path = kPanelPath) {
        cDeviceInfo panel;
        panel.HwInputString = path;
        panels.items.push_back(panel);
    }
    // Setting the active index and then loading fills store.Record from that panel's subkey.
    // Writes and checks need this step, as WritesAndChecksNeedAnActivePanel shows.
    void Activate(std::int16_t index) {
        panels.mActiveDevice = index;
        store.LoadDeviceInfo();
    }

    FakeHost host;
    // The fails predicate receives an operation kind such as "create" or "set", the name involved
    // and a third argument. Returning true makes that one operation fail.
    FailingRegistry registry;
    PanelCollection panels;
    DisplayTable displays;
    // Declared last because members are built in declaration order, so host, registry, panels and
    // displays exist before the store that refers to them.
    SettingsStore store{host, registry, panels, displays, texts::Language{}};
};

// --- "Default" ---

struct CommonCase {
    const char* name;
    std::map<std::string, std::int32_t> stored;  // empty: "Default" does not exist
    CommonSettings saved;                        // AutoStartFlags stays 0
    std::int32_t soundOption;
    std::map<CommonSlider, std::int32_t> sliders;
    // Prints only the case name, so a failing case is named instead of its maps being dumped.
    friend void PrintTo(const CommonCase& c, std::ostream* os) { *os << c.name; }
};

class CommonReadTest : public SettingsStoreTest,
                       public ::testing::WithParamInterface<CommonCase> {};

// Writes each stored value as a DWORD under "Default", reads them through Reg_GetCommonInfo, then
// checks the saved settings, the chosen sound option and every slider loaded.
TEST_P(CommonReadTest, SavedValuesAndControlsFollowTheReadRules) {
    const CommonCase& c = GetParam();
    for (const auto& [name, value] : c.stored) PutDword(kDefaultSubkey, name, value);
    store.Reg_GetCommonInfo();
    EXPECT_EQ(store.SavedCommon, c.saved);
    EXPECT_EQ(host.soundOption, c.soundOption);
    EXPECT_EQ(host.sliders, c.sliders);
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_TRUE(KeyExists(kDefaultSubkey)) << "opened with create-if-missing";
}

using S = CommonSlider;
// All ten values the store reads, each inside its slider's range, used as the base for cases that
// change one or two of them.
const std::map<std::string, std::int32_t> kTypical = {
    {"DblTime", 500},        {"DblWidth", 256},     {"DblHeight", 320},   {"Sound", 2},
    {"SoundFrequency", 336}, {"SoundDuration", 50}, {"LogonSecurity", 1}, {"LongP_RClick", 1},
    {"LongP_Time", 1500},    {"LongP_Area", 10}};

// Takes base by value, so kTypical itself is never changed; each change overwrites or adds one
// name.
std::map<std::string, std::int32_t> With(std::map<std::string, std::int32_t> base,
                                         std::map<std::string, std::int32_t> changes) {
    for (const auto& [k, v] : changes) base[k] = v;
    return base;
}

// Saved values follow CommonSettings' order: DblTime, DblWidth, DblHeight, Sound, SoundFrequency,
// SoundDuration, AutoStartFlags, LogonSecurity, LongP_RClick, LongP_Time, LongP_Area. With no key,
// frequency and duration read as their slider minimums 24 and 5 while the rest read 0. Sound 4
// reads as 1 and -2 as 0. Frequency and duration are saved already clamped, but LongP_Time and
// LongP_Area are saved as read, and only their sliders clamp (9000 to 3000, -4 to 1).
INSTANTIATE_TEST_SUITE_P(
    Rules, CommonReadTest,
    ::testing::Values(
        CommonCase{
            "MissingDefault",
            {},
            {0, 0, 0, 0, 24, 5, 0, 0, 0, 0, 0},
            0,
            {{S::Frequency, 24}, {S::Duration, 5}, {S::LongTouchTime, 250}, {S::LongTouchArea, 1}}},
        CommonCase{"Typical",
                   kTypical,
                   {500, 256, 320, 2, 336, 50, 0, 1, 1, 1500, 10},
                   2,
                   {{S::Frequency, 336},
                    {S::Duration, 50},
                    {S::LongTouchTime, 1500},
                    {S::LongTouchArea, 10}}},
        CommonCase{"FrequencyAboveRange",
                   With(kTypical, {{"SoundFrequency", 5000}, {"SoundDuration", 2000}}),
                   {500, 256, 320, 2, 3032, 1000, 0, 1, 1, 1500, 10},
                   2,
                   {{S::Frequency, 3032},
                    {S::Duration, 1000},
                    {S::LongTouchTime, 1500},
                    {S::LongTouchArea, 10}}},
        CommonCase{"SoundFourReadsAsPress",
                   With(kTypical, {{"Sound", 4}}),
                   {500, 256, 320, 1, 336, 50, 0, 1, 1, 1500, 10},
                   1,
                   {{S::Frequency, 336},
                    {S::Duration, 50},
                    {S::LongTouchTime, 1500},
                    {S::LongTouchArea, 10}}},
        CommonCase{"NegativeSoundReadsAsNoSound",
                   With(kTypical, {{"Sound", -2}}),
                   {500, 256, 320, 0, 336, 50, 0, 1, 1, 1500, 10},
                   0,
                   {{S::Frequency, 336},
                    {S::Duration, 50},
                    {S::LongTouchTime, 1500},
                    {S::LongTouchArea, 10}}},
        CommonCase{"LogonSecurityKeptAsRead",
                   With(kTypical, {{"LogonSecurity", 8}}),
                   {500, 256, 320, 2, 336, 50, 0, 8, 1, 1500, 10},
                   2,
                   {{S::Frequency, 336},
                    {S::Duration, 50},
                    {S::LongTouchTime, 1500},
                    {S::LongTouchArea, 10}}},
        CommonCase{"LongTouchKeptAsReadWhileSlidersClamp",
                   With(kTypical, {{"LongP_Time", 9000}, {"LongP_Area", -4}}),
                   {500, 256, 320, 2, 336, 50, 0, 1, 1, 9000, -4},
                   2,
                   {{S::Frequency, 336},
                    {S::Duration, 50},
                    {S::LongTouchTime, 3000},
                    {S::LongTouchArea, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Only creating the Default key fails. The stored 336 is never read, one box with text 185 is
// shown, and SoundFrequency falls back to the same 24 as in the missing-key case.
TEST_F(SettingsStoreTest, DefaultThatCannotBeOpenedShowsText185AndReadsZeros) {
    PutDword(kDefaultSubkey, "SoundFrequency", 336);
    registry.fails = [](auto kind, auto what, auto) {
        return kind == "create" && what.ends_with("Default");
    };
    store.Reg_GetCommonInfo();
    EXPECT_EQ(host.boxes, std::vector<std::string>{"Not found Touch-Info."});
    EXPECT_EQ(store.SavedCommon.SoundFrequency, 24);
}

TEST_F(SettingsStoreTest, ValueOfTheWrongSizeIsTakenAsItComes) {
    PutBytes(kDefaultSubkey, "DblTime", 8);   // does not fit the slot: stays 0
    PutBytes(kDefaultSubkey, "DblWidth", 2);  // fills the low two bytes
    // An 8-byte value is larger than the 4-byte slot and leaves 0. Two bytes fill the low half,
    // and the expected 0x0101 shows each stored byte is 0x01.
    store.Reg_GetCommonInfo();
    EXPECT_EQ(store.SavedCommon.DblTime, 0);
    EXPECT_EQ(store.SavedCommon.DblWidth, 0x0101);
}

// EditedCommon uses the same eleven-field order. AutoStartFlags 3 is not one of the ten values
// written, and the failing Sound write does not stop the nine others.
TEST_F(SettingsStoreTest, SetCommonInfoWritesAllTenValuesAndGoesOnAfterAFailedOne) {
    store.EditedCommon = {1, 2, 3, 1, 4, 5, 3, 8, 1, 6, 7};
    registry.fails = [](auto kind, auto what, auto) { return kind == "set" && what == "Sound"; };
    store.Reg_SetCommonInfo();
    EXPECT_EQ(GetDword(kDefaultSubkey, "Sound"), std::nullopt);
    const std::map<std::string, std::int32_t> expected = {
        {"DblTime", 1},        {"DblWidth", 2},      {"DblHeight", 3},
        {"SoundFrequency", 4}, {"SoundDuration", 5}, {"LogonSecurity", 8},
        {"LongP_RClick", 1},   {"LongP_Time", 6},    {"LongP_Area", 7}};
    for (const auto& [name, value] : expected) EXPECT_EQ(GetDword(kDefaultSubkey, name), value);
}

// Returns true after writing. When creating the key fails it returns false, and the earlier 336
// stays.
TEST_F(SettingsStoreTest, SetSoundReportsAFailedOpen) {
    EXPECT_TRUE(store.Reg_SetSound(1, 336, 50));
    EXPECT_EQ(GetDword(kDefaultSubkey, "SoundFrequency"), 336);
    registry.fails = [](auto kind, auto, auto) { return kind == "create"; };
    EXPECT_FALSE(store.Reg_SetSound(0, 0, 0));
    EXPECT_EQ(GetDword(kDefaultSubkey, "SoundFrequency"), 336);
}

// --- "ENUM" ---

TEST_F(SettingsStoreTest, EnumListKeepsSixteenEntriesAndSkipsWhatDoesNotStartWithAPath) {
    // COUNT claims 20 entries. Entries 1 to 5 each test one rule: a leading space empties the
    // entry, text after a space is cut off, 100 characters plus the NUL do not fit and read empty,
    // 99 fit, and a deleted value reads empty.
    PutDword(kEnumSubkey, "COUNT", 20);
    for (int i = 0; i < 20; ++i)
        PutText(kEnumSubkey, std::to_string(i), "USB\\Vid_1a2b&Pid_0c0d\\p" + std::to_string(i));
    PutText(kEnumSubkey, "1", " USB\\Vid_1a2b&Pid_0c0d\\blank");
    PutText(kEnumSubkey, "2", "USB\\Vid_1a2b&Pid_0c0d\\cut here");
    PutText(kEnumSubkey, "3", std::string(100, 'U'));  // with its NUL it does not fit
    PutText(kEnumSubkey, "4", std::string(99, 'U'));
    ASSERT_EQ(user::RegDelete(testing::ServiceValuePath(kEnumSubkey, "5")), 0);

    // The count is returned as stored, 20, although the list keeps only its first sixteen entries
    // (index 15 is the last).
    EXPECT_EQ(store.Get_TouchDeviceCount(), 20);
    const auto list = store.Get_TouchDeviceEnum();
    ASSERT_TRUE(list);
    EXPECT_EQ((*list)[0], "USB\\Vid_1a2b&Pid_0c0d\\p0");
    EXPECT_EQ((*list)[1], "");
    EXPECT_EQ((*list)[2], "USB\\Vid_1a2b&Pid_0c0d\\cut");
    EXPECT_EQ((*list)[3], "");
    EXPECT_EQ((*list)[4], std::string(99, 'U'));
    EXPECT_EQ((*list)[5], "");
    EXPECT_EQ((*list)[15], "USB\\Vid_1a2b&Pid_0c0d\\p15");
}

// With no COUNT value the count is 0 and no list is given. A negative COUNT also yields no list.
TEST_F(SettingsStoreTest, EnumWithoutPanelsGivesNoList) {
    EXPECT_EQ(store.Get_TouchDeviceCount(), 0);
    EXPECT_FALSE(store.Get_TouchDeviceEnum());
    PutDword(kEnumSubkey, "COUNT", -3);
    EXPECT_FALSE(store.Get_TouchDeviceEnum());
}

// --- One panel's subkey ---

struct DeviceCase {
    const char* name;
    std::map<std::string, std::int32_t> stored;
    std::int32_t touchMode;
    std::int32_t dispDevice;
    bool calibrationNeeded;
    friend void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.name; }
};

class DeviceReadTest : public SettingsStoreTest,
                       public ::testing::WithParamInterface<DeviceCase> {};

// Stores each case's DWORDs in the panel's subkey, reads them into the panel object, then checks
// touch mode, display index and whether the status line asks for calibration. The read creates the
// key if it is missing.
TEST_P(DeviceReadTest, PanelObjectFollowsTheReadRules) {
    const DeviceCase& c = GetParam();
    for (const auto& [name, value] : c.stored) PutDword(kPanelKey, name, value);
    AddPanel();
    store.Reg_GetDeviceInfo(0);
    const cDeviceInfo& p = panels.items[0];
    EXPECT_EQ(p.TouchMode, c.touchMode);
    EXPECT_EQ(p.DispDevice, c.dispDevice);
    EXPECT_EQ(host.status, c.calibrationNeeded ? CalibrationNeededText({}) : "");
    EXPECT_TRUE(KeyExists(kPanelKey));
}

// A missing TouchMode and the values 1, 2 and 5 all read as 3, while 4 and 6 are kept.
// DisplayDevice is kept only when 0 <= value < DisplayCount (2); 2 and -1 give 0. In this table
// only the Calibrated row, CalibMode 2 with CalibX1 512, leaves the status line empty. CalibMode 1
// with just CalibX0 still asks for calibration.
INSTANTIATE_TEST_SUITE_P(
    Rules, DeviceReadTest,
    ::testing::Values(
        DeviceCase{"FreshPanel", {}, 3, 0, true},
        DeviceCase{"TouchModeOne", {{"TouchMode", 1}}, 3, 0, true},
        DeviceCase{"TouchModeTwo", {{"TouchMode", 2}}, 3, 0, true},
        DeviceCase{"TouchModeFive", {{"TouchMode", 5}}, 3, 0, true},
        DeviceCase{"TouchModeFour", {{"TouchMode", 4}}, 4, 0, true},
        DeviceCase{"TouchModeSix", {{"TouchMode", 6}}, 6, 0, true},
        DeviceCase{"DisplayEqualToCount", {{"DisplayDevice", 2}}, 3, 0, true},
        DeviceCase{"DisplayBelowCount", {{"DisplayDevice", 1}}, 3, 1, true},
        DeviceCase{"DisplayNegative", {{"DisplayDevice", -1}}, 3, 0, true},
        DeviceCase{"ModeWithoutSecondPoint", {{"CalibMode", 1}, {"CalibX0", 90}}, 3, 0, true},
        DeviceCase{"Calibrated", {{"CalibMode", 2}, {"CalibX1", 512}}, 3, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Every pair gets a distinct value, CalibX i = 100 + i and CalibY i = -100 - i, so index 24 gives
// 124 and index 0 gives -100. That proves all 25 pairs are read from the right names.
TEST_F(SettingsStoreTest, DeviceReadTakesEveryValueAndTheIdentifier) {
    for (int i = 0; i < 25; ++i) {
        PutDword(kPanelKey, "CalibX" + std::to_string(i), 100 + i);
        PutDword(kPanelKey, "CalibY" + std::to_string(i), -100 - i);
    }
    const std::map<std::string, std::int32_t> more = {
        {"OffsetX", 1},    {"OffsetY", 2},    {"uOffsetX", -64}, {"uOffsetY", 85},
        {"ScrMaxResX", 3}, {"ScrMaxResY", 4}, {"Rotation", 2},   {"CalibMode", 3}};
    for (const auto& [name, value] : more) PutDword(kPanelKey, name, value);
    PutText(kPanelKey, "ID", "ab");
    AddPanel();
    store.Reg_GetDeviceInfo(0);
    const cDeviceInfo& p = panels.items[0];
    EXPECT_EQ(p.CalibX[24], 124);
    EXPECT_EQ(p.CalibY[0], -100);
    EXPECT_EQ(p.uOffsetX, -64);
    EXPECT_EQ(p.uOffsetY, 85);
    EXPECT_EQ(p.ScrMaxResX_Mickey, 3);
    EXPECT_EQ(p.ScrMaxResY_Mickey, 4);
    EXPECT_EQ(p.Rotation, 2);
    EXPECT_EQ(p.CalibMode, 3);
    EXPECT_EQ(p.ID, "ab");
}

// Texts 164, 165 and 185 come from the user's table also on a Korean system.
TEST_F(SettingsStoreTest, UnreadableSettingsMessagesComeFromTheTableOnAKoreanSystem) {
    // Three failures in order, all on the same host. A device read and an ID write with no panel
    // give texts 164 and 165, and a failed Default create gives text 185. All three must be the
    // table's English texts.
    SettingsStore korean{host, registry, panels, displays, texts::Language{0x0412, 0x0409}};
    korean.Reg_GetDeviceInfo(0);
    EXPECT_EQ(korean.Reg_SetDeviceID(0, "x"), 0);
    registry.fails = [](auto kind, auto what, auto) {
        return kind == "create" && what.ends_with("Default");
    };
    korean.Reg_GetCommonInfo();
    EXPECT_EQ(host.boxes, (std::vector<std::string>{
                              "While loading Touch-settings(reg), Invalid device input string..",
                              "While saveing Touch-settings, Invalid \"Device Input String\"",
                              "Not found Touch-Info."}));
}

// Index 0 has no panel, so the read shows text 164 and nothing else.
TEST_F(SettingsStoreTest, DeviceReadWithoutAPanelShowsText164) {
    store.Reg_GetDeviceInfo(0);
    EXPECT_EQ(host.boxes, std::vector<std::string>{
                              "While loading Touch-settings(reg), Invalid device input string.."});
}

// A record with a value in every field the subkey keeps.
DeviceRecord SampleRecord() {
    DeviceRecord r;
    r.HwInputString = kPanelPath;
    r.TouchMode = touch_mode::kClick;
    // CalibX i = 1000 + i and CalibY i = 2000 + i, so pair 24 reads back as 1024 and 2024.
    for (std::size_t i = 0; i < kCalibPairs; ++i) {
        r.CalibX[i] = 1000 + static_cast<std::int32_t>(i);
        r.CalibY[i] = 2000 + static_cast<std::int32_t>(i);
    }
    r.uOffsetX = 64;
    r.uOffsetY = -85;
    // Display 1 makes the write take the second display's regulated rectangle.
    r.DisplayDevice = 1;
    r.Rotation = 1;
    r.CalibMode = calib_mode::kTwentyFivePoints;
    return r;
}

TEST_F(SettingsStoreTest, DeviceWriteTakesTheRectangleOfTheRecordsDisplayAndReadsBackEqual) {
    AddPanel();
    Activate(0);
    store.Record = SampleRecord();
    ASSERT_TRUE(store.Reg_SetDeviceInfo(nullptr));
    // Display 1's rectangle goes into the key: its left edge 65535 as OffsetX and its bottom edge
    // 87380 as ScrMaxResY.
    EXPECT_EQ(GetDword(kPanelKey, "OffsetX"), 65535);
    EXPECT_EQ(GetDword(kPanelKey, "ScrMaxResY"), 87380);
    EXPECT_EQ(GetDword(kPanelKey, "CalibY24"), 2024);
    EXPECT_EQ(GetDword(kPanelKey, "TouchMode"), touch_mode::kClick);
    constexpr std::int32_t kCheckBoth = kCheckCalibration | kCheckSettings;
    // The check compares the key against the record. Calibration alone gives kCheckedPairsEqual
    // and both flags give kCheckedAllEqual. A changed Rotation is reported as
    // kCheckedSettingDiffers, and a changed pair checked with both flags fails.
    EXPECT_EQ(store.Reg_SetDeviceInfo_Valid(kCheckCalibration), kCheckedPairsEqual);
    EXPECT_EQ(store.Reg_SetDeviceInfo_Valid(kCheckBoth), kCheckedAllEqual);
    PutDword(kPanelKey, "Rotation", 3);
    EXPECT_EQ(store.Reg_SetDeviceInfo_Valid(kCheckSettings), kCheckedSettingDiffers);
    PutDword(kPanelKey, "CalibX7", 3);
    EXPECT_EQ(store.Reg_SetDeviceInfo_Valid(kCheckBoth), kCheckFailed);
}

// Given a panel object, the write targets that panel's own subkey, derived from its path, and
// stores its own fields such as ScrMaxResX_Mickey 147454. The active panel's key is not created.
TEST_F(SettingsStoreTest, DeviceWriteWithAPanelObjectWritesItsOwnKey) {
    AddPanel();
    AddPanel("USB\\Vid_1a2b&Pid_0c0d\\6&2b3c&0&2");
    Activate(0);
    cDeviceInfo other = panels.items[1];
    other.ScrMaxResX_Mickey = 147454;
    other.DispDevice = 1;
    ASSERT_TRUE(store.Reg_SetDeviceInfo(&other));
    EXPECT_EQ(GetDword("USB#6&2b3c&0&2", "ScrMaxResX"), 147454);
    EXPECT_FALSE(KeyExists(kPanelKey));
}

TEST_F(SettingsStoreTest, DeviceWriteKeepsWhatItWasGivenWhileMessagesRun) {
    AddPanel();
    AddPanel("USB\\Vid_1a2b&Pid_0c0d\\6&2b3c&0&2");
    Activate(0);
    store.Record = SampleRecord();
    int nestedResults = 0;
    bool nestedWrote = false;
    // The hook damages the record, starts one nested write and removes panels each time the outer
    // write yields. The expectations show the outer write keeps what it was given when it started:
    // every CalibX is 1000 + i, TouchMode is kClick, the nested call returns false, and the second
    // panel's key is never created.
    host.onDoEvents = [&] {
        // While the pairs are written: the record changes, the panel goes, another write asks
        // to start.
        store.Record.CalibX.fill(-1);
        store.Record.TouchMode = touch_mode::kPressReleaseMove;
        // The post-increment lets only the first hook call start a nested write, so later calls
        // only change the record and remove panels.
        if (!nestedResults++) nestedWrote = store.Reg_SetDeviceInfo(nullptr);
        if (!panels.items.empty()) panels.items.erase(panels.items.begin());
    };
    ASSERT_TRUE(store.Reg_SetDeviceInfo(nullptr));
    EXPECT_FALSE(nestedWrote);
    // Once the outer write returns, the running state is cleared, so a later write could start.
    EXPECT_FALSE(store.DeviceWriteRunning());
    for (std::size_t i = 0; i < kCalibPairs; ++i)
        EXPECT_EQ(GetDword(kPanelKey, "CalibX" + std::to_string(i)), 1000 + int(i)) << i;
    EXPECT_EQ(GetDword(kPanelKey, "TouchMode"), touch_mode::kClick);
    EXPECT_EQ(GetDword(kPanelKey, "CalibMode"), calib_mode::kTwentyFivePoints);
    EXPECT_FALSE(KeyExists("USB#6&2b3c&0&2"));
}

// No Activate call means no active panel, so the write and the check both fail and no key is
// created, even though a panel exists.
TEST_F(SettingsStoreTest, WritesAndChecksNeedAnActivePanel) {
    AddPanel();
    EXPECT_FALSE(store.Reg_SetDeviceInfo(nullptr));
    EXPECT_EQ(store.Reg_SetDeviceInfo_Valid(kCheckSettings), kCheckFailed);
    EXPECT_FALSE(KeyExists(kPanelKey));
}

// When creating the active panel's key fails, the write returns false and both kinds of check
// return a negative value.
TEST_F(SettingsStoreTest, KeyThatCannotBeOpenedFailsTheWriteAndTheCheck) {
    AddPanel();
    Activate(0);
    store.Record = SampleRecord();
    registry.fails = [](auto kind, auto what, auto) {
        return kind == "create" && what.ends_with(kPanelKey);
    };
    EXPECT_FALSE(store.Reg_SetDeviceInfo(nullptr));
    EXPECT_LT(store.Reg_SetDeviceInfo_Valid(kCheckSettings), 0);
    EXPECT_LT(store.Reg_SetDeviceInfo_Valid(kCheckCalibration), 0);
}

// Version, CheckSum, ModelName, ScrMaxResX_Pixel and ID are set beyond SampleRecord so the round
// trip covers them too. Resetting Record to {} before loading means equality proves the load
// filled every one of those fields.
TEST_F(SettingsStoreTest, SaveAndLoadCopyTheSameSet) {
    AddPanel();
    Activate(0);
    DeviceRecord r = SampleRecord();
    r.Version = 2;
    r.CheckSum = 0x1234;
    r.ModelName = "TR1234";
    r.ScrMaxResX_Pixel = 1023;
    r.ID = "ab";
    store.Record = r;
    store.SaveDeviceInfo();
    store.Record = {};
    store.LoadDeviceInfo();
    EXPECT_EQ(store.Record, r);
}

TEST_F(SettingsStoreTest, IdentifierIsStoredForTheGivenPanelAndAnEmptyOneKeepsTheRecords) {
    const std::string idPath = testing::ServiceValuePath(kPanelKey, "ID");
    // With no panels, index 0 has no path, so the call returns 0 and shows text 165.
    EXPECT_EQ(store.Reg_SetDeviceID(0, "x"), 0);
    EXPECT_EQ(host.boxes, std::vector<std::string>{
                              "While saveing Touch-settings, Invalid \"Device Input String\""});
    AddPanel();
    AddPanel("USB\\Vid_1a2b&Pid_0c0d\\6&2b3c&0&2");
    Activate(0);
    // Writes only panel 1's ID. Panel 0's subkey gets no ID even though panel 0 is active.
    EXPECT_EQ(store.Reg_SetDeviceID(1, "abcd"), 1);
    EXPECT_EQ(GetText(testing::ServiceValuePath("USB#6&2b3c&0&2", "ID")), "abcd");
    EXPECT_EQ(GetText(idPath), std::nullopt) << "not the active panel's";
    store.Record.ID = "kept";
    // An empty id for the active panel stores store.Record.ID instead, and the read returns it.
    // Index 2 lies outside the collection and returns 0.
    EXPECT_EQ(store.Reg_SetDeviceID(0, ""), 1);
    EXPECT_EQ(GetText(idPath), "kept");
    EXPECT_EQ(store.Reg_GetDeviceID(0), "kept");
    EXPECT_EQ(store.Reg_SetDeviceID(2, "x"), 0);
}

// Only a panel's instance path names a subkey: anything else would name "USB#" or the
// service key itself.
TEST_F(SettingsStoreTest, SubkeyNameOnlyForAPanelsInstancePathWithinTheCollection) {
    // Rejected paths: empty, no instance part, too short, a non-hex vendor id (1a2g) and a HID
    // bus. The mixed-case path at index 5 is accepted and gives "USB#6&1", so the prefix and ids
    // match regardless of case. Indices 6 and -1 fall outside the collection.
    for (const char* path : {"", "USB\\Vid_1a2b&Pid_0c0d\\", "USB\\short",
                             "USB\\Vid_1a2g&Pid_0c0d\\6&1", "HID\\Vid_1a2b&Pid_0c0d\\6&1"})
        AddPanel(path);
    AddPanel("usb\\VID_1A2B&pid_0C0D\\6&1");
    for (std::int32_t i = 0; i < 5; ++i) EXPECT_EQ(store.GetDeviceRegKey(i), "") << i;
    EXPECT_EQ(store.GetDeviceRegKey(5), "USB#6&1");
    EXPECT_EQ(store.GetDeviceRegKey(6), "");
    EXPECT_EQ(store.GetDeviceRegKey(-1), "");
    Activate(0);
    // Active panel 0 has an empty path, so the write fails rather than writing under "USB#" or the
    // service key.
    EXPECT_FALSE(store.Reg_SetDeviceInfo(nullptr));
    EXPECT_FALSE(KeyExists("USB#"));
    EXPECT_EQ(GetDword("", "TouchMode"), std::nullopt) << "nothing in the service key itself";
}

// --- Run value ---

TEST_F(SettingsStoreTest, RunValueIsWrittenReadAndDeleted) {
    // A missing Run value reads as "". Setting it returns true. Deleting returns true once and
    // false the second time, after which the read gives "" again.
    const std::string run(kRunKeyPath);
    EXPECT_EQ(store.Reg_QueryString(kRunRoot, run, kRunValueName), "");
    EXPECT_TRUE(store.SetReg_Start(kRunValueName, "\"/opt/my tools/Nelvacorde2\" /mon"));
    EXPECT_EQ(store.Reg_QueryString(kRunRoot, run, kRunValueName),
              "\"/opt/my tools/Nelvacorde2\" /mon");
    EXPECT_TRUE(store.DelReg_StartPath(kRunValueName));
    EXPECT_FALSE(store.DelReg_StartPath(kRunValueName));
    EXPECT_EQ(store.Reg_QueryString(kRunRoot, run, kRunValueName), "");
    ASSERT_EQ(user::RegWrite(RunValuePath(), 7u, "REG_DWORD"), 0);
    EXPECT_EQ(store.Reg_QueryString(kRunRoot, run, kRunValueName), "") << "only text is read";
}

TEST(AutoStartFlags, FromTheRunValuesText) {
    // /mon gives 1 and /mouse gives 2, and both together give 3; /MON counts as /mon. A quoted
    // program path may contain spaces. Blank text, no option, or an unclosed quote all give 0.
    EXPECT_EQ(AutoStartFlagsFromRunText("  "), 0);
    EXPECT_EQ(AutoStartFlagsFromRunText("/usr/bin/Nelvacorde2"), 0);
    EXPECT_EQ(AutoStartFlagsFromRunText("/usr/bin/Nelvacorde2 /MON"), 1);
    EXPECT_EQ(AutoStartFlagsFromRunText("/usr/bin/Nelvacorde2 /mon /mouse"), 3);
    EXPECT_EQ(AutoStartFlagsFromRunText("/home/monica/bin/Nelvacorde2 /mouse"), 2);
    EXPECT_EQ(AutoStartFlagsFromRunText("\"/home/monica/my bin/Nelvacorde2\" /mon"), 1);
    EXPECT_EQ(AutoStartFlagsFromRunText("\"/home/monica/Nelvacorde2"), 0);
}

}  // namespace
}  // namespace nvc::core
