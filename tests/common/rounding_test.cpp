/*
 * Pins down the rounding helpers. rnd rounds halves to the even neighbour, and TruncToInt32 drops
 * the fraction; both clamp to the int32 range. RndChecked returns nothing instead of clamping.
 */
#include "common/rounding.h"

#include <gtest/gtest.h>

#include <limits>

namespace nvc {
namespace {

// Halves go to the even neighbour on both signs (2.5 gives 2, -1.5 gives -2), and values past the
// range clamp: 1e12 gives 2147483647.
TEST(Rounding, RndRoundsHalvesToEven) {
    const struct {
        double in;
        std::int32_t out;
    } cases[] = {{0.5, 0},
                 {1.5, 2},
                 {2.5, 2},
                 {-0.5, 0},
                 {-1.5, -2},
                 {-2.5, -2},
                 {2.4999, 2},
                 {2.5001, 3},
                 {-7.6, -8},
                 {1e12, 2147483647},
                 {-1e12, -2147483647 - 1}};
    for (const auto& c : cases) EXPECT_EQ(rnd(c.in), c.out) << c.in;
}

// NaN maps to 0 and the infinities to the matching end. 2147483647.9 truncates to the maximum,
// while 2147483648.0 only reaches it by clamping.
TEST(Rounding, TruncationGoesTowardZeroAndSaturates) {
    const struct {
        double in;
        std::int32_t out;
    } cases[] = {{2.9, 2},
                 {-2.9, -2},
                 {0.999, 0},
                 {3e9, 2147483647},
                 {-3e9, -2147483647 - 1},
                 // Each side of the range's ends.
                 {2147483647.9, 2147483647},
                 {2147483648.0, 2147483647},
                 {-2147483648.9, -2147483647 - 1},
                 {-2147483649.0, -2147483647 - 1},
                 {-std::numeric_limits<double>::infinity(), -2147483647 - 1},
                 {std::numeric_limits<double>::quiet_NaN(), 0},
                 {std::numeric_limits<double>::infinity(), 2147483647}};
    for (const auto& c : cases) EXPECT_EQ(TruncToInt32(c.in), c.out) << c.in;
}

TEST(Rounding, CheckedRoundingRefusesValuesOutside32Bits) {
    // 2147483647.4 rounds down into range and is kept. 2147483647.6 would round to 2147483648, one
    // past the maximum, so it is refused, like 1e300 and NaN.
    EXPECT_EQ(RndChecked(2147483647.4), 2147483647);
    EXPECT_EQ(RndChecked(-2147483648.0), -2147483647 - 1);
    EXPECT_FALSE(RndChecked(2147483647.6));
    EXPECT_FALSE(RndChecked(1e300));
    EXPECT_FALSE(RndChecked(std::numeric_limits<double>::quiet_NaN()));
}

}  // namespace
}  // namespace nvc
