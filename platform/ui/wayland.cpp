#include "platform/ui/wayland.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <iostream>
#include <set>
#include <string>

#include "platform/ui/device_pixels.h"

namespace nvc::ui {

void CoverMonitor(QWidget& window, const QRect& monitor) {
    if (!OnWayland()) {
        SetDeviceGeometry(window, monitor);
        return;
    }
    // The compositor ignores the position: the output is asked for with the full-screen state,
    // and read when the window enters it, so a window moving to another output leaves it first.
    QScreen* screen = ScreenAt(monitor.center());
    if (screen && screen != window.screen()) {
        if (window.isFullScreen())
            window.setWindowState(window.windowState() & ~Qt::WindowFullScreen);
        window.setScreen(screen);
    }
    SetDeviceGeometry(window, monitor);
    window.setWindowState(window.windowState() | Qt::WindowFullScreen);
}

void SayOnce(std::string_view what) {
    static std::set<std::string, std::less<>> said;  // the window thread's alone
    if (!said.emplace(what).second) return;
    std::cerr << QCoreApplication::applicationName().toStdString() << ": " << what << std::endl;
}

}  // namespace nvc::ui
