// Plays a gesture script against time: where the pen is at a given moment, if it is down.
// Time is whatever millisecond count the caller runs on (a manual clock in tests); the player
// only compares it with the start it was given.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/gesture_script.h"
#include "sim/raw_model.h"

namespace nvc::sim {

struct Contact {
    PanelPoint at;
    // Which touch this is, counting from 0; it changes when the pen lifts and comes down
    // again, also between two gestures that follow without a gap.
    std::uint32_t stroke = 0;
};

class GesturePlayer {
  public:
    GesturePlayer(const GestureScript& script, std::uint64_t startMs);

    std::optional<Contact> ContactAt(std::uint64_t nowMs) const;
    // The moment the last gesture ends.
    std::uint64_t EndMs() const { return endMs_; }

  private:
    struct Segment {
        std::uint64_t start = 0;  // ms, half-open [start, end)
        std::uint64_t end = 0;
        PanelPoint from, to;
        std::uint32_t stroke = 0;
    };
    std::vector<Segment> segments_;  // touches only, in time order
    std::uint64_t endMs_ = 0;
};

}  // namespace nvc::sim
