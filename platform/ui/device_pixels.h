// Device pixels, the one pixel space of the programs' drawing and layout, and Qt's logical
// pixels, crossed only here.
//
// The X server, RandR, XTest and the touch driver's calibration count device pixels. On a
// scaled screen (QT_SCALE_FACTOR, Xft.dpi) Qt lays windows out in logical pixels: a screen keeps
// its top-left corner where the windowing system puts it and only its size is divided by the
// screen's ratio, so a device point p on a screen at origin o is the logical o + (p - o) / ratio.
// Positions the programs compute (targets, the canvas, the miniature, window places) stay in
// device pixels; a window is placed, painted and read through these helpers.
#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>

class QPainter;
class QSinglePointEvent;
class QScreen;
class QWidget;

namespace nvc::ui {

// One screen's scale: its top-left corner (the same in both spaces) and its ratio.
struct ScreenScale {
    QPoint origin;
    double ratio = 1.0;

    // The smallest logical rectangle that covers every pixel of `device`: a size the ratio
    // does not divide (1024 at 1.5) rounds up, never down.
    QRect ToLogical(const QRect& device) const;
    // The device pixels a logical rectangle covers, rounded to the nearest.
    QRect ToDevice(const QRect& logical) const;
};

// On Wayland, where outputs of different scales share no device space, the whole desktop's:
// its corner and the primary's ratio.
ScreenScale ScaleOf(const QScreen& screen);

// The screen's monitor rectangle and work area in device pixels. On X11 the monitor rectangle
// is the server's own (RandR), which needs no rounding and follows a layout change that Qt's
// screen may not have taken in yet.
QRect DeviceGeometry(const QScreen& screen);
QRect DeviceAvailableGeometry(const QScreen& screen);
// The screen whose monitor holds `device` (device pixels); none when no monitor does.
QScreen* ScreenAt(const QPoint& device);

// Places the top-level `window` over `device` (device pixels), through the screen that holds
// its top-left corner (the primary when none does).
void SetDeviceGeometry(QWidget& window, const QRect& device);
// Moves the top-level `window` so that its top-left corner is at `device`.
void MoveToDevice(QWidget& window, const QPoint& device);

// A position in `widget` (logical, as Qt's events give it) in the widget's device pixels, and
// back. Exact for a window whose top-left corner lies on a device pixel Qt's places map to,
// such as a screen's corner.
QPointF ToDevicePixels(const QWidget& widget, const QPointF& logical);
QPointF ToLogicalPixels(const QWidget& widget, const QPointF& device);
// Where a mouse or tablet event on `widget` happened, in the widget's device pixels. Qt rounds
// the event's own position to whole logical pixels, which at a ratio of 2 is off by a device
// pixel; its position in the window is exact.
QPointF DevicePosition(const QWidget& widget, const QSinglePointEvent& event);
// The same for areas of `widget`: every device pixel a logical area touches, and the logical
// area that covers every device pixel of one.
QRect ToDevicePixels(const QWidget& widget, const QRect& logical);
QRect ToLogicalPixels(const QWidget& widget, const QRect& device);

// From here on `painter`, opened on `widget`, draws in the widget's device pixels: one unit is
// one pixel of the screen however the screen is scaled.
void PaintInDevicePixels(QPainter& painter, const QWidget& widget);

}  // namespace nvc::ui
