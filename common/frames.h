// Controller frames as they cross between panel, driver and utility: the touch report, the
// 6-byte 0x33 frame, the information frame and the driver's right-click report. Decoders
// refuse input of the wrong length or first byte; encoders produce the exact wire bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nvc {

inline constexpr std::uint8_t kTouchPress = 0xC0;
inline constexpr std::uint8_t kTouchMove = 0xC1;
inline constexpr std::uint8_t kTouchRelease = 0xC2;
inline constexpr std::uint8_t kFrame33 = 0x33;
inline constexpr std::uint8_t kInformationFrameByte = 0x55;
inline constexpr std::uint8_t kRightClickReportByte = 0xF2;
inline constexpr std::uint8_t kRightClickReportEnd = 0x0D;

inline constexpr std::size_t kTouchReportLength = 5;
inline constexpr std::size_t kFrame33Length = 6;
inline constexpr std::size_t kInformationFrameLength = 18;
inline constexpr std::size_t kRightClickReportLength = 10;
inline constexpr std::size_t kModelNameLength = 14;
// The longest frame the controller sends; the assembler's buffer holds at least this.
inline constexpr std::size_t kLongestFrameLength = kInformationFrameLength;

constexpr bool IsTouchStatus(std::uint8_t b) {
    return b >= kTouchPress && b <= kTouchRelease;
}

using Bytes = std::span<const std::uint8_t>;

namespace wire {
constexpr std::int16_t LoadI16(Bytes b, std::size_t at) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)));
}
constexpr std::int32_t LoadI32(Bytes b, std::size_t at) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[at]) |
                                     (static_cast<std::uint32_t>(b[at + 1]) << 8) |
                                     (static_cast<std::uint32_t>(b[at + 2]) << 16) |
                                     (static_cast<std::uint32_t>(b[at + 3]) << 24));
}
template <std::size_t N>
constexpr void StoreLE(std::array<std::uint8_t, N>& out, std::size_t at, std::uint32_t v,
                       std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
}  // namespace wire

// 5 bytes: status, x and y as signed 16-bit little-endian raw controller units.
struct TouchReport {
    std::uint8_t status = 0;
    std::int16_t x = 0;
    std::int16_t y = 0;
    friend bool operator==(const TouchReport&, const TouchReport&) = default;
};

constexpr std::optional<TouchReport> DecodeTouchReport(Bytes b) {
    if (b.size() != kTouchReportLength || !IsTouchStatus(b[0])) return std::nullopt;
    return TouchReport{b[0], wire::LoadI16(b, 1), wire::LoadI16(b, 3)};
}

constexpr std::array<std::uint8_t, kTouchReportLength> EncodeTouchReport(const TouchReport& r) {
    std::array<std::uint8_t, kTouchReportLength> out{};
    out[0] = r.status;
    wire::StoreLE(out, 1, static_cast<std::uint16_t>(r.x), 2);
    wire::StoreLE(out, 3, static_cast<std::uint16_t>(r.y), 2);
    return out;
}

// 18 bytes: 0x55, firmware version, checksum (16-bit LE), model name (14 ASCII bytes). The
// name ends at the first byte below 33 or above 122, or after 14 characters.
struct InformationFrame {
    std::uint8_t version = 0;
    std::uint16_t checksum = 0;
    std::string modelName;
    friend bool operator==(const InformationFrame&, const InformationFrame&) = default;
};

inline std::optional<InformationFrame> DecodeInformationFrame(Bytes b) {
    if (b.size() < kInformationFrameLength || b[0] != kInformationFrameByte) return std::nullopt;
    InformationFrame f;
    f.version = b[1];
    f.checksum = static_cast<std::uint16_t>(b[2] | (b[3] << 8));
    for (std::size_t i = 4; i < 4 + kModelNameLength; ++i) {
        if (b[i] < 33 || b[i] > 122) break;
        f.modelName.push_back(static_cast<char>(b[i]));
    }
    return f;
}

// The model name is cut to 14 bytes; unused bytes are zero.
inline std::array<std::uint8_t, kInformationFrameLength> EncodeInformationFrame(
    std::uint8_t version, std::uint16_t checksum, std::string_view modelName) {
    std::array<std::uint8_t, kInformationFrameLength> out{};
    out[0] = kInformationFrameByte;
    out[1] = version;
    wire::StoreLE(out, 2, checksum, 2);
    for (std::size_t i = 0; i < modelName.size() && i < kModelNameLength; ++i)
        out[4 + i] = static_cast<std::uint8_t>(modelName[i]);
    return out;
}

// Kind of controller by its model name, compared without regard to case: 1 for "T" followed by
// "M" or "P", or "LA" with a sixth character "C"; 2 (resistive, the kind this system manages)
// for "TR", or "LA" with a sixth character "R"; 0 for anything else, a name too short included.
constexpr int ModelKindOf(std::string_view model) {
    auto up = [&](std::size_t i) -> char {
        if (i >= model.size()) return '\0';
        const char c = model[i];
        return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    };
    if (up(0) == 'T' && (up(1) == 'M' || up(1) == 'P')) return 1;
    if (up(0) == 'T' && up(1) == 'R') return 2;
    if (up(0) == 'L' && up(1) == 'A' && up(5) == 'C') return 1;
    if (up(0) == 'L' && up(1) == 'A' && up(5) == 'R') return 2;
    return 0;
}

// 10 bytes: 0xF2, X and Y of the release (absolute units, signed 32-bit LE), 0x0D.
struct RightClickReport {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const RightClickReport&, const RightClickReport&) = default;
};

constexpr std::optional<RightClickReport> DecodeRightClickReport(Bytes b) {
    if (b.size() != kRightClickReportLength || b[0] != kRightClickReportByte ||
        b[9] != kRightClickReportEnd)
        return std::nullopt;
    return RightClickReport{wire::LoadI32(b, 1), wire::LoadI32(b, 5)};
}

constexpr std::array<std::uint8_t, kRightClickReportLength> EncodeRightClickReport(
    const RightClickReport& r) {
    std::array<std::uint8_t, kRightClickReportLength> out{};
    out[0] = kRightClickReportByte;
    wire::StoreLE(out, 1, static_cast<std::uint32_t>(r.x), 4);
    wire::StoreLE(out, 5, static_cast<std::uint32_t>(r.y), 4);
    out[9] = kRightClickReportEnd;
    return out;
}

}  // namespace nvc
