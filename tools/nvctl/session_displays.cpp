/*
 * Lists the X session's active monitors as pixel rectangles, primary first, shifted so that the
 * first rectangle's top-left corner becomes the origin. It gives no result without DISPLAY or a
 * connection. If no monitor is reported, the default screen's whole size stands as the one
 * display.
 */
#include "tools/nvctl/session_displays.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#if NVC_HAVE_XRANDR
#include <X11/extensions/Xrandr.h>
#endif

namespace nvc::nvctl {

std::optional<std::vector<DisplayRect>> SessionDisplays() {
    if (!std::getenv("DISPLAY")) return std::nullopt;
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display) return std::nullopt;
    const int screen = DefaultScreen(display.get());
    std::vector<DisplayRect> out;
#if NVC_HAVE_XRANDR
    int count = 0;
    XRRMonitorInfo* monitors =
        XRRGetMonitors(display.get(), RootWindow(display.get(), screen), True, &count);
    for (int i = 0; i < count; ++i) {
        const DisplayRect r{monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height};
        if (monitors[i].primary)
            out.insert(out.begin(), r);
        else
            out.push_back(r);
    }
    if (monitors) XRRFreeMonitors(monitors);
#endif
    if (out.empty())
        out.push_back(
            {0, 0, DisplayWidth(display.get(), screen), DisplayHeight(display.get(), screen)});
    // If no monitor is marked primary, the first one reported becomes the origin. Example: a
    // primary at (1920,0) and another at (0,0) become (0,0) and (-1920,0).
    const DisplayRect primary = out.front();
    for (DisplayRect& r : out) {
        r.left -= primary.left;
        r.top -= primary.top;
    }
    return out;
}

}  // namespace nvc::nvctl
