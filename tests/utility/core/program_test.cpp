// The real program as a second start (it forwards its options to the running instance, here
// this test) and as a first start that ends on SIGTERM. Each test runs in a private runtime
// folder and registry.
#include <fcntl.h>
#include <linux/sockios.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/user/instance_channel.h"
#include "platform/user/instance_lock.h"

extern char** environ;

namespace nvc {
namespace {

using namespace std::chrono_literals;

class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/nvc-program-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        runtime_ = dir_ / "runtime";
        std::filesystem::create_directories(runtime_);
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
        // A folder whose name holds an option: options come from the arguments only.
        const auto folder = dir_ / "home" / "monica" / "mouse tools";
        std::filesystem::create_directories(folder);
        program_ = folder / "Nelvacorde2";
        std::filesystem::copy_file(NELVACORDE2_PATH, program_);
        std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        ::setenv("NVC_REGISTRY", (dir_ / "registry.db").c_str(), 1);
        ::setenv("NVC_DEVICE_DIR", (dir_ / "dev").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Starts the program; its error output goes to `errors`, or nowhere.
    pid_t Spawn(std::vector<std::string> arguments,
                const std::filesystem::path& errors = "/dev/null") {
        std::vector<std::string> all = {program_.string()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t pid = 0;
        if (posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // Waits up to 10 s for the process to end; its exit status, or -1.
    static int Wait(pid_t pid) {
        for (auto until = std::chrono::steady_clock::now() + 10s;
             std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(10ms)) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }

    sockaddr_un InstanceAddress() const {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = (runtime_ / "Nelvacorde2.sock").string();
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        return addr;
    }
    // A connection to the instance socket, or -1.
    int Connect(int extraFlags = 0) const {
        const sockaddr_un addr = InstanceAddress();
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | extraFlags, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
        ::close(fd);
        return -1;
    }

    std::filesystem::path dir_, runtime_, program_;
};

struct SecondStartCase {
    std::vector<std::string> arguments;
    std::vector<std::uint8_t> keys;
};

class SecondStartTest : public ProgramTest,
                        public ::testing::WithParamInterface<SecondStartCase> {};

TEST_P(SecondStartTest, ForwardsItsKeysToTheRunningInstanceAndEnds) {
    auto lock = InstanceLock::Acquire("Nelvacorde2", runtime_);
    auto server = InstanceServer::Listen("Nelvacorde2", runtime_);
    ASSERT_TRUE(std::holds_alternative<InstanceLock>(lock) && server);
    const pid_t pid = Spawn(GetParam().arguments);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_EQ(server->TakeKeys(), GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(
    Options, SecondStartTest,
    ::testing::Values(SecondStartCase{{}, {116}}, SecondStartCase{{"/mon"}, {}},
                      SecondStartCase{{"/Mouse"}, {117}}, SecondStartCase{{"/logon"}, {118}},
                      SecondStartCase{{"/mon", "/mouse", "/logon"}, {117, 118}}));

TEST_F(ProgramTest, SecondStartWithNothingRunningEndsSilently) {
    auto lock = InstanceLock::Acquire("Nelvacorde2", runtime_);
    ASSERT_TRUE(std::holds_alternative<InstanceLock>(lock));
    const pid_t pid = Spawn({"/logon"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(Wait(pid), 0);
}

// A running instance that takes nothing (its thread held, its queue full): the second start
// gives up and says why.
TEST_F(ProgramTest, SecondStartGivesUpOnAnInstanceThatTakesNothing) {
    auto lock = InstanceLock::Acquire("Nelvacorde2", runtime_);
    ASSERT_TRUE(std::holds_alternative<InstanceLock>(lock));
    const int stuck = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un addr = InstanceAddress();
    ASSERT_EQ(::bind(stuck, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(stuck, 0), 0);
    std::vector<int> queued;
    for (int fd = Connect(SOCK_NONBLOCK); fd >= 0; fd = Connect(SOCK_NONBLOCK))
        queued.push_back(fd);
    const pid_t pid = Spawn({"/mouse"}, dir_ / "errors");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(Wait(pid), 1);
    std::ifstream errors(dir_ / "errors");
    const std::string said((std::istreambuf_iterator<char>(errors)), {});
    EXPECT_NE(said.find("the running instance did not take this start's request within 3 s"),
              std::string::npos)
        << said;
    for (const int fd : queued) ::close(fd);
    ::close(stuck);
}

TEST_F(ProgramTest, FirstStartListensForSecondStartsAndEndsOnSigterm) {
    const pid_t first = Spawn({"/mon"});
    ASSERT_GT(first, 0);
    const auto socket = runtime_ / "Nelvacorde2.sock";
    for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(std::filesystem::exists(socket));
    const pid_t second = Spawn({});
    ASSERT_GT(second, 0);
    EXPECT_EQ(Wait(second), 0);
    EXPECT_TRUE(
        std::holds_alternative<InstanceLockHeld>(InstanceLock::Acquire("Nelvacorde2", runtime_)))
        << "the first still runs";
    ::kill(first, SIGTERM);
    EXPECT_EQ(Wait(first), 0);
    EXPECT_FALSE(std::filesystem::exists(socket));
}

// Programs of the user's that connect to the instance socket and stall hold up neither the
// running program nor a second start: one says nothing, six are held open at once, and eight
// each write a byte 0.4 s after the program has read the one before.
TEST_F(ProgramTest, StalledConnectionsHoldNeitherTheProgramNorASecondStart) {
    const pid_t first = Spawn({"/mon"});
    ASSERT_GT(first, 0);
    const auto socket = runtime_ / "Nelvacorde2.sock";
    for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(std::filesystem::exists(socket));
    {
        // The program serves the socket: a connection that says nothing is closed.
        const int probe = Connect();
        ASSERT_GE(probe, 0);
        const timeval limit{10, 0};
        ::setsockopt(probe, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char byte = 0;
        EXPECT_EQ(::recv(probe, &byte, 1, 0), 0);
        ::close(probe);
    }

    std::vector<int> held = {Connect()};
    std::vector<std::thread> dripping;
    for (int i = 0; i < 8; ++i) {
        dripping.emplace_back([this] {
            const int fd = Connect();
            const std::uint8_t nothing = 0;
            for (int sent = 0; fd >= 0 && sent < 40; ++sent) {
                if (::send(fd, &nothing, 1, MSG_NOSIGNAL) != 1) break;
                // Bytes not read yet; a closed connection drops them.
                int unread = 1;
                for (int ms = 0; unread > 0 && ms < 20000; ++ms) {
                    std::this_thread::sleep_for(1ms);
                    if (::ioctl(fd, SIOCOUTQ, &unread) != 0) unread = 0;
                }
                std::this_thread::sleep_for(400ms);
            }
            ::close(fd);
        });
    }
    // Those the socket's queue has no room for are simply not made.
    for (int i = 0; i < 6; ++i) held.push_back(Connect(SOCK_NONBLOCK));

    const pid_t second = Spawn({});
    ASSERT_GT(second, 0);
    EXPECT_EQ(Wait(second), 0) << "the second start is taken";
    ::kill(first, SIGTERM);
    EXPECT_EQ(Wait(first), 0) << "the program still answers";
    for (std::thread& t : dripping) t.join();
    for (const int fd : held) ::close(fd);
}

}  // namespace
}  // namespace nvc
