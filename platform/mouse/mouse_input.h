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

// ExtraInformation of a record the touch driver delivers for one of its panel's transfers: the
// low 32 bits of the interrupt time (100-ns units) at which that transfer completed. 0 stands
// for no stamp: records no transfer caused (timed releases, long-press clicks), and the one
// moment in 2^32 units whose low bits are 0.
inline std::uint32_t TransferStamp(std::uint64_t completedAt) {
    return static_cast<std::uint32_t>(completedAt);
}
// The whole interrupt time of a stamp, given an interrupt time `now` at or after it and less
// than 2^32 units (about 7 minutes) later.
inline std::uint64_t StampedTime(std::uint32_t stamp, std::uint64_t now) {
    return now - static_cast<std::uint32_t>(static_cast<std::uint32_t>(now) - stamp);
}

// Flags.
inline constexpr std::uint16_t MOUSE_MOVE_ABSOLUTE = 0x0001;
// ButtonFlags.
inline constexpr std::uint16_t MOUSE_LEFT_BUTTON_DOWN = 0x0001;
inline constexpr std::uint16_t MOUSE_LEFT_BUTTON_UP = 0x0002;
inline constexpr std::uint16_t MOUSE_RIGHT_BUTTON_DOWN = 0x0004;
inline constexpr std::uint16_t MOUSE_RIGHT_BUTTON_UP = 0x0008;

}  // namespace nvc
