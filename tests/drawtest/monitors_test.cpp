/*
 * Checks MonitorTable, which Fill builds from a FakeDisplays layout and which keeps at most three
 * entries, each a width, a height and a monitor rectangle. The tests trace the count and contents
 * of the entries for several layouts, a device that must not take a slot, the fallback that sends
 * a display index without an entry to entry 0, and a zero monitor count that still leaves one
 * entry.
 */
#include "drawtest/monitors.h"

#include <gtest/gtest.h>

#include "tests/drawtest/fake_displays.h"

namespace nvc::drawtest {
namespace {

// Width and height are the rectangle's spans: {1024, 0, 2304, 1024} gives 1280 by 1024, and
// {-1280, -256, 0, 768} gives 1280 by 768+256 = 1024. With four monitors only three are recorded.
TEST(MonitorTableTest, RecordsUpToThreeEntriesByIndex) {
    struct Case {
        const char* name;
        FakeDisplays displays;
        std::int32_t recorded;
        std::vector<MonitorTable::Entry> entries;
    };
    const Case cases[] = {
        {"one", FakeDisplays::Layout({{0, 0, 1024, 768}}), 1, {{1024, 768, {0, 0, 1024, 768}}}},
        {"two",
         FakeDisplays::Layout({{0, 0, 1024, 768}, {1024, 0, 2304, 1024}}),
         2,
         {{1024, 768, {0, 0, 1024, 768}}, {1280, 1024, {1024, 0, 2304, 1024}}}},
        {"three",
         FakeDisplays::Layout({{0, 0, 800, 600}, {800, 0, 1600, 600}, {1600, 0, 2400, 600}}),
         3,
         {{800, 600, {0, 0, 800, 600}},
          {800, 600, {800, 0, 1600, 600}},
          {800, 600, {1600, 0, 2400, 600}}}},
        {"left of primary",
         FakeDisplays::Layout({{0, 0, 1024, 768}, {-1280, -256, 0, 768}}),
         2,
         {{1024, 768, {0, 0, 1024, 768}}, {1280, 1024, {-1280, -256, 0, 768}}}},
        {"four: the fourth is left out",
         FakeDisplays::Layout({{0, 0, 10, 10}, {10, 0, 20, 10}, {20, 0, 30, 10}, {30, 0, 40, 10}}),
         3,
         {{10, 10, {0, 0, 10, 10}}, {10, 10, {10, 0, 20, 10}}, {10, 10, {20, 0, 30, 10}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MonitorTable table;
        table.Fill(c.displays);
        EXPECT_EQ(table.RecordedCount(), c.recorded);
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            EXPECT_EQ(table.At(i).width, c.entries[i].width);
            EXPECT_EQ(table.At(i).height, c.entries[i].height);
            EXPECT_EQ(table.At(i).monitor, c.entries[i].monitor);
        }
    }
}

TEST(MonitorTableTest, DetachedDevicesAreSkipped) {
    FakeDisplays d = FakeDisplays::Layout({{0, 0, 1024, 768}, {1024, 0, 1824, 600}});
    // The inserted device has both numeric fields zero and sits ahead of the real ones. The
    // expected widths, 1024 and 1824-1024 = 800, show that it took no slot.
    d.devices.insert(d.devices.begin(), DisplayDevice{"\\\\.\\DISPLAYV", 0, 0});
    MonitorTable table;
    table.Fill(d);
    EXPECT_EQ(table.At(0).width, 1024);
    EXPECT_EQ(table.At(1).width, 800);
}

TEST(MonitorTableTest, DisplayOutsideTheRecordedEntriesMeansEntryZero) {
    MonitorTable table;
    table.Fill(FakeDisplays::Layout({{0, 0, 1024, 768}, {-800, 0, 0, 600}}));
    struct Case {
        std::int32_t display;
        std::int32_t left, width, next;
    };
    // Display 0 moves on to 1, and display 1 wraps back to 0. Indices 2, 3, -1 and the int32
    // maximum have no entry, so each reads as display 0: left 0, width 1024, next 1.
    const Case cases[] = {{0, 0, 1024, 1}, {1, -800, 800, 0}, {2, 0, 1024, 1},
                          {3, 0, 1024, 1}, {-1, 0, 1024, 1},  {2147483647, 0, 1024, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(table.ScreenLeft(c.display), c.left) << c.display;
        EXPECT_EQ(table.ScreenWid(c.display), c.width) << c.display;
        EXPECT_EQ(table.NextDisplay(c.display), c.next) << c.display;
    }
}

TEST(MonitorTableTest, NoMonitorsReportedStillGivesOneEntryOfThePrimarySize) {
    FakeDisplays d;
    d.count = 0;
    d.primary = {640, 480};
    d.monitors = {{0, 0, 640, 480}, {640, 0, 1280, 480}};  // enumeration without a count
    MonitorTable table;
    table.Fill(d);
    EXPECT_EQ(table.RecordedCount(), 1);
    // Each enumerated monitor lands in entry 0, so the last rectangle is the one kept. Its 640 by
    // 480 span equals the primary size here.
    EXPECT_EQ(table.At(0).monitor, (MonitorRect{640, 0, 1280, 480}));  // k stays at 0
    EXPECT_EQ(table.ScreenWid(0), 640);
    EXPECT_EQ(table.ScreenHei(0), 480);
    // With a single entry, NextDisplay has nowhere else to go.
    EXPECT_EQ(table.NextDisplay(0), 0);
}

}  // namespace
}  // namespace nvc::drawtest
