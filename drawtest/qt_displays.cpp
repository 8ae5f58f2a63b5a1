/*
 * Reports Qt's screens through DisplayProvider, converting each through DeviceGeometry into device
 * pixels. Each screen counts as an attached device with its size and also gives one rectangle, in
 * the order of QGuiApplication::screens(). MonitorTable can therefore match sizes and rectangles
 * by index.
 */
#include "drawtest/qt_displays.h"

#include <QGuiApplication>
#include <QScreen>

#include "platform/ui/device_pixels.h"

namespace nvc::drawtest {

std::int32_t QtDisplayProvider::MonitorCount() const {
    return static_cast<std::int32_t>(QGuiApplication::screens().size());
}

std::vector<DisplayDevice> QtDisplayProvider::DisplayDevices() const {
    std::vector<DisplayDevice> devices;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QSize size = ui::DeviceGeometry(*screen).size();
        devices.push_back({screen->name().toStdString(), size.width(), size.height()});
    }
    return devices;
}

std::vector<MonitorRect> QtDisplayProvider::Monitors() const {
    std::vector<MonitorRect> rects;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect g = ui::DeviceGeometry(*screen);
        // Right and bottom are exclusive: left + width is the first column past the screen.
        rects.push_back({g.left(), g.top(), g.left() + g.width(), g.top() + g.height()});
    }
    return rects;
}

std::int32_t QtDisplayProvider::PrimaryWidth() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen the size is 0, which ScreenWid then hands out for entries that have
    // no size.
    return screen ? ui::DeviceGeometry(*screen).width() : 0;
}

std::int32_t QtDisplayProvider::PrimaryHeight() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? ui::DeviceGeometry(*screen).height() : 0;
}

}  // namespace nvc::drawtest
