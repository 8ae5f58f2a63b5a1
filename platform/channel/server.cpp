#include "platform/channel/server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

namespace nvc::channel {

bool Connection::Send(const Message& m) {
    const auto bytes = Encode(m);
    std::lock_guard lock(sendMutex_);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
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
    return std::unique_ptr<Server>(new Server(fd, path, group, handler, std::move(log)));
}

Server::Server(int listenFd, std::string path, long group, Handler& handler, LogFn log)
    : listenFd_(listenFd),
      path_(std::move(path)),
      group_(group),
      handler_(handler),
      log_(std::move(log)) {
    if (::pipe2(wakeFd_, O_CLOEXEC) != 0) wakeFd_[0] = wakeFd_[1] = -1;
    thread_ = std::thread([this] { Loop(); });
}

Server::~Server() {
    Stop();
}

void Server::Stop() {
    if (stopping_.exchange(true)) return;
    const char byte = 0;
    if (wakeFd_[1] >= 0) (void)!::write(wakeFd_[1], &byte, 1);
    thread_.join();
    ::close(listenFd_);
    ::unlink(path_.c_str());
    if (wakeFd_[0] >= 0) ::close(wakeFd_[0]);
    if (wakeFd_[1] >= 0) ::close(wakeFd_[1]);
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
        ::shutdown(fd, SHUT_RDWR);
        handler_.OnClosed(c);
        ::close(fd);
    };

    while (!stopping_) {
        std::vector<pollfd> fds{{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
        for (auto& [fd, peer] : peers) fds.push_back({fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents) break;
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
                    timeval tv{1, 0};  // a peer that stops reading cannot stall the driver
                    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
                    peers.emplace(fd, Peer{std::make_shared<Connection>(fd, *who), {}});
                }
            }
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            const int fd = fds[i].fd;
            std::uint8_t buf[4096];
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR) continue;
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
    }
    while (!peers.empty()) drop(peers.begin()->first);
}

}  // namespace nvc::channel
