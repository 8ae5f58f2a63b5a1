#include "utility/core/qt_displays.h"

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <QScreen>
#include <map>
#include <string>

// Xlib's macros (None, Status, Bool) clash with Qt's names: its headers come after Qt's.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace nvc::core {
namespace {

constexpr int kSettleMs = 100;

Rect ToRect(const QRect& r) {
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// The X server's own monitor rectangles by output name. Qt's screens can keep an old place
// when the server moves several outputs in one change (Qt 6.4 misses the second output's move
// when the screen is already at its new size), so their geometry is taken from the server.
std::map<std::string, QRect> ServerMonitors() {
    std::map<std::string, QRect> rects;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return rects;
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    for (int i = 0; i < count; ++i) {
        char* name = XGetAtomName(display, monitors[i].name);
        if (!name) continue;
        rects[name] = QRect(monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height);
        XFree(name);
    }
    if (monitors) XRRFreeMonitors(monitors);
    return rects;
}

}  // namespace

std::vector<MonitorInfo> QtDisplayProvider::Monitors() const {
    const std::map<std::string, QRect> server = ServerMonitors();
    std::vector<MonitorInfo> monitors;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
        MonitorInfo m;
        m.name = screen->name().toStdString();
        QRect geometry = screen->geometry();
        QRect available = screen->availableGeometry();
        if (const auto it = server.find(m.name); it != server.end() && it->second != geometry) {
            // The work area keeps its place on the screen.
            available =
                available.translated(it->second.topLeft() - geometry.topLeft()) & it->second;
            geometry = it->second;
        }
        if (!geometry.isEmpty()) m.monitor = ToRect(geometry);
        m.work = ToRect(available);
        m.primary = screen == primary;
        m.description =
            (screen->manufacturer() + QLatin1Char(' ') + screen->model()).trimmed().toStdString();
        if (m.description.empty()) m.description = m.name;
        // Colour is counted as the other system does: 24 bits are stored in 32.
        const int depth = screen->depth();
        m.bitsPerPixel = static_cast<std::int16_t>(depth >= 24 ? 32 : depth);
        monitors.push_back(std::move(m));
    }
    return monitors;
}

DisplayChangeWatcher::DisplayChangeWatcher(std::function<void()> changed)
    : changed_(std::move(changed)) {
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, [this] { changed_(); });
    auto* app = qGuiApp;
    connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        Watch(screen);
        settle_.start();
    });
    connect(app, &QGuiApplication::screenRemoved, this, [this] { settle_.start(); });
    connect(app, &QGuiApplication::primaryScreenChanged, this, [this] { settle_.start(); });
    for (QScreen* screen : QGuiApplication::screens()) Watch(screen);
}

void DisplayChangeWatcher::Watch(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, [this] { settle_.start(); });
}

}  // namespace nvc::core
