// How a resistive panel turns a pen position into raw controller units: per axis an offset (the
// raw value at the left or top edge) and a span (the change across the panel; negative for an
// inverted axis), optionally exchanged axes, a mild bow in the middle of each axis and seeded
// noise. Positions are fractions of the panel: 0 at the left/top edge, 1 at the right/bottom.
// The defaults match an uncalibrated driver's corners: (0,0) → (121, 891), (1,1) → (922, 137).
#pragma once

#include <cstdint>
#include <random>

namespace nvc::sim {

struct PanelPoint {
    double u = 0;  // 0 = left edge, 1 = right edge
    double v = 0;  // 0 = top edge, 1 = bottom edge
};

struct RawPoint {
    std::int16_t x = 0;
    std::int16_t y = 0;
    friend bool operator==(const RawPoint&, const RawPoint&) = default;
};

struct AxisModel {
    double offset = 0;
    double span = 0;
};

struct RawModelConfig {
    AxisModel x{121, 801};
    AxisModel y{891, -754};
    // The controller's x channel measures the vertical position and its y channel the
    // horizontal one (a panel mounted turned by a quarter).
    bool exchangeAxes = false;
    // Largest displacement in the middle of an axis, as a fraction of its span; keep it within
    // ±0.2 so the mapping stays monotonic.
    double bow = 0;
    // Each reading is off by a uniform whole number in [-noise, noise].
    std::uint16_t noise = 0;
    std::uint32_t seed = 1;
};

class RawModel {
  public:
    explicit RawModel(const RawModelConfig& config = {});

    // Raw reading for a pen at p; values beyond the signed 16-bit range are clamped.
    RawPoint Read(PanelPoint p);

  private:
    std::int16_t Axis(const AxisModel& axis, double position);

    RawModelConfig config_;
    std::mt19937 rng_;
};

}  // namespace nvc::sim
