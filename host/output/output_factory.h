// Chooses nvchost's pointer backend by name: "log", "xtest" or "uinput".
#pragma once

#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "host/output/pointer_output.h"

namespace nvc::output {

struct PointerOutputOptions {
    bool json = false;               // log: one JSON object per line
    std::ostream* log = &std::cout;  // log: where the lines go; never null, outlives the output
    std::string display;             // xtest: X display name, empty for $DISPLAY
};

// Whether the host runs in a Wayland session: WAYLAND_DISPLAY names its compositor, or the
// login manager set XDG_SESSION_TYPE to "wayland". DISPLAY tells nothing, since Wayland
// sessions set it too, for Xwayland.
bool InWaylandSession();

// The output used when none is named: "uinput" when `uinput_path` may be written (the
// pointer then works under X11 and Wayland alike), else "log". In a Wayland session always
// "uinput": a kernel device is all that moves the desktop's pointer there, so a node that
// cannot be opened is an error to report, not a reason to write a log nobody reads.
std::string_view DefaultPointerOutputName(const char* uinput_path, bool waylandSession);

// An unknown name or a backend that cannot start gives a one-line reason, never a throw.
std::unique_ptr<PointerOutput> MakePointerOutput(std::string_view name,
                                                 const PointerOutputOptions& options,
                                                 std::string* error);

}  // namespace nvc::output
