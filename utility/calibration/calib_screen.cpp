/*
 * Runs the calibration screen. showEvent hides the pointer, grabs the keyboard and lays out; the
 * start timer then asks the driver for raw reports, and a 10 ms one-shot shows the first target.
 * Each driver frame goes through UpdateTouchData, which moves state_ from Press to WaitRelease and
 * back, stores each release as the reading for the target in the layout's order, and starts the
 * flicker; FlickerTick then advances to the next target. The last release goes to Finish, which
 * computes the grid and sets the countdown to zero, so the next tick closes. Every timer is
 * one-shot or re-armed by hand, and closeEvent stops them all.
 */
#include "utility/calibration/calib_screen.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>

#include "common/frames.h"
#include "common/rounding.h"
#include "platform/ui/bell.h"
#include "platform/ui/device_pixels.h"
#include "platform/ui/wayland.h"
#include "utility/texts/japanese_face.h"

namespace nvc::calibration {
namespace {

const QColor kBackColour(200, 203, 165);
const QColor kExitColour(128, 64, 0);
const QColor kFlickerGreen(0, 255, 0);
constexpr std::int32_t kShowFirstMs = 10;
constexpr std::int32_t kClosePauseMs = 300;
constexpr std::int32_t kExitAboveBottomRow = 60;
constexpr std::uint16_t kLangJapanese = 0x0411;
constexpr std::size_t kRecordBytes = 5;

// The driver's reading of a record's coordinate: signed 16-bit, little-endian.
std::int32_t Coordinate(std::span<const std::uint8_t> record, std::size_t at) {
    // Example: bytes 0x34, 0x12 give 0x1234, which is 4660; bytes 0xFF, 0xFF give -1 through the
    // cast to int16.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(record[at] | record[at + 1] << 8));
}

}  // namespace

// pic_Back: the drawing surface over the whole screen.
class CalibScreen::Surface final : public QWidget {
  public:
    Surface(CalibScreen& screen) : QWidget(&screen), screen_(screen) {
        setObjectName(QStringLiteral("pic_Back"));
        // Paint fills the whole surface with the background colour itself.
        setAutoFillBackground(false);
    }

  protected:
    void paintEvent(QPaintEvent*) override { screen_.Paint(*this); }

  private:
    CalibScreen& screen_;
};

CalibScreen::CalibScreen(ui::Scheduler& scheduler, const ScreenSetup& setup, ScreenHooks hooks)
    // Placed by the program, not the window manager: over the whole monitor, above every
    // panel and task bar, with no task-bar entry of its own.
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint),
      scheduler_(scheduler),
      setup_(setup),
      hooks_(std::move(hooks)),
      width_(setup.monitor.width()),
      height_(setup.monitor.height()),
      layout_(MakeLayout(setup.calibMode, width_, height_)),
      size_(TargetSizeFor(width_, height_)),
      grid_(setup.grid),
      tmCalibStart_(scheduler),
      tmShowFirst_(scheduler),
      tmFlicker_(scheduler),
      tmEnd_(scheduler) {
    setObjectName(QStringLiteral("f_CalibT"));
    setAccessibleName(QStringLiteral("Calibration"));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kBackColour);
    setPalette(palette);
    setAutoFillBackground(true);
    const bool japanese = setup_.language.system == kLangJapanese;
    if (japanese) {
        QFont font = this->font();
        font.setFamily(texts::JapaneseFace());
        setFont(font);
    }
    back_ = new Surface(*this);
    exitMsg_ = new QLabel(back_);
    exitMsg_->setObjectName(QStringLiteral("la_ExitMsg"));
    QFont exitFont(japanese ? texts::JapaneseFace() : QStringLiteral("Arial"));
    exitFont.setPointSizeF(9.75);
    exitFont.setBold(true);
    exitMsg_->setFont(exitFont);
    QPalette exitPalette = exitMsg_->palette();
    exitPalette.setColor(QPalette::WindowText, kExitColour);
    exitMsg_->setPalette(exitPalette);

    // All four timers start stopped; showEvent, LayOut, StartFlicker, ArmCountdown and Finish arm
    // them later.
    for (ui::Timer* t : {&tmCalibStart_, &tmShowFirst_, &tmFlicker_, &tmEnd_}) t->SetEnabled(false);
    tmCalibStart_.SetInterval(kStartDelayMs);
    tmCalibStart_.OnTick([this] {
        // Each tick disables its own timer first, so the timer fires once for each arming.
        tmCalibStart_.SetEnabled(false);
        if (hooks_.startCalib) hooks_.startCalib();
    });
    tmShowFirst_.SetInterval(kShowFirstMs);
    tmShowFirst_.OnTick([this] {
        tmShowFirst_.SetEnabled(false);
        // Once more now that the window is surely mapped: a grab asked for before may have
        // found it not yet viewable.
        grabKeyboard();
        activateWindow();
        ShowTarget(false);
    });
    tmFlicker_.OnTick([this] { FlickerTick(); });
    tmEnd_.SetInterval(kCountdownMs);
    tmEnd_.OnTick([this] { CountdownTick(); });
}

CalibScreen::~CalibScreen() {
    // Closing runs closeEvent, which releases the keyboard and restores the pointer even when the
    // screen is deleted while still open.
    if (isVisible()) close();
}

// --- Showing ---

void CalibScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The layout and the run start only on the first show; once closing has begun, a show starts
    // nothing.
    if (laidOut_ || closing_) return;
    laidOut_ = true;
    // The pointer would only hide the targets; the keys are the way out.
    QGuiApplication::setOverrideCursor(Qt::BlankCursor);
    grabKeyboard();
    activateWindow();
    cur_ = 0;
    state_ = Reception::Press;
    tmCalibStart_.SetEnabled(true);
    LayOut();
}

void CalibScreen::LayOut() {
    // The whole monitor, not its work area: targets and grid count from the monitor's corner.
    ui::CoverMonitor(*this, setup_.monitor);
    back_->setGeometry(rect());
    back_->raise();
    // The exit label's top sits 60 pixels above the y of the layout's last target.
    const Point bottom = layout_.targets[layout_.count - 1];
    ShowExitMessage(kCountdownSeconds, bottom.y - kExitAboveBottomRow);
    // The first target is shown 10 ms later, unless the layout holds a single target (cur_ is 0
    // here).
    if (cur_ < layout_.count - 1) tmShowFirst_.SetEnabled(true);
}

void CalibScreen::ShowExitMessage(std::int32_t seconds, std::int32_t top) {
    exitMsg_->setText(ExitMessage(seconds));
    exitMsg_->adjustSize();
    // The label's width is converted to device pixels because width_ counts device pixels, and the
    // centred left edge goes back to logical pixels for move. Example: a width_ of 1920 and a
    // 200-pixel label give a left edge of 860.
    const QPointF size = ui::ToDevicePixels(*this, QPointF(exitMsg_->width(), 0));
    exitMsg_->move(
        ui::ToLogicalPixels(*this, QPointF((width_ - rnd(size.x())) / 2, top)).toPoint());
}

QPoint CalibScreen::ExitLabelPos() const {
    // Given in device pixels, so CountdownTick can pass its y back to ShowExitMessage and the
    // label keeps its top.
    return ui::ToDevicePixels(*this, exitMsg_->pos()).toPoint();
}

void CalibScreen::ShowTarget(bool advance) {
    // ShowTarget(false) redraws the current step; ShowTarget(true) moves to the next step before
    // drawing.
    if (advance) ++cur_;
    tmFlicker_.SetEnabled(false);
    // Each target starts white; FlickerTick alternates green and white afterwards.
    fill_ = Qt::white;
    targetShown_ = true;
    const Point t = layout_.targets[static_cast<std::size_t>(layout_.order[cur_])];
    setAccessibleDescription(QStringLiteral("target %1 of %2 at %3, %4")
                                 .arg(cur_ + 1)
                                 .arg(layout_.count)
                                 .arg(t.x)
                                 .arg(t.y));
    back_->update();
    // Every target shown restarts the 15-second countdown, so steady progress keeps the run from
    // timing out.
    ArmCountdown();
}

QString CalibScreen::Prompt() const {
    return QString::fromStdString(
        texts::ChooseText(setup_.language, 140, "깜박일때까지 손가락이나 펜으로 타겟을 누르세요."));
}

QString CalibScreen::ExitMessage(std::int32_t seconds) const {
    QString text = QString::fromStdString(texts::ChooseText(
        setup_.language, 142, "종료하기 위해 아무키나 누르세요.(남은시간 %d 초)"));
    return text.replace(QStringLiteral("%d"), QString::number(seconds));
}

QFont CalibScreen::PromptFont() const {
    // As large on the screen as the window's other texts, in device pixels.
    QFont font = back_->font();
    // Painting happens in device pixels, so the point size is scaled by the device pixel ratio to
    // match the window's logical text size.
    font.setPointSizeF(font.pointSizeF() * back_->devicePixelRatioF());
    return font;
}

QRect CalibScreen::PromptRect() const {
    const QFontMetrics metrics(PromptFont());
    const QSize text = metrics.size(Qt::TextSingleLine, Prompt());
    // Centred across and a third of the way down. Example: a width_ of 1920, a height_ of 1080 and
    // a 600 x 20 text give left 660 and top 353.
    return {rnd((width_ - text.width()) / 2.0), rnd((height_ - text.height()) / 3.0), text.width(),
            text.height()};
}

void CalibScreen::Paint(QWidget& surface) {
    QPainter p(&surface);
    p.fillRect(surface.rect(), kBackColour);
    // Targets count in the monitor's own pixels, as the panel's readings are taken for them.
    ui::PaintInDevicePixels(p, surface);
    if (targetShown_) {
        const Point t = layout_.targets[static_cast<std::size_t>(layout_.order[cur_])];
        const QPointF at(t.x, t.y);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(fill_);
        // Both circles take the current fill, and the red cross-hair, halfWidth and halfHeight
        // from the centre, is drawn over them.
        p.drawEllipse(at, size_.outerRadius, size_.outerRadius);
        p.drawEllipse(at, size_.innerRadius, size_.innerRadius);
        p.setPen(QPen(QColor(255, 0, 0), 1));
        p.drawLine(QPointF(t.x - size_.halfWidth, t.y), QPointF(t.x + size_.halfWidth, t.y));
        p.drawLine(QPointF(t.x, t.y - size_.halfHeight), QPointF(t.x, t.y + size_.halfHeight));
    }
    p.setPen(Qt::black);
    p.setFont(PromptFont());
    p.drawText(PromptRect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, Prompt());
}

// --- Readings ---

void CalibScreen::UpdateTouchData(std::span<const std::uint8_t> frame) {
    // A run that has ended, however it ended, takes no more readings: a release that comes
    // after a key or the countdown's end would otherwise complete it.
    if (state_ == Reception::End) return;
    const std::size_t size = frame.size();
    // Records are 5 bytes each, and trailing bytes too few for a record are ignored. Example: a
    // 12-byte frame yields records at 0 and 5, and its last 2 bytes are skipped.
    for (std::size_t at = 0; at + 1 < size && size - at >= kRecordBytes; at += kRecordBytes) {
        const auto record = frame.subspan(at, kRecordBytes);
        const std::uint8_t status = record[0];
        const Point point{Coordinate(record, 1), Coordinate(record, 3)};
        if (state_ == Reception::Press) {
            // Whatever else the frame holds belongs to a touch that began before this step.
            if (status != kTouchPress) break;
            press_ = point;
            state_ = Reception::WaitRelease;
            continue;
        }
        if (status != kTouchRelease) continue;
        release_ = point;
        // The reading goes into the slot named by the layout's order for this step, the same slot
        // whose target ShowTarget draws.
        readings_[static_cast<std::size_t>(layout_.order[cur_ % layout_.count])] = release_;
        // The release on the last step ends the run as a success, and the rest of the frame is
        // dropped.
        if (cur_ >= layout_.count - 1) {
            success_ = true;
            state_ = Reception::End;
            break;
        }
        // The next target appears only once the flicker finishes; state_ is back at Press in the
        // meantime.
        StartFlicker();
        state_ = Reception::Press;
    }
    // Finish runs once, because later frames return at the top once state_ is End.
    if (state_ == Reception::End) Finish();
}

void CalibScreen::Finish() {
    StartFlicker();
    if (success_) {
        RunData run{width_, height_, setup_.rangeX, setup_.rangeY, layout_.targets, readings_};
        Grid computed = grid_;
        // The computation works on a copy, so a failure leaves grid_ as it was before the run and
        // marks the run failed.
        if (ComputeForMode(setup_.calibMode, run, computed) < 0)
            success_ = false;
        else
            grid_ = computed;
    }
    result_ = success_;
    if (hooks_.setAppMode) hooks_.setAppMode(0);
    tmEnd_.SetEnabled(false);
    // The countdown is stopped and restarted with Tag 0, so its next tick goes straight to closing
    // instead of counting.
    tmEnd_.Tag = std::to_string(0);
    tmEnd_.SetInterval(kCountdownMs);
    tmEnd_.SetEnabled(true);
}

// --- Flicker ---

void CalibScreen::StartFlicker() {
    tmFlicker_.SetInterval(kFlickerMs);
    tmFlicker_.SetEnabled(true);
}

void CalibScreen::FlickerTick() {
    tmFlicker_.SetEnabled(false);
    // Three ticks draw green with the beep, then white, then green. The fourth stops the flicker
    // and shows the next target, unless this was the last one.
    if (flicker_ < 3) {
        fill_ = flicker_ % 2 == 0 ? kFlickerGreen : QColor(Qt::white);
        if (flicker_ == 0) Beep();
        flicker_ = static_cast<std::uint8_t>((flicker_ + 1) % 255);
        back_->update();
        StartFlicker();
        return;
    }
    if (cur_ < layout_.count - 1) {
        ShowTarget(true);
        // The counter restarts only when a next target exists, ready for that target's flicker.
        flicker_ = 0;
    }
}

void CalibScreen::Beep() {
    if (hooks_.beep) {
        hooks_.beep(kBeepHz, kBeepMs);
        return;
    }
    if (ui::OnWayland()) {
        // No Wayland request rings a bell, and Xwayland's is silent.
        ui::SayOnce(
            "on Wayland a program cannot ring the bell: the calibration beeps are not heard");
        return;
    }
    // Without the hook, the X bell rings at the beep's pitch and length, or the toolkit's beep
    // sounds when the X bell cannot ring.
    if (!ui::RingBell(kBeepHz, kBeepMs)) QApplication::beep();
}

// --- Countdown and closing ---

void CalibScreen::ArmCountdown() {
    tmEnd_.Tag = std::to_string(kCountdownSeconds);
    // A running countdown keeps its phase.
    if (!tmEnd_.Running()) {
        tmEnd_.SetInterval(kCountdownMs);
        tmEnd_.SetEnabled(true);
    }
}

void CalibScreen::CountdownTick() {
    // Tag holds the seconds still to count, as text. Example: from "15", the label shows 15 down
    // to 1 over fifteen ticks, and the tick that finds 0 ends the run.
    const std::int32_t left = std::atoi(tmEnd_.Tag.c_str());
    if (left > 0) {
        ShowExitMessage(left, ExitLabelPos().y());
        tmEnd_.Tag = std::to_string(left - 1);
        return;
    }
    // Reception ends before the pause, so no frame handled during it counts as a reading.
    state_ = Reception::End;
    tmEnd_.SetEnabled(false);
    tmFlicker_.SetEnabled(false);
    scheduler_.DoEvents();
    // Events are processed before and after the 300 ms pause, so pending repaints are done before
    // the window closes.
    scheduler_.Wait(kClosePauseMs);
    scheduler_.DoEvents();
    close();
}

void CalibScreen::keyPressEvent(QKeyEvent* event) {
    // Any key closes the screen; result_ stays false unless Finish has already run.
    event->accept();
    close();
}

void CalibScreen::closeEvent(QCloseEvent* event) {
    // closing_ keeps a later showEvent from starting the run again, and End makes UpdateTouchData
    // ignore further frames.
    closing_ = true;
    state_ = Reception::End;
    for (ui::Timer* t : {&tmCalibStart_, &tmShowFirst_, &tmFlicker_, &tmEnd_}) t->SetEnabled(false);
    releaseKeyboard();
    // The pointer comes back however many times it was hidden.
    while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
    event->accept();
}

}  // namespace nvc::calibration
