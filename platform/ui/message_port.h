// Registered window messages and the hand-off of messages from worker threads to a window's
// thread, in the manner of SendMessageA and PostMessageA. The thread that creates a port owns
// it: handlers run only there, when it lets pending window messages run. Under Qt a message
// that arrives wakes the owner's event loop, so the next pass of the loop handles it. A port
// must outlive every thread that may send to it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

class QObject;

namespace nvc::ui {

// The number of a registered message: the same name (compared without regard to case) gives the
// same number for the life of the process, in 0xC000..0xFFFF; 0 for an empty name.
std::uint32_t RegisterWindowMessageA(const char* name);

class MessagePort {
  public:
    using Handler = std::function<std::intptr_t(std::uint32_t message, std::uintptr_t wParam,
                                                std::intptr_t lParam)>;

    MessagePort();
    ~MessagePort();
    MessagePort(const MessagePort&) = delete;
    MessagePort& operator=(const MessagePort&) = delete;

    // Hooks the window procedure; gives back the previous one.
    Handler SetHandler(Handler handler);

    // Blocks until the owner has handled the message and gives the handler's result; on the
    // owner's thread the handler runs at once. Nothing when the port refuses the calling thread
    // or is closed before the message is handled.
    std::optional<std::intptr_t> Send(std::uint32_t message, std::uintptr_t wParam,
                                      std::intptr_t lParam);

    // Queues the message and returns; false when the port is closed.
    bool Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);

    // Owner: handles the messages queued so far, in arrival order; gives how many.
    std::size_t Dispatch();

    // Owner: waits up to `timeout` for a message to arrive, then handles what is queued.
    std::size_t WaitAndDispatch(std::chrono::milliseconds timeout);

    // Sends from `thread` that wait, and those it makes later, return at once unhandled until
    // Accept(thread). Lets the owner stop a worker that may be blocked in Send.
    void Refuse(std::thread::id thread);
    void Accept(std::thread::id thread);

  private:
    struct Pending {
        std::uint32_t message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
        std::thread::id sender;
        bool sent;  // a Send waits for it
        bool done = false;
        bool handled = false;
        std::intptr_t result = 0;
    };
    void Wake();  // with mutex_ held

    const std::thread::id owner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Pending>> queue_;
    std::set<std::thread::id> refused_;
    bool closed_ = false;
    Handler handler_;
    QObject* context_;  // lives on the owner's thread; receives the Qt wake-ups
};

}  // namespace nvc::ui
