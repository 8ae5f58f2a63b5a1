#include "platform/ui/device_pixels.h"

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <cmath>
#include <optional>

#include "platform/ui/wayland.h"

// Xlib's macros (None, Status, Bool) clash with Qt's names: its headers come after Qt's.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace nvc::ui {
namespace {

int Floor(double v) {
    return static_cast<int>(std::floor(v));
}
int Ceil(double v) {
    return static_cast<int>(std::ceil(v));
}
int Round(double v) {
    return static_cast<int>(std::lround(v));
}

// The X server's rectangle of the monitor called `name`; nothing off X11 or for an unknown name.
std::optional<QRect> ServerMonitor(const QString& name) {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return std::nullopt;
    std::optional<QRect> rect;
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    for (int i = 0; i < count && !rect; ++i) {
        char* atom = XGetAtomName(display, monitors[i].name);
        if (!atom) continue;
        if (name == QLatin1String(atom))
            rect = QRect(monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height);
        XFree(atom);
    }
    if (monitors) XRRFreeMonitors(monitors);
    return rect;
}

ScreenScale ScaleAt(const QPoint& device) {
    const QScreen* screen = ScreenAt(device);
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? ScaleOf(*screen) : ScreenScale{};
}

}  // namespace

QScreen* ScreenAt(const QPoint& device) {
    for (QScreen* screen : QGuiApplication::screens())
        if (DeviceGeometry(*screen).contains(device)) return screen;
    return nullptr;
}

QRect ScreenScale::ToLogical(const QRect& device) const {
    const auto logical = [&](int v, int o, int (*round)(double)) {
        return o + round((v - o) / ratio);
    };
    const int left = logical(device.left(), origin.x(), Floor);
    const int top = logical(device.top(), origin.y(), Floor);
    const int right = logical(device.left() + device.width(), origin.x(), Ceil);
    const int bottom = logical(device.top() + device.height(), origin.y(), Ceil);
    return {left, top, right - left, bottom - top};
}

QRect ScreenScale::ToDevice(const QRect& logical) const {
    const auto device = [&](int v, int o) { return o + Round((v - o) * ratio); };
    const int left = device(logical.left(), origin.x());
    const int top = device(logical.top(), origin.y());
    return {left, top, device(logical.left() + logical.width(), origin.x()) - left,
            device(logical.top() + logical.height(), origin.y()) - top};
}

ScreenScale ScaleOf(const QScreen& screen) {
    if (OnWayland()) {
        // The compositor lays its outputs out in its own pixels, and spreads an absolute
        // pointer device over that layout. No device space spans outputs of different scales,
        // so the desktop is counted in the primary's device pixels: the whole layout scaled by
        // the primary's ratio, keeping every display's place and share as the compositor has it.
        const QScreen* primary = QGuiApplication::primaryScreen();
        return {QPoint(), primary ? primary->devicePixelRatio() : screen.devicePixelRatio()};
    }
    return {screen.geometry().topLeft(), screen.devicePixelRatio()};
}

QRect DeviceGeometry(const QScreen& screen) {
    if (const auto server = ServerMonitor(screen.name())) return *server;
    return ScaleOf(screen).ToDevice(screen.geometry());
}

QRect DeviceAvailableGeometry(const QScreen& screen) {
    const QRect monitor = DeviceGeometry(screen);
    // The work area keeps its place on the monitor, wherever the server has the monitor now.
    const ScreenScale scale = ScaleOf(screen);
    const QRect available = scale.ToDevice(screen.availableGeometry());
    return available.translated(monitor.topLeft() - scale.ToDevice(screen.geometry()).topLeft()) &
           monitor;
}

void SetDeviceGeometry(QWidget& window, const QRect& device) {
    window.setGeometry(ScaleAt(device.topLeft()).ToLogical(device));
}

void MoveToDevice(QWidget& window, const QPoint& device) {
    window.move(ScaleAt(device).ToLogical(QRect(device, QSize(1, 1))).topLeft());
}

QPointF ToDevicePixels(const QWidget& widget, const QPointF& logical) {
    return logical * widget.devicePixelRatioF();
}

QPointF ToLogicalPixels(const QWidget& widget, const QPointF& device) {
    return device / widget.devicePixelRatioF();
}

QPointF DevicePosition(const QWidget& widget, const QSinglePointEvent& event) {
    const QPointF local = event.scenePosition() - widget.mapTo(widget.window(), QPointF());
    return ToDevicePixels(widget, local);
}

QRect ToDevicePixels(const QWidget& widget, const QRect& logical) {
    // Every device pixel the area touches: a repaint must leave none of them stale.
    const double ratio = widget.devicePixelRatioF();
    const int left = Floor(logical.left() * ratio), top = Floor(logical.top() * ratio);
    return {left, top, Ceil((logical.left() + logical.width()) * ratio) - left,
            Ceil((logical.top() + logical.height()) * ratio) - top};
}

QRect ToLogicalPixels(const QWidget& widget, const QRect& device) {
    return ScreenScale{{}, widget.devicePixelRatioF()}.ToLogical(device);
}

void PaintInDevicePixels(QPainter& painter, const QWidget& widget) {
    const double ratio = widget.devicePixelRatioF();
    painter.scale(1 / ratio, 1 / ratio);
}

}  // namespace nvc::ui
