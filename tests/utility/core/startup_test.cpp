// Start-up, keys and closing of the main window on the manual clock.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QtTest/QTest>

#include "tests/utility/core/main_window_fixture.h"
#include "utility/core/command_line.h"

namespace nvc::core {
namespace {

using testing::MainWindowFixture;

// Fixture that starts the main window through MainWindowFixture and records each call the window
// makes to its button-window hook, so tests check those calls without a real button window.
class StartupTest : public MainWindowFixture {
  protected:
    // Starts the window with the given command line, then replaces its buttonWindow hook with one
    // that logs the requested state and returns it as the result. The hook is installed after
    // Start, so calls made during Start itself are not recorded.
    MainWindow& StartWithButtonWindow(std::string commandLine = {}) {
        Start(std::move(commandLine));
        window->buttonWindow = [this](bool on) {
            buttonWindowCalls.push_back(on);
            return on;
        };
        return *window;
    }
    // Writes the program path followed by " /mon" to the run value and asserts that the write
    // returned 0; the tests use this as the tray option.
    void SetTrayOption() {
        ASSERT_EQ(user::RegWrite(RunValuePath(), programPath.string() + " /mon"), 0);
    }
    // Text of the message form's "la_msg" label, where these tests read the driver's answer.
    std::string MessageText() const {
        return window->MessageForm().findChild<QLabel*>("la_msg")->text().toStdString();
    }
    // One entry per hook call, in call order: true asks to open, false to close.
    std::vector<bool> buttonWindowCalls;
};

// One row of FirstActivationTest: the command line, whether the first activation leaves the window
// visible, and the button-window calls expected from it.
struct ActivationCase {
    const char* commandLine;
    bool visible;
    std::vector<bool> buttonWindow;
    // Prints only the command line, so a failing row is named by its options.
    friend void PrintTo(const ActivationCase& c, std::ostream* os) { *os << c.commandLine; }
};

class FirstActivationTest : public StartupTest,
                            public ::testing::WithParamInterface<ActivationCase> {};

// The command line is kept until FirstActivation, which consumes it and leaves it empty. In every
// row logon mode stays 0, even for "/logon", and the kShownByUser flag matches visibility exactly.
TEST_P(FirstActivationTest, CommandLineDecidesWhatIsShown) {
    const ActivationCase& c = GetParam();
    StartWithButtonWindow(c.commandLine);
    EXPECT_EQ(window->StartupCommand(), c.commandLine);
    window->FirstActivation();
    EXPECT_EQ(window->isVisible(), c.visible);
    EXPECT_EQ((window->WindowFlags() & kShownByUser) != 0, c.visible);
    EXPECT_EQ(buttonWindowCalls, c.buttonWindow);
    EXPECT_TRUE(window->StartupCommand().empty());
    EXPECT_EQ(window->LogonMode(), 0);
}

// Only the empty command line shows the window. "/MOUSE" and "/mouse", alone or after "/mon", each
// open the button window once. "/logon" hides the window and opens nothing.
INSTANTIATE_TEST_SUITE_P(Options, FirstActivationTest,
                         ::testing::Values(ActivationCase{"", true, {}},
                                           ActivationCase{"/mon", false, {}},
                                           ActivationCase{"/MOUSE", false, {true}},
                                           ActivationCase{"/mon /mouse", false, {true}},
                                           ActivationCase{"/logon", false, {}}));

// After a "/mon" start, Ctrl+Alt+F5 leaves the hidden window hidden, plain F5 shows it, and a
// second F5 changes no flags. F6 opens the button window and checks tray entry 5. F7 sets logon
// mode 1 but shows nothing, because the gate is not in use.
TEST_F(StartupTest, FunctionKeysShowTheWindowOpenTheButtonWindowAndMarkTheLogon) {
    StartWithButtonWindow("/mon");
    window->FirstActivation();
    window->OnKey(kVkF5, 6);  // Ctrl+Alt
    EXPECT_FALSE(window->isVisible());
    window->OnKey(kVkF5, 0);
    EXPECT_TRUE(window->isVisible());
    const std::int32_t flags = window->WindowFlags();
    window->OnKey(kVkF5, 0);
    EXPECT_EQ(window->WindowFlags(), flags);

    window->OnKey(kVkF6, 0);
    EXPECT_EQ(buttonWindowCalls, std::vector<bool>{true});
    EXPECT_TRUE(window->TrayMenu().actions()[5]->isChecked());

    window->OnKey(kVkF7, 0);
    EXPECT_EQ(window->LogonMode(), 1);
    EXPECT_FALSE(window->MessageForm().isVisible()) << "the logon gate is not in use";
}

// A start at logon with the gate in use asks the driver to open it as soon as a panel is known,
// and says what the driver answered: here nothing, as no driver host runs.
struct LogonCase {
    const char* name;
    const char* commandLine;
    // Whether F7 is pressed after the first activation, marking the logon.
    bool logonKey;
    // Stored as the LogonSecurity DWORD before start; the row with 0 leaves the gate unused.
    std::int32_t logonSecurity;
    const char* message;  // none: no request, nothing shown
    friend void PrintTo(const LogonCase& c, std::ostream* os) { *os << c.name; }
};

class LogonTest : public StartupTest, public ::testing::WithParamInterface<LogonCase> {};

// The request waits for a panel: 500 ms without one shows nothing. After AddActivePanel, the next
// SearchTick sends the request and shows the answer without blocking. The answer is gone after
// 3000 ms, and a later tick does not ask again.
TEST_P(LogonTest, TheGateIsAskedForAndItsAnswerShown) {
    const LogonCase& c = GetParam();
    PutDword(kDefaultSubkey, "LogonSecurity", c.logonSecurity);
    StartWithButtonWindow(c.commandLine);
    window->FirstActivation();
    if (c.logonKey) window->OnKey(kVkF7, 0);
    scheduler.Advance(500);
    EXPECT_FALSE(window->MessageForm().isVisible()) << "no panel known yet: nothing asked";
    AddActivePanel();
    window->SearchTick();
    if (c.message == nullptr) {
        EXPECT_FALSE(window->MessageForm().isVisible());
        return;
    }
    EXPECT_TRUE(window->MessageForm().isVisible()) << "not modal: the agent goes on";
    EXPECT_EQ(MessageText(), c.message);
    scheduler.Advance(3000);
    EXPECT_FALSE(window->MessageForm().isVisible());
    window->SearchTick();
    EXPECT_FALSE(window->MessageForm().isVisible()) << "asked once per start at logon";
}

// With LogonSecurity 1, either a "/logon" start or F7 after a "/mon" start triggers the request.
// LogonSecurity 0, or neither trigger, shows nothing.
INSTANTIATE_TEST_SUITE_P(
    Starts, LogonTest,
    ::testing::Values(LogonCase{"FirstStartAtLogon", "/logon", false, 1,
                                "Nelvacorde TouchEnable.. fail "},
                      LogonCase{"LogonKey", "/mon", true, 1, "Nelvacorde TouchEnable.. fail "},
                      LogonCase{"GateNotInUse", "/logon", true, 0, nullptr},
                      LogonCase{"NotStartedAtLogon", "/mon", false, 1, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Keys clicked on the "hsc_fre" control are handled as window keys. F7 there sets logon mode, and
// Ctrl+Alt+F5 leaves a hidden window hidden.
TEST_F(StartupTest, KeysReachTheWindowBeforeItsControls) {
    StartWithButtonWindow();
    window->FirstActivation();
    QWidget* slider = Find("hsc_fre");
    QTest::keyClick(slider, Qt::Key_F7);
    EXPECT_EQ(window->LogonMode(), 1);
    window->hide();
    QTest::keyClick(slider, Qt::Key_F5, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(window->isVisible());
}

// Most starts show no message: the form is built when the first one comes, and its controls
// then take the window's keys and, on a Japanese system, its face, as those built with the
// window do.
TEST_F(StartupTest, MessageFormIsBuiltForTheFirstMessageAndTakesTheWindowsKeysAndFace) {
    // Sets the system language pair before start, so the window uses the Japanese face checked
    // below.
    language = {0x0411, 0x0411};
    StartWithButtonWindow();
    window->FirstActivation();
    EXPECT_EQ(window->findChild<MsgForm*>(), nullptr);
    window->ShowMsgForm("Nelvacorde TouchEnable.. ok ", 1, 2000, false);
    MsgForm& form = window->MessageForm();
    EXPECT_TRUE(form.isVisible());
    // The form, its label and its first button all take this face, and the button is not bold. F6
    // pressed on that button reaches the window and opens the button window.
    const QString face = QStringLiteral("MS UI Gothic");
    EXPECT_EQ(form.font().family(), face);
    EXPECT_EQ(form.findChild<QLabel*>("la_msg")->font().family(), face);
    EXPECT_EQ(form.Button(0)->font().family(), face);
    EXPECT_FALSE(form.Button(0)->font().bold());
    QTest::keyClick(form.Button(0), Qt::Key_F6);
    EXPECT_EQ(buttonWindowCalls, std::vector<bool>{true});
}

// F7 puts the window into logon mode. The OK button "cb_Ok(2)" then hides the window without
// ending the program, although SetTrayOption was never called.
TEST_F(StartupTest, LogonModeHidesOnCloseEvenWithoutTheTrayOption) {
    StartWithButtonWindow();
    window->FirstActivation();
    window->OnKey(kVkF7, 0);
    Button("cb_Ok(2)")->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(ended, 0);
}

// With the tray option set and the button window open, triggering tray entry 0 and then OK still
// leaves ended at 0.
TEST_F(StartupTest, OpenButtonWindowKeepsTheProgramRunning) {
    SetTrayOption();
    StartWithButtonWindow();
    window->FirstActivation();
    window->OnKey(kVkF6, 0);
    window->TrayMenu().actions()[0]->trigger();
    Button("cb_Ok(2)")->click();
    EXPECT_EQ(ended, 0);
}

// The close box, a close message from another program, the tray's Exit and the end of the
// session end the program even when closing would only hide it.
struct EndCase {
    const char* name;
    // Ends the program one way. It runs after F6, so the button window is open.
    std::function<void(MainWindow&)> end;
    friend void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }
};

class EndTest : public StartupTest, public ::testing::WithParamInterface<EndCase> {
  protected:
    // Every EndTest row runs with the tray option set, where an ordinary close would only hide the
    // window.
    void SetUp() override {
        StartupTest::SetUp();
        SetTrayOption();
    }
};

// Whatever the way, the program ends exactly once. The window is hidden, the link's send timer and
// the search timer are stopped, and both link handles are null.
TEST_P(EndTest, EndsInOrder) {
    StartWithButtonWindow();
    window->FirstActivation();
    window->OnKey(kVkF6, 0);
    GetParam().end(*window);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->Link().SendTimer().Running());
    EXPECT_FALSE(window->SearchTimer().Running());
    EXPECT_EQ(window->Link().ReadHandle(), nullptr);
    EXPECT_EQ(window->Link().WriteHandle(), nullptr);
    EXPECT_TRUE(window->Ended());
}

// The rows cover close(), WM_CLOSE, WM_DESTROY and WM_QUERYENDSESSION sent through the window's
// port, and tray entry 10, the tray's Exit.
INSTANTIATE_TEST_SUITE_P(
    Ways, EndTest,
    ::testing::Values(
        EndCase{"CloseBox", [](MainWindow& w) { w.close(); }},
        EndCase{"CloseMessage", [](MainWindow& w) { w.Port().Send(WM_CLOSE, 0, 0); }},
        EndCase{"DestroyMessage", [](MainWindow& w) { w.Port().Send(WM_DESTROY, 0, 0); }},
        EndCase{"TrayExit", [](MainWindow& w) { w.TrayMenu().actions()[10]->trigger(); }},
        EndCase{"SessionEnd", [](MainWindow& w) { w.Port().Send(WM_QUERYENDSESSION, 0, 0); }}),
    [](const auto& info) { return std::string(info.param.name); });

// With the logon gate in use, every real end of an agent started at logon closes the gate
// again: the touch-disable request is sent (here it fails: no driver host) and its result
// shown modally for 3 s.
struct GateCase {
    const char* name;
    const char* commandLine;
    bool logonKey;
    std::int32_t logonSecurity;
    // How the program is ended after the start and the optional F7.
    std::function<void(MainWindow&)> end;
    // Whether the end must send touch-disable and show its failure modally.
    bool disables;
    friend void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }
};

class GateTest : public StartupTest, public ::testing::WithParamInterface<GateCase> {};

// The panel is added before FirstActivation, and 2000 ms pass on the manual clock before the end.
// `before` is taken just ahead of the end, so a modal display of at least 3000 ms is measured on
// the same clock.
TEST_P(GateTest, TouchDisableAtTheEnd) {
    const GateCase& c = GetParam();
    PutDword(kDefaultSubkey, "LogonSecurity", c.logonSecurity);
    StartWithButtonWindow(c.commandLine);
    AddActivePanel();
    window->FirstActivation();
    if (c.logonKey) window->OnKey(kVkF7, 0);
    scheduler.Advance(2000);
    const std::int64_t before = scheduler.NowMs();
    c.end(*window);
    EXPECT_EQ(ended, 1);
    if (c.disables) {
        EXPECT_EQ(MessageText(), "Nelvacorde TouchDisable.. fail ");
        EXPECT_GE(scheduler.NowMs() - before, 3000) << "shown modally";
    } else {
        // Rows that do not disable must show no disable result at all.
        EXPECT_NE(MessageText(), "Nelvacorde TouchDisable.. fail ");
    }
}

// The gate closes on Exit or session end after F7, and on LogOff or WM_CLOSE of a start with
// "/logon". It stays open when LogonSecurity is 0, or when the start was neither at logon nor
// marked by F7.
INSTANTIATE_TEST_SUITE_P(
    Ends, GateTest,
    ::testing::Values(
        GateCase{"ExitAfterLogonKey", "/mon", true, 1,
                 [](MainWindow& w) { w.TrayMenu().actions()[10]->trigger(); }, true},
        GateCase{"SessionEnd", "/mon", true, 1,
                 [](MainWindow& w) { w.Port().Send(WM_QUERYENDSESSION, 0, 0); }, true},
        GateCase{"EndSignalOfAFirstStartAtLogon", "/mon /logon", false, 8,
                 [](MainWindow& w) { w.LogOff(); }, true},
        GateCase{"CloseMessageOfAFirstStartAtLogon", "/logon", false, 1,
                 [](MainWindow& w) { w.Port().Send(WM_CLOSE, 0, 0); }, true},
        GateCase{"GateNotInUse", "/mon", true, 0, [](MainWindow& w) { w.LogOff(); }, false},
        GateCase{"NotStartedAtLogon", "", false, 1, [](MainWindow& w) { w.close(); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nvc::core
