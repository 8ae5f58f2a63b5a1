// The absolute mouse input record a mouse port device hands to the mouse class driver, and its
// flag and button-flag values: what the class service consumes and what a pointer output reads.
#pragma once

#include <cstdint>

namespace nvc {

struct MOUSE_INPUT_DATA {
    std::uint16_t UnitId;
    std::uint16_t Flags;
    std::uint16_t ButtonFlags;
    std::uint16_t ButtonData;
    std::uint32_t RawButtons;
    std::int32_t LastX;
    std::int32_t LastY;
    std::uint32_t ExtraInformation;
};
static_assert(sizeof(MOUSE_INPUT_DATA) == 24);

// Flags.
inline constexpr std::uint16_t MOUSE_MOVE_ABSOLUTE = 0x0001;
// ButtonFlags.
inline constexpr std::uint16_t MOUSE_LEFT_BUTTON_DOWN = 0x0001;
inline constexpr std::uint16_t MOUSE_LEFT_BUTTON_UP = 0x0002;
inline constexpr std::uint16_t MOUSE_RIGHT_BUTTON_DOWN = 0x0004;
inline constexpr std::uint16_t MOUSE_RIGHT_BUTTON_UP = 0x0008;

}  // namespace nvc
