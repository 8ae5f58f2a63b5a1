/*
 * Runs the control device's event loop on one thread while any thread may send replies. Listen
 * makes the wakeup eventfd, the ListeningSocket and an epoll set watching both, and the
 * constructor starts Loop. Loop accepts and vets peers, feeds received bytes to each peer's
 * Decoder and passes decoded messages to the handler. Connection::Send writes directly or queues
 * under the connection's mutex and signals the wakeup; Loop then flushes queues, watches for room
 * while bytes remain, and drops connections that fail, overflow or send bad frames. Stop sets the
 * flag, wakes the loop and joins it.
 */
#include "platform/channel/server.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <map>
#include <span>

namespace nvc::channel {

// How long accepting pauses after accept4 fails for lack of descriptors or memory.
constexpr std::chrono::milliseconds kAcceptRest{100};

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
    // Each Signal adds 1 to the eventfd counter and Clear reads it back to zero, so ten signals
    // before the loop runs cost one wakeup.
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
    // With nothing waiting before it, the message goes out at once from this thread as far as
    // the socket takes it without waiting; the server's thread is told only of a rest. The
    // socket cannot close meanwhile: the server's thread marks the connection closed, under
    // this lock, before it closes the socket.
    std::size_t sent = 0;
    // Requiring unsent_ == 0 keeps order: while earlier bytes wait in queued_ or sending_, writing
    // now would put this message ahead of them, so it is queued whole.
    while (unsent_ == 0 && sent < bytes.size()) {
        const ssize_t n =
            ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // no room, or a failure the server's thread will find
        sent += static_cast<std::size_t>(n);
    }
    if (sent == bytes.size()) return true;
    const std::size_t rest = bytes.size() - sent;
    // With 1,000,000 bytes unsent, a rest of 60,000 makes 1,060,000, past the 1,048,576 limit: the
    // message is refused, the queue emptied, and the signal lets Loop see Overflowed and drop the
    // connection.
    if (unsent_ + rest > kMaxQueuedBytes) {
        overflowed_ = true;
        queued_.clear();
        wakeup_->Signal();
        return false;
    }
    queued_.insert(queued_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(sent), bytes.end());
    // The server's thread watches for room on the socket while anything is unsent; only a
    // queue that was empty needs to tell it.
    if (unsent_ == 0) wakeup_->Signal();
    unsent_ += rest;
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

// sending_ and sent_ belong to the server's thread, so send runs without the lock; only the swap
// with queued_ and unsent_ are guarded. A send of zero or a hard error returns false and Loop
// drops the connection; EAGAIN returns true with bytes left, and Loop waits for EPOLLOUT.
bool Connection::Flush() {
    for (;;) {
        if (sent_ == sending_.size()) {
            std::lock_guard lock(mutex_);
            if (queued_.empty()) return true;
            // queued_ receives the emptied sending_, so the buffer's capacity is reused.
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
        // Lowering unsent_ as bytes leave lets HasOutput turn false and gives Send's limit room
        // again.
        unsent_ -= static_cast<std::size_t>(n);
    }
}

std::unique_ptr<Server> Server::Listen(const std::string& path, long group, Handler& handler,
                                       LogFn log, std::string* error) {
    // Every Connection holds this shared wakeup, so one kept by the handler after the server is
    // gone still points at a live eventfd.
    auto wakeup = std::make_shared<Wakeup>();
    if (!wakeup->Valid()) {
        if (error) *error = std::string("eventfd: ") + std::strerror(errno);
        return nullptr;
    }
    auto socket = ListeningSocket::Open(path, group, error);
    if (!socket) return nullptr;
    const int poller = ::epoll_create1(EPOLL_CLOEXEC);
    // On failure here the ListeningSocket is released on return, which removes its socket and
    // closes the lock.
    if (poller < 0 || !Watch(poller, EPOLL_CTL_ADD, socket->Fd(), EPOLLIN) ||
        !Watch(poller, EPOLL_CTL_ADD, wakeup->Fd(), EPOLLIN)) {
        if (error) *error = std::string("epoll: ") + std::strerror(errno);
        if (poller >= 0) ::close(poller);
        return nullptr;
    }
    return std::unique_ptr<Server>(
        new Server(std::move(socket), std::move(wakeup), poller, group, handler, std::move(log)));
}

Server::Server(std::unique_ptr<ListeningSocket> socket, std::shared_ptr<Wakeup> wakeup, int poller,
               long group, Handler& handler, LogFn log)
    : socket_(std::move(socket)),
      wakeup_(std::move(wakeup)),
      poller_(poller),
      group_(group),
      handler_(handler),
      log_(std::move(log)) {
    // Started last, after every member Loop reads has been set.
    thread_ = std::thread([this] { Loop(); });
}

Server::~Server() {
    Stop();
    ::close(poller_);
}

void Server::Stop() {
    // The exchange makes a second call, such as ~Server after an explicit Stop, return at once.
    if (stopping_.exchange(true)) return;
    wakeup_->Signal();
    // Joining first lets Loop drop every remaining connection before the socket file is removed.
    thread_.join();
    socket_.reset();
}

bool Server::Watch(int poller, int op, int fd, std::uint32_t events) {
    epoll_event e{};
    e.events = events;
    e.data.fd = fd;
    return ::epoll_ctl(poller, op, fd, &e) == 0;
}

void Server::Loop() {
    struct Peer {
        ConnectionPtr connection;
        Decoder decoder;
        bool watchingOutput = false;  // also told of room on the socket
    };
    std::map<int, Peer> peers;
    // The connection is marked closed before the descriptor is closed, so a Send racing on another
    // thread sees closed_ under the lock and never writes to a reused descriptor number.
    auto drop = [&](int fd) {
        auto it = peers.find(fd);
        ConnectionPtr c = it->second.connection;
        peers.erase(it);
        // Whatever is still unsent goes with the connection: a message cut short is followed
        // by nothing, never by another message.
        c->MarkClosed();
        ::epoll_ctl(poller_, EPOLL_CTL_DEL, fd, nullptr);
        ::shutdown(fd, SHUT_RDWR);
        handler_.OnClosed(c);
        ::close(fd);
    };
    const int listener = socket_->Fd();

    // An accept that fails for want of descriptors or memory fails again at once while the
    // connection waits: listening rests a while instead, and the open connections go on.
    using Clock = std::chrono::steady_clock;
    Clock::time_point acceptRestsUntil{};
    bool listening = true;
    bool toldAcceptFails = false;

    while (!stopping_) {
        int timeoutMs = -1;
        if (!listening) {
            // Rounding up turns a remaining 0.3 ms into 1 ms, so epoll_wait never gets 0 and the
            // loop does not spin before the rest ends; once it ends the listener is re-armed, and
            // a failed re-arm is retried on the next turn.
            const auto rest =
                std::chrono::ceil<std::chrono::milliseconds>(acceptRestsUntil - Clock::now());
            if (rest.count() > 0)
                timeoutMs = static_cast<int>(rest.count());
            else
                listening = Watch(poller_, EPOLL_CTL_MOD, listener, EPOLLIN);
        }
        epoll_event ready[16];
        const int count = ::epoll_wait(poller_, ready, std::size(ready), timeoutMs);
        if (count < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Stop sets stopping_ and then signals, so the wakeup ends the loop without handling the
        // rest of the batch.
        if (stopping_) break;
        for (const epoll_event& event : std::span(ready, static_cast<std::size_t>(count))) {
            const int fd = event.data.fd;
            // The wakeup only breaks epoll_wait; the work it announces is done by the completions
            // pass after the batch.
            if (fd == wakeup_->Fd()) {
                wakeup_->Clear();
                continue;
            }
            if (fd == listener) {
                int peerFd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (peerFd < 0 &&
                    (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)) {
                    acceptRestsUntil = Clock::now() + kAcceptRest;
                    // Events of 0 keep the listener in the set but silent; if that change fails,
                    // listening stays true and accepting is simply tried again.
                    listening = !Watch(poller_, EPOLL_CTL_MOD, listener, 0);
                    if (!toldAcceptFails && log_)
                        log_(std::string("cannot accept control-device connections: ") +
                             std::strerror(errno) + "; trying again every " +
                             std::to_string(kAcceptRest.count()) + " ms");
                    toldAcceptFails = true;
                }
                if (peerFd < 0) continue;
                // The failure is logged once per run of failures; an accepted connection starts a
                // new run.
                toldAcceptFails = false;
                // A refused peer is closed before any Connection exists, so the handler never sees
                // it.
                auto who = PeerOf(peerFd);
                if (!who || !PeerAllowed(*who, group_)) {
                    if (log_)
                        log_("refused control-device connection from uid " +
                             (who ? std::to_string(who->uid) : std::string("?")) + " pid " +
                             (who ? std::to_string(who->pid) : std::string("?")) +
                             ": not root and not in the device group");
                    ::close(peerFd);
                } else if (Watch(poller_, EPOLL_CTL_ADD, peerFd, EPOLLIN)) {
                    // Only input is watched at first; EPOLLOUT is added below only while output
                    // waits, since a socket with room would report it on every turn.
                    peers.emplace(peerFd,
                                  Peer{ConnectionPtr(new Connection(peerFd, *who, wakeup_)), {}});
                } else {
                    if (log_)
                        log_(std::string("cannot watch a control-device connection: ") +
                             std::strerror(errno));
                    ::close(peerFd);
                }
                continue;
            }
            if ((event.events & EPOLLOUT) && !peers.at(fd).connection->Flush()) {
                drop(fd);
                continue;
            }
            // A hang-up or error also reaches recv, which then returns 0 or fails, and the
            // connection is dropped.
            if (!(event.events & (EPOLLIN | EPOLLHUP | EPOLLERR))) continue;
            std::uint8_t buf[4096];
            // At most 4096 bytes per event; level-triggered epoll reports the rest on the next
            // turn.
            ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (n <= 0) {
                drop(fd);
                continue;
            }
            Peer& peer = peers.at(fd);
            peer.decoder.Feed(buf, static_cast<std::size_t>(n));
            while (auto m = peer.decoder.Next()) handler_.OnMessage(peer.connection, std::move(*m));
            // Messages decoded before the bad frame were already delivered.
            if (peer.decoder.Failed()) {
                if (log_) log_("closing control-device connection: " + peer.decoder.Error());
                drop(fd);
            }
        }
        // Completions queued from other threads, and those of the handler just now.
        for (auto it = peers.begin(); it != peers.end();) {
            // The iterator moves on before drop can erase the entry it pointed to.
            const int fd = (it++)->first;
            Connection& c = *peers.at(fd).connection;
            if (c.Overflowed()) {
                if (log_)
                    log_("closing control-device connection: the program left " +
                         std::to_string(kMaxQueuedBytes) + " bytes of completions unread");
                drop(fd);
                continue;
            }
            if (c.HasOutput() && !c.Flush()) {
                drop(fd);
                continue;
            }
            // Room on the socket matters only while something waits to be sent.
            Peer& peer = peers.at(fd);
            const bool unsent = c.HasOutput();
            // The watch changes only when the need for room changes; if the change fails,
            // watchingOutput stays as it was and the change is tried again next turn.
            if (unsent != peer.watchingOutput &&
                Watch(poller_, EPOLL_CTL_MOD, fd,
                      EPOLLIN | (unsent ? std::uint32_t{EPOLLOUT} : 0u)))
                peer.watchingOutput = unsent;
        }
    }
    while (!peers.empty()) drop(peers.begin()->first);
}

}  // namespace nvc::channel
