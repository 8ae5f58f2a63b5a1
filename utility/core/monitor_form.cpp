/*
 * Shows a display's number in large bold centred text in a borderless, always-on-top window laid
 * over that display, and closes it after kShowMs. The constructor builds the label and a disabled
 * timer whose single tick turns itself off and closes the window; ShowForm places the window,
 * fills the label and arms that timer. Because of WA_DeleteOnClose, the close on that tick also
 * deletes the form.
 */
#include "utility/core/monitor_form.h"

#include "platform/ui/controls.h"
#include "platform/ui/wayland.h"
#include "utility/core/display_table.h"

namespace nvc::core {

MonitorForm::MonitorForm(ui::Scheduler& scheduler)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      laNum_(ui::MakeControl<QLabel>(this, QStringLiteral("la_Num"))),
      timer1_(scheduler) {
    setObjectName(QStringLiteral("f_Monitor"));
    setAttribute(Qt::WA_DeleteOnClose);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(72);
    font.setBold(true);
    laNum_->setFont(font);
    laNum_->setAlignment(Qt::AlignCenter);
    timer1_.SetEnabled(false);
    timer1_.OnTick([this] {
        timer1_.SetEnabled(false);
        close();
    });
}

void MonitorForm::ShowForm(const DisplayTable& table, std::int32_t index) {
    const std::size_t d = DisplayIndex(table, index);
    const Rect& r = table.MonitorRect[d];
    // The table's monitor rectangles are relative to its origin, so the origin is added back; the
    // size is right minus left and bottom minus top.
    ui::CoverMonitor(
        *this, {r.left + table.OriginX, r.top + table.OriginY, r.right - r.left, r.bottom - r.top});
    laNum_->setGeometry(rect());
    // The stored display number starts at zero and is shown from one, so 0 appears as "1".
    laNum_->setText(QString::number(table.DisplayNumber[d] + 1));
    show();
    raise();
    timer1_.SetInterval(kShowMs);
    timer1_.SetEnabled(true);
}

}  // namespace nvc::core
