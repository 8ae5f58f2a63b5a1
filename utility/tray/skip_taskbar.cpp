/*
 * Sets or clears the skip-taskbar state of a Qt window on X11, by one of two paths. A shown window
 * belongs to the window manager, so it gets a _NET_WM_STATE client message sent to the root
 * window. A window not yet shown has its _NET_WM_STATE property rewritten directly, with the other
 * atoms kept. Nothing happens outside the xcb platform or without a display.
 */
#include "utility/tray/skip_taskbar.h"

#include <QGuiApplication>
#include <vector>

// After Qt: Xlib's macros (None, Bool, Status) would clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace nvc::tray {

void SetSkipTaskbar(QWidget& window, bool skip) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return;
    const auto id = static_cast<::Window>(window.winId());
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom skipTaskbar = XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False);
    if (window.isVisible()) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = id;
        event.xclient.message_type = state;
        event.xclient.format = 32;
        event.xclient.data.l[0] = skip ? 1 : 0;  // _NET_WM_STATE_ADD or _REMOVE
        event.xclient.data.l[1] = static_cast<long>(skipTaskbar);
        event.xclient.data.l[3] = 1;  // from a normal application
        // The message goes to the root window with these masks, since that is where the window
        // manager listens for state requests.
        XSendEvent(display, DefaultRootWindow(display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        // The other states in the property are kept: Qt adds its own to them when it maps.
        std::vector<Atom> states;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // Reads at most 1024 atoms of the current states; a longer list is cut off there.
        if (XGetWindowProperty(display, id, state, 0, 1024, False, XA_ATOM, &type, &format, &count,
                               &after, &data) == Success &&
            data) {
            // Any other type or format is treated as no existing states.
            if (type == XA_ATOM && format == 32) {
                const auto* atoms = reinterpret_cast<const Atom*>(data);
                // Dropping the skip atom first keeps a later add from listing it twice.
                for (unsigned long i = 0; i < count; ++i)
                    if (atoms[i] != skipTaskbar) states.push_back(atoms[i]);
            }
            XFree(data);
        }
        if (skip) states.push_back(skipTaskbar);
        // Replaces the whole list; when nothing is left, the property is written empty.
        XChangeProperty(display, id, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(states.data()),
                        static_cast<int>(states.size()));
    }
    // Sends the buffered request to the server now, not at Xlib's next flush.
    XFlush(display);
}

}  // namespace nvc::tray
