// The display table from Qt's own screens: a desktop of two screens side by side, the second
// to the left of the primary, given to Qt's offscreen platform as its screen layout. Run
// again with the screens scaled (QT_SCALE_FACTOR, or their DPI in NVC_TEST_SCREEN_DPI), the
// table must not change: it holds device pixels.
#include "utility/core/qt_displays.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QGuiApplication>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace nvc::core {
namespace {

TEST(QtDisplays, ScreensBecomeTheTable) {
    const std::vector<MonitorInfo> monitors = QtDisplayProvider().Monitors();
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0].name, "DP-1");
    EXPECT_TRUE(monitors[0].primary);
    EXPECT_EQ(monitors[0].bitsPerPixel, 32);
    EXPECT_EQ(monitors[0].description, "DP-1") << "no maker or model: the output's name";
    const DisplayTable t = MakeDisplayTable(monitors);
    EXPECT_EQ(t.DisplayCount, 2);
    EXPECT_EQ(t.PrimaryDisplay, 0);
    EXPECT_EQ(t.MonitorRect[1], (Rect{-1280, 0, 0, 1024}));
    EXPECT_EQ(t.RegulatedRect[1], (Rect{-81919, 0, 0, 87380}));
    EXPECT_EQ(t.DisplayResX[1], 1280);
    EXPECT_EQ(t.OriginX, 1280);
}

}  // namespace
}  // namespace nvc::core

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const auto config = std::filesystem::temp_directory_path() /
                        ("nvc-screens-" + std::to_string(::getpid()) + ".json");
    // The screens' DPI as a desktop sets it (Xft.dpi on X11): 192 makes Qt scale them by 2.
    const char* dpiVariable = std::getenv("NVC_TEST_SCREEN_DPI");
    const std::string dpi = dpiVariable ? dpiVariable : "96";
    std::ofstream(config) << R"({"screens": [
        {"name": "DP-1", "x": 1280, "y": 0, "width": 1024, "height": 768,
         "logicalDpi": )" << dpi
                          << R"(, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "HDMI-1", "x": 0, "y": 0, "width": 1280, "height": 1024,
         "logicalDpi": )" << dpi
                          << R"(, "logicalBaseDpi": 96, "dpr": 1}]})";
    const std::string platform = "offscreen:configfile=" + config.string();
    ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    const int result = RUN_ALL_TESTS();
    std::filesystem::remove(config);
    return result;
}
