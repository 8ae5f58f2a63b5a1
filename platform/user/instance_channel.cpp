#include "platform/user/instance_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>

#include "platform/user/instance_lock.h"

namespace nvc {
namespace {

constexpr std::size_t kMaxKeysPerStart = 16;

std::optional<sockaddr_un> Address(const std::filesystem::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string text = path.string();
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
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
           peer.uid == ::geteuid();
}

// Reads one start's keys until it closes, the limit is reached or the wait runs out.
void ReadKeys(int fd, int waitMs, std::vector<std::uint8_t>& keys) {
    std::size_t taken = 0;
    while (taken < kMaxKeysPerStart) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0) return;
        std::uint8_t buffer[kMaxKeysPerStart];
        const ssize_t n = ::recv(fd, buffer, kMaxKeysPerStart - taken, 0);
        if (n <= 0) return;
        keys.insert(keys.end(), buffer, buffer + n);
        taken += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::optional<InstanceServer> InstanceServer::Listen(std::string_view name) {
    const auto dir = UserRuntimeDirectory();
    if (!dir) return std::nullopt;
    return Listen(name, *dir);
}

std::optional<InstanceServer> InstanceServer::Listen(std::string_view name,
                                                     const std::filesystem::path& directory) {
    const auto path = SocketPath(name, directory);
    const auto addr = Address(path);
    if (!addr) return std::nullopt;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::nullopt;
    ::unlink(path.c_str());  // the lock says no instance is using it
    const mode_t previous = ::umask(0177);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0;
    ::umask(previous);
    if (!bound || ::listen(fd, 8) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return InstanceServer(fd, path);
}

InstanceServer::InstanceServer(InstanceServer&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

InstanceServer& InstanceServer::operator=(InstanceServer&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
            ::unlink(path_.c_str());
        }
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

InstanceServer::~InstanceServer() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(path_.c_str());
}

std::vector<std::uint8_t> InstanceServer::TakeKeys(int waitMs) {
    std::vector<std::uint8_t> keys;
    for (;;) {
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return keys;
        if (SameUser(client)) ReadKeys(client, waitMs, keys);
        ::close(client);
    }
}

bool ForwardKeys(std::string_view name, std::span<const std::uint8_t> keys) {
    const auto dir = UserRuntimeDirectory();
    return dir && ForwardKeys(name, *dir, keys);
}

bool ForwardKeys(std::string_view name, const std::filesystem::path& directory,
                 std::span<const std::uint8_t> keys) {
    const auto addr = Address(SocketPath(name, directory));
    if (!addr) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0;
    for (std::size_t sent = 0; ok && sent < keys.size();) {
        const ssize_t n = ::send(fd, keys.data() + sent, keys.size() - sent, MSG_NOSIGNAL);
        ok = n > 0;
        if (ok) sent += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ok;
}

}  // namespace nvc
