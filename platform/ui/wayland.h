// The programs on a Wayland desktop. There the compositor alone places windows and draws the
// pointer: a program may only ask for a window full screen on a given output. What cannot be
// done there is said once on standard error, so that nothing the user asked for fails unseen.
#pragma once

#include <QGuiApplication>
#include <QRect>
#include <string_view>

class QWidget;

namespace nvc::ui {

// Whether the program's windows are on a Wayland compositor (Qt's Wayland platform: "wayland",
// or "wayland-egl" and the like when a variant is chosen).
inline bool OnWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// `window` over the whole of `monitor`, in device pixels: placed there where the program
// places its windows, on Wayland full screen on the output that shows the monitor's centre.
void CoverMonitor(QWidget& window, const QRect& monitor);

// "PROGRAM: `what`" on standard error, the first time only.
void SayOnce(std::string_view what);

}  // namespace nvc::ui
