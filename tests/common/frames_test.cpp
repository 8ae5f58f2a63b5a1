/*
 * Checks the frame codecs against fixed byte sequences: touch reports, information frames and
 * their model names, model kinds, and right-click reports. Each is decoded and, where an encoder
 * exists, encoded back to the same bytes. A decoder's result tests false when it refuses input, so
 * the refusal cases only check that.
 */
#include "common/frames.h"

#include <gtest/gtest.h>

#include <vector>

namespace nvc {
namespace {

TEST(TouchReport, DecodesSignedLittleEndianCoordinates) {
    // Bytes 1–2 and 3–4 are read as signed little-endian 16-bit values. 0x38,0xFF is 0xFF38, which
    // is -200 as an int16, and 0x20,0x00 is 32.
    const std::vector<std::uint8_t> bytes = {0xC1, 0x38, 0xFF, 0x20, 0x00};
    auto r = DecodeTouchReport(bytes);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, kTouchMove);
    EXPECT_EQ(r->x, -200);
    EXPECT_EQ(r->y, 32);
    EXPECT_EQ(EncodeTouchReport(*r), (std::array<std::uint8_t, 5>{0xC1, 0x38, 0xFF, 0x20, 0x00}));
}

TEST(TouchReport, RefusesWrongLengthOrStatus) {
    // Refused inputs: empty, four bytes and six bytes where five are needed, and five-byte reports
    // whose first byte is not a touch status.
    const std::vector<std::vector<std::uint8_t>> bad = {
        {}, {0xC0, 1, 2, 3}, {0xC0, 1, 2, 3, 4, 5}, {0xC3, 1, 2, 3, 4}, {0x55, 1, 2, 3, 4}};
    for (const auto& b : bad) EXPECT_FALSE(DecodeTouchReport(b)) << b.size();
}

TEST(InformationFrame, ParsesVersionChecksumAndModel) {
    std::vector<std::uint8_t> b = {0x55, 0x02, 0x34, 0x12, 'T', 'R', '1', '2', '3', '4'};
    // The frame is 18 bytes, and the zero padding after the name falls outside the printable
    // range, so the model reads as TR1234.
    b.resize(18, 0);
    auto f = DecodeInformationFrame(b);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->version, 2);
    EXPECT_EQ(f->checksum, 0x1234);
    EXPECT_EQ(f->modelName, "TR1234");
    EXPECT_EQ(EncodeInformationFrame(2, 0x1234, "TR1234"),
              (std::array<std::uint8_t, 18>{0x55, 2, 0x34, 0x12, 'T', 'R', '1', '2', '3', '4'}));
}

TEST(InformationFrame, ModelNameStopsAtFourteenCharactersOrOutsidePrintableRange) {
    struct Case {
        std::vector<std::uint8_t> name;
        std::string expected;
    };
    const Case cases[] = {
        {{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O'},
         "ABCDEFGHIJKLMN"},
        {{'T', 'R', ' ', 'X'}, "TR"},
        {{'T', 'R', '{', 'X'}, "TR"},  // '{' is 123, above 'z'
        {{'!', 'z'}, "!z"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> b = {0x55, 0, 0, 0};
        b.insert(b.end(), c.name.begin(), c.name.end());
        // Pads to 18 bytes but keeps longer input whole, so the fifteen-letter name reaches the
        // decoder intact and is cut at fourteen.
        b.resize(std::max<std::size_t>(b.size(), 18), 0);
        auto f = DecodeInformationFrame(b);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->modelName, c.expected);
    }
}

TEST(InformationFrame, ShortFrameIsRefused) {
    std::vector<std::uint8_t> b(10, 0);
    b[0] = 0x55;
    EXPECT_FALSE(DecodeInformationFrame(b));
}

TEST(InformationFrame, ModelKindIgnoresCaseAndShortNames) {
    const struct {
        const char* model;
        int kind;
    } cases[] = {{"TR1234", 2}, {"la12xr", 2}, {"LA12XC", 1}, {"TM01", 1}, {"tp", 1},
                 {"TX12", 0},   {"LA", 0},     {"T", 0},      {"", 0},     {"LA12X", 0}};
    for (const auto& c : cases) EXPECT_EQ(ModelKindOf(c.model), c.kind) << c.model;
}

TEST(RightClickReport, RoundTripsNegativeAndLargeCoordinates) {
    const RightClickReport r{-5, 65535};
    auto bytes = EncodeRightClickReport(r);
    EXPECT_EQ(bytes[0], 0xF2);
    EXPECT_EQ(bytes[1], 0xFB);
    EXPECT_EQ(bytes[4], 0xFF);
    EXPECT_EQ(bytes[5], 0xFF);
    EXPECT_EQ(bytes[6], 0xFF);
    EXPECT_EQ(bytes[7], 0x00);
    EXPECT_EQ(bytes[9], 0x0D);
    EXPECT_EQ(DecodeRightClickReport(bytes), r);
    // Clearing byte 9 makes the decoder refuse the bytes, so that byte is checked on decoding.
    bytes[9] = 0;
    EXPECT_FALSE(DecodeRightClickReport(bytes));
}

}  // namespace
}  // namespace nvc
