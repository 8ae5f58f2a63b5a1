/*
 * Checks how RawModel turns a pen position in 0..1 into raw controller coordinates. Each axis has
 * an origin and a span, and the tests also cover exchanged axes, a bow that bends the middle,
 * seeded noise and clamping to signed 16 bits.
 */
#include "sim/raw_model.h"

#include <gtest/gtest.h>

namespace nvc::sim {
namespace {

TEST(RawModel, DefaultsMatchTheUncalibratedCorners) {
    RawModel m;
    // With the default calibration x runs from 121 over a span of 801 up to 922, and y runs from
    // 891 over a span of -754 down to 137.
    EXPECT_EQ(m.Read({0, 0}), (RawPoint{121, 891}));
    EXPECT_EQ(m.Read({1, 1}), (RawPoint{922, 137}));
    EXPECT_EQ(m.Read({0.5, 0.5}), (RawPoint{522, 514}));  // 521.5 and 514 rounded
}

TEST(RawModel, ExchangedAxesReportTheOtherPosition) {
    RawModel m({.exchangeAxes = true});
    // Pen at the right edge, top: x channel sees the vertical position (top = 0).
    EXPECT_EQ(m.Read({1, 0}), (RawPoint{121, 137}));
}

TEST(RawModel, NegativeSpanInvertsAnAxis) {
    RawModel m({.x = {922, -801}});
    EXPECT_EQ(m.Read({0, 0}).x, 922);
    EXPECT_EQ(m.Read({1, 0}).x, 121);
}

TEST(RawModel, BowBendsTheMiddleButKeepsTheEdges) {
    // Without the bow the middle would read 500; here it reads 600 while both ends stay at 0 and
    // 1000.
    RawModel m({.x = {0, 1000}, .y = {0, 1000}, .bow = 0.1});
    EXPECT_EQ(m.Read({0, 0}), (RawPoint{0, 0}));
    EXPECT_EQ(m.Read({1, 1}), (RawPoint{1000, 1000}));
    EXPECT_EQ(m.Read({0.5, 0.5}), (RawPoint{600, 600}));
}

TEST(RawModel, NoiseStaysInItsBandAndRepeatsWithTheSeed) {
    // A span of 0 fixes the value at 500, so any change seen comes from the noise of ±3.
    RawModelConfig config{.x = {500, 0}, .y = {500, 0}, .noise = 3, .seed = 7};
    RawModel a(config), b(config);
    bool varied = false;
    for (int i = 0; i < 200; ++i) {
        RawPoint p = a.Read({0.3, 0.3});
        EXPECT_EQ(p, b.Read({0.3, 0.3}));
        EXPECT_GE(p.x, 497);
        EXPECT_LE(p.x, 503);
        varied = varied || p.x != 500;
    }
    EXPECT_TRUE(varied);
}

TEST(RawModel, ClampsToTheSixteenBitRange) {
    // The spans are far outside the range, so the result must come from the clamp at 32767 and
    // -32768.
    RawModel m({.x = {0, 1e6}, .y = {0, -1e6}});
    EXPECT_EQ(m.Read({1, 1}), (RawPoint{32767, -32768}));
}

}  // namespace
}  // namespace nvc::sim
