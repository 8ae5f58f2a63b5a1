// The absolute pointer space that driver, utility and driver host share: 0..65535 spans the
// primary display from its first to its last pixel; every other display lies outside that
// range at its distance from the primary's top-left corner, measured in the primary's units
// (negative to its left or above it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/rounding.h"

namespace nvc {

inline constexpr std::int32_t kAbsoluteSpan = 65535;

// A desktop distance in pixels from the primary's top-left corner, in absolute units along an
// axis on which the primary display is `primaryExtent` pixels long (its width or height).
inline std::int32_t DesktopPixelsToUnits(std::int32_t pixels, std::int32_t primaryExtent) {
    return rnd(kAbsoluteSpan / static_cast<double>(primaryExtent) * pixels);
}

// A part of the absolute pointer space, edges included: (0, 0, 65535, 65535) is the primary
// display; with a primary of 1024 x 768 pixels, a 1280 x 1024 display to its right is
// (65535, 0, 147454, 87380).
struct UnitRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    friend bool operator==(const UnitRect&, const UnitRect&) = default;
};

// The primary display's part: the whole 0..65535 range.
inline constexpr UnitRect kPrimaryUnits{0, 0, kAbsoluteSpan, kAbsoluteSpan};

// The session's displays as the utility tells the driver host (registry value
// kDisplayRectsValue, REG_BINARY): for each display its part of the absolute space as left,
// top, right and bottom, signed 32-bit little-endian.
inline constexpr std::size_t kDisplayRectBytes = 16;

inline std::vector<std::uint8_t> EncodeDisplayRects(std::span<const UnitRect> displays) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(displays.size() * kDisplayRectBytes);
    for (const UnitRect& d : displays) {
        for (const std::int32_t edge : {d.left, d.top, d.right, d.bottom}) {
            const auto bits = static_cast<std::uint32_t>(edge);
            for (int shift = 0; shift < 32; shift += 8)
                bytes.push_back(static_cast<std::uint8_t>(bits >> shift));
        }
    }
    return bytes;
}

// Nothing when the bytes are not whole rectangles or a rectangle's edges are crossed.
inline std::optional<std::vector<UnitRect>> DecodeDisplayRects(
    std::span<const std::uint8_t> bytes) {
    if (bytes.size() % kDisplayRectBytes != 0) return std::nullopt;
    const auto edge = [&](std::size_t at) {
        std::uint32_t bits = 0;
        for (int i = 3; i >= 0; --i) bits = bits << 8 | bytes[at + static_cast<std::size_t>(i)];
        return static_cast<std::int32_t>(bits);
    };
    std::vector<UnitRect> displays;
    for (std::size_t at = 0; at < bytes.size(); at += kDisplayRectBytes) {
        const UnitRect d{edge(at), edge(at + 4), edge(at + 8), edge(at + 12)};
        if (d.left > d.right || d.top > d.bottom) return std::nullopt;
        displays.push_back(d);
    }
    return displays;
}

}  // namespace nvc
