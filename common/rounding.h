// The two conversions of a real value to an integer: the driver truncates toward zero, the
// programs round to the nearest integer with halves to even. Values beyond the 32-bit range
// saturate and NaN gives 0, so no conversion is ever undefined.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace nvc {

constexpr std::int32_t SaturateToInt32(std::int64_t v) {
    if (v > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

inline std::int32_t SaturateToInt32(double v) {
    // Every value of magnitude below 2^31 truncates into the 32-bit range, to what the
    // saturating steps below would give: one test for nearly every value.
    if (std::fabs(v) < 2147483648.0) return static_cast<std::int32_t>(v);
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Driver conversion: truncation toward zero. The conversion in SaturateToInt32 truncates
// already, and a value saturates exactly when its truncation would, so no rounding step is
// needed (it costs a long instruction sequence where the processor has no rounding
// instruction).
inline std::int32_t TruncToInt32(double v) {
    return SaturateToInt32(v);
}

// Nearest integer, halves to even, as a real value.
inline double RoundHalfEven(double v) {
    double r = std::round(v);  // halves away from zero
    if (std::fabs(v - std::trunc(v)) == 0.5) r = 2.0 * std::round(v / 2.0);
    return r;
}

// rnd(…) of the programs.
inline std::int32_t rnd(double v) {
    return SaturateToInt32(RoundHalfEven(v));
}

// rnd(…) for outside input: no value when the result does not fit in 32 bits or v is not a
// number.
inline std::optional<std::int32_t> RndChecked(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    double r = RoundHalfEven(v);
    if (r > 2147483647.0 || r < -2147483648.0) return std::nullopt;
    return static_cast<std::int32_t>(r);
}

}  // namespace nvc
