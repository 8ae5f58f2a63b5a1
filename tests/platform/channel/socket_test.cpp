#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>

#include "platform/channel/client.h"
#include "platform/channel/server.h"

namespace nvc::channel {
namespace {

// Answers a device control by echoing its input; holds reads until the connection closes.
struct EchoHandler : Server::Handler {
    void OnMessage(const ConnectionPtr& c, Message m) override {
        if (m.kind == Kind::Read) {
            heldRead = m.id;
            return;
        }
        c->Send(MakeCompletion(m.id, STATUS_SUCCESS, m.data));
    }
    void OnClosed(const ConnectionPtr&) override { ++closed; }
    std::atomic<std::uint32_t> heldRead{0};
    std::atomic<int> closed{0};
};

class SocketTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir =
            std::filesystem::temp_directory_path() / ("nvc-channel-" + std::to_string(::getpid()));
        path = (dir / "Nelvacorde001").string();
        std::string error;
        server = Server::Listen(path, -1, handler, nullptr, &error);
        ASSERT_TRUE(server) << error;
    }
    void TearDown() override {
        server.reset();
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
    std::string path;
    EchoHandler handler;
    std::unique_ptr<Server> server;
};

TEST_F(SocketTest, RequestIsAnsweredWithItsCompletion) {
    std::uint32_t error = 0;
    auto client = Client::Connect(path, &error);
    ASSERT_TRUE(client) << error;
    Message done = client->Call(MakeRequest(Kind::DeviceControl, {0x55}), 2000);
    EXPECT_EQ(done.status, STATUS_SUCCESS);
    EXPECT_EQ(done.data, std::vector<std::uint8_t>{0x55});
}

TEST_F(SocketTest, PendingRequestFailsWhenTheHostGoesAway) {
    std::uint32_t error = 0;
    auto client = Client::Connect(path, &error);
    ASSERT_TRUE(client);
    std::promise<Message> readDone;
    client->Submit(MakeRequest(Kind::Read), [&](const Message& m) { readDone.set_value(m); });
    for (int i = 0; i < 200 && handler.heldRead == 0; ++i) ::usleep(5000);
    server->Stop();
    auto future = readDone.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(Win32ErrorFromStatus(future.get().status), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(handler.closed, 1);
    EXPECT_FALSE(client->Connected());
}

TEST_F(SocketTest, SecondHostOnTheSamePathIsRefused) {
    EchoHandler other;
    std::string error;
    EXPECT_FALSE(Server::Listen(path, -1, other, nullptr, &error));
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
}

TEST(Socket, ConnectWithoutHostGivesFileNotFound) {
    std::uint32_t error = 0;
    EXPECT_FALSE(Client::Connect("/nonexistent/nvc/Nelvacorde001", &error));
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
}

TEST(PeerCheck, OnlyRootTheHostsUserAndTheGroupAreAdmitted) {
    const uid_t stranger = ::geteuid() == 4242 ? 4243 : 4242;
    const struct {
        PeerIdentity peer;
        long group;
        bool allowed;
    } cases[] = {
        {{0, 0, 1}, -1, true},
        {{::geteuid(), ::getegid(), 1}, -1, true},
        {{stranger, 4242, 1}, -1, false},
        {{stranger, 4242, 1}, 4242, true},
        {{stranger, 4343, 1}, 4242, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PeerAllowed(c.peer, c.group), c.allowed) << c.peer.uid << " " << c.group;
}

TEST_F(SocketTest, OtherUsersCannotConnect) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(3);
        std::uint32_t error = 0;
        auto client = Client::Connect(path, &error);
        _exit(client ? 1 : (error == ERROR_ACCESS_DENIED ? 0 : 2));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace nvc::channel
