// Raw panel point → absolute pointer position (0..65535 space) through the panel's stored
// calibration: two-corner linear transform, 9-point grid or 25-point grid, with the axis
// exchange before and the fine offset after. Integer division and real→integer conversion
// truncate toward zero. Arithmetic is wide: extreme raw or registry values saturate the result
// to the 32-bit range instead of wrapping, and coinciding calibration points never divide by
// zero.
//
// What depends on the settings alone (the transform's corners and scales, the grid's cell
// sizes, orientation and lines) can be worked out once per settings in a MappingPlan; mapping
// through the plan gives exactly what MapRawPoint gives with those settings.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <utility>

#include "common/rounding.h"
#include "common/setting_values.h"
#include "driver/pipeline/device_settings.h"

namespace nvc {

struct RawPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const RawPoint&, const RawPoint&) = default;
};

struct AbsolutePoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const AbsolutePoint&, const AbsolutePoint&) = default;
};

// A point put together as one 64-bit word, so that it is written in one store. A point
// written in two halves and read whole right after makes the read wait until both writes have
// reached the cache (store forwarding fails): 5 to 20 ns on a report path of 15 to 100 ns.
template <class Point>
constexpr Point WholePoint(std::int32_t x, std::int32_t y) {
    const auto ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y);
    constexpr bool kLittleEndian = std::endian::native == std::endian::little;
    return std::bit_cast<Point>(kLittleEndian ? std::uint64_t{uy} << 32 | ux
                                              : std::uint64_t{ux} << 32 | uy);
}

// Where the caller puts an event whose mapping failed.
inline constexpr AbsolutePoint kMappingFailurePoint{1000, 1000};

// Linear-transform defaults used while a panel has never been calibrated.
inline constexpr std::int32_t kDefaultCalibX0 = 121, kDefaultCalibX1 = 922, kDefaultCalibY0 = 891,
                              kDefaultCalibY1 = 137;

// Maps `raw` with `settings`. `raw` is in/out: the axis exchange and the 25-point snapping
// change it. The linear transform may store its defaults and zeroed offsets into `settings`.
// Returns false when a grid cannot be applied (no calibration, zero cell size, coinciding
// points); `out` is then untouched.
bool MapRawPoint(DeviceSettings& settings, RawPoint& raw, AbsolutePoint& out);

namespace mapping {

// What mapping needs of the settings apart from the grid's lines.
struct Geometry {
    std::int32_t mode;      // calib_mode: kNone linear, kNinePoints, kTwentyFivePoints
    bool exchangeAxes;      // rotation 1 or 3
    bool gridUsable;        // a grid has its calibration and non-empty cells
    bool sx, sy;            // a grid's raw X grows to the right, raw Y downward
    std::int32_t linearX0;  // the linear transform's first corner and scale per axis
    std::int32_t linearY0;
    double linearScaleX, linearScaleY;
    double linearOffsetX, linearOffsetY;  // offsetX and offsetY, converted once
    std::int64_t cellW, cellH;            // a grid's cell size
    std::int32_t offsetX, offsetY, maxX, maxY, fineX, fineY;
    bool fineOffset;  // fineX or fineY is not 0

    // Stores the linear transform's defaults and zeroed offsets into `settings` as mapping
    // with them would.
    static Geometry Of(DeviceSettings& settings);
};

// Differences of 32-bit values held in doubles are exact (33 bits), and so is every product
// or sum below 2^53. That covers every case in which plain 32-bit arithmetic would not
// overflow, so the results are the same there; beyond it they saturate instead of wrapping.
inline double Diff(std::int32_t a, std::int32_t b) {
    return static_cast<double>(static_cast<std::int64_t>(a) - b);
}

// The last steps of every mapping: the fine offset, which moves a mapped point only when the
// moved point stays on the screen, then the point written whole.
inline void Finish(const Geometry& g, AbsolutePoint p, AbsolutePoint& out) {
    if (g.fineOffset) {  // a zero offset leaves every point where it is
        const std::int64_t x = static_cast<std::int64_t>(p.x) + g.fineX;
        const std::int64_t y = static_cast<std::int64_t>(p.y) + g.fineY;
        if (g.offsetX <= x && x <= g.maxX && g.offsetY <= y && y <= g.maxY)
            p = {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
    }
    out = WholePoint<AbsolutePoint>(p.x, p.y);
}

// The linear transform, which never fails. Inline: nearly every panel maps with it, and the
// pointer path then maps without a call.
inline bool MapLinear(const Geometry& g, RawPoint& raw, AbsolutePoint& out) {
    if (g.exchangeAxes) std::swap(raw.x, raw.y);
    // Exact below 2^53, and beyond that the result saturates anyway.
    Finish(g,
           {SaturateToInt32(Diff(raw.x, g.linearX0) * g.linearScaleX + g.linearOffsetX),
            SaturateToInt32(Diff(raw.y, g.linearY0) * g.linearScaleY + g.linearOffsetY)},
           out);
    return true;
}

// The line through calibration point A and a later point B, as (B - A) and its squared length.
struct Line {
    RawPoint a;
    double dx, dy, len2;
};

}  // namespace mapping

// A panel's settings prepared for mapping many points.
class MappingPlan {
  public:
    // The plan of all-zero settings (a panel's before its settings are read).
    MappingPlan();
    // Stores into `settings` what MapRawPoint would store (the linear transform's defaults and
    // zeroed offsets).
    explicit MappingPlan(DeviceSettings& settings);

    // Same result, and the same change to `raw`, as MapRawPoint with the plan's settings.
    bool Map(RawPoint& raw, AbsolutePoint& out) const {
        if (geometry_.mode == calib_mode::kNone) return mapping::MapLinear(geometry_, raw, out);
        // The grid reads and writes the point through memory: a copy, so that the caller's
        // point can stay in registers for the linear transform.
        RawPoint gridRaw = raw;
        const bool mapped = MapGrid(gridRaw, out);
        raw = gridRaw;
        return mapped;
    }

  private:
    bool MapGrid(RawPoint& raw, AbsolutePoint& out) const;

    mapping::Geometry geometry_;
    // Lines from each calibration point to its right neighbour and to the one below it.
    std::array<mapping::Line, kCalibPointCount> across_{}, down_{};
};

}  // namespace nvc
