/*
 * Keeps at most one repeating scheduler entry for the timer. Each change to the interval or to
 * enabled stops the old entry and clears any suspension, then starts a new entry only when the
 * timer is enabled and the interval is above zero.
 */
#include "platform/ui/timer.h"

namespace nvc::ui {

void Timer::SetInterval(std::int32_t ms) {
    interval_ = ms;
    Restart();
}

void Timer::SetEnabled(bool enabled) {
    enabled_ = enabled;
    Restart();
}

void Timer::Suspend() {
    if (!running_ || suspended_) return;
    scheduler_.Suspend(*running_);
    suspended_ = true;
}

void Timer::Resume() {
    // suspended_ is set only while running_ holds an id, and Halt clears both together, so the
    // dereference below has a value.
    if (!suspended_) return;
    scheduler_.Resume(*running_);
    suspended_ = false;
}

void Timer::Restart() {
    Halt();
    if (!enabled_ || interval_ <= 0) return;
    running_ = scheduler_.StartRepeating(interval_, [this] {
        if (handler_) handler_();
    });
}

void Timer::Halt() {
    if (running_) scheduler_.Stop(*running_);
    running_.reset();
    suspended_ = false;
}

}  // namespace nvc::ui
