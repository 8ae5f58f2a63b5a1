#include "driver/pipeline/coordinate_mapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace nvc {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

struct Rect {
    std::int32_t left, top, right, bottom;
};

DeviceSettings WithRect(Rect r, std::int32_t calibMode) {
    DeviceSettings s;
    s[slot::OffsetX] = r.left;
    s[slot::OffsetY] = r.top;
    s[slot::ScrMaxResX] = r.right;
    s[slot::ScrMaxResY] = r.bottom;
    s[slot::CalibMode] = calibMode;
    return s;
}

// A panel whose raw readings are an affine image of the output rectangle, slightly sheared
// and with raw Y growing upward: u, v in 0..1 across and down the rectangle.
struct AffinePanel {
    double RawX(double u, double v) const { return 120.0 + 800.0 * u + 40.0 * v; }
    double RawY(double u, double v) const { return 890.0 - 760.0 * v + 40.0 * u; }
};

// Output rectangle whose width and height divide by 4, so every grid node has an exact
// absolute position.
constexpr Rect kGridRect{1000, 500, 65000, 64500};

DeviceSettings AffineGrid(int side) {
    DeviceSettings s = WithRect(kGridRect, side == 5 ? 2 : 1);
    const AffinePanel panel;
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) {
            const double u = c / double(side - 1), v = r / double(side - 1);
            s.CalibX(std::size_t(r * side + c)) = std::int32_t(std::lround(panel.RawX(u, v)));
            s.CalibY(std::size_t(r * side + c)) = std::int32_t(std::lround(panel.RawY(u, v)));
        }
    return s;
}

AbsolutePoint Map(DeviceSettings s, RawPoint raw) {
    AbsolutePoint out{-1, -1};
    EXPECT_TRUE(MapRawPoint(s, raw, out));
    return out;
}

TEST(LinearTransform, FreshDeviceStoresDefaultsAndUsesFullRange) {
    struct Case {
        RawPoint raw;
        AbsolutePoint expected;
    };
    // scaleX = 65535 / 802 = 81, scaleY = 65535 / -753 = -87; no clamping.
    for (const Case& c : {Case{{121, 891}, {0, 0}}, Case{{922, 137}, {64881, 65598}},
                          Case{{0, 0}, {-121 * 81, -891 * -87}}}) {
        DeviceSettings s;
        RawPoint raw = c.raw;
        AbsolutePoint out;
        ASSERT_TRUE(MapRawPoint(s, raw, out));
        EXPECT_EQ(out, c.expected) << c.raw.x << "," << c.raw.y;
        EXPECT_EQ(s.CalibX(0), 121);
        EXPECT_EQ(s.CalibX(1), 922);
        EXPECT_EQ(s.CalibY(0), 891);
        EXPECT_EQ(s.CalibY(1), 137);
    }
}

TEST(LinearTransform, EmptyRectangleZeroesOffsetsInSettings) {
    DeviceSettings s = WithRect({700, 300, 700, 9000}, 0);
    RawPoint raw{121, 891};
    AbsolutePoint out;
    ASSERT_TRUE(MapRawPoint(s, raw, out));
    EXPECT_EQ(out, (AbsolutePoint{0, 0}));
    EXPECT_EQ(s[slot::OffsetX], 0);
    EXPECT_EQ(s[slot::OffsetY], 0);
    // The stored offsets make the next call see a real rectangle 0..700 by 0..9000.
    raw = {922, 137};
    ASSERT_TRUE(MapRawPoint(s, raw, out));
    EXPECT_EQ(out, (AbsolutePoint{801 * (700 / 802), -754 * (9000 / -753)}));
}

TEST(LinearTransform, CoincidingCornersFallBackToDefaultsForThatAxisOnly) {
    DeviceSettings s = WithRect({0, 0, 65535, 65535}, 0);
    s.CalibX(0) = 500;
    s.CalibX(1) = 499;  // 499 - 500 + 1 = 0
    s.CalibY(0) = 100;
    s.CalibY(1) = 1100;
    const AbsolutePoint out = Map(s, {922, 600});
    EXPECT_EQ(out.x, 801 * 81);
    EXPECT_EQ(out.y, 500 * (65535 / 1001));
    EXPECT_EQ(s.CalibX(0), 500);  // the fallback is not stored
}

TEST(LinearTransform, ExtremeValuesSaturateInsteadOfWrapping) {
    struct Case {
        std::string name;
        DeviceSettings s;
        RawPoint raw;
        AbsolutePoint expected;
    };
    std::vector<Case> cases;
    {
        // rangeX = 2^32 - 1 and scale 2^31 - 1: the product needs 42 bits.
        DeviceSettings s = WithRect({kMin, 0, kMax, 65535}, 0);
        s.CalibX(0) = 0;
        s.CalibX(1) = 1;
        s.CalibY(0) = 0;
        s.CalibY(1) = 65534;
        cases.push_back({"wide range", s, {1000, -1000}, {kMax, -1000}});
        cases.push_back({"wide range negative", s, {-1000, 0}, {kMin, 0}});
    }
    {
        // Raw minus corner needs 33 bits.
        DeviceSettings s = WithRect({0, 0, 65535, 65535}, 0);
        s.CalibX(0) = kMax;
        s.CalibX(1) = kMax - 100;
        s.CalibY(0) = kMin;
        s.CalibY(1) = kMin + 65534;
        cases.push_back({"far corners", s, {kMin, kMax}, {kMax, kMax}});
    }
    for (auto& c : cases) EXPECT_EQ(Map(c.s, c.raw), c.expected) << c.name;
}

TEST(AxisExchange, RotationLowBitsOneOrThreeExchangeRawAxes) {
    struct Case {
        std::int32_t rotation;
        RawPoint mappedAs;
    };
    for (const Case& c : {Case{0, {100, 700}}, Case{1, {700, 100}}, Case{2, {100, 700}},
                          Case{3, {700, 100}}, Case{5, {700, 100}}, Case{-1, {700, 100}}}) {
        DeviceSettings s;
        s[slot::Rotation] = c.rotation;
        RawPoint raw{100, 700};
        AbsolutePoint out;
        ASSERT_TRUE(MapRawPoint(s, raw, out));
        EXPECT_EQ(raw, c.mappedAs) << "rotation " << c.rotation;
        EXPECT_EQ(out, Map(DeviceSettings{}, c.mappedAs)) << "rotation " << c.rotation;
    }
}

TEST(FineOffset, AppliedOnlyWhenBothAxesStayInsideTheRectangle) {
    struct Case {
        std::int32_t ux, uy;
        AbsolutePoint expected;
    };
    // Fresh defaults map (121, 891) to (0, 0) inside 0..65535.
    for (const Case& c :
         {Case{10, 20, {10, 20}}, Case{-1, 5, {0, 0}}, Case{65535, 0, {65535, 0}},
          Case{65536, 0, {0, 0}}, Case{0, 70000, {0, 0}}, Case{kMax, kMax, {0, 0}}}) {
        DeviceSettings s = WithRect({0, 0, 65535, 65535}, 0);
        s[slot::uOffsetX] = c.ux;
        s[slot::uOffsetY] = c.uy;
        EXPECT_EQ(Map(s, {121, 891}), c.expected) << c.ux << "," << c.uy;
    }
}

TEST(Grids, FailWithoutCalibrationOrWithZeroDivisor) {
    struct Case {
        std::string name;
        DeviceSettings s;
        RawPoint raw{400, 400};
    };
    std::vector<Case> cases;
    for (std::int32_t mode : {1, 3, 7, -1}) {
        DeviceSettings s = AffineGrid(3);
        s[slot::CalibMode] = mode;
        s[slot::ScrMaxResX] = s[slot::OffsetX];
        cases.push_back({"9-point empty width, mode " + std::to_string(mode), s});
    }
    {
        DeviceSettings s = AffineGrid(3);
        s[slot::ScrMaxResY] = s[slot::OffsetY] + 1;  // halfH = 0
        cases.push_back({"9-point height 1", s});
        s = AffineGrid(3);
        s.CalibX(1) = 0;
        cases.push_back({"9-point CalibX1 0", s});
        s = AffineGrid(5);
        s[slot::ScrMaxResX] = s[slot::OffsetX] + 3;  // cellW = 0
        cases.push_back({"25-point width 3", s});
        s = AffineGrid(5);
        s.CalibX(1) = 0;
        cases.push_back({"25-point CalibX1 0", s});
    }
    {
        // Left and right lines of the top-left cell cross at (110, 110): a point there has
        // distance 0 to both.
        DeviceSettings s = WithRect(kGridRect, 2);
        const RawPoint p0{120, 100}, p1{100, 100}, p5{100, 120}, p6{120, 120};
        for (auto [k, p] : {std::pair{0, p0}, {1, p1}, {5, p5}, {6, p6}}) {
            s.CalibX(std::size_t(k)) = p.x;
            s.CalibY(std::size_t(k)) = p.y;
        }
        cases.push_back({"25-point zero distance sum", s, {110, 110}});
    }
    for (int side : {3, 5}) {
        // Every calibration point at the same place: every line has length 0.
        DeviceSettings s = AffineGrid(side);
        for (std::size_t k = 0; k < kCalibPointCount; ++k) {
            s.CalibX(k) = 500;
            s.CalibY(k) = 500;
        }
        cases.push_back({std::to_string(side * side) + "-point coinciding points", s});
    }
    for (auto& c : cases) {
        RawPoint raw = c.raw;
        AbsolutePoint out{7, 7};
        EXPECT_FALSE(MapRawPoint(c.s, raw, out)) << c.name;
        EXPECT_EQ(out, (AbsolutePoint{7, 7})) << c.name;
    }
}

TEST(NinePointGrid, CentreAndOutsideLeftLine) {
    const DeviceSettings s = AffineGrid(3);
    const std::int32_t halfW = (kGridRect.right - kGridRect.left) / 2;
    const std::int32_t halfH = (kGridRect.bottom - kGridRect.top) / 2;
    EXPECT_EQ(Map(s, {s.CalibX(4), s.CalibY(4)}),
              (AbsolutePoint{kGridRect.left + halfW, kGridRect.top + halfH}));
    // Left of the line P[0]-P[3] in the upper half.
    const AbsolutePoint left = Map(s, {60, 800});
    EXPECT_EQ(left.x, kGridRect.left);
    EXPECT_GT(left.y, kGridRect.top);
    EXPECT_LT(left.y, kGridRect.top + halfH);
}

TEST(TwentyFivePointGrid, PointAboveTopRowIsSnappedOntoIt) {
    const DeviceSettings s = AffineGrid(5);
    // P[1] = (320, 900), P[2] = (520, 910): the foot of (420, 950) on that top line is
    // (422, 905). Raw y is replaced by 905, so Dist(T, P) = 2. The foot on the bottom line
    // P[6]-P[7] is taken before the snap: (431, 715), Dist(P, B) = 190, and
    // Y = 500 + 16000 * 2 / 192 = 666.
    RawPoint raw{420, 950};
    AbsolutePoint out;
    DeviceSettings copy = s;
    ASSERT_TRUE(MapRawPoint(copy, raw, out));
    EXPECT_EQ(raw, (RawPoint{420, 905}));
    EXPECT_EQ(out.y, 666);
    EXPECT_GT(out.x, kGridRect.left + 16000);
    EXPECT_LT(out.x, kGridRect.left + 32000);
}

// Every node lands exactly on its position; points in between land on the affine truth
// within what the truncated raw distances allow: one raw unit's worth of absolute units,
// plus 1.
class AffineGridTest : public ::testing::TestWithParam<int> {};

TEST_P(AffineGridTest, NodesExactAndInteriorWithinOneRawUnit) {
    const int side = GetParam();
    const DeviceSettings s = AffineGrid(side);
    const double width = kGridRect.right - kGridRect.left;
    const double height = kGridRect.bottom - kGridRect.top;
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) {
            const std::size_t k = std::size_t(r * side + c);
            EXPECT_EQ(Map(s, {s.CalibX(k), s.CalibY(k)}),
                      (AbsolutePoint{kGridRect.left + std::int32_t(width) * c / (side - 1),
                                     kGridRect.top + std::int32_t(height) * r / (side - 1)}))
                << "node " << k;
        }

    const AffinePanel panel;
    // Absolute units per raw unit along each axis of this panel.
    const double toleranceX = width / 800.0 + 1.0;
    const double toleranceY = height / 760.0 + 1.0;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 2000; ++i) {
        const double u = unit(rng), v = unit(rng);
        const RawPoint raw{std::int32_t(std::lround(panel.RawX(u, v))),
                           std::int32_t(std::lround(panel.RawY(u, v)))};
        // Truth for the rounded raw point: invert the affine map.
        const double rx = raw.x - 120.0, ry = 890.0 - raw.y;
        const double det = 800.0 * 760.0 + 40.0 * 40.0;
        const double tu = (rx * 760.0 - 40.0 * ry) / det;
        const double tv = (800.0 * ry + 40.0 * rx) / det;
        const AbsolutePoint out = Map(s, raw);
        EXPECT_NEAR(out.x, kGridRect.left + tu * width, toleranceX) << u << "," << v;
        EXPECT_NEAR(out.y, kGridRect.top + tv * height, toleranceY) << u << "," << v;
    }
}

INSTANTIATE_TEST_SUITE_P(NineAndTwentyFive, AffineGridTest, ::testing::Values(3, 5));

// Degenerate and extreme grids (values drawn from a few coinciding or extreme values) never
// reach undefined behaviour; the sanitizer build checks every arithmetic step.
TEST(Grids, DegenerateAndExtremeValuesAreDefined) {
    const std::int32_t values[] = {0, 1, -1, 500, 501, kMax, kMin, kMax - 1, kMin + 1, 32767};
    std::mt19937 rng(11);
    auto pick = [&] { return values[rng() % std::size(values)]; };
    for (int i = 0; i < 20000; ++i) {
        DeviceSettings s;
        for (auto& v : s.values) v = pick();
        s[slot::CalibMode] = std::int32_t(rng() % 4);
        RawPoint raw{pick(), pick()};
        AbsolutePoint out;
        MapRawPoint(s, raw, out);
    }
}

}  // namespace
}  // namespace nvc
