#include "platform/ui/message_port.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <algorithm>
#include <cctype>
#include <map>
#include <string>

namespace nvc::ui {

std::uint32_t RegisterWindowMessageA(const char* name) {
    if (!name || !*name) return 0;
    static std::mutex mutex;
    static std::map<std::string, std::uint32_t> numbers;
    std::string key(name);
    std::ranges::transform(key, key.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::lock_guard lock(mutex);
    const auto [it, added] = numbers.try_emplace(key, 0);
    if (added) {
        if (numbers.size() > 0x4000) {
            numbers.erase(it);
            return 0;
        }
        it->second = static_cast<std::uint32_t>(0xC000 + numbers.size() - 1);
    }
    return it->second;
}

namespace {

// Takes the port's wake-ups on the owner's event loop. The posted event carries nothing and is
// never read here: what a sender hands over is read under the port's mutex, the only lock the
// two threads share that the thread checker sees. (A queued functor would be read on the
// owner's thread from memory the sender allocated, ordered by the event loop's own lock alone.)
class WakeReceiver final : public QObject {
  public:
    explicit WakeReceiver(MessagePort& port) : port_(port) {}

  protected:
    void customEvent(QEvent*) override { port_.Dispatch(); }

  private:
    MessagePort& port_;
};

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

MessagePort::MessagePort()
    : owner_(std::this_thread::get_id()), context_(new WakeReceiver(*this)) {}

MessagePort::~MessagePort() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
    delete context_;
}

MessagePort::Handler MessagePort::SetHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    std::swap(handler_, handler);
    return handler;
}

void MessagePort::Wake() {
    changed_.notify_all();
    if (QCoreApplication::instance()) QCoreApplication::postEvent(context_, new QEvent(kWakeEvent));
}

std::optional<std::intptr_t> MessagePort::Send(std::uint32_t message, std::uintptr_t wParam,
                                               std::intptr_t lParam) {
    const auto self = std::this_thread::get_id();
    if (self == owner_) {
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            handler = handler_;
        }
        if (!handler) return std::nullopt;
        return handler(message, wParam, lParam);
    }
    std::unique_lock lock(mutex_);
    if (closed_ || refused_.contains(self)) return std::nullopt;
    auto pending = std::make_shared<Pending>(Pending{message, wParam, lParam, self, true});
    queue_.push_back(pending);
    Wake();
    // A message the owner has taken is waited for to the end: its handler may be reading what
    // the sender handed over.
    changed_.wait(lock, [&] {
        const bool taken = std::ranges::find(queue_, pending) == queue_.end();
        return pending->done || (!taken && (closed_ || refused_.contains(self)));
    });
    if (!pending->done) {
        std::erase(queue_, pending);
        return std::nullopt;
    }
    if (!pending->handled) return std::nullopt;
    return pending->result;
}

bool MessagePort::Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back(std::make_shared<Pending>(
        Pending{message, wParam, lParam, std::this_thread::get_id(), false}));
    Wake();
    return true;
}

std::size_t MessagePort::Dispatch() {
    std::size_t count = 0;
    std::unique_lock lock(mutex_);
    // Messages that arrive while these run wait for the next pass, as posted messages do.
    for (std::size_t left = queue_.size(); left > 0 && !queue_.empty(); --left) {
        auto pending = queue_.front();
        queue_.pop_front();
        Handler handler = handler_;
        lock.unlock();
        std::intptr_t result = 0;
        try {
            if (handler) result = handler(pending->message, pending->wParam, pending->lParam);
        } catch (...) {
            // The sender must not wait for a message whose handler has gone.
            lock.lock();
            pending->done = true;
            changed_.notify_all();
            throw;
        }
        lock.lock();
        pending->result = result;
        pending->handled = static_cast<bool>(handler);
        pending->done = true;
        changed_.notify_all();
        ++count;
    }
    return count;
}

std::size_t MessagePort::WaitAndDispatch(std::chrono::milliseconds timeout) {
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return !queue_.empty() || closed_; });
    }
    return Dispatch();
}

void MessagePort::Refuse(std::thread::id thread) {
    {
        std::lock_guard lock(mutex_);
        refused_.insert(thread);
    }
    changed_.notify_all();
}

void MessagePort::Accept(std::thread::id thread) {
    std::lock_guard lock(mutex_);
    refused_.erase(thread);
}

}  // namespace nvc::ui
