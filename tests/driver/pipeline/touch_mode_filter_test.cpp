/*
 * Checks TouchModeFilter against a table in which each mode either returns the event kind
 * unchanged or returns 0, and modes outside 1..6 (0, 7, -1) pass all three kinds.
 */
#include "driver/pipeline/touch_mode_filter.h"

#include <gtest/gtest.h>

namespace nvc {
namespace {

TEST(TouchModeFilter, Table) {
    struct Row {
        std::int32_t mode;
        bool press, move, release;
    };
    const Row rows[] = {
        {1, true, false, false}, {2, false, false, true}, {3, true, true, true},
        {4, true, false, true},  {5, false, true, false}, {6, true, true, true},
        {0, true, true, true},   {7, true, true, true},   {-1, true, true, true},
    };
    for (const Row& r : rows) {
        // Each expectation streams the mode, so a failure names the table row it came from.
        EXPECT_EQ(TouchModeFilter(r.mode, kTouchPress), r.press ? kTouchPress : 0) << r.mode;
        EXPECT_EQ(TouchModeFilter(r.mode, kTouchMove), r.move ? kTouchMove : 0) << r.mode;
        EXPECT_EQ(TouchModeFilter(r.mode, kTouchRelease), r.release ? kTouchRelease : 0) << r.mode;
    }
}

}  // namespace
}  // namespace nvc
