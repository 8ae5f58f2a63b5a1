#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "platform/channel/client.h"
#include "platform/channel/server.h"

namespace nvc::channel {
namespace {

// Answers a device control by echoing its input, `code` times when the code is above one (ids
// counting up from the request's); holds reads until the connection closes.
struct EchoHandler : Server::Handler {
    void OnMessage(const ConnectionPtr& c, Message m) override {
        if (m.kind == Kind::Read) {
            heldRead = m.id;
            return;
        }
        for (std::uint32_t i = 0; i < std::max<std::uint32_t>(m.code, 1); ++i)
            ++(c->Send(MakeCompletion(m.id + i, STATUS_SUCCESS, m.data)) ? sent : refused);
    }
    void OnClosed(const ConnectionPtr&) override { ++closed; }
    std::atomic<std::uint32_t> heldRead{0};
    std::atomic<int> sent{0};
    std::atomic<int> refused{0};
    std::atomic<int> closed{0};
};

// Waits (real time, bounded) until `done` holds.
template <typename Condition>
bool WaitUntil(Condition done, int timeoutMs = 5000) {
    for (int waited = 0; !done(); waited += 5) {
        if (waited >= timeoutMs) return false;
        ::usleep(5000);
    }
    return true;
}

int ConnectTo(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    timeval tv{2, 0};  // a test that waits for bytes that never come fails instead of hanging
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// A program that speaks the wire protocol itself and reads only when the test says so.
class RawPeer {
  public:
    explicit RawPeer(const std::string& path) : fd_(ConnectTo(path)) {}
    ~RawPeer() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Connected() const { return fd_ >= 0; }
    bool Send(Message m) { return WriteAll(fd_, Encode(m)); }

    struct Received {
        std::vector<Message> messages;
        bool hostClosed = false;  // the stream ended
        bool garbled = false;     // bytes that are not a message
    };
    // Reads until `count` messages have come, the host closes, the bytes stop making sense or
    // nothing arrives for two seconds.
    Received Read(std::size_t count) {
        Received r;
        std::uint8_t buf[4096];
        while (r.messages.size() < count) {
            while (auto m = decoder_.Next()) r.messages.push_back(std::move(*m));
            if (decoder_.Failed()) r.garbled = true;
            if (r.garbled || r.messages.size() >= count) break;
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                r.hostClosed = n == 0;
                break;
            }
            decoder_.Feed(buf, static_cast<std::size_t>(n));
        }
        return r;
    }

  private:
    int fd_;
    Decoder decoder_;
};

Message Burst(std::uint32_t id, std::uint32_t count, std::size_t size) {
    Message m = MakeRequest(Kind::DeviceControl, std::vector<std::uint8_t>(size));
    for (std::size_t i = 0; i < size; ++i) m.data[i] = static_cast<std::uint8_t>(i * 7 + id);
    m.id = id;
    m.code = count;
    return m;
}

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

// Whichever thread reads the socket hands every completion to its own request: callers on
// several threads, with a read submitted with a callback pending all along.
TEST_F(SocketTest, ConcurrentCallersAndAPendingReadEachGetTheirOwnCompletion) {
    std::uint32_t error = 0;
    auto client = Client::Connect(path, &error);
    ASSERT_TRUE(client) << error;
    std::promise<Message> readDone;
    client->Submit(MakeRequest(Kind::Read), [&](const Message& m) { readDone.set_value(m); });
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (std::uint8_t t = 0; t < 4; ++t)
        callers.emplace_back([&, t] {
            for (std::uint8_t i = 0; i < 50; ++i) {
                const Message done = client->Call(MakeRequest(Kind::DeviceControl, {t, i}), 5000);
                if (done.status != STATUS_SUCCESS || done.data != std::vector<std::uint8_t>{t, i})
                    ++wrong;
            }
        });
    for (auto& c : callers) c.join();
    EXPECT_EQ(wrong, 0);
    ASSERT_TRUE(WaitUntil([&] { return handler.heldRead != 0; }));
    server->Stop();
    auto read = readDone.get_future();
    ASSERT_EQ(read.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(read.get().status, STATUS_DEVICE_NOT_CONNECTED);
}

// A call that times out gives the socket back: the next call on the connection is answered.
// It times out even when the read before it, the receiver's, waited without a deadline.
TEST_F(SocketTest, CallWithoutAnswerTimesOutAndTheNextCallIsAnswered) {
    std::uint32_t error = 0;
    auto client = Client::Connect(path, &error);
    ASSERT_TRUE(client) << error;
    std::promise<Message> submitted;
    client->Submit(MakeRequest(Kind::DeviceControl, {5}),
                   [&](const Message& m) { submitted.set_value(m); });
    EXPECT_EQ(submitted.get_future().get().status, STATUS_SUCCESS);
    const Message held = client->Call(MakeRequest(Kind::Read), 100);  // the host holds reads
    EXPECT_EQ(held.status, STATUS_IO_TIMEOUT);
    const Message done = client->Call(MakeRequest(Kind::DeviceControl, {7}), 2000);
    EXPECT_EQ(done.status, STATUS_SUCCESS);
    EXPECT_EQ(done.data, std::vector<std::uint8_t>{7});
}

// A completion from another thread (a driver completing from its own thread) reaches the
// program at once, even while the server's thread is busy with the next request.
TEST(SocketCompletions, ACompletionFromAnotherThreadDoesNotWaitForTheServersThread) {
    struct HoldingHandler : Server::Handler {
        void OnMessage(const ConnectionPtr& c, Message m) override {
            if (m.code == 0) {
                held = c;
                heldId = m.id;
                return;
            }
            busy.set_value();
            release.get_future().wait();  // the server's thread is stuck here
            c->Send(MakeCompletion(m.id, STATUS_SUCCESS));
        }
        void OnClosed(const ConnectionPtr&) override {}
        ConnectionPtr held;
        std::atomic<std::uint32_t> heldId{0};
        std::promise<void> busy, release;
    } handler;
    const auto dir =
        std::filesystem::temp_directory_path() / ("nvc-channel-hop-" + std::to_string(::getpid()));
    const std::string path = (dir / "Nelvacorde001").string();
    std::string error;
    auto server = Server::Listen(path, -1, handler, nullptr, &error);
    ASSERT_TRUE(server) << error;
    std::uint32_t connectError = 0;
    auto client = Client::Connect(path, &connectError);
    ASSERT_TRUE(client) << connectError;

    std::promise<Message> first;
    client->Submit(MakeRequest(Kind::DeviceControl), [&](const Message& m) { first.set_value(m); });
    ASSERT_TRUE(WaitUntil([&] { return handler.heldId != 0; }));
    Message blocking = MakeRequest(Kind::DeviceControl);
    blocking.code = 1;
    std::promise<Message> second;
    client->Submit(blocking, [&](const Message& m) { second.set_value(m); });
    handler.busy.get_future().wait();

    handler.held->Send(MakeCompletion(handler.heldId, STATUS_SUCCESS));
    auto arrived = first.get_future();
    EXPECT_EQ(arrived.wait_for(std::chrono::seconds(2)), std::future_status::ready)
        << "the completion waited for the server's thread";
    handler.release.set_value();
    EXPECT_EQ(second.get_future().get().status, STATUS_SUCCESS);
    handler.held.reset();
    client.reset();
    server.reset();
    std::filesystem::remove_all(dir);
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

// Completions the host makes while a program is not reading wait for it: none may be cut short,
// since the program's decoder would then misread every later one.
TEST_F(SocketTest, CompletionsForAPeerThatReadsLateArriveWholeAndInOrder) {
    RawPeer peer(path);
    ASSERT_TRUE(peer.Connected());
    // More than the socket holds, less than the host keeps queued for one connection.
    const Message burst = Burst(1, 8, 60000);
    ASSERT_TRUE(peer.Send(burst));
    ASSERT_TRUE(WaitUntil([&] { return handler.sent + handler.refused == 8; }, 30000));
    EXPECT_EQ(handler.refused, 0);
    const Message last = Burst(9, 1, 16);
    ASSERT_TRUE(peer.Send(last));

    const auto got = peer.Read(9);
    EXPECT_FALSE(got.garbled);
    ASSERT_EQ(got.messages.size(), 9u);
    for (std::uint32_t i = 0; i < 8; ++i)
        EXPECT_TRUE(got.messages[i] == MakeCompletion(1 + i, STATUS_SUCCESS, burst.data)) << i;
    EXPECT_TRUE(got.messages[8] == MakeCompletion(9, STATUS_SUCCESS, last.data));
}

TEST_F(SocketTest, PeerThatLeavesTooMuchUnreadIsClosed) {
    RawPeer peer(path);
    ASSERT_TRUE(peer.Connected());
    const Message burst = Burst(1, 24, 60000);
    ASSERT_TRUE(peer.Send(burst));
    ASSERT_TRUE(WaitUntil([&] { return handler.closed == 1; }));
    EXPECT_GT(handler.refused, 0);

    // The stream ends after the completions that were sent, each of them whole.
    const auto got = peer.Read(24);
    EXPECT_TRUE(got.hostClosed);
    EXPECT_FALSE(got.garbled);
    ASSERT_LT(got.messages.size(), 24u);
    for (std::uint32_t i = 0; i < got.messages.size(); ++i)
        EXPECT_TRUE(got.messages[i] == MakeCompletion(1 + i, STATUS_SUCCESS, burst.data)) << i;
}

// A host that accepts one program and then reads only what the test asks for.
class StuckHost {
  public:
    explicit StuckHost(std::string path) : path_(std::move(path)) {
        listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listen_, 1) != 0)
            ADD_FAILURE() << "cannot listen on " << path_;
    }
    ~StuckHost() {
        Close();
        ::close(listen_);
        ::unlink(path_.c_str());
    }
    bool Accept() {
        fd_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        // Only a bound against a hang: under ThreadSanitizer on a busy machine, building and
        // starting to send a request of megabytes takes seconds.
        timeval tv{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        return fd_ >= 0;
    }
    bool ReadExactly(std::size_t n) {
        std::vector<std::uint8_t> buf(n);
        return ::recv(fd_, buf.data(), n, MSG_WAITALL) == static_cast<ssize_t>(n);
    }
    bool Write(const std::vector<std::uint8_t>& bytes) { return WriteAll(fd_, bytes); }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
    int listen_ = -1;
    int fd_ = -1;
};

TEST_F(SocketTest, ClientGivesUpASendTheHostDoesNotTakeAndStillDeliversCompletions) {
    StuckHost host((dir / "stuck").string());
    std::promise<Message> created;
    std::promise<Message> big;
    std::uint32_t error = 0;
    auto client = Client::Connect(host.Path(), &error);
    ASSERT_TRUE(client) << error;
    ASSERT_TRUE(host.Accept());
    client->Submit(MakeRequest(Kind::Create), [&](const Message& m) { created.set_value(m); });

    std::thread sender;
    // Closing the host's end ends even a send that never gives up, so a failure cannot hang.
    struct Unblock {
        StuckHost& host;
        std::thread& sender;
        ~Unblock() {
            host.Close();
            if (sender.joinable()) sender.join();
        }
    } unblock{host, sender};
    sender = std::thread([&] {
        // Far more than the socket holds: this send can only finish if the host reads.
        client->Submit(MakeRequest(Kind::DeviceControl, std::vector<std::uint8_t>(8 << 20)),
                       [&](const Message& m) { big.set_value(m); });
    });
    // The create and the head of the big request: its send has begun and waits for the host.
    ASSERT_TRUE(host.ReadExactly(Encode(MakeRequest(Kind::Create)).size() + 9));
    ASSERT_TRUE(host.Write(Encode(MakeCompletion(1, STATUS_SUCCESS))));

    auto createdDone = created.get_future();
    ASSERT_EQ(createdDone.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "the stuck send held the receiver out";
    EXPECT_EQ(createdDone.get().status, STATUS_SUCCESS);
    auto bigDone = big.get_future();
    ASSERT_EQ(bigDone.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the send was not given up";
    EXPECT_EQ(Win32ErrorFromStatus(bigDone.get().status), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_FALSE(client->Connected());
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
        {{0, 0, 1, {}}, -1, true},
        {{::geteuid(), ::getegid(), 1, {}}, -1, true},
        {{stranger, 4242, 1, {}}, -1, false},
        {{stranger, 4242, 1, {}}, 4242, true},
        {{stranger, 4343, 1, {}}, 4242, false},
        // A supplementary group the process holds counts, whatever the group file says.
        {{stranger, 4343, 1, {17, 4242}}, 4242, true},
        {{stranger, 4343, 1, {17, 4241}}, 4242, false},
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
