#include "sim/gesture_player.h"

#include <algorithm>

namespace nvc::sim {
namespace {

// The centre of pixel (x, y) as a fraction of the panel, so that the first pixel maps to 0 and
// the last one to 1 on each axis.
PanelPoint Fraction(std::uint32_t x, std::uint32_t y, const GestureScript& script) {
    auto along = [](std::uint32_t p, std::uint32_t size) {
        return size > 1 ? static_cast<double>(p) / (size - 1) : 0.0;
    };
    return {along(x, script.width), along(y, script.height)};
}

}  // namespace

GesturePlayer::GesturePlayer(const GestureScript& script, std::uint64_t startMs) {
    std::uint64_t t = startMs;
    std::uint32_t stroke = 0;
    for (const GestureStep& step : script.steps) {
        if (step.kind != GestureKind::Wait)
            segments_.push_back({t, t + step.ms, Fraction(step.x0, step.y0, script),
                                 Fraction(step.x1, step.y1, script), stroke++});
        t += step.ms;
    }
    endMs_ = t;
}

std::optional<Contact> GesturePlayer::ContactAt(std::uint64_t nowMs) const {
    auto after = std::upper_bound(segments_.begin(), segments_.end(), nowMs,
                                  [](std::uint64_t t, const Segment& s) { return t < s.start; });
    if (after == segments_.begin()) return std::nullopt;
    const Segment& s = *(after - 1);
    if (nowMs >= s.end) return std::nullopt;
    double f = static_cast<double>(nowMs - s.start) / static_cast<double>(s.end - s.start);
    PanelPoint at{s.from.u + (s.to.u - s.from.u) * f, s.from.v + (s.to.v - s.from.v) * f};
    return Contact{at, s.stroke};
}

}  // namespace nvc::sim
