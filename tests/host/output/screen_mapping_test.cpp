#include "host/output/screen_mapping.h"

#include <gtest/gtest.h>

namespace nvc::output {
namespace {

struct MappingCase {
    MonitorRect monitor;
    std::int32_t x;
    std::int32_t y;
    Pixel expected;
};

class MapToMonitorTest : public testing::TestWithParam<MappingCase> {};

TEST_P(MapToMonitorTest, LandsOnExpectedPixel) {
    const MappingCase& c = GetParam();
    const Pixel pixel = MapToMonitor(c.monitor, c.x, c.y);
    EXPECT_EQ(pixel.x, c.expected.x);
    EXPECT_EQ(pixel.y, c.expected.y);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, MapToMonitorTest,
    testing::Values(
        // 0 and 65535 reach the first and the last pixel, not one past it.
        MappingCase{{0, 0, 1920, 1080}, 0, 0, {0, 0}},
        MappingCase{{0, 0, 1920, 1080}, 65535, 65535, {1919, 1079}},
        // Positions land on the nearest pixel: 32767 * 1919 / 65535 = 959.48 and
        // 32768 * 1023 / 65535 = 511.51.
        MappingCase{{0, 0, 1920, 1080}, 32767, 32767, {959, 539}},
        MappingCase{{0, 0, 1024, 768}, 32768, 32768, {512, 384}},
        // The position the utility gives pixel (51, 43) of a 1024 x 768 display,
        // rnd(65535 / 1023 * 51) and rnd(65535 / 767 * 43), lands on that pixel.
        MappingCase{{0, 0, 1024, 768}, 3267, 3674, {51, 43}},
        // A primary monitor right of and below another one.
        MappingCase{{1920, 200, 1280, 1024}, 0, 0, {1920, 200}},
        MappingCase{{1920, 200, 1280, 1024}, 65535, 65535, {3199, 1223}},
        MappingCase{{1920, 200, 1280, 1024}, 32767, 32767, {2559, 711}},
        // A primary monitor left of the root origin.
        MappingCase{{-1280, 0, 1280, 1024}, 65535, 0, {-1, 0}},
        // Positions off the range stay on the monitor, even at the int32 extremes.
        MappingCase{{100, 50, 800, 600}, -1, 65536, {100, 649}},
        MappingCase{{100, 50, 800, 600}, 2147483647, -2147483647 - 1, {899, 50}},
        // A monitor without pixels keeps everything at its corner.
        MappingCase{{10, 20, 0, -5}, 65535, 32767, {10, 20}}));

}  // namespace
}  // namespace nvc::output
