#include "platform/ui/bell.h"

#include <X11/Xlib.h>

namespace nvc::ui {
namespace {

// One connection for the program's life, opened on the first bell; only the window thread
// rings.
Display* BellDisplay() {
    static Display* const display = XOpenDisplay(nullptr);
    return display;
}

}  // namespace

bool RingBell(std::int32_t hz, std::int32_t ms) {
    Display* display = BellDisplay();
    if (!display) return false;
    XKeyboardState before{};
    XGetKeyboardControl(display, &before);
    XKeyboardControl tone{};
    tone.bell_pitch = hz;
    tone.bell_duration = ms;
    XChangeKeyboardControl(display, KBBellPitch | KBBellDuration, &tone);
    XBell(display, 0);
    // The server rings with the settings it has when it reaches the bell request, so the
    // previous ones can follow at once.
    XKeyboardControl previous{};
    previous.bell_pitch = static_cast<int>(before.bell_pitch);
    previous.bell_duration = static_cast<int>(before.bell_duration);
    XChangeKeyboardControl(display, KBBellPitch | KBBellDuration, &previous);
    XFlush(display);
    return true;
}

}  // namespace nvc::ui
