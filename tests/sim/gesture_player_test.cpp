/*
 * Checks that GesturePlayer, built from a script and a start time in ms, reports through ContactAt
 * whether a finger is down at a given ms and where. The position is given as u and v from 0 to 1,
 * along with the index of the touching step.
 */
#include "sim/gesture_player.h"

#include <gtest/gtest.h>

#include "tests/sim/script_fixture.h"

namespace nvc::sim {
namespace {

using testing::Script;

TEST(GesturePlayer, FollowsTheScriptInTime) {
    GesturePlayer p(Script("screen 11 21\n"
                           "wait 100\n"
                           "tap 5 10\n"
                           "drag 0 0 10 20 100\n"
                           "hold 10 0 30\n"),
                    1000);
    // Start 1000, then a 100 ms wait, kTapMs of tap, a 100 ms drag and a 30 ms hold; the cases put
    // kTapMs at 50.
    EXPECT_EQ(p.EndMs(), 1000u + 100 + kTapMs + 100 + 30);
    struct Case {
        std::uint64_t at;
        bool down;
        double u, v;
        std::uint32_t stroke;
    };
    // On the 11 by 21 screen, x 5 and y 10 give 0.5; halfway through the drag (1200) both are 0.5
    // again; wait steps take no stroke number.
    const Case cases[] = {
        {0, false, 0, 0, 0},         {1099, false, 0, 0, 0},    {1100, true, 0.5, 0.5, 0},
        {1149, true, 0.5, 0.5, 0},   {1150, true, 0.0, 0.0, 1}, {1200, true, 0.5, 0.5, 1},
        {1249, true, 0.99, 0.99, 1}, {1250, true, 1.0, 0.0, 2}, {1279, true, 1.0, 0.0, 2},
        {1280, false, 0, 0, 0},      {99999, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        auto contact = p.ContactAt(c.at);
        ASSERT_EQ(contact.has_value(), c.down) << c.at;
        if (!contact) continue;
        EXPECT_DOUBLE_EQ(contact->at.u, c.u) << c.at;
        EXPECT_DOUBLE_EQ(contact->at.v, c.v) << c.at;
        EXPECT_EQ(contact->stroke, c.stroke) << c.at;
    }
}

// The only point of a one-pixel screen lies at u 0.
TEST(GesturePlayer, SinglePixelScreenMapsToTheEdge) {
    GesturePlayer p(Script("screen 1 1\ntap 0 0"), 0);
    ASSERT_TRUE(p.ContactAt(0));
    EXPECT_EQ(p.ContactAt(0)->at.u, 0.0);
}

}  // namespace
}  // namespace nvc::sim
