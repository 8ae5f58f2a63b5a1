// Key forwarding from a second process to the running instance.
#include "platform/user/instance_channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace nvc {
namespace {

class InstanceChannelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/nvc-instance-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Runs ForwardKeys in a child process; gives its result.
    bool ForwardFromChild(std::vector<std::uint8_t> keys) {
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(ForwardKeys("Probe", dir_, keys) ? 0 : 1);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (dir_ / "Probe.sock").string();
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(left, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ::close(left);
    EXPECT_FALSE(ForwardFromChild({116}));
    auto next = InstanceServer::Listen("Probe", dir_);
    ASSERT_TRUE(next);
    ASSERT_TRUE(ForwardFromChild({116}));
    EXPECT_EQ(next->TakeKeys(), (std::vector<std::uint8_t>{116}));
}

}  // namespace
}  // namespace nvc
