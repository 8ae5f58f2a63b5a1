// The real program as a second start (it forwards its options to the running instance, here
// this test) and as a first start that ends on SIGTERM. Each test runs in a private runtime
// folder and registry.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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

    pid_t Spawn(std::vector<std::string> arguments) {
        std::vector<std::string> all = {program_.string()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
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

}  // namespace
}  // namespace nvc
