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
    std::int32_t mode;      // 0 linear, 1 nine-point, 2 twenty-five-point
    bool exchangeAxes;      // rotation 1 or 3
    bool gridUsable;        // a grid has its calibration and non-empty cells
    bool sx, sy;            // a grid's raw X grows to the right, raw Y downward
    std::int32_t linearX0;  // the linear transform's first corner and scale per axis
    std::int32_t linearY0;
    double linearScaleX, linearScaleY;
    std::int64_t cellW, cellH;  // a grid's cell size
    std::int32_t offsetX, offsetY, maxX, maxY, fineX, fineY;
    bool fineOffset;  // fineX or fineY is not 0

    // Stores the linear transform's defaults and zeroed offsets into `settings` as mapping
    // with them would.
    static Geometry Of(DeviceSettings& settings);
};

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
    bool Map(RawPoint& raw, AbsolutePoint& out) const;

  private:
    mapping::Geometry geometry_;
    // Lines from each calibration point to its right neighbour and to the one below it.
    std::array<mapping::Line, kCalibPointCount> across_{}, down_{};
};

}  // namespace nvc
