#include "platform/channel/server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

namespace nvc::channel {

// Wakes the server's thread from any thread without ever blocking; wakes coalesce.
class Wakeup {
  public:
    Wakeup() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~Wakeup() {
        if (fd_ >= 0) ::close(fd_);
    }
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    bool Valid() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    void Signal() { (void)!::eventfd_write(fd_, 1); }
    void Clear() {
        eventfd_t count;
        (void)!::eventfd_read(fd_, &count);
    }

  private:
    const int fd_;
};

Connection::Connection(int fd, PeerIdentity peer, std::shared_ptr<Wakeup> wakeup)
    : fd_(fd), peer_(peer), wakeup_(std::move(wakeup)) {}

bool Connection::Send(const Message& m) {
    const auto bytes = Encode(m);
    std::lock_guard lock(mutex_);
    if (closed_ || overflowed_) return false;
    if (unsent_ + bytes.size() > kMaxQueuedBytes) {
        overflowed_ = true;
        queued_.clear();
        wakeup_->Signal();
        return false;
    }
    queued_.insert(queued_.end(), bytes.begin(), bytes.end());
    // The server's thread watches for room on the socket while anything is unsent; only a
    // queue that was empty needs to tell it.
    if (unsent_ == 0) wakeup_->Signal();
    unsent_ += bytes.size();
    return true;
}

bool Connection::HasOutput() {
    std::lock_guard lock(mutex_);
    return unsent_ > 0;
}

bool Connection::Overflowed() {
    std::lock_guard lock(mutex_);
    return overflowed_;
}

void Connection::MarkClosed() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queued_.clear();
    unsent_ = 0;
}

bool Connection::Flush() {
    for (;;) {
        if (sent_ == sending_.size()) {
            std::lock_guard lock(mutex_);
            if (queued_.empty()) return true;
            sending_.swap(queued_);
            queued_.clear();
            sent_ = 0;
        }
        const ssize_t n = ::send(fd_, sending_.data() + sent_, sending_.size() - sent_,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n <= 0) return false;
        sent_ += static_cast<std::size_t>(n);
        std::lock_guard lock(mutex_);
        unsent_ -= static_cast<std::size_t>(n);
    }
}

namespace {

bool SomeoneListens(const sockaddr_un& addr) {
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    const bool listening =
        ::connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(probe);
    return listening;
}

}  // namespace

std::unique_ptr<Server> Server::Listen(const std::string& path, long group, Handler& handler,
                                       LogFn log, std::string* error) {
    auto fail = [&](std::string why) -> std::unique_ptr<Server> {
        if (error) *error = std::move(why);
        return nullptr;
    };
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) return fail("socket path too long: " + path);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

    std::error_code ec;
    const auto dir = std::filesystem::path(path).parent_path();
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail("cannot create " + dir.string() + ": " + ec.message());
    if (SomeoneListens(addr)) return fail("socket in use: another host serves " + path);
    ::unlink(path.c_str());  // a stale socket of a host that ended without cleaning up

    auto wakeup = std::make_shared<Wakeup>();
    if (!wakeup->Valid()) return fail(std::string("eventfd: ") + std::strerror(errno));
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(std::string("socket: ") + std::strerror(errno));
    // Created with no access for others; widened to the group once it has its owner.
    const mode_t old = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (bound != 0 || ::listen(fd, 16) != 0) {
        const std::string why = std::strerror(errno);
        ::close(fd);
        return fail("cannot listen on " + path + ": " + why);
    }
    if (group >= 0) {
        if (::chown(path.c_str(), static_cast<uid_t>(-1), static_cast<gid_t>(group)) != 0 ||
            ::chmod(path.c_str(), 0660) != 0) {
            const std::string why = std::strerror(errno);
            ::close(fd);
            ::unlink(path.c_str());
            return fail("cannot give " + path + " to group " + std::to_string(group) + ": " + why);
        }
    }
    return std::unique_ptr<Server>(
        new Server(fd, std::move(wakeup), path, group, handler, std::move(log)));
}

Server::Server(int listenFd, std::shared_ptr<Wakeup> wakeup, std::string path, long group,
               Handler& handler, LogFn log)
    : listenFd_(listenFd),
      wakeup_(std::move(wakeup)),
      path_(std::move(path)),
      group_(group),
      handler_(handler),
      log_(std::move(log)) {
    thread_ = std::thread([this] { Loop(); });
}

Server::~Server() {
    Stop();
}

void Server::Stop() {
    if (stopping_.exchange(true)) return;
    wakeup_->Signal();
    thread_.join();
    ::close(listenFd_);
    ::unlink(path_.c_str());
}

void Server::Loop() {
    struct Peer {
        ConnectionPtr connection;
        Decoder decoder;
    };
    std::map<int, Peer> peers;
    auto drop = [&](int fd) {
        auto it = peers.find(fd);
        ConnectionPtr c = it->second.connection;
        peers.erase(it);
        // Whatever is still unsent goes with the connection: a message cut short is followed
        // by nothing, never by another message.
        c->MarkClosed();
        ::shutdown(fd, SHUT_RDWR);
        handler_.OnClosed(c);
        ::close(fd);
    };

    while (!stopping_) {
        std::vector<pollfd> fds{{listenFd_, POLLIN, 0}, {wakeup_->Fd(), POLLIN, 0}};
        for (auto& [fd, peer] : peers)
            fds.push_back(
                {fd, static_cast<short>(POLLIN | (peer.connection->HasOutput() ? POLLOUT : 0)), 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents) wakeup_->Clear();
        if (stopping_) break;
        if (fds[0].revents & POLLIN) {
            int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                auto who = PeerOf(fd);
                if (!who || !PeerAllowed(*who, group_)) {
                    if (log_)
                        log_("refused control-device connection from uid " +
                             (who ? std::to_string(who->uid) : std::string("?")) + " pid " +
                             (who ? std::to_string(who->pid) : std::string("?")) +
                             ": not root and not in the device group");
                    ::close(fd);
                } else {
                    peers.emplace(fd, Peer{ConnectionPtr(new Connection(fd, *who, wakeup_)), {}});
                }
            }
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            const int fd = fds[i].fd;
            const short events = fds[i].revents;
            if ((events & POLLOUT) && !peers.at(fd).connection->Flush()) {
                drop(fd);
                continue;
            }
            if (!(events & (POLLIN | POLLHUP | POLLERR))) continue;
            std::uint8_t buf[4096];
            ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (n <= 0) {
                drop(fd);
                continue;
            }
            Peer& peer = peers.at(fd);
            peer.decoder.Feed(buf, static_cast<std::size_t>(n));
            while (auto m = peer.decoder.Next()) handler_.OnMessage(peer.connection, std::move(*m));
            if (peer.decoder.Failed()) {
                if (log_) log_("closing control-device connection: " + peer.decoder.Error());
                drop(fd);
            }
        }
        // Completions queued from other threads, and those of the handler just now.
        for (auto it = peers.begin(); it != peers.end();) {
            const int fd = (it++)->first;
            Connection& c = *peers.at(fd).connection;
            if (c.Overflowed()) {
                if (log_)
                    log_("closing control-device connection: the program left " +
                         std::to_string(kMaxQueuedBytes) + " bytes of completions unread");
                drop(fd);
            } else if (c.HasOutput() && !c.Flush()) {
                drop(fd);
            }
        }
    }
    while (!peers.empty()) drop(peers.begin()->first);
}

}  // namespace nvc::channel
