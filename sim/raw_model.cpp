/*
 * Maps a panel position to raw units per axis: exchange the axes if set, bend, scale by offset and
 * span, add seeded noise, then clamp and round into 16 bits.
 */
#include "sim/raw_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nvc::sim {

RawModel::RawModel(const RawModelConfig& config) : config_(config), rng_(config.seed) {}

RawPoint RawModel::Read(PanelPoint p) {
    double horizontal = config_.exchangeAxes ? p.v : p.u;
    double vertical = config_.exchangeAxes ? p.u : p.v;
    std::int16_t x = Axis(config_.x, horizontal);
    std::int16_t y = Axis(config_.y, vertical);
    return {x, y};
}

std::int16_t RawModel::Axis(const AxisModel& axis, double position) {
    // The bow term is zero at both edges and greatest at 0.5: bow 0.1 moves 0.5 to 0.6.
    double bent = position + 4.0 * config_.bow * position * (1.0 - position);
    double raw = axis.offset + axis.span * bent;
    if (config_.noise > 0) {
        std::uniform_int_distribution<int> jitter(-config_.noise, config_.noise);
        raw += jitter(rng_);
    }
    constexpr double lo = std::numeric_limits<std::int16_t>::min();
    constexpr double hi = std::numeric_limits<std::int16_t>::max();
    // A NaN or infinite reading becomes 0 before it is clamped and rounded.
    if (!std::isfinite(raw)) raw = 0;
    return static_cast<std::int16_t>(std::lround(std::clamp(raw, lo, hi)));
}

}  // namespace nvc::sim
