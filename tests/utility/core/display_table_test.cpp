// The display table from fake layouts: rectangles, regulated rectangles, the entries kept, and
// the pixel and unit conversions.
#include "utility/core/display_table.h"

#include <gtest/gtest.h>

namespace nvc::core {
namespace {

// Builds one fake monitor whose work area is its whole rectangle less 40 pixels at the bottom; by
// default it is not primary, is described as "Panel 1" and uses 32 bits per pixel.
MonitorInfo Monitor(Rect r, bool primary = false, std::string description = "Panel 1",
                    std::int16_t bpp = 32) {
    MonitorInfo m;
    m.monitor = r;
    m.work = {r.left, r.top, r.right, r.bottom - 40};
    m.primary = primary;
    m.name = "out";
    m.description = std::move(description);
    m.bitsPerPixel = bpp;
    return m;
}

TEST(DisplayTable, SingleDisplaySpansTheWholeSpace) {
    // With one display its regulated rectangle is the whole 0..65535 space, so the last pixel, 799
    // of 800, maps to 65535 and the work area's bottom is 600 - 40 = 560.
    const auto t = MakeDisplayTable({Monitor({0, 0, 800, 600}, true)});
    EXPECT_EQ(t.DisplayCount, 1);
    EXPECT_EQ(t.RegulatedRect[0], (Rect{0, 0, 65535, 65535}));
    EXPECT_EQ(t.DisplayResX[0], 800);
    EXPECT_EQ(t.DisplayResY[0], 600);
    EXPECT_EQ(t.WorkRect[0], (Rect{0, 0, 800, 560}));
    EXPECT_EQ(PixelToUnitX(t, 0, 799), 65535);
    EXPECT_EQ(PixelToUnitY(t, 0, 599), 65535);
}

TEST(DisplayTable, PrimaryGetsTheWholeSpaceAndOthersTheirShareOfIt) {
    // The primary is listed second. The 1280-pixel display to its right is scaled by the primary's
    // 1024 pixels: 1280 / 1024 * 65535 adds 81919, reaching 147454, and 1024 / 768 * 65535 gives a
    // height of 87380. The 800-pixel display on the left starts at -51199.
    const auto t = MakeDisplayTable({
        Monitor({1024, 0, 2304, 1024}),
        Monitor({0, 0, 1024, 768}, true),
        Monitor({-800, 0, 0, 600}),
    });
    EXPECT_EQ(t.DisplayCount, 3);
    EXPECT_EQ(t.PrimaryDisplay, 1);
    EXPECT_EQ(t.RegulatedRect[1], (Rect{0, 0, 65535, 65535}));
    EXPECT_EQ(t.RegulatedRect[0], (Rect{65535, 0, 147454, 87380}));
    EXPECT_EQ(t.RegulatedRect[2].left, -51199);
    EXPECT_EQ(t.WorkRect[1].bottom, 728);
}

TEST(DisplayTable, RectanglesAreMeasuredFromThePrimarysCorner) {
    // Rectangles are shifted by the primary's left corner, 800, so the display at 0..800 becomes
    // -800..0 and gets a negative regulated left edge.
    const auto t =
        MakeDisplayTable({Monitor({0, 0, 800, 600}), Monitor({800, 0, 1824, 768}, true)});
    EXPECT_EQ(t.MonitorRect[0], (Rect{-800, 0, 0, 600}));
    EXPECT_EQ(t.MonitorRect[1], (Rect{0, 0, 1024, 768}));
    EXPECT_EQ(t.OriginX, 800);
    EXPECT_LT(t.RegulatedRect[0].left, 0);
}

TEST(DisplayTable, FourAreKeptWithThePrimaryAmongThem) {
    std::vector<MonitorInfo> monitors;
    // Five displays with the primary listed last: four entries are kept, and the primary is among
    // them at index 3, at the origin and with the whole space.
    for (int i = 0; i < 5; ++i)
        monitors.push_back(Monitor({i * 800, 0, 800 + i * 800, 600}, i == 4));
    const auto t = MakeDisplayTable(monitors);
    EXPECT_EQ(t.DisplayCount, 4);
    EXPECT_EQ(t.PrimaryDisplay, 3);
    EXPECT_EQ(t.DisplayNumber[3], 4);
    EXPECT_EQ(t.MonitorRect[3], (Rect{0, 0, 800, 600}));
    EXPECT_EQ(t.RegulatedRect[3], (Rect{0, 0, 65535, 65535}));
}

TEST(DisplayTable, MirroredOutputsCountOnce) {
    // The mirror has the same rectangle as the primary and is not counted, so the display to its
    // right takes index 1 with the 65535..131070 share of a second 1024-pixel width.
    auto mirror = Monitor({0, 0, 1024, 768}, false, "Projector");
    const auto t =
        MakeDisplayTable({Monitor({0, 0, 1024, 768}, true), mirror, Monitor({1024, 0, 2048, 768})});
    EXPECT_EQ(t.DisplayCount, 2);
    EXPECT_EQ(t.DisplayNumber[1], 1);
    EXPECT_EQ(t.RegulatedRect[1], (Rect{65535, 0, 131070, 65535}));
}

TEST(DisplayTable, EqualDescriptionsGetSecondaryOnTheNextOnly) {
    // Only the entry right after one with an equal description gets " Secondary"; with three equal
    // descriptions the third is plain again.
    const auto two =
        MakeDisplayTable({Monitor({0, 0, 800, 600}, true), Monitor({800, 0, 1600, 600})});
    EXPECT_EQ(two.DisplayString[0], "Panel 1");
    EXPECT_EQ(two.DisplayString[1], "Panel 1 Secondary");
    const auto three =
        MakeDisplayTable({Monitor({0, 0, 800, 600}, true), Monitor({800, 0, 1600, 600}),
                          Monitor({1600, 0, 2400, 600})});
    EXPECT_EQ(three.DisplayString[1], "Panel 1 Secondary");
    EXPECT_EQ(three.DisplayString[2], "Panel 1");
}

// A primary without geometry would divide every share by 0: the previous shares stay, and
// the monitor keeps its previous rectangles.
TEST(DisplayTable, NoGeometryKeepsWhatWasThere) {
    const auto before =
        MakeDisplayTable({Monitor({0, 0, 1024, 768}, true), Monitor({1024, 0, 2304, 1024})});
    auto lost = Monitor({}, true);
    lost.monitor.reset();
    const std::vector<MonitorInfo> now = {lost, Monitor({1024, 0, 2304, 1024})};
    EXPECT_EQ(MonitorsWithoutGeometry(now), 1u);
    // Passing the previous table keeps its shares when the primary has no geometry, and an empty
    // monitor list changes nothing, so the previous count of 2 stays.
    const auto after = MakeDisplayTable(now, before);
    EXPECT_EQ(after.RegulatedRect, before.RegulatedRect);
    EXPECT_EQ(after.MonitorRect[0], (Rect{0, 0, 1024, 768}));
    EXPECT_EQ(MakeDisplayTable({}, before).DisplayCount, 2) << "no monitors: nothing changes";
}

TEST(DisplayTable, ColourTexts) {
    EXPECT_EQ(ScreenColorText(8), "256 Color");
    EXPECT_EQ(ScreenColorText(16), "High Color(16 bit)");
    EXPECT_EQ(ScreenColorText(24), "16777216 Color");
    EXPECT_EQ(ScreenColorText(32), "True Color(32 bit)");
}

// A value stored from pixels and shown again must not move: on a display of another width than
// the primary's, converting back through 65535 turned 35 pixels into 44.
TEST(DisplayConversions, RoundTripOnEveryDisplay) {
    // Conversions use each display's own pixel size, so pixels go to units and back unchanged,
    // negative ones included. On the 1024 by 768 primary, one pixel is 64 units across and 85
    // units down.
    const auto t =
        MakeDisplayTable({Monitor({0, 0, 1024, 768}, true), Monitor({1024, 0, 2304, 1024})});
    for (std::int32_t d : {0, 1}) {
        for (std::int32_t px : {0, 1, 35, 500, -3}) {
            EXPECT_EQ(UnitToPixelX(t, d, PixelToUnitX(t, d, px)), px) << d << " " << px;
            EXPECT_EQ(UnitToPixelY(t, d, PixelToUnitY(t, d, px)), px) << d << " " << px;
        }
    }
    EXPECT_EQ(PixelToUnitX(t, 0, 1), 64);
    EXPECT_EQ(PixelToUnitY(t, 0, 1), 85);
    EXPECT_EQ(UnitToPixelX(t, 0, 64), 1);
}

TEST(DisplayConversions, IndexesOutsideTheTableAndDegenerateDisplays) {
    const auto t =
        MakeDisplayTable({Monitor({0, 0, 1024, 768}, true), Monitor({1024, 0, 2304, 1024})});
    // Display indexes outside the table convert as display 0 does.
    for (std::int32_t d : {-1, 2, 3, 4, 100})
        EXPECT_EQ(PixelToUnitX(t, d, 1), PixelToUnitX(t, 0, 1)) << d;
    // A 1 by 1 display and an empty table both give 0 instead of dividing by a zero span.
    const auto tiny = MakeDisplayTable({Monitor({0, 0, 1, 1}, true)});
    EXPECT_EQ(PixelToUnitX(tiny, 0, 5), 0);
    EXPECT_EQ(UnitToPixelY(tiny, 0, 5), 0);
    EXPECT_EQ(PixelToUnitX(DisplayTable{}, 0, 5), 0);
}

}  // namespace
}  // namespace nvc::core
