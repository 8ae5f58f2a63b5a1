// The coordinate mapping, both straight from the settings and through a MappingPlan, against
// the previous implementation (reference_mapping.cpp) over random and degenerate settings and
// points: the result, the changed raw point, the point written and the changes stored into the
// settings must be the same bit for bit. NVC_MAPPING_DIFF_POINTS sets how many points are
// compared (the default keeps the test to a few seconds).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "common/rounding.h"
#include "common/setting_values.h"
#include "reference_mapping.h"

namespace nvc {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

class Generator {
  public:
    // The seed is fixed at the call site, so every run draws the same settings and points and a
    // failure repeats.
    explicit Generator(std::uint64_t seed) : rng_(seed) {}

    DeviceSettings Settings() {
        DeviceSettings s;
        // Below(8) picks one of eight entries, so 0, 1 and 2 come up twice as often as 3 and -1.
        const std::int32_t modes[] = {0, 0, 1, 1, 2, 2, 3, -1};
        s[slot::CalibMode] = modes[Below(8)];
        // One time in four the rotation is an edge value; otherwise it is 0 to 7.
        s[slot::Rotation] = Chance(4) ? Edge() : std::int32_t(Below(8));
        Rect(s);
        // One time in three both offsets fall in [-2000, 2000]; one time in ten of the rest they
        // are edge values; otherwise they are left as they are.
        if (Chance(3)) {
            s[slot::uOffsetX] = Small(2000);
            s[slot::uOffsetY] = Small(2000);
        } else if (Chance(10)) {
            s[slot::uOffsetX] = Edge();
            s[slot::uOffsetY] = Edge();
        }
        Calibration(s);
        return s;
    }

    RawPoint Point(const DeviceSettings& s) {
        switch (Below(8)) {
            case 0:  // a calibration point, or one raw unit beside it
            {
                const std::size_t k = Below(kCalibPointCount);
                const auto beside = [&](std::int32_t v) {
                    // Below(3) - 1 gives -1, 0 or +1. The sum is formed in 64 bits and saturated,
                    // so kMax + 1 stays kMax.
                    return SaturateToInt32(std::int64_t{v} + Below(3) - 1);
                };
                return {beside(s.CalibX(k)), beside(s.CalibY(k))};
            }
            case 1:
                return {Edge(), Edge()};
            case 2:
                return {std::int32_t(rng_()), std::int32_t(rng_())};
            case 3:  // the 16-bit range the controller reports
                // The conversion keeps the low 16 bits, giving values in [-32768, 32767].
                return {std::int16_t(rng_()), std::int16_t(rng_())};
            default:  // on and around the panel
                // Each coordinate falls in [-100, 1099].
                return {std::int32_t(Below(1200)) - 100, std::int32_t(Below(1200)) - 100};
        }
    }

  private:
    std::uint32_t Below(std::uint32_t n) {
        // Uniform in [0, n - 1]; n must be nonzero, because n - 1 would wrap to the largest value.
        return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng_);
    }
    bool Chance(std::uint32_t oneIn) { return Below(oneIn) == 0; }
    std::int32_t Small(std::int32_t range) {
        // Uniform in [-range, range]: Small(5) is Below(11) - 5, giving -5 to 5, and Small(0) is
        // always 0, which is how the grid gets no noise.
        return std::int32_t(Below(std::uint32_t(2 * range + 1))) - range;
    }
    std::int32_t Edge() {
        const std::int32_t values[] = {0,       1,          -1,      2,         65535,    65536,
                                       32767,   -32768,     kMax,    kMin,      kMax - 1, kMin + 1,
                                       1 << 26, -(1 << 26), 1 << 30, -(1 << 30)};
        // Draws one of the sixteen boundary values above with equal chance.
        return values[Below(std::size(values))];
    }

    void Rect(DeviceSettings& s) {
        switch (Below(6)) {
            case 0:
            case 1:
                s[slot::ScrMaxResX] = 65532;
                s[slot::ScrMaxResY] = 65532;
                break;
            case 2:  // a part of the screen
                s[slot::OffsetX] = std::int32_t(Below(30000));
                s[slot::OffsetY] = std::int32_t(Below(30000));
                // Here the maximum is the offset plus 0 to 34999, so it never falls below the
                // offset.
                s[slot::ScrMaxResX] = s[slot::OffsetX] + std::int32_t(Below(35000));
                s[slot::ScrMaxResY] = s[slot::OffsetY] + std::int32_t(Below(35000));
                break;
            case 3:  // tiny, empty or inverted
                s[slot::OffsetX] = Small(5);
                s[slot::OffsetY] = Small(5);
                s[slot::ScrMaxResX] = Small(5);
                s[slot::ScrMaxResY] = Small(5);
                break;
            default:
                s[slot::OffsetX] = Edge();
                s[slot::OffsetY] = Edge();
                s[slot::ScrMaxResX] = Edge();
                s[slot::ScrMaxResY] = Edge();
                break;
        }
    }

    void Calibration(DeviceSettings& s) {
        // The side is 5 in twenty-five-point mode and otherwise 3 or 2 with equal chance; it is at
        // least 2, so side - 1 is never zero in the divisions below.
        const std::int32_t side = s[slot::CalibMode] == calib_mode::kTwentyFivePoints ? 5
                                  : Chance(2)                                         ? 3
                                                                                      : 2;
        switch (Below(6)) {
            case 0:
            case 1:
            case 2: {  // a sheared grid, either way round, with some noise
                const bool flipX = Chance(4), flipY = Chance(2);
                const std::int32_t noise = Chance(2) ? 0 : std::int32_t(Below(60));
                for (std::int32_t r = 0; r < side; ++r)
                    for (std::int32_t c = 0; c < side; ++c) {
                        const std::int32_t u = flipX ? side - 1 - c : c,
                                           v = flipY ? side - 1 - r : r;
                        const std::size_t k = std::size_t(r * side + c);
                        // Integer division shears the grid: with side 3, u 2, v 1 and no noise, x
                        // = 120 + 800 + 20 = 940 and y = 890 - 380 + 40 = 550. Only side × side
                        // points are written; any others keep their earlier values.
                        s.CalibX(k) =
                            120 + 800 * u / (side - 1) + 40 * v / (side - 1) + Small(noise);
                        s.CalibY(k) =
                            890 - 760 * v / (side - 1) + 40 * u / (side - 1) + Small(noise);
                    }
                break;
            }
            case 3:  // anything in the controller's range
                for (std::size_t k = 0; k < kCalibPointCount; ++k) {
                    s.CalibX(k) = std::int32_t(Below(1024));
                    s.CalibY(k) = std::int32_t(Below(1024));
                }
                break;
            case 4:  // extremes
                for (std::size_t k = 0; k < kCalibPointCount; ++k) {
                    s.CalibX(k) = Edge();
                    s.CalibY(k) = Edge();
                }
                break;
            // The calibration points are left exactly as they were.
            default:  // never calibrated
                break;
        }
        // Coinciding neighbours make zero-length lines.
        for (std::uint32_t n = Chance(3) ? Below(4) + 1 : 0; n > 0; --n) {
            // k lies in [0, kCalibPointCount - 2], and the target is the next point or the point
            // one side further on, capped at 24; copying k onto it makes the two points coincide.
            const std::size_t k = Below(kCalibPointCount - 1);
            const std::size_t to =
                Chance(2) ? k + 1 : std::min<std::size_t>(k + std::size_t(side), 24);
            s.CalibX(to) = s.CalibX(k);
            s.CalibY(to) = s.CalibY(k);
        }
    }

    std::mt19937_64 rng_;
};

std::string Describe(const DeviceSettings& s, RawPoint p) {
    std::ostringstream out;
    out << "point " << p.x << "," << p.y << " settings";
    // Every setting value is printed, so a failure message holds enough to rebuild the case.
    for (std::int32_t v : s.values) out << ' ' << v;
    return out.str();
}

struct Outcome {
    bool mapped;
    RawPoint raw;
    AbsolutePoint out;
    DeviceSettings settings;
    // The defaulted equality compares all four fields, so a difference in the point, the output or
    // the settings written back counts as a mismatch.
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::uint64_t PointCount() {
    const char* v = std::getenv("NVC_MAPPING_DIFF_POINTS");
    // When the variable is unset, 2,000,000 points are compared.
    return v ? std::strtoull(v, nullptr, 10) : 2'000'000;
}

TEST(MappingDifferential, SameAsPreviousImplementationBitForBit) {
    constexpr int kPointsPerSettings = 40;
    const std::uint64_t total = PointCount();
    Generator gen(20261213);
    std::uint64_t mapped = 0, compared = 0;
    // compared grows by 40 per settings draw, so the count is rounded up to a multiple of 40: a
    // total of 50 compares 80 points.
    while (compared < total) {
        const DeviceSettings settings = gen.Settings();
        DeviceSettings planSettings = settings;
        // The plan is built over its own copy, so any change its construction makes goes into
        // planSettings and not into settings, which the reference and direct runs start from.
        const MappingPlan plan(planSettings);
        for (int i = 0; i < kPointsPerSettings; ++i, ++compared) {
            const RawPoint p = gen.Point(settings);
            // The sentinel output makes any difference in whether, or what, each implementation
            // writes show up in the comparison.
            const AbsolutePoint untouched{-7, -7};

            // Each run starts from its own copy of the point, the output and the settings, so no
            // run sees another's changes.
            Outcome expected{false, p, untouched, settings};
            expected.mapped =
                reference::ReferenceMapRawPoint(expected.settings, expected.raw, expected.out);
            Outcome direct{false, p, untouched, settings};
            direct.mapped = MapRawPoint(direct.settings, direct.raw, direct.out);
            Outcome planned{false, p, untouched, planSettings};
            planned.mapped = plan.Map(planned.raw, planned.out);

            ASSERT_EQ(direct, expected) << "MapRawPoint differs at " << Describe(settings, p);
            ASSERT_EQ(planned, expected) << "MappingPlan differs at " << Describe(settings, p);
            mapped += expected.mapped;
        }
    }
    // The generator must reach both outcomes often, or the comparison proves little.
    EXPECT_GT(mapped, total / 4);
    // With the default 2,000,000 points, between 500,000 and 1,800,000 of them must map.
    EXPECT_LT(mapped, total - total / 10);
}

}  // namespace
}  // namespace nvc
