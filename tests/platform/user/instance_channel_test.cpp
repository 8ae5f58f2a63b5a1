// Key forwarding from a second process to the running instance.
#include "platform/user/instance_channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

namespace nvc {
namespace {

using namespace std::chrono_literals;

class InstanceChannelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/nvc-instance-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Runs ForwardKeys in a child process; true when it handed the keys over.
    bool ForwardFromChild(std::vector<std::uint8_t> keys) {
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(ForwardKeys("Probe", dir_, keys) == ForwardResult::kHandedOver ? 0 : 1);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // A connection to the socket that writes `keys` and stays open.
    int Peer(std::vector<std::uint8_t> keys = {}) const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un addr = AddressOf(dir_ / "Probe.sock");
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        if (!keys.empty()) Send(fd, keys);
        return fd;
    }
    static void Send(int fd, const std::vector<std::uint8_t>& keys) {
        EXPECT_EQ(::send(fd, keys.data(), keys.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(keys.size()));
    }
    // True when the other side has closed `fd`.
    static bool ClosedByServer(int fd) {
        char byte = 0;
        return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
    }
    static sockaddr_un AddressOf(const std::filesystem::path& path) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.string().size() + 1);
        return addr;
    }

    std::filesystem::path dir_;
};

TEST_F(InstanceChannelTest, KeysOfEachStartArriveInOrder) {
    auto server = InstanceServer::Listen("Probe", dir_);
    ASSERT_TRUE(server);
    struct stat st {};
    ASSERT_EQ(::lstat((dir_ / "Probe.sock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u) << "only the user may connect";

    EXPECT_TRUE(server->TakeKeys().empty());
    ASSERT_TRUE(ForwardFromChild({117, 118}));
    ASSERT_TRUE(ForwardFromChild({116}));
    EXPECT_EQ(server->TakeKeys(), (std::vector<std::uint8_t>{117, 118, 116}));
}

TEST_F(InstanceChannelTest, NothingListeningFailsAndAStaleSocketIsReplaced) {
    EXPECT_FALSE(ForwardFromChild({116}));
    {
        auto first = InstanceServer::Listen("Probe", dir_);
        ASSERT_TRUE(first);
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "Probe.sock")) << "removed at the end";
    // One left behind by an instance that was killed: bound, never removed.
    const int left = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un addr = AddressOf(dir_ / "Probe.sock");
    ASSERT_EQ(::bind(left, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ::close(left);
    EXPECT_FALSE(ForwardFromChild({116}));
    auto next = InstanceServer::Listen("Probe", dir_);
    ASSERT_TRUE(next);
    ASSERT_TRUE(ForwardFromChild({116}));
    EXPECT_EQ(next->TakeKeys(), (std::vector<std::uint8_t>{116}));
}

// A start that says nothing, or writes slowly, is not waited for: the starts that have
// finished are given at once, and the others when their time is up, with what they wrote in it.
TEST_F(InstanceChannelTest, StartsAreReadWithoutWaitingAndEachHasABoundedTime) {
    auto server = InstanceServer::Listen("Probe", dir_);
    ASSERT_TRUE(server);
    const int silent = Peer();
    const int slow = Peer({117});
    ASSERT_TRUE(ForwardFromChild({116}));
    const auto t0 = InstanceServer::Clock::now();
    EXPECT_EQ(server->TakeKeys(t0), (std::vector<std::uint8_t>{116}));
    EXPECT_EQ(server->NextDeadline(), t0 + InstanceServer::kExchangeTime);

    Send(slow, {118});
    EXPECT_TRUE(server->TakeKeys(t0 + 100ms).empty());
    EXPECT_FALSE(ClosedByServer(silent));
    EXPECT_EQ(server->TakeKeys(t0 + InstanceServer::kExchangeTime),
              (std::vector<std::uint8_t>{117, 118}));
    EXPECT_EQ(server->NextDeadline(), std::nullopt);
    EXPECT_TRUE(ClosedByServer(silent));
    EXPECT_TRUE(ClosedByServer(slow));
    ::close(silent);
    ::close(slow);
}

// Past the limit of open starts the rest wait in the queue, and are taken as room is made.
TEST_F(InstanceChannelTest, StartsBeyondTheLimitWaitForRoom) {
    auto server = InstanceServer::Listen("Probe", dir_);
    ASSERT_TRUE(server);
    const auto t0 = InstanceServer::Clock::now();
    std::vector<int> held;
    for (std::size_t i = 0; i < InstanceServer::kMaxOpenStarts; ++i) {
        held.push_back(Peer());
        EXPECT_TRUE(server->TakeKeys(t0).empty());
    }
    ASSERT_TRUE(ForwardFromChild({116}));
    EXPECT_TRUE(server->TakeKeys(t0 + 100ms).empty()) << "no room yet";
    EXPECT_EQ(server->TakeKeys(t0 + InstanceServer::kExchangeTime),
              (std::vector<std::uint8_t>{116}));
    for (const int fd : held) ::close(fd);
}

}  // namespace
}  // namespace nvc
