/*
 * Hides and shows the X pointer through the XFixes extension on Qt's own X connection, on the root
 * window of every screen, and copies the pointer's current image into a QImage. SetHidden records
 * the new state only after the X requests have been flushed. So hidden_ stays false wherever
 * hiding did not happen: on Wayland, without an X display or XFixes, or in a build without XFixes.
 */
#include "utility/assists/pointer_visibility.h"

#include <QGuiApplication>

#include "platform/ui/wayland.h"

#ifdef NVC_HAVE_XFIXES
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#endif

namespace nvc::assists {
namespace {

#ifdef NVC_HAVE_XFIXES
// Qt's own connection: it lasts as long as the program, and so does the hiding.
Display* XDisplay() {
    if (!qGuiApp) return nullptr;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 ? x11->display() : nullptr;
    int event = 0, error = 0;
    // A display without the XFixes extension counts as no display, so SetHidden and CurrentImage
    // both do nothing with it.
    if (!display || !XFixesQueryExtension(display, &event, &error)) return nullptr;
    return display;
}
#endif

}  // namespace

PointerVisibility::~PointerVisibility() {
    // Shows the pointer again if this object hid it; otherwise the early return in SetHidden makes
    // this do nothing.
    SetHidden(false);
}

void PointerVisibility::SetHidden(bool hidden) {
    // Hiding twice or showing twice returns here, so each X request is sent only on a change of
    // state.
    if (hidden == hidden_) return;
    if (hidden && ui::OnWayland()) {
        // Only the compositor draws the pointer there.
        ui::SayOnce("on Wayland the pointer cannot be hidden by a program: it stays visible");
        return;
    }
#ifdef NVC_HAVE_XFIXES
    Display* display = XDisplay();
    if (!display) return;
    // Every screen's root window is covered, so the pointer is hidden on whichever screen it moves
    // to.
    for (int screen = 0; screen < ScreenCount(display); ++screen) {
        if (hidden)
            XFixesHideCursor(display, RootWindow(display, screen));
        else
            XFixesShowCursor(display, RootWindow(display, screen));
    }
    XFlush(display);
    hidden_ = hidden;
#endif
}

QImage PointerVisibility::CurrentImage() const {
#ifdef NVC_HAVE_XFIXES
    if (hidden_) return {};
    Display* display = XDisplay();
    if (!display) return {};
    XFixesCursorImage* cursor = XFixesGetCursorImage(display);
    if (!cursor) return {};
    QImage image(cursor->width, cursor->height, QImage::Format_ARGB32_Premultiplied);
    // The pixels come as one premultiplied ARGB value in each unsigned long.
    for (int y = 0; y < cursor->height; ++y)
        for (int x = 0; x < cursor->width; ++x)
            image.setPixel(x, y,
                           static_cast<QRgb>(cursor->pixels[y * cursor->width + x] & 0xFFFFFFFFu));
    // The server's structure is freed only after every pixel has been copied into the image.
    XFree(cursor);
    return image;
#else
    return {};
#endif
}

}  // namespace nvc::assists
