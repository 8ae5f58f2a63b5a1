// A program's end of one control-device connection: sends requests and matches the host's
// completions to them by id. Completions are delivered on a receiver thread, which no sending
// ever holds up; when the host goes away every pending request completes with
// STATUS_DEVICE_NOT_CONNECTED.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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
    // it; `done` runs once, on the receiver thread, with its completion (or, when the
    // connection is already gone, at once on this thread). Returns the id.
    std::uint32_t Submit(Message request, Callback done);

    // Sends a request and waits for its completion at most `timeoutMs` milliseconds in all.
    // Without an answer in time the result is a completion with STATUS_IO_TIMEOUT.
    Message Call(Message request, int timeoutMs);

    bool Connected() const;

  private:
    explicit Client(int fd);
    bool SendAll(const std::vector<std::uint8_t>& bytes);
    bool WriteBy(const std::vector<std::uint8_t>& bytes,
                 std::chrono::steady_clock::time_point deadline);
    void Receive();
    void FailAll();

    int fd_;
    mutable std::mutex mutex_;  // the state below; never held while sending
    std::map<std::uint32_t, Callback> pending_;
    std::uint32_t nextId_ = 1;
    bool connected_ = true;
    // One message at a time on the socket.
    std::mutex sendMutex_;
    std::condition_variable sendFree_;
    bool sending_ = false;
    std::thread receiver_;
};

}  // namespace nvc::channel
