/*
 * Tests the Unix-domain listening socket a channel host opens and the socket paths clients pick.
 * It covers how the folder and socket are made and permissioned, refusal of folders others
 * control, replacing only a stale socket, the lock file that settles two hosts, cleanup on
 * destruction, and client refusal of another user's host. It also checks how a server copes when
 * it runs out of descriptors. Each test works in a per-process temporary root whose "dev" folder
 * holds the socket path. SetUp remakes the root, TearDown removes it, and Open clears `error` so
 * any message shown comes from that call.
 */
#include "platform/channel/listening_socket.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/channel/client.h"
#include "platform/channel/endpoint.h"
#include "platform/channel/server.h"

namespace nvc::channel {
namespace {

namespace fs = std::filesystem;

class ListeningSocketTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The pid in the name keeps concurrent test processes apart, and the remove_all that
        // follows drops leftovers of an earlier run that had the same pid.
        root = fs::temp_directory_path() / ("nvc-listen-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        ::chmod(root.c_str(), 0755);  // another user may walk in, as in /run
        // The folder is deliberately not created here, so Open must make it unless a test creates
        // it first.
        dir = root / "dev";
        path = (dir / "Nelvacorde001").string();
    }
    void TearDown() override { fs::remove_all(root); }

    // With group -1 the tests expect a 0700 folder and a 0600 socket; with a group id they expect
    // 0750 and 0660, and the socket owned by that group.
    std::unique_ptr<ListeningSocket> Open(long group = -1) {
        error.clear();
        return ListeningSocket::Open(path, group, &error);
    }
    // lstat, not stat, so a symbolic link reports its own type rather than its target's; on
    // failure the zeroed struct yields mode 0 alongside the test failure.
    static mode_t Mode(const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
        return st.st_mode;
    }
    // A socket bound at `at` that nobody listens on, as a host killed with -9 leaves it.
    static void BindStale(const std::string& at) {
        // bind creates the socket file, and closing without listen leaves a file nobody answers
        // on; `at` must fit in sun_path, since strcpy does not check length.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, at.c_str());
        // An ASSERT in a void helper returns only from the helper, so the calling test carries on.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    std::vector<std::string> FolderEntries() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
        // Sorted so the comparison does not depend on directory iteration order.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root, dir;
    std::string path, error;
};

// A desktop user's programs reach the system service in /run/nvc unless the user runs a host
// of their own; a host serves where it always did.
TEST_F(ListeningSocketTest, AClientFindsItsOwnHostsSocketElseTheSystemServices) {
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    // Both variables are saved here and restored at the end, so later tests see the environment as
    // it was.
    std::vector<Saved> saved;
    for (const char* name : {"NVC_DEVICE_DIR", "XDG_RUNTIME_DIR"}) {
        const char* v = std::getenv(name);
        saved.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
    }
    const fs::path runtime = root / "run-user";
    const std::string own = (runtime / "nvc" / "Nelvacorde001").string();
    const std::string system = "/run/nvc/Nelvacorde001";
    enum class There { Nothing, File, Socket };
    struct Case {
        const char* deviceDir;
        There there;
        std::string expected;
    };
    // Without NVC_DEVICE_DIR, the user's own path wins only when a socket sits at
    // XDG_RUNTIME_DIR/nvc; a plain file or nothing falls back to /run/nvc. An empty NVC_DEVICE_DIR
    // acts as unset, while a non-empty one is used even when nothing is there.
    const Case cases[] = {
        {nullptr, There::Nothing, system},
        {nullptr, There::File, system},
        {nullptr, There::Socket, own},
        {"", There::Socket, own},
        {"/somewhere", There::Socket, "/somewhere/Nelvacorde001"},
        {"/somewhere", There::Nothing, "/somewhere/Nelvacorde001"},
    };
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    for (const Case& c : cases) {
        // Each case starts from an empty runtime/nvc, so a file or socket from the previous case
        // cannot leak in.
        fs::remove_all(runtime);
        fs::create_directories(runtime / "nvc");
        if (c.there == There::File) std::ofstream(own) << "x";
        if (c.there == There::Socket) BindStale(own);
        c.deviceDir ? ::setenv("NVC_DEVICE_DIR", c.deviceDir, 1) : ::unsetenv("NVC_DEVICE_DIR");
        EXPECT_EQ(ClientSocketPath(), c.expected)
            << (c.deviceDir ? c.deviceDir : "unset") << " " << static_cast<int>(c.there);
        // With no device folder given, root's control socket is the system one, and any other
        // user's is their own whatever is there.
        if (!c.deviceDir || !*c.deviceDir) {
            EXPECT_EQ(ControlSocketPath(), ::geteuid() == 0 ? system : own);
        }
    }
    for (const Saved& v : saved)
        v.value ? ::setenv(v.name, v.value->c_str(), 1) : ::unsetenv(v.name);
}

TEST_F(ListeningSocketTest, AMissingFolderIsMadePrivateAndTheSocketGetsItsModeBeforeItsName) {
    {
        auto socket = Open();
        ASSERT_TRUE(socket) << error;
        // The 07777 mask includes setuid, setgid and sticky bits, so an unexpected special bit
        // also fails.
        EXPECT_EQ(Mode(dir) & 07777, 0700u);
        EXPECT_TRUE(S_ISSOCK(Mode(path)));
        EXPECT_EQ(Mode(path) & 0777, 0600u);
        // Nothing but the socket and its lock: the private folder it was made in is gone.
        EXPECT_EQ(FolderEntries(),
                  (std::vector<std::string>{"Nelvacorde001", "Nelvacorde001.lock"}));
    }
    // Leaving the scope destroyed the socket object, which must unlink its socket file.
    EXPECT_FALSE(fs::exists(path)) << "the socket goes with its host";
    // The folder is removed so the second Open makes it again, this time with a group.
    fs::remove_all(dir);
    auto socket = Open(static_cast<long>(::getegid()));
    ASSERT_TRUE(socket) << error;
    EXPECT_EQ(Mode(dir) & 07777, 0750u);
    EXPECT_EQ(Mode(path) & 0777, 0660u);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, ::getegid());
}

TEST_F(ListeningSocketTest, AFolderOthersControlIsRefused) {
    const struct {
        mode_t mode;
        uid_t owner;          // 0: this user
        const char* refusal;  // nullptr: accepted
    } cases[] = {
        {0700, 0, nullptr},
        {0755, 0, nullptr},
        {01777, 0, nullptr},  // shared, but nobody may take another's entries away
        {0777, 0, "others may write it and it has no sticky bit"},
        {0757, 0, "others may write it and it has no sticky bit"},
        {0755, 65534, "it belongs to uid 65534"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Handing a folder to another uid needs root, so for other users that case is skipped.
        if (c.owner != 0 && ::geteuid() != 0) continue;  // only root can give a folder away
        fs::remove_all(dir);
        fs::create_directory(dir);
        ASSERT_EQ(::chmod(dir.c_str(), c.mode), 0);
        if (c.owner != 0) {
            ASSERT_EQ(::chown(dir.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
        }
        auto socket = Open();
        if (c.refusal == nullptr) {
            EXPECT_TRUE(socket) << error;
        } else {
            EXPECT_FALSE(socket);
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            // symlink_status is used so that even a dangling link left at the path would count as
            // existing.
            EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
        }
    }
}

TEST_F(ListeningSocketTest, OnlyAStaleSocketOfOursIsReplaced) {
    // create_directory with a second path copies root's attributes (0755), so the chmod narrows it
    // to 0700.
    fs::create_directory(dir, root);
    ::chmod(dir.c_str(), 0700);
    // The link case points at this file outside the folder; the check at the end shows Open
    // neither wrote through the link nor removed its target.
    const fs::path target = root / "precious";
    std::ofstream(target) << "keep me";
    const struct {
        const char* what;
        std::function<void()> plant;
        const char* refusal;  // nullptr: replaced by the new socket
    } cases[] = {
        {"a stale socket", [&] { BindStale(path); }, nullptr},
        {"a file", [&] { std::ofstream(path) << "data"; }, "exists and is not a socket"},
        {"a symbolic link", [&] { fs::create_symlink(target, path); },
         "exists and is not a socket"},
        {"a folder", [&] { fs::create_directory(path); }, "exists and is not a socket"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // std::filesystem::remove_all removes a symbolic link itself rather than following it, so
        // each case starts with an empty path.
        fs::remove_all(path);
        c.plant();
        auto socket = Open();
        if (c.refusal == nullptr) {
            ASSERT_TRUE(socket) << error;
            EXPECT_TRUE(S_ISSOCK(Mode(path)));
        } else {
            EXPECT_FALSE(socket);
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << "left as it was";
        }
    }
    std::ifstream in(target);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");
}

TEST_F(ListeningSocketTest, TheLockDecidesBetweenHostsBeforeAnythingIsTouched) {
    auto first = Open();
    ASSERT_TRUE(first) << error;
    // The second Open fails while the first holds the lock; rfind at position 0 checks that the
    // message starts with "socket in use".
    EXPECT_FALSE(Open());
    EXPECT_EQ(error.rfind("socket in use", 0), 0u) << error;
    first.reset();

    // A host that holds the lock but has not made its socket yet still has the place.
    BindStale(path);
    // The lock file outlives the first host's reset; opening it without O_CREAT relies on that.
    const int lock = ::open((dir / "Nelvacorde001.lock").c_str(), O_RDWR);
    // This descriptor holding the lock plays a second host that has the lock but no listening
    // socket yet.
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    struct stat before {};
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    EXPECT_FALSE(Open());
    EXPECT_EQ(error.rfind("socket in use", 0), 0u) << error;
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    // An unchanged inode shows Open checked the lock before unlinking or rebinding the
    // stale-looking socket.
    EXPECT_EQ(after.st_ino, before.st_ino) << "the other host's socket was replaced";
    ::close(lock);
}

TEST_F(ListeningSocketTest, AHostRemovesOnlyItsOwnSocket) {
    auto socket = Open();
    ASSERT_TRUE(socket) << error;
    // Removing and rebinding puts a different socket file at the same path, which the host's
    // destructor must leave alone.
    fs::remove(path);
    BindStale(path);  // someone else's now
    socket.reset();
    EXPECT_TRUE(fs::exists(fs::symlink_status(path)));
}

// A socket put in place by another user is not talked to, whatever its folder.
TEST_F(ListeningSocketTest, ClientsRefuseAHostOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    fs::create_directory(dir);
    // The folder is handed to uid 65534 so the child, running as that user, can create its socket
    // there.
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The group is dropped before the user, since after giving up root the process could no
        // longer change its group.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(2);
        std::string why;
        auto socket = ListeningSocket::Open(path, -1, &why);
        (void)!::write(ready[1], socket ? "y" : "n", 1);
        ::pause();
        ::_exit(0);
    }
    char answer = 0;
    // Waiting for the child's answer ensures Connect runs only after the socket exists.
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    std::uint32_t error = 0;
    EXPECT_FALSE(Client::Connect(path, &error));
    EXPECT_EQ(error, ERROR_INVALID_OWNER);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

struct Echo : Server::Handler {
    void OnMessage(const ConnectionPtr& c, Message m) override {
        c->Send(MakeCompletion(m.id, STATUS_SUCCESS, m.data));
    }
    void OnClosed(const ConnectionPtr&) override {}
};

// Out of descriptors, accept fails again at once for as long as the connection waits: the
// server rests and says so once, and the connections it has go on.
TEST_F(ListeningSocketTest, AcceptFailuresAreToldOnceWhileOpenConnectionsGoOn) {
    Echo echo;
    std::mutex mutex;
    std::vector<std::string> log;
    // The log callback may run on the server's thread, hence the mutex around `log`.
    auto server = Server::Listen(
        path, -1, echo,
        [&](const std::string& line) {
            std::lock_guard lock(mutex);
            log.push_back(line);
        },
        &error);
    ASSERT_TRUE(server) << error;
    std::uint32_t code = 0;
    auto open = Client::Connect(path, &code);
    ASSERT_TRUE(open);
    // This connection is established before descriptors run out, and must still be served
    // afterwards.
    ASSERT_EQ(open->Call(MakeRequest(Kind::DeviceControl, {1}), 2000).status, STATUS_SUCCESS);

    // The waiting socket is created before the limit is lowered, since afterwards no new
    // descriptor could be made.
    int waiting = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(waiting, 0);
    // No descriptor left for the server's end: a new one takes the lowest free number.
    const int lowestFree = ::dup(0);
    ::close(lowestFree);
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    // connect succeeds because it only queues on the listen backlog; the server's accept is what
    // needs a new descriptor.
    ASSERT_EQ(::connect(waiting, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(350));  // a few rests
    EXPECT_EQ(open->Call(MakeRequest(Kind::DeviceControl, {2}), 2000).status, STATUS_SUCCESS);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    {
        std::lock_guard lock(mutex);
        // Exactly one line across the 350 ms of failing retries shows the failure is reported
        // once, not on every retry.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_NE(log[0].find("cannot accept control-device connections"), std::string::npos)
            << log[0];
    }
    // With descriptors back, the waiting connection is taken.
    const auto request = Encode(MakeRequest(Kind::DeviceControl, {3}));
    ASSERT_EQ(::send(waiting, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    pollfd p{waiting, POLLIN, 0};
    // A reply within two seconds of restoring the limit shows the queued connection was accepted
    // and served.
    EXPECT_EQ(::poll(&p, 1, 2000), 1) << "the waiting connection was never served";
    ::close(waiting);
}

}  // namespace
}  // namespace nvc::channel
