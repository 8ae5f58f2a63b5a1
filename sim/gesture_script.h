// Gesture scripts: a small line-based text that tells the simulated panel where and when a pen
// touches. One command per line; '#' starts a comment; numbers are whole and non-negative;
// coordinates are pixels of the stated screen, times are milliseconds.
//
//   screen W H              screen size in pixels; must come before any gesture
//   tap X Y                 touch at (X, Y) for 50 ms, then lift
//   hold X Y MS             touch at (X, Y) for MS ms, then lift
//   drag X0 Y0 X1 Y1 MS     touch at (X0, Y0), move in a straight line to (X1, Y1) over MS ms, lift
//   wait MS                 no touch for MS ms
//
// Gestures follow one another without a gap; the pen lifts between two of them all the same.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nvc::sim {

inline constexpr std::uint32_t kTapMs = 50;
inline constexpr std::uint32_t kLongestScreen = 32767;
inline constexpr std::uint32_t kLongestStepMs = 3'600'000;
// A script is typed by hand; anything larger is a mistake (a device file, a log), not a script.
inline constexpr std::size_t kLargestScriptBytes = 1 << 20;

enum class GestureKind { Tap, Hold, Drag, Wait };

struct GestureStep {
    GestureKind kind = GestureKind::Wait;
    std::uint32_t x0 = 0, y0 = 0;  // where the pen comes down
    std::uint32_t x1 = 0, y1 = 0;  // where it lifts (same as x0, y0 except for a drag)
    std::uint32_t ms = 0;
    friend bool operator==(const GestureStep&, const GestureStep&) = default;
};

struct GestureScript {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<GestureStep> steps;
};

struct ScriptError {
    std::size_t line = 0;  // 1-based; 0 when the script as a whole is wrong
    std::string message;
    // "line 3: ..." or the bare message for line 0.
    std::string Text() const;
};

std::variant<GestureScript, ScriptError> ParseGestureScript(std::string_view text);

// The text of a script file, read whole; a folder, an unreadable file or one larger than
// kLargestScriptBytes gives an error that names the file.
std::variant<std::string, ScriptError> ReadGestureScriptFile(const std::string& path);

}  // namespace nvc::sim
