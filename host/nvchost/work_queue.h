// Plug-and-play work runs on the main thread, one item at a time, as the system serialises it.
// Other threads (the control socket's, the USB unplug callback's) post work and may wait for
// its result. Once the loop has stopped, work still queued and work posted later is dropped,
// and whoever waits for it gets the fallback answer at once: a shutdown must never wait for
// work that no loop will run.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

namespace nvc::host {

class WorkQueue {
  public:
    // Queues `work`; false (and `work` dropped) once the loop has stopped.
    bool Post(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        if (stopped_) return false;
        items_.push_back(std::move(work));
        cv_.notify_one();
        return true;
    }

    // Runs `work` on the loop's thread and waits for its result; `ifStopped` when the loop
    // stops before it runs.
    template <typename T>
    T Run(std::function<T()> work, T ifStopped) {
        auto promise = std::make_shared<std::promise<T>>();
        auto result = promise->get_future();
        // The item holds the only copy of the promise: dropping the item breaks the future.
        if (!Post([promise = std::move(promise), work = std::move(work)] {
                promise->set_value(work());
            }))
            return ifStopped;
        try {
            return result.get();
        } catch (const std::future_error&) {
            return ifStopped;
        }
    }

    // Ends the loop after the item that runs now; nothing queued after this runs.
    void Stop() {
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            dropped.swap(items_);
            cv_.notify_one();
        }
    }

    // Runs items until Stop.
    void Loop() {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [this] { return stopped_ || !items_.empty(); });
                if (stopped_) return;
                work = std::move(items_.front());
                items_.pop_front();
            }
            work();
        }
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> items_;
    bool stopped_ = false;
};

}  // namespace nvc::host
