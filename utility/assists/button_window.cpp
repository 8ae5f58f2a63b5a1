/*
 * Builds the button select window, a tool window that stays on top, takes no focus and sits in the
 * bottom-right corner of a display's work area, with a centred picture of the left or right mouse
 * button. Construction sizes it from twips at the widget's DPI, places it, draws the left button
 * and starts a timer that raises it again. A release on the surface or on the picture calls
 * onToggle; the picture changes only when ChangeBtnSetting is called. Two double-clicks on the
 * surface close the window, which then calls onClosed.
 */
#include "utility/assists/button_window.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "common/setting_values.h"
#include "platform/ui/controls.h"
#include "platform/ui/device_pixels.h"
#include "platform/ui/wayland.h"
#include "utility/core/display_table.h"

namespace nvc::assists {
namespace {

const QColor kBackground(220, 149, 61);
constexpr std::int32_t kWindowWidthTwips = 960;
constexpr std::int32_t kWindowHeightTwips = 945;
constexpr std::int32_t kPictureWidthTwips = 795;
constexpr std::int32_t kPictureHeightTwips = 735;

// A mouse seen from above with the button the next touch gives filled in.
QPixmap ButtonPicture(QSize size, bool right) {
    QPixmap picture(size);
    picture.fill(kBackground);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width(), h = size.height();
    // The body is centred and spans 56% of the width and 88% of the height. Its corner radius is
    // 26% of the width, nearly half the body's width, so both ends round off like a mouse.
    const QRectF body(w * 0.22, h * 0.06, w * 0.56, h * 0.88);
    QPainterPath outline;
    outline.addRoundedRect(body, w * 0.26, w * 0.26);
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(Qt::white);
    p.drawPath(outline);
    // The buttons take the top 42% of the body. Intersecting the half rectangle with the outline
    // keeps the red fill inside the rounded corner.
    const qreal split = body.top() + body.height() * 0.42;
    QPainterPath button;
    const QRectF half(right ? body.center().x() : body.left(), body.top(), body.width() / 2,
                      split - body.top());
    button.addRect(half);
    p.setBrush(QColor(200, 30, 30));
    p.drawPath(outline.intersected(button));
    p.drawLine(QPointF(body.left(), split), QPointF(body.right(), split));
    p.drawLine(QPointF(body.center().x(), body.top()), QPointF(body.center().x(), split));
    return picture;
}

}  // namespace

QPoint ButtonWindowPosition(const core::DisplayTable& table, std::int32_t displayDevice,
                            QSize windowSize) {
    const std::size_t d = core::DisplayIndex(table, displayDevice < 0 ? 0 : displayDevice);
    const core::Rect& monitor = table.MonitorRect[d];
    const core::Rect& work = table.WorkRect[d];
    // Measures the work area's width and height from the monitor's corner, not from the work
    // area's own left and top. Example: origin 0, monitor left 1920, a 1920×1040 work area and a
    // 200×180 window give (3638, 858).
    return {table.OriginX + monitor.left + (work.right - work.left) - windowSize.width() - 2,
            table.OriginY + monitor.top + (work.bottom - work.top) - windowSize.height() - 2};
}

ButtonWindow::ButtonWindow(ui::Scheduler& scheduler, const core::DisplayTable& table,
                           std::int32_t displayDevice)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      table_(table),
      displayDevice_(displayDevice),
      timer1_(scheduler) {
    setObjectName(QStringLiteral("f_RightBtn"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    const double dpi = logicalDpiX();
    setFixedSize(ui::TwipsToPixels(kWindowWidthTwips, dpi),
                 ui::TwipsToPixels(kWindowHeightTwips, dpi));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kBackground);
    setPalette(palette);
    setAutoFillBackground(true);

    picBtn_ = ui::MakeControl<QLabel>(this, QStringLiteral("pic_btn(0)"));
    const QSize picture(ui::TwipsToPixels(kPictureWidthTwips, dpi),
                        ui::TwipsToPixels(kPictureHeightTwips, dpi));
    picBtn_->setFixedSize(picture);
    picBtn_->move((width() - picture.width()) / 2, (height() - picture.height()) / 2);
    // Without this filter, a double-click on the picture would reach the window's own handler and
    // count toward closing.
    picBtn_->installEventFilter(this);

    // Placed now, before the frame is known, and again in showEvent once it is.
    Place();
    ChangeBtnSetting(0);

    timer1_.SetInterval(kRaiseAgainMs);
    timer1_.OnTick([this] { RaiseAgain(); });
    // RaiseAgain turns the timer off as it runs, so the timer fires once after creation.
    timer1_.SetEnabled(true);
}

void ButtonWindow::Place() {
    if (ui::OnWayland())
        ui::SayOnce(
            "on Wayland the desktop places the button select window, not in the corner of its "
            "display");
    // The window's outer size: its frame is known once it has been shown. The table counts
    // device pixels, the window's size is the toolkit's.
    const QSize frame = frameGeometry().size();
    const QPoint size = ui::ToDevicePixels(*this, QPointF(frame.width(), frame.height())).toPoint();
    ui::MoveToDevice(*this,
                     ButtonWindowPosition(table_, displayDevice_, QSize(size.x(), size.y())));
}

void ButtonWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Place();
}

void ButtonWindow::ChangeBtnSetting(std::int16_t btnsel) {
    // Any value other than the left setting counts as right, including unexpected ones.
    shown_ = btnsel != button_select::kLeft ? 1 : 0;
    setWindowTitle(shown_ ? QStringLiteral("Right") : QStringLiteral("Left"));
    picBtn_->setPixmap(ButtonPicture(picBtn_->size(), shown_ != 0));
    // Repeats the caption, so a screen reader hears Left or Right.
    picBtn_->setAccessibleName(windowTitle());
}

void ButtonWindow::RaiseAgain() {
    timer1_.SetEnabled(false);
    if (isVisible()) raise();
    // The double-click count is cleared only here, once more than 3 seconds have passed since the
    // first double-click.
    if (dblClicks_ > 0 && std::chrono::steady_clock::now() - firstDblClick_ >
                              std::chrono::milliseconds(kDoubleClickForgetMs))
        dblClicks_ = 0;
}

void ButtonWindow::mouseReleaseEvent(QMouseEvent*) {
    if (onToggle) onToggle();
}

void ButtonWindow::mouseDoubleClickEvent(QMouseEvent*) {
    if (dblClicks_ == 0) firstDblClick_ = std::chrono::steady_clock::now();
    // The first double-click only starts the count and records its time. The second one closes the
    // window, which runs closeEvent and onClosed.
    if (++dblClicks_ > 1) close();
}

void ButtonWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (onClosed) onClosed();
}

bool ButtonWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == picBtn_) {
        // The picture switches like the surface, but a double-click on it is no request to close.
        if (event->type() == QEvent::MouseButtonRelease) {
            if (onToggle) onToggle();
            // Returning true keeps the release from also reaching the window, which would call
            // onToggle a second time.
            return true;
        }
        if (event->type() == QEvent::MouseButtonDblClick) return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace nvc::assists
