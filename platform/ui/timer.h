// A window timer in the style the forms expect: Interval in milliseconds, Enabled, a Tag and a
// tick handler. It runs while Enabled is true and Interval is above 0; changing either
// restarts the count from the moment of the change.
//
// A timer that polls for work can be suspended while it has none: it keeps running on its
// cadence, but its ticks are skipped and wake nothing until Resume, after which the next tick
// of the same cadence runs. A restart ends the suspension.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/ui/scheduler.h"

namespace nvc::ui {

class Timer {
  public:
    explicit Timer(Scheduler& scheduler) : scheduler_(scheduler) {}
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer() { Halt(); }

    std::int32_t Interval() const { return interval_; }
    void SetInterval(std::int32_t ms);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // True while ticks are scheduled, suspended or not.
    bool Running() const { return running_.has_value(); }
    void Suspend();
    void Resume();
    bool Suspended() const { return suspended_; }

    void OnTick(std::function<void()> handler) { handler_ = std::move(handler); }

    std::string Tag;

  private:
    void Restart();
    void Halt();

    Scheduler& scheduler_;
    std::int32_t interval_ = 0;
    bool enabled_ = true;
    std::function<void()> handler_;
    std::optional<TimerId> running_;
    bool suspended_ = false;
};

}  // namespace nvc::ui
