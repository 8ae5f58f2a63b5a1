// The driver host's end of the control device: listens on the socket, admits only allowed
// peers, decodes their requests and hands them to a handler. Completions may be sent from any
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/channel/endpoint.h"
#include "platform/channel/wire.h"

namespace nvc::channel {

class Connection {
  public:
    explicit Connection(int fd, PeerIdentity peer) : fd_(fd), peer_(peer) {}
    // Sends one message; false when the peer is gone. Safe from any thread.
    bool Send(const Message& m);
    const PeerIdentity& Peer() const { return peer_; }
    int Fd() const { return fd_; }

  private:
    int fd_;
    PeerIdentity peer_;
    std::mutex sendMutex_;
};

using ConnectionPtr = std::shared_ptr<Connection>;

class Server {
  public:
    struct Handler {
        virtual ~Handler() = default;
        virtual void OnMessage(const ConnectionPtr& c, Message m) = 0;
        // The peer closed the connection or sent bytes that are not a message.
        virtual void OnClosed(const ConnectionPtr& c) = 0;
    };
    using LogFn = std::function<void(const std::string&)>;

    ~Server();

    // Creates the socket at `path` (its folder too), mode 0660 and owned by `group` when one
    // is given. Fails when another host already serves the path.
    static std::unique_ptr<Server> Listen(const std::string& path, long group, Handler& handler,
                                          LogFn log, std::string* error);

    // Stops accepting, closes every connection (each reported through OnClosed) and removes
    // the socket file.
    void Stop();

  private:
    Server(int listenFd, std::string path, long group, Handler& handler, LogFn log);
    void Loop();

    int listenFd_;
    int wakeFd_[2];
    std::string path_;
    long group_;
    Handler& handler_;
    LogFn log_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace nvc::channel
