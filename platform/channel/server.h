// The driver host's end of the control device: listens on the socket, admits only allowed
// peers, decodes their requests and hands them to a handler. A completion is sent at once by
// the thread that completes it, as far as the socket takes it without waiting; the rest is
// queued per connection and sent by the server's own thread, so the driver never waits for a
// program that is slow to read.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/channel/endpoint.h"
#include "platform/channel/listening_socket.h"
#include "platform/channel/wire.h"

namespace nvc::channel {

// Unsent bytes one connection may hold: room for dozens of the largest completions. A program
// that leaves more unread has stopped reading, and its connection is closed.
inline constexpr std::size_t kMaxQueuedBytes = 1024 * 1024;

class Wakeup;

class Connection {
  public:
    // Sends or queues one message and returns at once: safe from any thread and under the
    // driver's locks. False when the connection is closed, or when the message would take its
    // queue past kMaxQueuedBytes: the connection is then closed.
    bool Send(const Message& m);
    const PeerIdentity& Peer() const { return peer_; }

  private:
    friend class Server;
    Connection(int fd, PeerIdentity peer, std::shared_ptr<Wakeup> wakeup);
    // The server's thread: whether bytes wait to be sent, and sending what the socket takes
    // (false when the socket failed).
    bool HasOutput();
    bool Flush();
    bool Overflowed();
    void MarkClosed();

    const int fd_;
    const PeerIdentity peer_;
    const std::shared_ptr<Wakeup> wakeup_;
    std::mutex mutex_;
    std::vector<std::uint8_t> queued_;   // guarded: appended by Send
    std::size_t unsent_ = 0;             // guarded: queued_ plus what is left of sending_
    bool closed_ = false;                // guarded
    bool overflowed_ = false;            // guarded
    std::vector<std::uint8_t> sending_;  // the server's thread only
    std::size_t sent_ = 0;               // of sending_
};

using ConnectionPtr = std::shared_ptr<Connection>;

class Server {
  public:
    struct Handler {
        virtual ~Handler() = default;
        virtual void OnMessage(const ConnectionPtr& c, Message m) = 0;
        // The peer closed the connection, sent bytes that are not a message, stopped reading
        // or the server stopped.
        virtual void OnClosed(const ConnectionPtr& c) = 0;
    };
    using LogFn = std::function<void(const std::string&)>;

    ~Server();

    // Creates the socket at `path` (see ListeningSocket for the rules it keeps), mode 0600, or
    // 0660 and owned by `group` when one is given. Fails when another host already serves the
    // path.
    static std::unique_ptr<Server> Listen(const std::string& path, long group, Handler& handler,
                                          LogFn log, std::string* error);

    // Stops accepting, closes every connection (each reported through OnClosed) and removes
    // the socket file.
    void Stop();

  private:
    Server(std::unique_ptr<ListeningSocket> socket, std::shared_ptr<Wakeup> wakeup, int poller,
           long group, Handler& handler, LogFn log);
    // Adds `fd` to the epoll set `poller`, or changes the events it is watched for.
    static bool Watch(int poller, int op, int fd, std::uint32_t events);
    void Loop();

    std::unique_ptr<ListeningSocket> socket_;
    std::shared_ptr<Wakeup> wakeup_;
    const int poller_;  // epoll: the listening socket, the wakeup and every connection
    long group_;
    Handler& handler_;
    LogFn log_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace nvc::channel
