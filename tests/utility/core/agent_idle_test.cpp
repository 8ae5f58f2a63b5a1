// The agent runs hidden in every session all day: once it has started, its main thread sleeps
// until something is due. The real program, started as "/mon" in a private runtime folder and
// registry with no driver host; a poll shows as context switches of its main thread.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/thread_switches.h"

extern char** environ;

namespace nvc {
namespace {

using namespace std::chrono_literals;

TEST(AgentIdleTest, TheHiddenAgentsMainThreadSleepsWhileNothingIsDue) {
    char pattern[] = "/tmp/nvc-idle-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    const auto runtime = dir / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("NVC_REGISTRY", (dir / "registry.db").c_str(), 1);
    ::setenv("NVC_DEVICE_DIR", (dir / "dev").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    char program[] = NELVACORDE2_PATH;
    char option[] = "/mon";
    char* argv[] = {program, option, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);

    // Past its start and the first discovery passes, into the wait for the next one.
    std::this_thread::sleep_for(2s);
    const auto before = nvc::testing::SwitchesOfTask(pid, pid);
    std::this_thread::sleep_for(1s);
    const auto after = nvc::testing::SwitchesOfTask(pid, pid);
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::filesystem::remove_all(dir);

    ASSERT_TRUE(before && after) << "the agent ended early";
    // A 1 ms poll switches about a thousand times a second, a 50 ms one twenty times; the
    // sleeping agent wakes for its discovery pass every 3 s.
    EXPECT_LE(*after - *before, 10);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace nvc
