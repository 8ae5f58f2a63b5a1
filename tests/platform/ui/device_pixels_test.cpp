#include "platform/ui/device_pixels.h"

#include <gtest/gtest.h>

namespace nvc::ui {
namespace {

struct Case {
    const char* name;
    ScreenScale scale;
    QRect device;
    QRect logical;
};

// A window placed over a device rectangle must cover all of it: at 1.5 a 1024-pixel monitor is
// 682.7 logical pixels, and a window of 682 would leave its last device pixels uncovered.
TEST(DevicePixelsTest, LogicalRectanglesCoverTheirDevicePixels) {
    const Case cases[] = {
        {"unscaled", {{0, 0}, 1.0}, {0, 0, 1024, 768}, {0, 0, 1024, 768}},
        {"twice", {{0, 0}, 2.0}, {0, 0, 1024, 768}, {0, 0, 512, 384}},
        {"one and a half", {{0, 0}, 1.5}, {0, 0, 1024, 768}, {0, 0, 683, 512}},
        // A screen right of the primary keeps its corner; only the distance from it scales.
        {"second screen", {{1024, 0}, 2.0}, {1024, 0, 1280, 1024}, {1024, 0, 640, 512}},
        {"left of the primary", {{-1280, 0}, 1.5}, {-1280, 0, 1280, 1024}, {-1280, 0, 854, 683}},
        // Inside a screen, a corner between logical pixels moves out to the one before it.
        {"inner", {{1024, 0}, 2.0}, {1101, 51, 200, 100}, {1062, 25, 101, 51}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect logical = c.scale.ToLogical(c.device);
        EXPECT_EQ(logical, c.logical);
        EXPECT_TRUE(c.scale.ToDevice(logical).contains(c.device));
    }
}

TEST(DevicePixelsTest, DeviceRectanglesOfLogicalOnes) {
    const ScreenScale half{{1024, 0}, 1.5};
    EXPECT_EQ(half.ToDevice({1024, 0, 683, 512}), QRect(1024, 0, 1025, 768));
    EXPECT_EQ(half.ToDevice({1024, 20, 683, 480}), QRect(1024, 30, 1025, 720));
}

}  // namespace
}  // namespace nvc::ui
