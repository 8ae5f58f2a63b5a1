// Drives a simulated panel from the kernel runtime's clock: a one-shot timer re-armed every
// millisecond whose DPC polls the backend, as a host controller polls an interrupt endpoint
// with an interval of 1 ms. While the backend has nothing a poll could do (no script plays, no
// answer for the waiting transfer) the timer rests, and the backend's activity handler
// re-arms it, so an idle simulated panel costs no wakeups. Under a manual clock, advancing
// time runs the polls (and thereby the panel's reports and the transfer completions) on the
// advancing thread.
#pragma once

#include "sim/usb_backend.h"

namespace nvc::usb {

class SimPoller {
  public:
    // Starts polling at once.
    explicit SimPoller(SimBackend& backend);
    // Stops polling; returns once no poll is running, so the backend may go.
    ~SimPoller();
    SimPoller(const SimPoller&) = delete;
    SimPoller& operator=(const SimPoller&) = delete;

  private:
    struct State;
    State* state_;  // freed by the destructor, or by a DPC that fires after it
};

}  // namespace nvc::usb
