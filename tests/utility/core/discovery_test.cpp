// Panel discovery against the in-process driver stand-in, on the manual clock: the ENUM list in
// a private store, the panels' answers delivered by the test, the device list and the active
// panel checked as the window shows them.
#include "utility/core/discovery.h"

#include <gtest/gtest.h>

#include "tests/utility/core/discovery_fixture.h"

namespace nvc::core {
namespace {

using namespace std::chrono_literals;

using testing::kPath1;
using testing::kPath2;
using testing::kPath3;

class DiscoveryTest : public testing::DiscoveryFixture {};

TEST(DiscoveryNames, StatesKeysAndTexts) {
    EXPECT_EQ(SearchModeName(0), "SEARCH_DEFAULT");
    EXPECT_EQ(SearchModeName(2), "SERACH_SELECT_DEVICE_FAIL");
    EXPECT_EQ(SearchModeName(7), "SEARCH_WAIT_OK");
    EXPECT_EQ(SearchModeName(8), "???");
    EXPECT_EQ(SearchModeName(-1), "???");
    const std::vector<std::string> taken = {"202612130300001", "202612130300002"};
    EXPECT_EQ(NewDeviceKey("20261213030000", 1,
                           [&](const std::string& k) {
                               return std::find(taken.begin(), taken.end(), k) != taken.end();
                           }),
              "202612130300003");
    EXPECT_EQ(CheckSumText(0xab), "00AB");
    EXPECT_EQ(ActiveDeviceText(1, kPath1, "TR1234"),
              "#01 -  USB\\Vid_1a2b&Pid_0c0d\\6&...0&1 /TR1234");
    EXPECT_EQ(ActiveDeviceText(12, "USB\\Vid_1a2b&Pid_0c0d\\abc", "X"), "#12 -  ...abc /X");
}

TEST_F(DiscoveryTest, PluggedPanelIsAskedListedAndMadeActive) {
    Enum({kPath1});
    Begin();
    std::vector<std::int16_t> states;
    for (int t = 0; t < 200 && !window->Link().SendQueueLength(); ++t) {
        scheduler.Advance(1);
        if (states.empty() || states.back() != window->SearchMode())
            states.push_back(window->SearchMode());
    }
    ASSERT_TRUE(UntilAsked());
    EXPECT_FALSE(window->SearchTimer().Enabled()) << "waits for the answer";
    const auto frame = EncodeInformationFrame(2, 0x1234, "TR1234");
    device->QueueFrame({frame.begin(), frame.end()});
    ASSERT_EQ(window->Port().WaitAndDispatch(2000ms), 1u);
    for (int t = 0; t < 200; ++t) {
        scheduler.Advance(1);
        if (states.back() != window->SearchMode()) states.push_back(window->SearchMode());
    }
    EXPECT_EQ(states, (std::vector<std::int16_t>{0, 1, 3, 7, 1, 0}));
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Row(0), (std::vector<std::string>{"01", kPath1, "TR1234", "02", "1234", "yes", ""}));
    EXPECT_EQ(window->Panels().mActiveDevice, 0);
    EXPECT_TRUE(ShownActive(0));
    EXPECT_EQ(ActiveLabel(), "#01 -  USB\\Vid_1a2b&Pid_0c0d\\6&...0&1 /TR1234");
    EXPECT_TRUE(Find("hsc_fre")->isEnabled());
    EXPECT_EQ(window->LastEnumCount(), 1);
    EXPECT_EQ(selects, (std::vector<std::string>{kPath1, kPath1}));
    EXPECT_EQ(window->SearchTimer().Interval(), 3000) << "never shown: minimized polling";
}

TEST_F(DiscoveryTest, TwoPanelsBeforeStartTheFirstBecomesActiveAndTheDriverEndsOnIt) {
    Enum({kPath1, kPath2});
    Begin();
    Answer("TR1");
    Answer("TR2", 3, 0xbeef);
    UntilIdle();
    ASSERT_EQ(Rows(), 2);
    EXPECT_EQ(Row(0)[0], "01");
    EXPECT_EQ(Row(1), (std::vector<std::string>{"02", kPath2, "TR2", "03", "BEEF", "yes", ""}));
    EXPECT_EQ(window->Panels().mActiveDevice, 0);
    EXPECT_TRUE(ShownActive(0));
    EXPECT_FALSE(ShownActive(1));
    EXPECT_EQ(selects.back(), kPath1) << "the driver acts on the active panel";
    EXPECT_EQ(window->Panels().mCurIoDevice, 0);
}

TEST_F(DiscoveryTest, UnpluggingPanels) {
    Enum({kPath1, kPath2});
    Begin();
    Answer("TR1");
    Answer("TR2");
    UntilIdle();

    // The active first panel goes: the other one moves up and becomes active.
    Enum({kPath2});
    UntilIdle();
    scheduler.Advance(3000);
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Row(0)[0], "01");
    EXPECT_EQ(Row(0)[1], kPath2);
    EXPECT_EQ(window->Panels().mActiveDevice, 0);
    EXPECT_EQ(Panel(0).HwInputString, kPath2);
    EXPECT_TRUE(ShownActive(0));
    EXPECT_EQ(selects.back(), kPath2);

    // The only panel goes.
    Enum({});
    scheduler.Advance(3000);
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(window->Panels().items.empty());
    EXPECT_EQ(window->Panels().mActiveDevice, -1);
    EXPECT_EQ(ActiveLabel(), "...");
    EXPECT_FALSE(Find("hsc_fre")->isEnabled());
}

// Removing another panel keeps the active one active, with its unapplied edits, and points
// the driver back at it.
TEST_F(DiscoveryTest, RemovingAPanelBeforeTheActiveOneKeepsItActive) {
    Enum({kPath1, kPath2});
    Begin();
    Answer("TR1");
    Answer("TR2");
    UntilIdle();
    window->DeviceList().setCurrentItem(window->DeviceList().topLevelItem(1));
    window->questionBox = [](const std::string&, const std::string&) { return true; };
    window->ChangeClicked();
    ASSERT_EQ(window->Panels().mActiveDevice, 1);
    window->Store().Record.TouchMode = touch_mode::kClick;  // an edit not yet applied

    Enum({kPath2});
    scheduler.Advance(3000);
    EXPECT_EQ(window->Panels().mActiveDevice, 0);
    EXPECT_EQ(Panel(0).HwInputString, kPath2);
    EXPECT_EQ(window->Store().Record.TouchMode, touch_mode::kClick) << "not reloaded";
    EXPECT_TRUE(ShownActive(0));
}

// COUNT stays 2 while one panel is swapped for another between two polls.
TEST_F(DiscoveryTest, ASwapThatKeepsTheCountIsSeenOnAnIdleListCheck) {
    Enum({kPath1, kPath2});
    Begin();
    Answer("TR1");
    Answer("TR2");
    UntilIdle();
    Enum({kPath1, kPath3});
    ASSERT_TRUE(UntilAsked(40000)) << "ten idle ticks of 3 s at most";
    Answer("TR3");
    UntilIdle();
    ASSERT_EQ(Rows(), 2);
    EXPECT_EQ(Row(1)[1], kPath3);
    EXPECT_EQ(Row(1)[2], "TR3");
    EXPECT_EQ(window->Panels().items.size(), 2u);
}

// A non-resistive panel listed first is given up; the resistive panel after it is still asked,
// its own row is found, and choosing the given-up panel's row is refused.
TEST_F(DiscoveryTest, NonResistivePanelAheadOfAResistiveOneIsGivenUp) {
    Enum({kPath1, kPath2});
    Begin();
    // The first panel answers as a non-resistive model and is dropped.
    ASSERT_EQ(Rows(), 0);
    Answer("LA12XC");
    ASSERT_EQ(Rows(), 2);
    EXPECT_EQ(Row(0)[2], "LA12XC");
    EXPECT_EQ(Row(0)[5], "...");
    Answer("TR2");
    UntilIdle();
    // The second panel is selected before it is asked, not asked through the first one.
    EXPECT_EQ(selects, (std::vector<std::string>{kPath1, kPath2, kPath2}));
    ASSERT_EQ(window->Panels().items.size(), 1u);
    EXPECT_EQ(Panel(0).HwInputString, kPath2);
    ASSERT_EQ(Rows(), 2) << "the dropped panel's row stays";
    EXPECT_EQ(Row(1)[2], "TR2");
    EXPECT_EQ(Row(1)[5], "yes");
    EXPECT_EQ(window->Panels().mActiveDevice, 0);
    EXPECT_TRUE(ShownActive(1));
    EXPECT_FALSE(ShownActive(0));

    // Its row has no panel: it cannot be made active.
    window->DeviceList().setCurrentItem(window->DeviceList().topLevelItem(0));
    window->questionBox = [](const std::string&, const std::string&) { return true; };
    window->ChangeClicked();
    EXPECT_EQ(boxes, std::vector<std::string>{"Nelvacorde|Changing Active-Device is failed."});
    EXPECT_EQ(window->Panels().mActiveDevice, 0);

    // It is not taken up again while listed; its row goes with its path.
    scheduler.Advance(10000);
    EXPECT_EQ(window->Panels().items.size(), 1u);
    Enum({kPath2});
    scheduler.Advance(3500);
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Row(0)[0], "01");
    EXPECT_EQ(Row(0)[1], kPath2);
}

TEST_F(DiscoveryTest, SilentPanelIsDroppedAfterItsTimeOuts) {
    Enum({kPath1});
    Begin();
    int asked = 0;
    for (int round = 0; round < 6; ++round) {
        if (!UntilAsked(5000)) break;
        ++asked;
        scheduler.Advance(2100);  // no answer
    }
    UntilIdle();
    EXPECT_EQ(asked, 4) << "the first request and three more";
    EXPECT_TRUE(window->Panels().items.empty());
    EXPECT_EQ(window->Panels().mCurIoDevice, -1);
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Row(0), (std::vector<std::string>{"01", kPath1, "", "00", "0000", "...", ""}));
    scheduler.Advance(40000);
    EXPECT_TRUE(window->Panels().items.empty()) << "not asked again while listed";
    EXPECT_EQ(Rows(), 1);
    Enum({});
    scheduler.Advance(3500);
    EXPECT_EQ(Rows(), 0) << "its row goes with its path";
}

// An ENUM list with a COUNT past its entries, blanks and entries that are no panel's path.
TEST_F(DiscoveryTest, OnlyPanelPathsBecomePanels) {
    PutDword(kEnumSubkey, "COUNT", 40);
    PutText(kEnumSubkey, "0", "USB\\short");
    PutText(kEnumSubkey, "1", kPath1);
    PutText(kEnumSubkey, "2", " blank");
    PutText(kEnumSubkey, "3", kPath1);
    Begin();
    Answer("TR1");
    UntilIdle();
    ASSERT_EQ(window->Panels().items.size(), 1u);
    EXPECT_EQ(Panel(0).HwInputString, kPath1);
    EXPECT_EQ(Rows(), 1);
    PutDword(kEnumSubkey, "COUNT", -2);
    scheduler.Advance(3500);
    EXPECT_TRUE(window->Panels().items.empty());
}

// A failed select of the panel chosen after a removal leaves no panel active rather than one
// the driver does not act on.
TEST_F(DiscoveryTest, FailedSelectAfterRemovingTheActivePanelLeavesNoneActive) {
    Enum({kPath1, kPath2});
    Begin();
    Answer("TR1");
    Answer("TR2");
    UntilIdle();
    failSelect = [](const std::string& p) { return p == kPath2; };
    Enum({kPath2});
    scheduler.Advance(150);
    EXPECT_EQ(window->Panels().items.size(), 1u);
    EXPECT_EQ(window->Panels().mActiveDevice, -1);
    EXPECT_EQ(ActiveLabel(), "...");
}

// A panel made active before it answered, then given up: the window is left as with no active
// panel, and its row stays as any given-up panel's does.
TEST_F(DiscoveryTest, ActivePanelThatIsGivenUpLeavesNoActivePanel) {
    Enum({kPath1});
    Begin();
    for (int t = 0; t < 1000 && Rows() == 0; ++t) scheduler.Advance(1);
    ASSERT_EQ(Rows(), 1);
    window->DeviceList().setCurrentItem(window->DeviceList().topLevelItem(0));
    window->questionBox = [](const std::string&, const std::string&) { return true; };
    window->ChangeClicked();
    ASSERT_EQ(window->Panels().mActiveDevice, 0);
    ASSERT_TRUE(ShownActive(0));
    ASSERT_TRUE(Find<QWidget>("cb_Calib")->isEnabled());
    for (int round = 0; round < 6 && UntilAsked(5000); ++round) scheduler.Advance(2100);
    UntilIdle();

    EXPECT_TRUE(window->Panels().items.empty());
    EXPECT_EQ(window->Panels().mActiveDevice, -1);
    EXPECT_EQ(ActiveLabel(), "...");
    ASSERT_EQ(Rows(), 1);
    EXPECT_FALSE(ShownActive(0));
    for (const char* name : {"cb_Calib", "Opt_TouchMode(2)", "cb_Offset(0)", "cbo_DispDev",
                             "chk_RightClick", "hsc_fre", "Opt_CalibMode(0)"})
        EXPECT_FALSE(Find<QWidget>(name)->isEnabled()) << name;
    EXPECT_EQ(Find<QLabel>("la_status")->text().toStdString(), "");
}

// Identifiers are counted in characters: none is cut inside a character when shown, and four
// characters from beyond the 16-bit range are accepted as four.
TEST_F(DiscoveryTest, IdentifiersAreCountedInCharacters) {
    PutText("USB#6&2b3c&0&1", "ID", "가나다라마바사");
    PutText("USB#6&2b3c&0&2", "ID", "😀😁😂🤣😃😄😅");
    Enum({kPath1, kPath2});
    Begin();
    Answer("TR1");
    Answer("TR2");
    UntilIdle();
    EXPECT_EQ(Row(0)[6], "가나다라마바");
    EXPECT_EQ(Row(1)[6], "😀😁😂🤣😃😄");

    std::vector<std::string> answers = {"가나다라마", "😀😁😂🤣"};
    int asked = 0;
    window->inputBox = [&](const std::string&, const std::string&,
                           const std::string&) -> std::optional<std::string> {
        if (static_cast<std::size_t>(asked) >= answers.size()) return std::nullopt;
        return answers[static_cast<std::size_t>(asked++)];
    };
    window->DeviceList().setCurrentItem(window->DeviceList().topLevelItem(0));
    window->SetIdClicked();
    EXPECT_EQ(asked, 2) << "five characters are asked again, four are taken";
    EXPECT_EQ(Row(0)[6], "😀😁😂🤣");
    EXPECT_EQ(GetText(testing::ServiceValuePath("USB#6&2b3c&0&1", "ID")), "😀😁😂🤣");
}

TEST_F(DiscoveryTest, IdentifierIsAskedAgainWhenTooLongAndStoredForTheSelectedRow) {
    Enum({kPath1, kPath2});
    Begin();
    Answer("TR1");
    Answer("TR2");
    UntilIdle();
    std::vector<std::string> prompts;
    std::vector<std::string> answers = {"ABCDE", "AB12"};
    window->inputBox = [&](const std::string& prompt, const std::string& title,
                           const std::string& current) -> std::optional<std::string> {
        prompts.push_back(title + "|" + prompt + "|" + current);
        const std::string a = answers.front();
        answers.erase(answers.begin());
        return a;
    };
    window->DeviceList().setCurrentItem(window->DeviceList().topLevelItem(1));
    window->SetIdClicked();
    const std::string prompt = "Nelvacorde|Device-Identifier(String) Input\n\n(Max: 4) |";
    EXPECT_EQ(prompts, (std::vector<std::string>{prompt, prompt + "ABCDE"}));
    EXPECT_EQ(Row(1)[6], "AB12");
    EXPECT_EQ(Row(0)[6], "");
    EXPECT_EQ(GetText(testing::ServiceValuePath("USB#6&2b3c&0&2", "ID")), "AB12");
    EXPECT_EQ(GetText(testing::ServiceValuePath("USB#6&2b3c&0&1", "ID")), std::nullopt);
    EXPECT_EQ(Panel(1).ID, "AB12");
    EXPECT_NE(window->Store().Record.ID, "AB12") << "the active panel is the first";

    // A failed write leaves the row as it was.
    registry.fails = [](std::string_view kind, std::string_view, user::REGSAM) {
        return kind == "shellwrite";
    };
    answers = {"ZZ"};
    window->SetIdClicked();
    EXPECT_EQ(Row(1)[6], "AB12");
}

}  // namespace
}  // namespace nvc::core
