// The link against the real driver host with one simulated panel (model TR1234, firmware 2,
// checksum 0x1234). The host runs as a child process on a private socket folder and registry.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "common/registry_names.h"
#include "platform/channel/client.h"
#include "platform/channel/endpoint.h"
#include "platform/user/device_io.h"
#include "platform/user/registry.h"
#include "tests/utility/link/fake_main_window.h"
#include "utility/link/device_link.h"

// POSIX global environment, passed to posix_spawn so the child inherits the variables set just
// before.
extern char** environ;

namespace nvc::link {
namespace {

using namespace std::chrono_literals;

// Owns the driver host process and a temporary folder for its devices and registry store.
// Construction starts both; destruction kills the process and deletes the folder. A failed spawn
// leaves pid_ at 0, and Ready then returns false at once.
class DriverHost {
  public:
    DriverHost() {
        char pattern[] = "/tmp/nvc-link-it-XXXXXX";
        // mkdtemp fills in the X's in place. On failure dir_ stays empty and no host is started.
        if (!::mkdtemp(pattern)) return;
        dir_ = pattern;
        ::setenv(kDeviceDirEnv, (dir_ + "/dev").c_str(), 1);
        ::setenv("NVC_REGISTRY", (dir_ + "/registry.db").c_str(), 1);
        // The test's own registry calls use the same file the host is given through NVC_REGISTRY,
        // so InstancePath reads what the host writes.
        registry::Error error{};
        std::string message;
        if (auto store = registry::Store::Open(dir_ + "/registry.db", error, message))
            user::RegUseStore(std::move(store));
        char program[] = NVCHOST_PATH;
        char sim[] = "--sim";
        char one[] = "1";
        // Named: a Wayland session's default is the kernel device, which a test must not take.
        char output[] = "--output";
        char log[] = "log";
        // argv needs mutable char arrays, hence the local copies. The list ends with nullptr, as
        // posix_spawn requires.
        char* argv[] = {program, sim, one, output, log, nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The host's standard output goes to /dev/null so it does not mix with the test output.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, program, &actions, nullptr, argv, environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    // SIGTERM and waitpid reap the child before its folder is removed. The error_code overload
    // keeps remove_all from throwing in a destructor.
    ~DriverHost() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // Waits until the control device answers and the panel is listed.
    bool Ready() {
        // Polls every 20 ms for up to 10 seconds. The device can open before the panel is listed,
        // so both must succeed.
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (pid_ > 0 && std::chrono::steady_clock::now() < until) {
            user::HANDLE h = user::CreateFileA("\\\\.\\Nelvacorde001", 0, 0, nullptr,
                                               user::OPEN_EXISTING, 0, nullptr);
            if (h != user::INVALID_HANDLE_VALUE) {
                user::CloseHandle(h);
                if (InstancePath()) return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    std::optional<std::string> InstancePath() {
        registry::Value value;
        const std::string path =
            "HKLM\\" + std::string(kServiceKeyPath) + std::string(kEnumSubkey) + "\\0";
        // A missing value or empty data counts as not listed yet.
        if (user::RegRead(path, value) != ERROR_SUCCESS || value.data.empty()) return std::nullopt;
        // The stored data ends with a terminating byte, which end() - 1 drops.
        return std::string(value.data.begin(), value.data.end() - 1);
    }
    // Sends one simulation command over the control socket, waiting up to 5000 ms, and reports
    // whether the host answered with a success status.
    bool Sim(const std::string& command) {
        std::uint32_t error = 0;
        auto client = channel::Client::Connect(channel::ControlSocketPath(), &error);
        if (!client) return false;
        const auto done = client->Call(
            channel::MakeRequest(channel::Kind::Sim, {command.begin(), command.end()}), 5000);
        return NT_SUCCESS(done.status);
    }

  private:
    std::string dir_;
    pid_t pid_ = 0;
};

class LinkWithDriver : public ::testing::Test {
  protected:
    void SetUp() override {
        // The order is: wait for the host, create the link's events, route its messages through
        // the window's port, then move the clock 10 ms. Only after that are the mode set and the
        // panel selected.
        ASSERT_TRUE(host.Ready());
        link.CreateEvents();
        link.RegisterLinkMessage(window.port);
        window.scheduler.Advance(10);  // past the startup check
        link.SetAppMode(0);
        window.AddPanel();
        // The panel's hardware string is the path the host registered, so selection reaches the
        // simulated panel.
        window.panels[0].hw = *host.InstancePath();
        window.current = 0;
        ASSERT_EQ(link.Set_DeviceSelectFrame(0), 0);
        // Reset here so each test counts only the unloads after setup.
        window.calibUnloads = 0;
    }
    // The link counts as closed when both handles are gone and the reader thread has stopped.
    bool LinkClosed() const {
        return !link.ReadHandle() && !link.WriteHandle() && !link.ReaderRunning();
    }
    // Queues and sends an information request, then waits up to 5 s for exactly one handled
    // message, the reply. The 1 ms advance runs whatever the link scheduled after it.
    void RequestInformation() {
        link.Set_GetInformationFrame(0);
        link.Tm_SendProc();
        ASSERT_EQ(window.port.WaitAndDispatch(5000ms), 1u);
        window.scheduler.Advance(1);
    }

    DriverHost host;
    testing::FakeMainWindow window;
    DeviceLink link{window, window.scheduler};
};

TEST_F(LinkWithDriver, InformationRequestReachesTheParser) {
    RequestInformation();
    EXPECT_EQ(window.panels[0].model, "TR1234");
    EXPECT_EQ(window.panels[0].version, 2);
    EXPECT_EQ(window.panels[0].checksum, 0x1234);
    EXPECT_EQ(window.rowStatus.at(0), "yes");
    // After the reply the link closes its handles and releases the send lock.
    EXPECT_TRUE(LinkClosed());
    EXPECT_FALSE(link.SendLock());
}

TEST_F(LinkWithDriver, UnplugWhileTheReaderWaitsRemovesTheLinkOnce) {
    ASSERT_TRUE(link.OpenDevice(kDeviceName, kReadHandle));
    ASSERT_EQ(link.StartListen(), 1);
    std::this_thread::sleep_for(200ms);  // the read reaches the driver and is held
    ASSERT_TRUE(host.Sim("unplug 0"));
    ASSERT_EQ(window.port.WaitAndDispatch(5000ms), 1u);
    EXPECT_TRUE(LinkClosed());
    // Removal puts the link in app mode 1 with a 50 ms send timer and unloads calibration once.
    EXPECT_EQ(link.GetAppMode(), 1);
    EXPECT_EQ(link.SendTimer().Interval(), 50);
    EXPECT_EQ(window.calibUnloads, 1);
    // No further message arrives within 500 ms, so the unplug is handled only once.
    EXPECT_EQ(window.port.WaitAndDispatch(500ms), 0u);
    EXPECT_EQ(window.calibUnloads, 1);
}

TEST_F(LinkWithDriver, SecondReadIsBusyAndTheLinkReadsOn) {
    ASSERT_TRUE(link.OpenDevice(kDeviceName, kReadHandle));
    ASSERT_EQ(link.StartListen(), 1);
    std::this_thread::sleep_for(200ms);

    // A second handle tries its own overlapped read while the link's read is held. The driver
    // answers ERROR_BUSY, and the later information request shows that the link's read was not
    // disturbed.
    user::HANDLE other =
        user::CreateFileA("\\\\.\\Nelvacorde001", 0, 0, nullptr, user::OPEN_EXISTING,
                          user::FILE_FLAG_OVERLAPPED, nullptr);
    user::HANDLE event = user::CreateEventA(nullptr, 1, 0, nullptr);
    user::OVERLAPPED ov{};
    ov.hEvent = event;
    std::array<std::uint8_t, 1024> buffer{};
    user::DWORD n = 0;
    EXPECT_EQ(user::ReadFile(other, buffer.data(), 1024, nullptr, &ov), user::FALSE);
    EXPECT_EQ(user::GetOverlappedResult(other, &ov, &n, user::TRUE), user::FALSE);
    EXPECT_EQ(user::GetLastError(), ERROR_BUSY);
    user::CloseHandle(other);
    user::CloseHandle(event);

    RequestInformation();
    EXPECT_EQ(window.panels[0].model, "TR1234");
    EXPECT_EQ(window.calibUnloads, 1) << "closed once, after the reply";
}

}  // namespace
}  // namespace nvc::link
