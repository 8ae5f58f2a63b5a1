#include "platform/channel/client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>

namespace nvc::channel {
namespace {

bool SendAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::unique_ptr<Client> Client::Connect(const std::string& path, std::uint32_t* error) {
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) {
        if (error) *error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error) *error = ERROR_NO_SYSTEM_RESOURCES;
        return nullptr;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        const int e = errno;
        ::close(fd);
        if (error)
            *error = (e == EACCES || e == EPERM) ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    return std::unique_ptr<Client>(new Client(fd));
}

Client::Client(int fd) : fd_(fd), receiver_([this] { Receive(); }) {}

Client::~Client() {
    ::shutdown(fd_, SHUT_RDWR);
    receiver_.join();
    ::close(fd_);
}

bool Client::Connected() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

std::uint32_t Client::Submit(Message request, Callback done) {
    std::unique_lock lock(mutex_);
    request.id = nextId_++;
    if (nextId_ == 0) nextId_ = 1;
    const std::uint32_t id = request.id;
    if (!connected_ || !SendAll(fd_, Encode(request))) {
        connected_ = false;
        lock.unlock();
        done(MakeCompletion(id, STATUS_DEVICE_NOT_CONNECTED));
        return id;
    }
    pending_.emplace(id, std::move(done));
    return id;
}

Message Client::Call(Message request, int timeoutMs) {
    auto promise = std::make_shared<std::promise<Message>>();
    auto future = promise->get_future();
    const std::uint32_t id =
        Submit(std::move(request), [promise](const Message& m) { promise->set_value(m); });
    if (future.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready)
        return future.get();
    {
        std::lock_guard lock(mutex_);
        if (pending_.erase(id) == 0) return future.get();  // completed just now
    }
    return MakeCompletion(id, STATUS_IO_TIMEOUT);
}

void Client::FailAll() {
    std::map<std::uint32_t, Callback> orphans;
    {
        std::lock_guard lock(mutex_);
        connected_ = false;
        orphans.swap(pending_);
    }
    for (auto& [id, done] : orphans) done(MakeCompletion(id, STATUS_DEVICE_NOT_CONNECTED));
}

void Client::Receive() {
    Decoder decoder;
    std::uint8_t buf[4096];
    for (;;) {
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        decoder.Feed(buf, static_cast<std::size_t>(n));
        while (auto m = decoder.Next()) {
            if (m->kind != Kind::Completion) continue;
            Callback done;
            {
                std::lock_guard lock(mutex_);
                auto it = pending_.find(m->id);
                if (it == pending_.end()) continue;
                done = std::move(it->second);
                pending_.erase(it);
            }
            done(*m);
        }
        if (decoder.Failed()) break;
    }
    FailAll();
}

}  // namespace nvc::channel
