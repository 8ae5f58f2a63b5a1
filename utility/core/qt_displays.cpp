/*
 * Builds the monitor list from Qt's screens in device pixels and turns Qt's screen notices into
 * one delayed callback. Monitors walks QGuiApplication::screens() afresh on each call.
 * DisplayChangeWatcher restarts one single-shot timer on every screen added or removed, primary
 * change or geometry change, so changed_ runs once, kSettleMs after the last notice of a burst.
 */
#include "utility/core/qt_displays.h"

#include <QGuiApplication>
#include <QScreen>

#include "platform/ui/device_pixels.h"

namespace nvc::core {
namespace {

// Milliseconds with no further screen notice before changed_ runs; each notice starts the count
// again.
constexpr int kSettleMs = 100;

Rect ToRect(const QRect& r) {
    // Right and bottom are exclusive: a 1920-pixel-wide screen at x 0 gives left 0 and right 1920,
    // not the 1919 that QRect::right() would give.
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

}  // namespace

std::vector<MonitorInfo> QtDisplayProvider::Monitors() const {
    std::vector<MonitorInfo> monitors;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
        MonitorInfo m;
        m.name = screen->name().toStdString();
        // Device pixels, as the pointer and the panel's calibration count them, however Qt
        // scales the screen.
        const QRect geometry = ui::DeviceGeometry(*screen);
        // An empty geometry leaves m.monitor at its default value instead of a zero-sized
        // rectangle.
        if (!geometry.isEmpty()) m.monitor = ToRect(geometry);
        m.work = ToRect(ui::DeviceAvailableGeometry(*screen));
        m.primary = screen == primary;
        m.description =
            (screen->manufacturer() + QLatin1Char(' ') + screen->model()).trimmed().toStdString();
        if (m.description.empty()) m.description = m.name;
        // Colour is counted as the other system does: 24 bits are stored in 32.
        const int depth = screen->depth();
        // A depth of 24 is stored as 32; a depth of 16 stays 16.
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
        // A screen that arrives later is watched for geometry changes as well as counted as a
        // change.
        Watch(screen);
        settle_.start();
    });
    connect(app, &QGuiApplication::screenRemoved, this, [this] { settle_.start(); });
    connect(app, &QGuiApplication::primaryScreenChanged, this, [this] { settle_.start(); });
    // Screens present now are watched here; later ones are picked up through screenAdded.
    for (QScreen* screen : QGuiApplication::screens()) Watch(screen);
}

void DisplayChangeWatcher::Watch(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, [this] { settle_.start(); });
}

}  // namespace nvc::core
