// A program's end of one control-device connection: sends requests and matches the host's
// completions to them by id. Completions are delivered on a receiver thread; when the host
// goes away every pending request completes with STATUS_DEVICE_NOT_CONNECTED.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/channel/wire.h"

namespace nvc::channel {

class Client {
  public:
    using Callback = std::function<void(const Message& completion)>;

    ~Client();

    // Connects to the socket at `path`. On failure gives nullptr and the Win32 error: 2 when
    // no host serves the device, 5 when the host refuses this user.
    static std::unique_ptr<Client> Connect(const std::string& path, std::uint32_t* error);

    // Sends a request with a fresh id; `done` runs once, on the receiver thread, with its
    // completion. Returns the id.
    std::uint32_t Submit(Message request, Callback done);

    // Sends a request and waits for its completion at most `timeoutMs` milliseconds. Without
    // an answer in time the result is a completion with STATUS_IO_TIMEOUT.
    Message Call(Message request, int timeoutMs);

    bool Connected() const;

  private:
    explicit Client(int fd);
    void Receive();
    void FailAll();

    int fd_;
    mutable std::mutex mutex_;
    std::map<std::uint32_t, Callback> pending_;
    std::uint32_t nextId_ = 1;
    bool connected_ = true;
    std::thread receiver_;
};

}  // namespace nvc::channel
