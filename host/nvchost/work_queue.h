// Plug-and-play work runs on the main thread, one item at a time, as the system serialises it.
// Other threads (the control socket's, the USB unplug callback's) post work and may wait for
// its result. Once the loop has stopped, work still queued and work posted later is dropped,
// and whoever waits for it gets the fallback answer at once: a shutdown must never wait for
// work that no loop will run.
//
// Work can also be posted to run after a delay (a retry); the loop sleeps until the first one is
// due, and without any it sleeps until work is posted: an idle host does not wake.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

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

    using Clock = std::chrono::steady_clock;
    using DelayedId = std::uint64_t;  // 0 is none

    // Queues `work` to run once `delay` has passed, unless Cancel(id) comes first; 0 (and
    // `work` dropped) once the loop has stopped.
    DelayedId PostAfter(Clock::duration delay, std::function<void()> work) {
        std::lock_guard lock(mutex_);
        if (stopped_) return 0;
        delayed_.push_back({++lastId_, Clock::now() + delay, std::move(work)});
        cv_.notify_one();
        return lastId_;
    }

    // Drops delayed work that has not been queued to run yet.
    void Cancel(DelayedId id) {
        std::lock_guard lock(mutex_);
        std::erase_if(delayed_, [id](const Delayed& d) { return d.id == id; });
    }

    // Ends the loop after the item that runs now; nothing queued after this runs.
    void Stop() {
        std::deque<std::function<void()>> dropped;
        std::vector<Delayed> droppedDelayed;
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            dropped.swap(items_);
            droppedDelayed.swap(delayed_);
            cv_.notify_one();
        }
    }

    // Runs items until Stop.
    void Loop() {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock lock(mutex_);
                while (!stopped_ && items_.empty()) {
                    if (delayed_.empty()) {
                        cv_.wait(lock);
                        continue;
                    }
                    auto first = std::min_element(
                        delayed_.begin(), delayed_.end(),
                        [](const Delayed& a, const Delayed& b) { return a.due < b.due; });
                    if (first->due > Clock::now()) {
                        cv_.wait_until(lock, first->due);
                        continue;
                    }
                    items_.push_back(std::move(first->work));
                    delayed_.erase(first);
                }
                if (stopped_) return;
                work = std::move(items_.front());
                items_.pop_front();
            }
            work();
        }
    }

  private:
    struct Delayed {
        DelayedId id;
        Clock::time_point due;
        std::function<void()> work;
    };

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> items_;
    std::vector<Delayed> delayed_;
    DelayedId lastId_ = 0;
    bool stopped_ = false;
};

}  // namespace nvc::host
