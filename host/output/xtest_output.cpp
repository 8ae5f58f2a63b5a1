#include "host/output/xtest_output.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#if NVC_HAVE_XRANDR
#include <X11/extensions/Xrandr.h>
#endif

#include <memory>
#include <mutex>
#include <optional>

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

// The primary active monitor, else the first active one; none when there are none.
std::optional<MonitorRect> RandrPrimaryMonitor([[maybe_unused]] Display* display,
                                               [[maybe_unused]] Window root) {
#if NVC_HAVE_XRANDR
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
    if (monitors == nullptr) return std::nullopt;
    std::optional<MonitorRect> chosen;
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& monitor = monitors[i];
        if (!chosen || monitor.primary) {
            chosen = MonitorRect{monitor.x, monitor.y, monitor.width, monitor.height};
        }
        if (monitor.primary) break;
    }
    XRRFreeMonitors(monitors);
    return chosen;
#else
    return std::nullopt;
#endif
}

class XTestPointerOutput final : public PointerOutput {
  public:
    explicit XTestPointerOutput(DisplayPtr display)
        : display_(std::move(display)),
          screen_(DefaultScreen(display_.get())),
          root_(RootWindow(display_.get(), screen_)),
          randrMonitors_(HasRandrMonitors(display_.get())) {}

    bool Deliver(const PointerRecord& record) override {
        std::lock_guard guard(lock_);
        Display* display = display_.get();
        bool sent = true;
        if (IsAbsolute(record)) {
            const Pixel pixel = MapToMonitor(PrimaryMonitor(), record.x, record.y);
            sent = XTestFakeMotionEvent(display, screen_, pixel.x, pixel.y, CurrentTime) != 0;
        }
        for (const ButtonTransition& transition : kButtonTransitions) {
            if ((record.buttonFlags & transition.flag) == 0) continue;
            const unsigned int button =
                transition.button == Button::Left ? kLeftButton : kRightButton;
            sent =
                XTestFakeButtonEvent(display, button, transition.pressed, CurrentTime) != 0 && sent;
        }
        XFlush(display);
        return sent;
    }

  private:
    // Asked for every record: monitors come and go and change size while the host runs.
    MonitorRect PrimaryMonitor() {
        if (randrMonitors_) {
            if (const auto monitor = RandrPrimaryMonitor(display_.get(), root_)) return *monitor;
        }
        Window root = 0;
        int x = 0;
        int y = 0;
        unsigned int width = 0;
        unsigned int height = 0;
        unsigned int border = 0;
        unsigned int depth = 0;
        XGetGeometry(display_.get(), root_, &root, &x, &y, &width, &height, &border, &depth);
        return {0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    }

    std::mutex lock_;  // one Xlib connection, used by one thread at a time
    const DisplayPtr display_;
    const int screen_;
    const Window root_;
    const bool randrMonitors_;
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
