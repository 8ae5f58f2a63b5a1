/*
 * Lets a running instance collect key bytes from later starts of the same program over a Unix
 * stream socket in the user's runtime directory. The instance's InstanceServer owns the listener
 * and an epoll descriptor covering it and every connected start. The event loop watches Fd and
 * calls TakeKeys on readiness or when NextDeadline passes, and receives each start's bytes once
 * that start has finished or run out of time. A later start calls ForwardKeys, which connects and
 * sends within kHandOverTime and reports what happened.
 */
#include "platform/user/instance_channel.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/user/instance_lock.h"

namespace nvc {
namespace {

// Bytes beyond this per start are never read and are discarded when the socket is closed.
constexpr std::size_t kMaxKeysPerStart = 16;

std::optional<sockaddr_un> Address(const std::filesystem::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string text = path.string();
    // A path that would not fit together with its terminating null is refused rather than cut
    // short.
    if (text.size() >= sizeof addr.sun_path) return std::nullopt;
    std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
    return addr;
}

std::filesystem::path SocketPath(std::string_view name, const std::filesystem::path& directory) {
    return directory / (std::string(name) + ".sock");
}

bool SameUser(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    // A start run by another user, or one whose credentials cannot be read, is refused.
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
           peer.uid == ::geteuid();
}

// A connected start and the keys it has written so far.
struct OpenStart {
    int fd;
    InstanceServer::Clock::time_point deadline;
    std::vector<std::uint8_t> keys;
};

// Reads what `start` has written, without waiting; true when it has nothing more to say.
bool ReadAvailable(OpenStart& start) {
    // Each recv asks only for the room left, so the total never exceeds the cap. E.g. with 10
    // bytes held it asks for at most 6.
    while (start.keys.size() < kMaxKeysPerStart) {
        std::uint8_t buffer[kMaxKeysPerStart];
        const ssize_t n =
            ::recv(start.fd, buffer, kMaxKeysPerStart - start.keys.size(), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        // The peer is connected but has sent nothing more yet, so the start is not finished.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        // Zero is the peer's orderly close; other errors also finish the start and keep what was
        // read.
        if (n <= 0) return true;  // closed, or broken
        start.keys.insert(start.keys.end(), buffer, buffer + n);
    }
    return true;
}

}  // namespace

struct InstanceServer::State {
    int listener = -1;
    // The listener, while more starts may be taken, and every open start: one descriptor for
    // the event loop to watch.
    int events = -1;
    // Tracks membership in the epoll set, so WatchListener never repeats an add or a delete.
    bool listenerWatched = false;
    std::filesystem::path path;
    std::vector<OpenStart> open;

    ~State() {
        for (const OpenStart& start : open) ::close(start.fd);
        if (events >= 0) ::close(events);
        // The socket file is unlinked only when a listener was created, so a later ForwardKeys
        // finds no stale socket.
        if (listener >= 0) {
            ::close(listener);
            ::unlink(path.c_str());
        }
    }

    void WatchListener(bool on) {
        if (on == listenerWatched) return;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = listener;
        // The flag changes only when epoll_ctl succeeds, so a failed change is tried again on the
        // next call.
        if (::epoll_ctl(events, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, listener, &event) == 0)
            listenerWatched = on;
    }
};

InstanceServer::InstanceServer(std::unique_ptr<State> state) : state_(std::move(state)) {}
InstanceServer::InstanceServer(InstanceServer&&) noexcept = default;
InstanceServer& InstanceServer::operator=(InstanceServer&&) noexcept = default;
InstanceServer::~InstanceServer() = default;

std::optional<InstanceServer> InstanceServer::Listen(std::string_view name) {
    const auto dir = UserRuntimeDirectory();
    if (!dir) return std::nullopt;
    return Listen(name, *dir);
}

std::optional<InstanceServer> InstanceServer::Listen(std::string_view name,
                                                     const std::filesystem::path& directory) {
    auto state = std::make_unique<State>();
    const auto path = SocketPath(name, directory);
    const auto addr = Address(path);
    if (!addr) return std::nullopt;
    state->events = ::epoll_create1(EPOLL_CLOEXEC);
    if (state->events < 0) return std::nullopt;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::nullopt;
    ::unlink(path.c_str());  // the lock says no instance is using it
    // Masks every permission but owner read and write on the socket file bind creates. The old
    // mask is restored right after bind.
    const mode_t previous = ::umask(0177);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0;
    ::umask(previous);
    if (!bound || ::listen(fd, 8) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    state->listener = fd;
    state->path = path;
    state->WatchListener(true);
    // Without the listener watched, the loop could never learn of a start. State's destructor then
    // closes both descriptors and unlinks the path.
    if (!state->listenerWatched) return std::nullopt;
    return InstanceServer(std::move(state));
}

int InstanceServer::Fd() const {
    // The epoll descriptor rather than the listener, so one readiness check covers both new starts
    // and data from open ones.
    return state_->events;
}

std::vector<std::uint8_t> InstanceServer::TakeKeys(Clock::time_point now) {
    State& s = *state_;
    std::vector<std::uint8_t> keys;
    const auto endFinished = [&] {
        std::erase_if(s.open, [&](OpenStart& start) {
            // What arrived in time counts, even from a start that ran out of it.
            if (!ReadAvailable(start) && now < start.deadline) return false;
            keys.insert(keys.end(), start.keys.begin(), start.keys.end());
            ::close(start.fd);  // which also takes it out of the watched set
            return true;
        });
    };
    // Those that ended make room for the ones waiting in the queue.
    endFinished();
    // The listener is nonblocking, so an empty queue ends the loop with an error other than EINTR
    // or ECONNABORTED.
    while (s.open.size() < kMaxOpenStarts) {
        const int client = ::accept4(s.listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            break;  // none waits
        }
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = client;
        if (!SameUser(client) || ::epoll_ctl(s.events, EPOLL_CTL_ADD, client, &event) != 0) {
            ::close(client);
            continue;
        }
        // Each start gets kExchangeTime counted from this call's now.
        s.open.push_back({client, now + kExchangeTime, {}});
    }
    // Runs again so starts accepted above that have already sent everything and closed finish in
    // this same call.
    endFinished();
    // While the open set is full the listener leaves the epoll set, so waiting connects stay in
    // the backlog instead of waking the loop repeatedly.
    s.WatchListener(s.open.size() < kMaxOpenStarts);
    return keys;
}

std::optional<InstanceServer::Clock::time_point> InstanceServer::NextDeadline() const {
    const auto& open = state_->open;
    if (open.empty()) return std::nullopt;
    // The earliest deadline, for the loop's wait timeout; none while no start is open.
    return std::ranges::min_element(open, {}, &OpenStart::deadline)->deadline;
}

ForwardResult ForwardKeys(std::string_view name, std::span<const std::uint8_t> keys) {
    const auto dir = UserRuntimeDirectory();
    if (!dir) return ForwardResult::kNoInstance;
    return ForwardKeys(name, *dir, keys);
}

ForwardResult ForwardKeys(std::string_view name, const std::filesystem::path& directory,
                          std::span<const std::uint8_t> keys) {
    const auto addr = Address(SocketPath(name, directory));
    // Listen refuses the same too-long path, so no instance can be listening there.
    if (!addr) return ForwardResult::kNoInstance;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return ForwardResult::kFailed;
    // A full queue makes connect wait, and a full buffer send: both wait only as long as the
    // send timeout allows, which is what is left of the hand-over time.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + kHandOverTime;
    // Before each blocking step, SO_SNDTIMEO is set to the time remaining, so connect and all
    // sends together stay within kHandOverTime. E.g. 1.25 s left becomes 1 s and 250000 µs.
    // Returns false once the time is spent.
    const auto boundNextWait = [&] {
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        const timeval limit{static_cast<time_t>(left.count() / 1000000),
                            static_cast<suseconds_t>(left.count() % 1000000)};
        return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
    };
    const auto result = [&]() {
        if (!boundNextWait()) return ForwardResult::kFailed;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
            // ENOENT means no socket file; ECONNREFUSED means a socket file that no one listens
            // on.
            if (errno == ENOENT || errno == ECONNREFUSED) return ForwardResult::kNoInstance;
            // EAGAIN is the send timeout expiring while the listen queue stays full.
            return errno == EAGAIN ? ForwardResult::kNoAnswer : ForwardResult::kFailed;
        }
        for (std::size_t sent = 0; sent < keys.size();) {
            if (!boundNextWait()) return ForwardResult::kNoAnswer;
            // MSG_NOSIGNAL turns an instance that closed early into an EPIPE error, reported as
            // failed, rather than a SIGPIPE that would end this process.
            const ssize_t n = ::send(fd, keys.data() + sent, keys.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            // A timed-out send shows as EAGAIN. A partial send continues from where it stopped.
            if (n < 0) return errno == EAGAIN ? ForwardResult::kNoAnswer : ForwardResult::kFailed;
            sent += static_cast<std::size_t>(n);
        }
        // Means the bytes were written into the socket, not that the instance has read them.
        return ForwardResult::kHandedOver;
    }();
    ::close(fd);
    return result;
}

}  // namespace nvc
