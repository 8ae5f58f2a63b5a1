/*
 * Checks the channel's message framing: requests built with MakeRequest are encoded, joined into
 * one byte stream and decoded back, and malformed framing puts the Decoder into a failed state
 * that later well-formed input does not clear.
 */
#include "platform/channel/wire.h"

#include <gtest/gtest.h>

namespace nvc::channel {
namespace {

// Builds a request of the given kind, then overwrites its id so every message in a test carries a
// known, distinct id for the equality check.
Message Make(Kind kind, std::uint32_t id, std::vector<std::uint8_t> data = {}) {
    Message m = MakeRequest(kind, std::move(data));
    m.id = id;
    return m;
}

TEST(Wire, EveryKindRoundTripsEvenWhenFedOneByteAtATime) {
    std::vector<Message> messages = {Make(Kind::Create, 1),
                                     Make(Kind::Read, 2),
                                     Make(Kind::DeviceControl, 3, {0x55}),
                                     Make(Kind::Cancel, 4),
                                     Make(Kind::Sim, 6, {'t', 'a', 'p'}),
                                     Make(Kind::Completion, 7, {1, 2, 3})};
    // Non-default length, code, status and information values on some messages make the round trip
    // cover fields beyond kind, id and data; comparing the whole vector fails if any field is
    // lost.
    messages[1].length = 1024;
    messages[2].code = 0x000F203C;
    messages[2].length = 1;
    messages[5].status = static_cast<NTSTATUS>(0xC0000120);
    messages[5].information = 3;

    std::vector<std::uint8_t> stream;
    for (const auto& m : messages) {
        auto bytes = Encode(m);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    Decoder d;
    std::vector<Message> out;
    // Feeding one byte per call and draining Next after each forces the decoder to assemble every
    // message across many partial Feeds.
    for (std::uint8_t b : stream) {
        d.Feed(&b, 1);
        while (auto m = d.Next()) out.push_back(*m);
    }
    EXPECT_FALSE(d.Failed());
    EXPECT_EQ(out, messages);
}

TEST(Wire, MalformedMessagesFailTheDecoderForGood) {
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"body shorter than kind and id", {4, 0, 0, 0, 1, 0, 0, 0}},
        {"body longer than the limit", {0x01, 0x00, 0x01, 0x00}},
        {"unknown kind", {5, 0, 0, 0, 99, 1, 0, 0, 0}},
        {"read without its length", {6, 0, 0, 0, 2, 1, 0, 0, 0, 0}},
        {"read length too large", {9, 0, 0, 0, 2, 1, 0, 0, 0, 0, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        Decoder d;
        d.Feed(c.bytes.data(), c.bytes.size());
        EXPECT_FALSE(d.Next()) << c.what;
        EXPECT_TRUE(d.Failed()) << c.what;
        // A well-formed message fed after the failure still yields nothing from Next, so the
        // failed state persists.
        auto more = Encode(Make(Kind::Create, 1));
        d.Feed(more.data(), more.size());
        EXPECT_FALSE(d.Next()) << c.what;
    }
}

}  // namespace
}  // namespace nvc::channel
