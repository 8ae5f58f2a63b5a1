/*
 * Checks InterruptStream, a byte queue of fixed capacity. Append packs frames back to back,
 * AppendAlone keeps a frame in packets that hold no other bytes, and Take copies out the next
 * packet, up to the buffer's size.
 */
#include "sim/interrupt_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace nvc::sim {
namespace {

using Packet = std::vector<std::uint8_t>;

// Drains the stream in reads of 8 bytes until Take returns 0.
std::vector<Packet> Packets(InterruptStream& s) {
    std::vector<Packet> out;
    for (;;) {
        Packet p(8);
        std::size_t n = s.Take(p);
        if (n == 0) return out;
        p.resize(n);
        out.push_back(p);
    }
}

TEST(InterruptStream, PacksFramesBackToBack) {
    InterruptStream s(64);
    s.Append(Packet{1, 2, 3, 4, 5});
    s.Append(Packet{6, 7, 8, 9, 10});
    s.Append(Packet{11, 12, 13, 14, 15});
    // 15 bytes split into 8 and 7, across frame boundaries.
    EXPECT_EQ(Packets(s),
              (std::vector<Packet>{{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15}}));
}

TEST(InterruptStream, AResponseTravelsInPacketsOfItsOwn) {
    InterruptStream s(64);
    s.Append(Packet{1, 2, 3});
    s.AppendAlone(Packet{0x77, 0x01});
    s.Append(Packet{4, 5});
    EXPECT_EQ(Packets(s), (std::vector<Packet>{{1, 2, 3}, {0x77, 0x01}, {4, 5}}));
}

TEST(InterruptStream, AFrameThatDoesNotFitIsDroppedWhole) {
    InterruptStream s(8);
    EXPECT_TRUE(s.Append(Packet{1, 2, 3, 4, 5}));
    // 5 bytes held plus 4 more would exceed the capacity of 8, so the frame is refused; 3 more fit
    // exactly.
    EXPECT_FALSE(s.Append(Packet{6, 7, 8, 9}));
    EXPECT_FALSE(s.AppendAlone(Packet{6, 7, 8, 9}));
    EXPECT_TRUE(s.Append(Packet{6, 7, 8}));
    EXPECT_EQ(Packets(s), (std::vector<Packet>{{1, 2, 3, 4, 5, 6, 7, 8}}));
}

TEST(InterruptStream, ClearForgetsBytesAndBoundaries) {
    InterruptStream s(64);
    s.AppendAlone(Packet{1, 2});
    s.Clear();
    s.Append(Packet{3, 4, 5});
    s.Append(Packet{6});
    // After Clear, the earlier frame's boundaries no longer split the packets.
    EXPECT_EQ(Packets(s), (std::vector<Packet>{{3, 4, 5, 6}}));
}

}  // namespace
}  // namespace nvc::sim
