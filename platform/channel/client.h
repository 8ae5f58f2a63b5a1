// A program's end of one control-device connection: sends requests and matches the host's
// completions to them by id. One thread at a time reads the socket. A thread waiting in Call
// reads the socket itself when nobody else does, so its answer reaches it without a hop
// through another thread, and hands on whatever else it reads; while requests submitted with a
// callback are pending and no caller reads, a receiver thread does. When the host goes away
// every pending request completes with STATUS_DEVICE_NOT_CONNECTED.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/channel/wire.h"

namespace nvc::channel {

// A request the host does not take within this time gives up the connection: the host has
// stopped reading, and half a message cannot be taken back.
inline constexpr int kSendTimeoutMs = 2000;

class Client {
  public:
    using Callback = std::function<void(const Message& completion)>;

    ~Client();

    // Connects to the socket at `path`. On failure gives nullptr and the Win32 error: 2 when
    // no host serves the device, 5 when the host refuses this user, 1307 when the socket is
    // served by a user other than root or this one.
    static std::unique_ptr<Client> Connect(const std::string& path, std::uint32_t* error);

    // Sends a request with a fresh id, waiting at most kSendTimeoutMs for the host to take
    // it; `done` runs once with its completion, on whichever thread reads it (the receiver's
    // or a caller's), or at once on this thread when the connection is already gone. It must
    // not wait for another completion of this client. Returns the id.
    std::uint32_t Submit(Message request, Callback done);

    // Sends a request and waits for its completion until `deadline`, the sending included;
    // nothing when no answer came in time (the request then stays with the host).
    std::optional<Message> CallUntil(Message request,
                                     std::chrono::steady_clock::time_point deadline);

    // CallUntil within `timeoutMs` milliseconds; without an answer in time the result is a
    // completion with STATUS_IO_TIMEOUT and id 0, an id no request has.
    Message Call(Message request, int timeoutMs);

    bool Connected() const;

    // Whether the host has ended the connection, found without a request and without waiting:
    // a connection that only holds something open (the logon gate) hears nothing else of it.
    // Reads what has arrived if nobody else is reading; pending requests fail as at any end.
    bool Ended();

  private:
    explicit Client(int fd);
    bool SendAll(const std::vector<std::uint8_t>& bytes);
    bool WriteBy(const std::vector<std::uint8_t>& bytes,
                 std::chrono::steady_clock::time_point deadline);
    void Receive();
    struct Pending {
        Callback done;
        bool awaited;  // a caller waits for it and reads for it
    };
    std::uint32_t Send(Message request, Callback done, bool awaited);
    // Requests that only the receiver would read for (under mutex_).
    bool CallbacksPending() const;
    void ReadInTurn(std::unique_lock<std::mutex>& lock,
                    std::chrono::steady_clock::time_point deadline);
    // As the reader: reads once, waiting until `deadline` at most, and delivers the
    // completions read.
    void ReadOnce(std::chrono::steady_clock::time_point deadline);
    void FailAll();

    int fd_;
    mutable std::mutex mutex_;  // the state below; never held while sending or running callbacks
    std::condition_variable turnFree_;     // for callers: the turn is free, or a call answered
    std::condition_variable receiverDue_;  // for the receiver: there is reading for it to do
    std::map<std::uint32_t, Pending> pending_;
    std::uint32_t nextId_ = 1;
    bool connected_ = true;
    bool ended_ = false;    // the socket's end was read: no completion will come any more
    bool closing_ = false;  // the client is being destroyed
    bool reading_ = false;  // a thread holds the reader's turn
    // Only the thread holding the reader's turn uses these two.
    Decoder decoder_;
    std::int64_t receiveTimeoutMs_ = 0;  // the socket's SO_RCVTIMEO; 0 waits without end
    // One message at a time on the socket.
    std::mutex sendMutex_;
    std::condition_variable sendFree_;
    bool sending_ = false;
    std::thread receiver_;
};

}  // namespace nvc::channel
