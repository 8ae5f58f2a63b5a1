// f_CalibT, the calibration run screen: a frameless window over the whole monitor that carries
// the panel, showing one cross-hair target at a time. While the driver reports raw points, a
// press and release on the target takes that target's reading; the target flickers with a
// beep and the next one follows. After the last one the grid is computed and the screen closes
// a second later. Any key, or 15 seconds without progress, ends the run as failed. Once the run
// has ended, however it ended, no reading counts. The keyboard is the screen's and the pointer
// is hidden while it is open.
//
// Everything runs on the window thread, on the scheduler's timers.
#pragma once

#include <QColor>
#include <QLabel>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "common/setting_values.h"
#include "platform/ui/scheduler.h"
#include "platform/ui/timer.h"
#include "utility/calibration/grid_computation.h"
#include "utility/calibration/run_layout.h"
#include "utility/texts/text_table.h"

namespace nvc::calibration {

struct ScreenSetup {
    std::int16_t calibMode = calib_mode::kNinePoints;  // gCalibMode: nine, twenty-five, else four
    QRect monitor;  // the panel's monitor in the desktop's device pixels; its size is W x H
    std::int32_t rangeX = 0;  // RW, RH: the regulated rectangle's size in absolute units
    std::int32_t rangeY = 0;
    Grid grid;  // the panel's grid before the run
    texts::Language language;
};

struct ScreenHooks {
    // Switches the driver to raw reporting (IOCTL_CALIB_START).
    std::function<void()> startCalib;
    // The application mode; the run sets 0 when its last reading is in.
    std::function<void(std::int16_t)> setAppMode;
    // A beep; the X bell (or the toolkit's beep without an X display) when not set.
    std::function<void(std::int32_t hz, std::int32_t ms)> beep;
};

class CalibScreen final : public QWidget {
  public:
    static constexpr std::int32_t kStartDelayMs = 100;
    static constexpr std::int32_t kFlickerMs = 200;
    static constexpr std::int32_t kCountdownMs = 1000;
    static constexpr std::int32_t kCountdownSeconds = 15;
    static constexpr std::int32_t kBeepHz = 350;
    static constexpr std::int32_t kBeepMs = 50;

    CalibScreen(ui::Scheduler& scheduler, const ScreenSetup& setup, ScreenHooks hooks);
    ~CalibScreen() override;

    // One frame from the driver: 5-byte touch records back to back.
    void UpdateTouchData(std::span<const std::uint8_t> frame);

    // gCalibResult: the run ended with a computed grid.
    bool Succeeded() const { return result_; }
    // The grid after a successful run (the one before, otherwise).
    const Grid& ResultGrid() const { return grid_; }

    // The monitor the run covers, in the desktop's device pixels (as the X server counts them,
    // however the toolkit scales the screen); targets, prompt and exit label count in the same
    // pixels from its corner.
    const QRect& Monitor() const { return setup_.monitor; }

    // What tests and the accessibility tree look at.
    const Layout& Targets() const { return layout_; }
    std::size_t Step() const { return cur_; }
    const std::array<Point, kMaxTargets>& Readings() const { return readings_; }
    QColor FillColour() const { return fill_; }
    QString ExitText() const { return exitMsg_->text(); }
    QPoint ExitLabelPos() const;
    QRect PromptRect() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    enum class Reception { Press, WaitRelease, End };
    class Surface;

    void LayOut();
    void ShowTarget(bool advance);
    void StartFlicker();
    void FlickerTick();
    void ArmCountdown();
    void CountdownTick();
    void Finish();
    void Beep();
    void Paint(QWidget& surface);
    QString Prompt() const;
    QFont PromptFont() const;
    // la_ExitMsg with `seconds` left, centred, its top at `top`.
    void ShowExitMessage(std::int32_t seconds, std::int32_t top);
    QString ExitMessage(std::int32_t seconds) const;

    ui::Scheduler& scheduler_;
    ScreenSetup setup_;
    ScreenHooks hooks_;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    Layout layout_;
    TargetSize size_;
    Grid grid_;

    std::size_t cur_ = 0;
    Reception state_ = Reception::Press;
    bool success_ = false;
    bool result_ = false;
    bool targetShown_ = false;
    bool laidOut_ = false;
    bool closing_ = false;
    std::array<Point, kMaxTargets> readings_{};
    Point press_;
    Point release_;
    std::uint8_t flicker_ = 0;
    QColor fill_ = Qt::white;

    Surface* back_ = nullptr;    // pic_Back
    QLabel* exitMsg_ = nullptr;  // la_ExitMsg
    ui::Timer tmCalibStart_;
    ui::Timer tmShowFirst_;
    ui::Timer tmFlicker_;
    ui::Timer tmEnd_;
};

}  // namespace nvc::calibration
