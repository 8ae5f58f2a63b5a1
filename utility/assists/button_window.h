// f_RightBtn, the button select window: a small window that stays above the others, shows
// which button the next touch gives and switches it when released. It never takes the focus,
// so a touch on it leaves the keyboard with the program the user works in.
//
// The window only shows and reports; the mode itself belongs to the main window
// (MouseBtnSelect), which it reaches through the callbacks.
#pragma once

#include <QLabel>
#include <QPoint>
#include <QSize>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/ui/scheduler.h"
#include "platform/ui/timer.h"
#include "utility/core/settings.h"

namespace nvc::assists {

// Where the window of `windowSize` (outer pixels) goes for a panel on display `displayDevice`
// (negative or outside the table counts as display 0): the work area's size measured from the
// monitor's top-left corner, 2 pixels inside, in the desktop's device pixels.
QPoint ButtonWindowPosition(const core::DisplayTable& table, std::int32_t displayDevice,
                            QSize windowSize);

class ButtonWindow final : public QWidget {
  public:
    static constexpr std::int32_t kRaiseAgainMs = 500;
    static constexpr std::int64_t kDoubleClickForgetMs = 3000;

    ButtonWindow(ui::Scheduler& scheduler, const core::DisplayTable& table,
                 std::int32_t displayDevice);

    // Caption and picture for button `btnsel` (0 left, else right).
    void ChangeBtnSetting(std::int16_t btnsel);
    std::int16_t Shown() const { return shown_; }

    // A release on the window: the main window switches the mode.
    std::function<void()> onToggle;
    // The window has closed, by the main window or by two double-clicks on its surface.
    std::function<void()> onClosed;

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Place();
    void RaiseAgain();

    const core::DisplayTable table_;
    const std::int32_t displayDevice_;

    QLabel* picBtn_ = nullptr;
    ui::Timer timer1_;
    std::int16_t shown_ = 0;
    std::int16_t dblClicks_ = 0;
    std::chrono::steady_clock::time_point firstDblClick_{};
};

}  // namespace nvc::assists
