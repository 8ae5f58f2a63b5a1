#include "platform/channel/client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "platform/channel/endpoint.h"

namespace nvc::channel {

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
    // Requests carry what a program asks of the driver: they go only to a host run by root or
    // by this user, never to whoever managed to put a socket at the path.
    const auto host = PeerOf(fd);
    if (!host || (host->uid != 0 && host->uid != ::geteuid())) {
        ::close(fd);
        if (error) *error = ERROR_INVALID_OWNER;
        return nullptr;
    }
    return std::unique_ptr<Client>(new Client(fd));
}

using Clock = std::chrono::steady_clock;

Client::Client(int fd) : fd_(fd), receiver_([this] { Receive(); }) {}

Client::~Client() {
    ::shutdown(fd_, SHUT_RDWR);
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    receiverDue_.notify_one();
    receiver_.join();
    ::close(fd_);
}

bool Client::Connected() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

bool Client::Ended() {
    std::unique_lock lock(mutex_);
    // A reader already at work sees the end itself; a deadline that has passed reads only what
    // is there.
    if (!ended_ && !reading_) ReadInTurn(lock, Clock::now());
    return ended_;
}

std::uint32_t Client::Submit(Message request, Callback done) {
    return Send(std::move(request), std::move(done), false);
}

std::uint32_t Client::Send(Message request, Callback done, bool awaited) {
    bool registered = false;
    {
        std::lock_guard lock(mutex_);
        request.id = nextId_++;
        if (nextId_ == 0) nextId_ = 1;
        // Registered before it is sent: the answer may arrive before the send returns.
        if (connected_) {
            pending_.emplace(request.id, Pending{std::move(done), awaited});
            registered = true;
            if (!awaited) receiverDue_.notify_one();
        }
    }
    if (!registered) {
        done(MakeCompletion(request.id, STATUS_DEVICE_NOT_CONNECTED));
        return request.id;
    }
    if (!SendAll(Encode(request))) {
        // The host's decoder may hold part of this message: nothing more can be sent on this
        // connection. The next reader sees it end and fails every pending request, this one
        // too.
        {
            std::lock_guard lock(mutex_);
            connected_ = false;
        }
        ::shutdown(fd_, SHUT_RDWR);
    }
    return request.id;
}

// Hands a whole message to the host within kSendTimeoutMs, the wait for another sender's turn
// included; false when the time ran out or the socket failed.
bool Client::SendAll(const std::vector<std::uint8_t>& bytes) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendTimeoutMs);
    {
        std::unique_lock lock(sendMutex_);
        if (!sendFree_.wait_until(lock, deadline, [&] { return !sending_; })) return false;
        sending_ = true;
    }
    const bool sent = WriteBy(bytes, deadline);
    {
        std::lock_guard lock(sendMutex_);
        sending_ = false;
    }
    sendFree_.notify_one();
    return sent;
}

bool Client::WriteBy(const std::vector<std::uint8_t>& bytes,
                     std::chrono::steady_clock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd room{fd_, POLLOUT, 0};
        ::poll(&room, 1, static_cast<int>(left.count()));
    }
    return true;
}

std::optional<Message> Client::CallUntil(Message request, Clock::time_point deadline) {
    std::optional<Message> answer;  // set under mutex_ by whichever thread reads the completion
    const std::uint32_t id = Send(
        std::move(request),
        [this, &answer](const Message& m) {
            std::lock_guard lock(mutex_);
            answer = m;
            turnFree_.notify_all();
        },
        true);
    std::unique_lock lock(mutex_);
    while (!answer && Clock::now() < deadline) {
        if (!reading_ && !ended_) {
            ReadInTurn(lock, deadline);
        } else if (deadline == Clock::time_point::max()) {
            turnFree_.wait(lock);
        } else {
            turnFree_.wait_until(lock, deadline);
        }
    }
    if (answer) return answer;
    // A completion taken from the table is being delivered right now: wait for it.
    if (pending_.erase(id) == 0) {
        turnFree_.wait(lock, [&] { return answer.has_value(); });
        return answer;
    }
    return std::nullopt;
}

Message Client::Call(Message request, int timeoutMs) {
    auto done = CallUntil(std::move(request), Clock::now() + std::chrono::milliseconds(timeoutMs));
    return done ? *done : MakeCompletion(0, STATUS_IO_TIMEOUT);
}

void Client::FailAll() {
    std::map<std::uint32_t, Pending> orphans;
    {
        std::lock_guard lock(mutex_);
        connected_ = false;
        ended_ = true;
        orphans.swap(pending_);
    }
    turnFree_.notify_all();
    receiverDue_.notify_one();
    for (auto& [id, p] : orphans) p.done(MakeCompletion(id, STATUS_DEVICE_NOT_CONNECTED));
}

// Reads while requests with callbacks are pending and no caller reads, and once more when the
// client closes, to fail what is still pending.
void Client::Receive() {
    std::unique_lock lock(mutex_);
    for (;;) {
        receiverDue_.wait(
            lock, [&] { return ended_ || (!reading_ && (CallbacksPending() || closing_)); });
        if (ended_) return;
        ReadInTurn(lock, Clock::time_point::max());
    }
}

bool Client::CallbacksPending() const {
    return std::any_of(pending_.begin(), pending_.end(),
                       [](const auto& entry) { return !entry.second.awaited; });
}

// Takes the reader's turn (with `lock` held and the turn free), reads once and gives the turn
// back to whoever waits for it: callers, and the receiver when callbacks wait for reading.
void Client::ReadInTurn(std::unique_lock<std::mutex>& lock, Clock::time_point deadline) {
    reading_ = true;
    lock.unlock();
    ReadOnce(deadline);
    lock.lock();
    reading_ = false;
    turnFree_.notify_all();
    if (CallbacksPending()) receiverDue_.notify_one();
}

void Client::ReadOnce(Clock::time_point deadline) {
    // The read itself waits, under the socket's receive timeout: one call where a wait for
    // readiness and a read would be two. The timeout is set only when it changes, which for a
    // caller's repeated calls with one timeout is never.
    int flags = 0;
    std::int64_t timeoutMs = 0;  // the socket's "no timeout"
    if (deadline != Clock::time_point::max()) {
        timeoutMs = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (timeoutMs <= 0) flags = MSG_DONTWAIT;
    }
    if (flags == 0 && timeoutMs != receiveTimeoutMs_) {
        const timeval tv{static_cast<time_t>(timeoutMs / 1000),
                         static_cast<suseconds_t>(timeoutMs % 1000 * 1000)};
        if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0) {
            receiveTimeoutMs_ = timeoutMs;
        } else {  // the read could wait past the deadline: wait for readiness apart instead
            const int waitMs = static_cast<int>(std::min<std::int64_t>(timeoutMs, INT_MAX));
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, waitMs) <= 0) return;
            flags = MSG_DONTWAIT;
        }
    }
    std::uint8_t buf[4096];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, flags);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n > 0) {
        decoder_.Feed(buf, static_cast<std::size_t>(n));
        while (auto m = decoder_.Next()) {
            if (m->kind != Kind::Completion) continue;
            Callback done;
            {
                std::lock_guard lock(mutex_);
                auto it = pending_.find(m->id);
                if (it == pending_.end()) continue;
                done = std::move(it->second.done);
                pending_.erase(it);
            }
            done(*m);
        }
        if (!decoder_.Failed()) return;
    }
    FailAll();
}

}  // namespace nvc::channel
