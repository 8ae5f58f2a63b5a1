// Regulated rectangles of the display table.
#include "utility/core/display_table.h"

#include <gtest/gtest.h>

namespace nvc::core {
namespace {

TEST(DisplayTable, PrimaryGetsTheWholeSpaceAndOthersTheirShareOfIt) {
    const auto table = MakeDisplayTable({
        {{1024, 0, 2304, 1024}, {1024, 0, 2304, 984}, false},
        {{0, 0, 1024, 768}, {0, 0, 1024, 740}, true},
        {{-800, 0, 0, 600}, {-800, 0, 0, 600}, false},
    });
    EXPECT_EQ(table.DisplayCount, 3);
    EXPECT_EQ(table.PrimaryDisplay, 1);
    EXPECT_EQ(table.RegulatedRect[1], (Rect{0, 0, 65535, 65535}));
    EXPECT_EQ(table.RegulatedRect[0], (Rect{65535, 0, 147454, 87380}));
    EXPECT_LT(table.RegulatedRect[2].left, 0);
    EXPECT_EQ(table.WorkRect[1].bottom, 740);
}

TEST(DisplayTable, KeepsFourAndMeasuresFromThePrimary) {
    std::vector<MonitorInfo> monitors;
    for (int i = 0; i < 5; ++i)
        monitors.push_back({{100 + i * 800, 50, 900 + i * 800, 650}, {}, i == 1});
    const auto table = MakeDisplayTable(monitors);
    EXPECT_EQ(table.DisplayCount, 4);
    EXPECT_EQ(table.MonitorRect[1], (Rect{0, 0, 800, 600}));
    EXPECT_EQ(table.MonitorRect[0], (Rect{-800, 0, 0, 600}));
    EXPECT_EQ(MakeDisplayTable({}).DisplayCount, 0);
}

}  // namespace
}  // namespace nvc::core
