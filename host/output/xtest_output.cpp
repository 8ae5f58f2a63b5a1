#include "host/output/xtest_output.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#if NVC_HAVE_XRANDR
#include <X11/extensions/Xrandr.h>
#endif

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "host/output/open_result.h"
#include "host/output/screen_mapping.h"

namespace nvc::output {

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

constexpr unsigned int kLeftButton = 1;
constexpr unsigned int kRightButton = 3;

// A host killed in the middle of a drag (kill -9) cannot release its button, and the X server
// keeps a fake button down after its client has gone: the next ordinary mouse move would drag.
// So the buttons an output holds are kept in this property of the root window, a mask of
// 1 << button number, set before a press is sent and cleared after a release is: the X server
// keeps it exactly as long as the button state it describes, whatever becomes of the host.
// A new output on the same display releases what it names. Releasing only what a host of ours
// left held leaves alone a button that another program holds through XTEST.
constexpr const char* kHeldButtonsProperty = "_NVC_XTEST_HELD_BUTTONS";

// RandR 1.5 monitors are the only way to learn which monitor is the primary one.
bool HasRandrMonitors([[maybe_unused]] Display* display) {
#if NVC_HAVE_XRANDR
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    return XRRQueryExtension(display, &eventBase, &errorBase) &&
           XRRQueryVersion(display, &major, &minor) && (major > 1 || minor >= 5);
#else
    return false;
#endif
}

// The active monitors in RandR's order and the index of the primary one (the first when none
// is marked primary).
struct Desktop {
    std::vector<MonitorRect> monitors;
    std::size_t primary = 0;
};

// Empty when the server reports no active monitor.
Desktop RandrDesktop([[maybe_unused]] Display* display, [[maybe_unused]] Window root) {
    Desktop desktop;
#if NVC_HAVE_XRANDR
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
    if (monitors == nullptr) return desktop;
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& monitor = monitors[i];
        if (monitor.primary) desktop.primary = desktop.monitors.size();
        desktop.monitors.push_back({monitor.x, monitor.y, monitor.width, monitor.height});
    }
    XRRFreeMonitors(monitors);
#endif
    return desktop;
}

// The desktop's layout as the X server has it, kept between records: asking for it costs a
// round trip, while monitors come and go, move and change size only now and then. The server
// tells every change on the connection's event queue, read without waiting at each record:
// - a mode, position, rotation or output change (an output turned off or on), a new primary
//   output and a new screen size send RandR's screen change (with it go the crtc and output
//   notes of the same change, so it is the one RandR event needed);
// - monitors set or deleted by a client (xrandr --setmonitor, --delmonitor) send no RandR
//   event at all, only a ConfigureNotify of the root window, which the server also sends for
//   the changes above; a root window resized without RandR sends it too.
// So any event on the connection means the layout is asked for again; the only others that
// come unselected (a new keyboard or button mapping, told to every client) cost one reading more.
class DesktopLayout {
  public:
    DesktopLayout(Display* display, Window root)
        : display_(display), root_(root), randrMonitors_(HasRandrMonitors(display)) {
        // Selected before the first reading: a change after it arrives as an event.
        XSelectInput(display_, root_, StructureNotifyMask);
#if NVC_HAVE_XRANDR
        if (randrMonitors_) XRRSelectInput(display_, root_, RRScreenChangeNotifyMask);
#endif
        desktop_ = Read();
    }

    const Desktop& Current() {
        bool changed = false;
        XEvent event;
        while (XPending(display_) > 0) {
            XNextEvent(display_, &event);
            changed = true;
        }
        if (changed) desktop_ = Read();
        return desktop_;
    }

  private:
    Desktop Read() {
        if (randrMonitors_) {
            Desktop desktop = RandrDesktop(display_, root_);
            if (!desktop.monitors.empty()) return desktop;
        }
        Window root = 0;
        int x = 0;
        int y = 0;
        unsigned int width = 0;
        unsigned int height = 0;
        unsigned int border = 0;
        unsigned int depth = 0;
        XGetGeometry(display_, root_, &root, &x, &y, &width, &height, &border, &depth);
        return {{{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)}}, 0};
    }

    Display* const display_;
    const Window root_;
    const bool randrMonitors_;
    Desktop desktop_;
};

class XTestPointerOutput final : public PointerOutput {
  public:
    explicit XTestPointerOutput(DisplayPtr display)
        : display_(std::move(display)),
          screen_(DefaultScreen(display_.get())),
          root_(RootWindow(display_.get(), screen_)),
          layout_(display_.get(), root_),
          heldProperty_(XInternAtom(display_.get(), kHeldButtonsProperty, False)) {
        ReleaseLeftoverButtons();
    }

    bool Deliver(const PointerRecord& record) override {
        std::lock_guard guard(lock_);
        Display* display = display_.get();
        bool sent = true;
        if (IsAbsolute(record)) {
            const Desktop& desktop = layout_.Current();
            const Pixel pixel = MapToDesktop(desktop.monitors, desktop.primary, record.x, record.y);
            sent = XTestFakeMotionEvent(display, screen_, pixel.x, pixel.y, CurrentTime) != 0;
        }
        for (const ButtonTransition& transition : kButtonTransitions) {
            if ((record.buttonFlags & transition.flag) == 0) continue;
            const unsigned int button =
                transition.button == Button::Left ? kLeftButton : kRightButton;
            // The server handles one client's requests in order: it never sees the press
            // before the note that the button is held, nor the note cleared before the release.
            if (transition.pressed) SetHeld(held_ | 1U << button);
            sent =
                XTestFakeButtonEvent(display, button, transition.pressed, CurrentTime) != 0 && sent;
            if (!transition.pressed) SetHeld(held_ & ~(1U << button));
        }
        XFlush(display);
        return sent;
    }

  private:
    // Releases the buttons a previous output on this display left held.
    void ReleaseLeftoverButtons() {
        Display* display = display_.get();
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, root_, heldProperty_, 0, 1, True, XA_CARDINAL, &type,
                               &format, &count, &after, &data) != Success)
            return;
        // Xlib hands 32-bit items over as longs.
        const auto leftover = type == XA_CARDINAL && format == 32 && count == 1
                                  ? static_cast<std::uint32_t>(*reinterpret_cast<long*>(data))
                                  : 0U;
        XFree(data);
        for (unsigned int button : {kLeftButton, kRightButton}) {
            if ((leftover & 1U << button) != 0)
                XTestFakeButtonEvent(display, button, False, CurrentTime);
        }
        XFlush(display);
    }

    void SetHeld(std::uint32_t held) {
        if (held == held_) return;
        held_ = held;
        const long item = static_cast<long>(held);
        if (held == 0) {
            XDeleteProperty(display_.get(), root_, heldProperty_);
        } else {
            XChangeProperty(display_.get(), root_, heldProperty_, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&item), 1);
        }
    }

    std::mutex lock_;  // one Xlib connection, used by one thread at a time
    const DisplayPtr display_;
    const int screen_;
    const Window root_;
    DesktopLayout layout_;
    const Atom heldProperty_;
    std::uint32_t held_ = 0;  // the mask in heldProperty_
};

}  // namespace

std::unique_ptr<PointerOutput> OpenXTestPointerOutput(const std::string& displayName,
                                                      std::string* error) {
    const char* name = displayName.empty() ? nullptr : displayName.c_str();
    const std::string shown = XDisplayName(name);
    if (shown.empty()) return OpenFailed(error, "cannot open an X display: DISPLAY is not set");
    DisplayPtr display(XOpenDisplay(name));
    if (!display) return OpenFailed(error, "cannot open X display \"" + shown + "\"");
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display.get(), &eventBase, &errorBase, &major, &minor)) {
        return OpenFailed(error, "X display \"" + shown + "\" has no XTEST extension");
    }
    return std::make_unique<XTestPointerOutput>(std::move(display));
}

}  // namespace nvc::output
