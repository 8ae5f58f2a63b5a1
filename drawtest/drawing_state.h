// The drawing test's state: what is drawn and how, and the per-style record of the previous
// pen event. Colours are 0x00BBGGRR values, or 0x80000000 + index for a system colour.
#pragma once

#include <cstdint>

namespace nvc::drawtest {

enum DrawStyle : std::int32_t { kStyleFill = 0, kStyleFreeCurve = 1, kStyleTarget = 2 };

// Pen button masks as the pen events report them.
inline constexpr std::uint16_t kButtonNone = 0;
inline constexpr std::uint16_t kButtonLeft = 1;
inline constexpr std::uint16_t kButtonRight = 2;
inline constexpr std::uint16_t kButtonMiddle = 4;

inline constexpr std::uint32_t kColorButtonFace = 0x8000000F;

struct DrawingState {
    std::int32_t Style = kStyleFill;
    std::int32_t GridSize = 9;
    std::int32_t DotSize = 4;
    std::int32_t Area = 6;
    std::uint32_t LineColor = 0x000000;
    std::uint32_t TargetColor = 0x0000FF;
    std::uint32_t BackColor = 0xFFFFFF;
    std::uint32_t XYColor = 0x000000;
    bool ViewXY = false;
    bool ViewExplain = false;
    bool AreaLine = false;
    std::int32_t Display = 0;
    bool ExtendedMode = false;

    bool operator==(const DrawingState&) const = default;
};

struct StrokeState {
    std::uint16_t LastButton = kButtonNone;
    std::int32_t LastX = 0;
    std::int32_t LastY = 0;
};

}  // namespace nvc::drawtest
