// Apply against the real driver host with one simulated panel: the click tone chosen on the
// sound page is stored and, after the reload Apply asks for, sounds on the next tap.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSlider>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/registry_names.h"
#include "platform/user/device_io.h"
#include "platform/user/registry.h"
#include "utility/core/main_window.h"

extern char** environ;

namespace nvc::core {
namespace {

// Starts argv[0] by its path with the test's own environment, so the variables set in SetUp reach
// the child. Its output is dropped and its errors are appended to `errors`. The strings are taken
// by value because posix_spawn needs writable char pointers. It returns 0 when the spawn fails,
// which the callers' ASSERT_GT catches.
pid_t Spawn(std::vector<std::string> argv, const std::string& errors) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Polls `done` every 20 ms through QTest::qWait, which keeps Qt events running so the window's
// link and timers go on working while the test waits. It gives up with false once more than `ms`
// milliseconds have passed.
bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > ms) return false;
        QTest::qWait(20);
    }
    return true;
}

class ApplyHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/nvc-apply-host-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ::setenv(kDeviceDirEnv, (dir_ / "dev").c_str(), 1);
        ::setenv(kRegistryEnv, (dir_ / "registry.db").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);  // the autostart entry
        user::RegUseStore(nullptr);
        // The host's errors and those of every nvctl tap go to this one file; the test later looks
        // in it for the "tone on" line.
        hostLog_ = (dir_ / "host.txt").string();
        // Named: a Wayland session's default is the kernel device, which a test must not take.
        host_ =
            Spawn({NVCHOST_PATH, "--sim", "1", "--output", "log", "--speaker", "log"}, hostLog_);
        ASSERT_GT(host_, 0);
        // Both must hold before a test runs, for up to 10 s: the host has written the panel's
        // instance under the service's ENUM\0 value, and the device name opens.
        ASSERT_TRUE(WaitFor([] { return !InstancePath().empty() && DeviceAnswers(); }, 10000));
    }
    void TearDown() override {
        window_.reset();
        if (host_ > 0) {
            ::kill(host_, SIGTERM);
            ::waitpid(host_, nullptr, 0);
        }
        user::RegUseStore(nullptr);
        std::filesystem::remove_all(dir_);
    }

    // The stored value may hold text followed by NULs, so only the part before the first NUL is
    // kept. A failed read (nonzero return) gives an empty path, which keeps WaitFor in SetUp
    // waiting.
    static std::string InstancePath() {
        registry::Value value;
        if (user::RegRead("HKLM\\" + std::string(kServiceKeyPath) + "ENUM\\0", value) != 0)
            return {};
        std::string text(value.data.begin(), value.data.end());
        return text.substr(0, text.find('\0'));
    }
    // Only checks that the device opens; the handle is closed again at once.
    static bool DeviceAnswers() {
        user::HANDLE h = user::CreateFileA("\\\\.\\Nelvacorde001", 0, 0, nullptr,
                                           user::OPEN_EXISTING, 0, nullptr);
        if (h == user::INVALID_HANDLE_VALUE) return false;
        user::CloseHandle(h);
        return true;
    }
    std::string HostLog() const {
        std::ifstream in(hostLog_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void Tap() {
        // Touches the simulated panel at 200,200 and waits for nvctl to exit, so the tap has been
        // sent by the time this returns.
        const pid_t pid = Spawn({NVCTL_PATH, "sim", "tap", "200", "200"}, hostLog_);
        ASSERT_GT(pid, 0);
        ::waitpid(pid, nullptr, 0);
    }

    std::filesystem::path dir_;
    std::string hostLog_;
    pid_t host_ = 0;
    ui::QtScheduler scheduler_;
    RegistryAccess registry_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(ApplyHostTest, ClickToneReachesTheRunningHostAfterApply) {
    MainWindowSetup setup;
    setup.programPath = "/opt/nvc/bin/Nelvacorde2";
    setup.displays.DisplayCount = 1;
    // A single display whose regulated area spans the whole 0..65535 range.
    setup.displays.RegulatedRect[0] = {0, 0, 65535, 65535};
    window_ = std::make_unique<MainWindow>(scheduler_, registry_, setup);
    // Any message box during the test counts as a failure and shows its text.
    window_->messageBox = [](const std::string& text, const std::string&) {
        ADD_FAILURE() << text;
    };
    window_->Load();
    // The panel's input string is the instance the host registered, so the window's settings go to
    // the simulated device.
    cDeviceInfo panel;
    panel.HwInputString = InstancePath();
    window_->Panels().items.push_back(panel);
    window_->Store().Reg_GetDeviceInfo(0);
    window_->ActivatePanel(0);

    // A tap before any tone is chosen must not sound; the 300 ms wait gives the host time to log
    // it if it did.
    Tap();
    QTest::qWait(300);
    EXPECT_EQ(HostLog().find("tone on"), std::string::npos) << "no tone stored yet";

    // Choosing sound option 1 with frequency 3032 and pressing Apply leaves nothing unapplied, so
    // the Apply button turns off.
    window_->findChild<QAbstractButton*>("Opt_Sound(1)")->click();
    window_->findChild<QSlider*>("hsc_fre")->setValue(3032);
    window_->findChild<QAbstractButton*>("cb_Ok(1)")->click();
    EXPECT_FALSE(window_->findChild<QAbstractButton*>("cb_Ok(1)")->isEnabled());
    // The reload counts as delivered once the link's send queue is empty and its send lock is
    // free.
    ASSERT_TRUE(WaitFor(
        [this] { return window_->Link().SendQueueLength() == 0 && !window_->Link().SendLock(); },
        5000));

    Tap();
    ASSERT_TRUE(WaitFor([this] { return HostLog().find("tone on") != std::string::npos; }, 5000))
        << HostLog();
    const QRegularExpressionMatch m =
        QRegularExpression("tone on ([0-9]+) Hz").match(QString::fromStdString(HostLog()));
    ASSERT_TRUE(m.hasMatch());
    // The logged frequency may differ slightly from the slider value, so a 10 Hz margin is
    // allowed.
    EXPECT_NEAR(m.captured(1).toInt(), 3032, 10);
}

}  // namespace
}  // namespace nvc::core
