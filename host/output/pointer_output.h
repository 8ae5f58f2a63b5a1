// Pointer backends of nvchost: where the mouse class hands each absolute mouse record.
//
//   PointerRecord       the fields of a mouse input record that leave the host
//   PointerOutput       one backend; Deliver may be called from several threads at once
//   kButtonTransitions  the button flags every backend acts on, in the order it acts on them
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "common/pointer_space.h"
#include "platform/mouse/mouse_input.h"

namespace nvc::output {

// One mouse input record as the touch driver reports it: `flags` carries MOUSE_MOVE_ABSOLUTE
// when x and y are absolute (0..65535 across the primary monitor, other monitors beyond);
// `buttonFlags` is a set of MOUSE_LEFT_BUTTON_DOWN/UP and MOUSE_RIGHT_BUTTON_DOWN/UP, 0 for a
// plain move.
struct PointerRecord {
    std::uint16_t flags;
    std::uint16_t buttonFlags;
    std::int32_t x;
    std::int32_t y;
};

inline bool IsAbsolute(const PointerRecord& record) {
    return (record.flags & MOUSE_MOVE_ABSOLUTE) != 0;
}

enum class Button : std::uint8_t { Left, Right };

struct ButtonTransition {
    std::uint16_t flag;
    Button button;
    bool pressed;
    const char* word;
};

// A record may carry several transitions (a whole click); they happen in this order.
inline constexpr std::array<ButtonTransition, 4> kButtonTransitions{{
    {MOUSE_LEFT_BUTTON_DOWN, Button::Left, true, "left-down"},
    {MOUSE_LEFT_BUTTON_UP, Button::Left, false, "left-up"},
    {MOUSE_RIGHT_BUTTON_DOWN, Button::Right, true, "right-down"},
    {MOUSE_RIGHT_BUTTON_UP, Button::Right, false, "right-up"},
}};

class PointerOutput {
  public:
    virtual ~PointerOutput() = default;

    // Moves the pointer when the record is absolute (a relative record carries no position
    // that can be placed on the screen, so only its buttons count), then applies the button
    // transitions in kButtonTransitions order. False when the backend could not pass the
    // record on.
    virtual bool Deliver(const PointerRecord& record) = 0;

    // The session's displays, each one's part of the absolute space, whenever the session
    // tells the host of a new desktop layout. Only a backend that cannot see the desktop
    // itself acts on it. May come on any thread, while records are delivered. False, with the
    // reason, when the backend keeps its previous layout.
    virtual bool FollowDesktop(std::span<const UnitRect> /*displays*/, std::string* /*error*/) {
        return true;
    }
};

}  // namespace nvc::output
