#include "host/output/screen_mapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace nvc::output {
namespace {

constexpr UnitRect kPrimaryUnits{0, 0, 65535, 65535};

struct MappingCase {
    MonitorRect monitor;
    UnitRect units;
    std::int32_t x;
    std::int32_t y;
    Pixel expected;
};

class MapToMonitorTest : public testing::TestWithParam<MappingCase> {};

TEST_P(MapToMonitorTest, LandsOnExpectedPixel) {
    const MappingCase& c = GetParam();
    const Pixel pixel = MapToMonitor(c.monitor, c.units, c.x, c.y);
    EXPECT_EQ(pixel.x, c.expected.x);
    EXPECT_EQ(pixel.y, c.expected.y);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, MapToMonitorTest,
    testing::Values(
        // 0 and 65535 reach the first and the last pixel, not one past it.
        MappingCase{{0, 0, 1920, 1080}, kPrimaryUnits, 0, 0, {0, 0}},
        MappingCase{{0, 0, 1920, 1080}, kPrimaryUnits, 65535, 65535, {1919, 1079}},
        // Positions land on the nearest pixel: 32767 * 1919 / 65535 = 959.48 and
        // 32768 * 1023 / 65535 = 511.51.
        MappingCase{{0, 0, 1920, 1080}, kPrimaryUnits, 32767, 32767, {959, 539}},
        MappingCase{{0, 0, 1024, 768}, kPrimaryUnits, 32768, 32768, {512, 384}},
        // The position the utility gives pixel (51, 43) of a 1024 x 768 display,
        // rnd(65535 / 1023 * 51) and rnd(65535 / 767 * 43), lands on that pixel.
        MappingCase{{0, 0, 1024, 768}, kPrimaryUnits, 3267, 3674, {51, 43}},
        // A primary monitor right of and below another one.
        MappingCase{{1920, 200, 1280, 1024}, kPrimaryUnits, 0, 0, {1920, 200}},
        MappingCase{{1920, 200, 1280, 1024}, kPrimaryUnits, 65535, 65535, {3199, 1223}},
        MappingCase{{1920, 200, 1280, 1024}, kPrimaryUnits, 32767, 32767, {2559, 711}},
        // A primary monitor left of the root origin.
        MappingCase{{-1280, 0, 1280, 1024}, kPrimaryUnits, 65535, 0, {-1, 0}},
        // A 1280 x 1024 monitor right of a 1024 x 768 primary spans its own units: their edges
        // reach its first and last pixels, and the position the utility gives its pixel
        // (640, 512), 65535 + rnd(81919 / 1279 * 640) and rnd(87380 / 1023 * 512), lands there.
        MappingCase{{1024, 0, 1280, 1024}, {65535, 0, 147454, 87380}, 65535, 0, {1024, 0}},
        MappingCase{{1024, 0, 1280, 1024}, {65535, 0, 147454, 87380}, 147454, 87380, {2303, 1023}},
        MappingCase{{1024, 0, 1280, 1024}, {65535, 0, 147454, 87380}, 106527, 43733, {1664, 512}},
        // Positions off the range stay on the monitor, even at the int32 extremes.
        MappingCase{{100, 50, 800, 600}, kPrimaryUnits, -1, 65536, {100, 649}},
        MappingCase{{100, 50, 800, 600}, kPrimaryUnits, 2147483647, -2147483647 - 1, {899, 50}},
        MappingCase{
            {0, 0, 800, 600}, {-2147483647 - 1, 0, 2147483647, 65535}, 2147483647, 0, {799, 0}},
        // A monitor without pixels, or a part of the space without units, keeps everything at
        // its corner.
        MappingCase{{10, 20, 0, -5}, kPrimaryUnits, 65535, 32767, {10, 20}},
        MappingCase{{10, 20, 800, 600}, {5, 5, 5, 5}, 65535, 32767, {10, 20}}));

struct RegulatedCase {
    const char* name;
    MonitorRect monitor;
    MonitorRect primary;
    UnitRect expected;
};

class RegulatedRectTest : public testing::TestWithParam<RegulatedCase> {};

// The same parts the utility gives the panels on these displays.
TEST_P(RegulatedRectTest, MatchesTheUtilitysRectangle) {
    EXPECT_EQ(RegulatedRect(GetParam().monitor, GetParam().primary), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, RegulatedRectTest,
    testing::Values(
        RegulatedCase{"Primary", {0, 0, 1024, 768}, {0, 0, 1024, 768}, {0, 0, 65535, 65535}},
        RegulatedCase{
            "RightOf", {1024, 0, 1280, 1024}, {0, 0, 1024, 768}, {65535, 0, 147454, 87380}},
        RegulatedCase{"LeftOf", {0, 0, 1280, 1024}, {1280, 0, 1024, 768}, {-81919, 0, 0, 87380}},
        RegulatedCase{"Below", {0, 768, 800, 600}, {0, 0, 1024, 768}, {0, 65535, 51199, 116734}},
        RegulatedCase{
            "AboveLeft", {-100, -50, 640, 480}, {0, 0, 1024, 768}, {-6400, -4267, 34559, 36693}}),
    [](const testing::TestParamInfo<RegulatedCase>& info) { return info.param.name; });

struct DesktopCase {
    const char* name;
    std::vector<MonitorRect> monitors;
    std::size_t primary;
    std::int32_t x;
    std::int32_t y;
    Pixel expected;
};

class MapToDesktopTest : public testing::TestWithParam<DesktopCase> {};

TEST_P(MapToDesktopTest, LandsOnTheRightMonitor) {
    const DesktopCase& c = GetParam();
    const Pixel pixel = MapToDesktop(c.monitors, c.primary, c.x, c.y);
    EXPECT_EQ(pixel.x, c.expected.x);
    EXPECT_EQ(pixel.y, c.expected.y);
}

// A 1024 x 768 primary with a 1280 x 1024 display right of it, a 1280 x 1024 one left of it
// (the root window's origin is then the left display's corner) and an 800 x 600 one below it.
// The positions are those the utility gives the displays' pixels (its centre pixel, for one).
const std::vector<MonitorRect> kRightOf{{0, 0, 1024, 768}, {1024, 0, 1280, 1024}};
const std::vector<MonitorRect> kLeftOf{{0, 0, 1280, 1024}, {1280, 0, 1024, 768}};
const std::vector<MonitorRect> kThree{{0, 0, 1024, 768}, {1024, 0, 1280, 1024}, {0, 768, 800, 600}};

INSTANTIATE_TEST_SUITE_P(
    Layouts, MapToDesktopTest,
    testing::Values(
        DesktopCase{"OnePrimary", {{0, 0, 1024, 768}}, 0, 65535, 65535, {1023, 767}},
        DesktopCase{"OnePrimaryOffRangeStaysOnIt", {{0, 0, 1024, 768}}, 0, 90000, -5, {1023, 0}},
        // The panel's centre on the display right of the primary, not clamped to the primary.
        DesktopCase{"RightOfCentre", kRightOf, 0, 106527, 43733, {1664, 512}},
        DesktopCase{"RightOfLastPixel", kRightOf, 0, 147454, 87380, {2303, 1023}},
        // The edge both share belongs to the primary.
        DesktopCase{"SharedEdgeIsThePrimarys", kRightOf, 0, 65535, 100, {1023, 1}},
        DesktopCase{"PrimaryStaysWithAnotherBeside", kRightOf, 0, 32768, 32768, {512, 384}},
        // Left of the primary: negative units, and the primary not first among the monitors.
        DesktopCase{"LeftOfFirstPixel", kLeftOf, 1, -81919, 0, {0, 0}},
        DesktopCase{"LeftOfCentre", kLeftOf, 1, -40927, 43733, {640, 512}},
        DesktopCase{"PrimaryRightOfAnother", kLeftOf, 1, 0, 0, {1280, 0}},
        DesktopCase{"BelowCentre", kThree, 0, 25632, 91177, {400, 1068}},
        DesktopCase{"ThirdRightOfStillReached", kThree, 0, 147454, 0, {2303, 0}},
        // Under the primary's right half nothing is shown: the pointer goes to the nearest
        // display's edge, never off the desktop.
        DesktopCase{"GapGoesToNearestDisplay", kThree, 0, 60000, 100000, {799, 1171}},
        DesktopCase{"FarOffGoesToNearestCorner", kThree, 0, 400000, -400000, {2303, 0}},
        DesktopCase{"NoMonitors", {}, 0, 100, 100, {0, 0}}),
    [](const testing::TestParamInfo<DesktopCase>& info) { return info.param.name; });

// Every pixel of every display, at the position the utility gives it, lands on itself: the
// taps of a panel calibrated on any display go where they were calibrated.
TEST(MapToDesktopTest, EveryPixelOfEveryDisplayLandsOnItself) {
    for (const auto& [monitors, primary] :
         {std::pair{kRightOf, std::size_t{0}}, std::pair{kLeftOf, std::size_t{1}},
          std::pair{kThree, std::size_t{0}}}) {
        for (const MonitorRect& m : monitors) {
            const UnitRect units = RegulatedRect(m, monitors[primary]);
            const auto utility = [](std::int32_t first, std::int32_t last, std::int32_t pixel,
                                    std::int32_t pixels) {
                return first + static_cast<std::int32_t>(std::nearbyint(
                                   static_cast<double>(last - first) / (pixels - 1) * pixel));
            };
            // A display beside the primary shares its touching column or row with the
            // primary's edge, whose units are the primary's.
            const bool other = &m != &monitors[primary];
            const auto onPrimary = [&](std::int32_t x, std::int32_t y) {
                return other && x >= 0 && x <= 65535 && y >= 0 && y <= 65535;
            };
            const std::int32_t midX = units.left + (units.right - units.left) / 2;
            const std::int32_t midY = units.top + (units.bottom - units.top) / 2;
            for (std::int32_t x = 0; x < m.width; ++x) {
                const std::int32_t ux = utility(units.left, units.right, x, m.width);
                if (onPrimary(ux, midY)) continue;
                const Pixel p = MapToDesktop(monitors, primary, ux, midY);
                ASSERT_EQ(p.x, m.left + x) << "column " << x << " of the monitor at " << m.left;
            }
            for (std::int32_t y = 0; y < m.height; ++y) {
                const std::int32_t uy = utility(units.top, units.bottom, y, m.height);
                if (onPrimary(midX, uy)) continue;
                const Pixel p = MapToDesktop(monitors, primary, midX, uy);
                ASSERT_EQ(p.y, m.top + y) << "row " << y << " of the monitor at " << m.top;
            }
        }
    }
}

}  // namespace
}  // namespace nvc::output
