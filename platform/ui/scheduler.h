// Time and window-message services for the programs' windows, with two backends: QtScheduler
// runs on real time through Qt's event loop; ManualScheduler keeps a virtual clock that tests
// advance, so timer-driven windows run deterministically and instantly.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QTimer;
class QWidget;

namespace nvc::ui {

using TimerId = std::uint64_t;

class Scheduler {
  public:
    virtual ~Scheduler() = default;

    // Calls `tick` every `intervalMs` (> 0) milliseconds until Stop. A tick may stop or start
    // timers, its own included.
    virtual TimerId StartRepeating(std::int32_t intervalMs, std::function<void()> tick) = 0;
    virtual void Stop(TimerId id) = 0;
    // A suspended timer keeps its cadence but skips its ticks, and nothing wakes the thread for
    // them; after Resume the next tick of that cadence runs. Both do nothing for a timer that
    // is not running.
    virtual void Suspend(TimerId id) = 0;
    virtual void Resume(TimerId id) = 0;

    // Lets the window messages that are already pending run, then returns.
    virtual void DoEvents() = 0;

    // Shows `window` application-modal and returns once it is closed or hidden.
    virtual void RunModal(QWidget& window) = 0;

    // Waits `ms` while window messages and timers keep running.
    virtual void Wait(std::int32_t ms) = 0;
};

class QtScheduler final : public Scheduler {
  public:
    QtScheduler();
    ~QtScheduler() override;

    TimerId StartRepeating(std::int32_t intervalMs, std::function<void()> tick) override;
    void Stop(TimerId id) override;
    void Suspend(TimerId id) override;
    void Resume(TimerId id) override;
    void DoEvents() override;
    void RunModal(QWidget& window) override;
    void Wait(std::int32_t ms) override;

  private:
    struct Entry {
        QTimer* timer;
        std::int32_t interval;
        std::chrono::steady_clock::time_point started;  // where its cadence counts from
    };
    TimerId next_ = 1;
    std::map<TimerId, Entry> timers_;
};

class ManualScheduler final : public Scheduler {
  public:
    // A modal run gives up after this much virtual time, or at once when no timer is running,
    // and returns with the window still open: nothing could close it any more.
    static constexpr std::int64_t kModalLimitMs = 10 * 60 * 1000;

    std::int64_t NowMs() const { return now_; }

    // Moves the clock forward by `ms`, running every tick that falls due, in time order (timers
    // due at the same moment in the order they were started).
    void Advance(std::int64_t ms);

    TimerId StartRepeating(std::int32_t intervalMs, std::function<void()> tick) override;
    void Stop(TimerId id) override;
    void Suspend(TimerId id) override;
    void Resume(TimerId id) override;
    void DoEvents() override;
    void RunModal(QWidget& window) override;
    // Advances the clock by `ms`.
    void Wait(std::int32_t ms) override;

  private:
    struct Entry {
        std::int32_t interval;
        std::int64_t due;
        std::shared_ptr<std::function<void()>> tick;
        bool suspended = false;  // its ticks fall due and are skipped
    };
    std::optional<std::int64_t> NextDue() const;
    // Runs the earliest tick due at or before `until`; false when there is none.
    bool RunNextDue(std::int64_t until);

    std::int64_t now_ = 0;
    TimerId next_ = 1;
    std::map<TimerId, Entry> timers_;
};

}  // namespace nvc::ui
