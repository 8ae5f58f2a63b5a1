/*
 * Implements the drawing window f_main, which stacks two full-window surface views over one
 * monitor and puts three buttons on the front view. The back view shows the composition buffer.
 * The front view shows the display and takes the pen. Pen events from the front view, and key
 * codes from keyPressEvent or the buttons, all pass through MainWindow. It changes DrawingState
 * and asks Surfaces to clear, recompose or repaint. Refresh then repaints only the region Surfaces
 * reports as changed. ApplyLanguage and Start run after construction and before showing. Closing
 * saves the settings and then calls onClosed.
 */
#include "drawtest/main_window.h"

#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <algorithm>

#include "drawtest/colors.h"
#include "drawtest/help_window.h"
#include "drawtest/settings.h"
#include "drawtest/strings.h"
#include "platform/ui/controls.h"
#include "platform/ui/device_pixels.h"
#include "platform/ui/wayland.h"
#include "platform/user/language.h"

namespace nvc::drawtest {
namespace {

// Maps Qt's button flags onto the drawing's button bits. A press passes its single button and a
// move passes the set held, so a move with nothing held gives kButtonNone.
std::uint16_t ButtonMask(Qt::MouseButtons buttons) {
    std::uint16_t mask = kButtonNone;
    if (buttons & Qt::LeftButton) mask |= kButtonLeft;
    if (buttons & Qt::RightButton) mask |= kButtonRight;
    if (buttons & Qt::MiddleButton) mask |= kButtonMiddle;
    return mask;
}

// A surface that shows one of the drawing's images, one image pixel a device pixel; the display
// also takes the pen, in device pixels.
class SurfaceView final : public QWidget {
  public:
    // The view keeps a reference to the image, not a copy, so each paint shows the image's current
    // contents; a null pen gives a view that only shows.
    SurfaceView(QWidget* parent, const QImage& image, MainWindow* pen)
        : QWidget(parent), image_(image), pen_(pen) {
        // Each paint covers its area with the image, so Qt need not clear the background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::NoFocus);
        setMouseTracking(pen != nullptr);  // moves without a button end strokes
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        ui::PaintInDevicePixels(painter, *this);
        // Qt reports the dirty rectangle in logical pixels. Converting it lets one device
        // rectangle pick both the source and the target, pixel for pixel.
        const QRect area = ui::ToDevicePixels(*this, event->rect());
        painter.drawImage(area, image_, area);
    }
    void mousePressEvent(QMouseEvent* event) override {
        const QPointF at = ui::DevicePosition(*this, *event);
        // A press passes the button that changed, while a move passes every button still held.
        if (pen_) pen_->PenDown(ButtonMask(event->button()), at.x(), at.y());
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        const QPointF at = ui::DevicePosition(*this, *event);
        if (pen_) pen_->PenMove(ButtonMask(event->buttons()), at.x(), at.y());
    }
    // A double click arrives in place of the second press, and DoubleClick turns it back into a
    // left press.
    void mouseDoubleClickEvent(QMouseEvent*) override {
        if (pen_) pen_->DoubleClick();
    }

  private:
    const QImage& image_;
    MainWindow* pen_;
};

QFont ButtonFont(double points) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    return font;
}

}  // namespace

// Each list is tried in order when the named family is missing.
void InstallFontSubstitutes() {
    QFont::insertSubstitutions(QStringLiteral("Arial"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")});
    QFont::insertSubstitutions(QStringLiteral("Comic Sans MS"),
                               {QStringLiteral("Comic Neue"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("MS UI Gothic"),
                               {QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAGothic"),
                                QStringLiteral("Droid Sans Fallback")});
}

std::int32_t VirtualKeyFromQt(int qtKey) {
    // Qt's letter keys carry the capital ASCII codes, which the virtual keys share; for example,
    // Qt::Key_F is 0x46 = 70 = kVkF.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return qtKey;  // same codes as the letters
    // Qt numbers F1 to F24 consecutively, so F12 gives kVkF1 + 11 = 123 = kVkF12.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return kVkF1 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
        case Qt::Key_Escape:
            return kVkEscape;
        case Qt::Key_Space:
            return kVkSpace;
        case Qt::Key_Delete:
            return kVkDelete;
        case Qt::Key_Left:
            return kVkLeft;
        case Qt::Key_Up:
            return kVkUp;
        case Qt::Key_Right:
            return kVkRight;
        case Qt::Key_Down:
            return kVkDown;
        default:
            // 0 means "no command", and keyPressEvent drops it.
            return 0;
    }
}

// surfaces_ is initialised from setup_ and state_, which the header declares before it; reordering
// those members would hand it unconstructed values.
MainWindow::MainWindow(ui::Scheduler& scheduler, const DisplayProvider& displays,
                       MainWindowSetup setup)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::Tool),
      scheduler_(scheduler),
      displays_(displays),
      setup_(std::move(setup)),
      // The drawing counts device pixels; its texts keep the size of the window's other texts.
      surfaces_(state_, setup_.dotsPerInch * devicePixelRatioF(), palette()) {
    setObjectName(QStringLiteral("f_main"));
    setWindowTitle(QStringLiteral("Mouse Emunlator"));
    setFocusPolicy(Qt::StrongFocus);
    // Start later replaces state_ with the loaded settings, so this only sets the mode until then.
    state_.ExtendedMode = setup_.extendedMode;

    picBuff_ = new SurfaceView(this, surfaces_.Buffer(), nullptr);
    picBuff_->setObjectName(QStringLiteral("pic_buff"));
    // Only the display takes the pen; LayoutWindow raises it above the buffer.
    picDisp_ = new SurfaceView(this, surfaces_.Display(), this);
    picDisp_->setObjectName(QStringLiteral("pic_disp"));
    QFont bufferFont(QStringLiteral("MS UI Gothic"));
    bufferFont.setPointSize(9);
    surfaces_.SetBufferFont(bufferFont);

    // A twip is 1/1440 inch, so at 96 dpi the buttons come to 46 × 28 pixels.
    const QSize buttonSize(ui::TwipsToPixels(690, setup_.dotsPerInch),
                           ui::TwipsToPixels(420, setup_.dotsPerInch));
    const auto makeButton = [&](const char* name, double points, std::int32_t vk) {
        auto* button = ui::MakeControl<QPushButton>(picDisp_, QString::fromLatin1(name));
        button->setFont(ButtonFont(points));
        button->resize(buttonSize);
        button->setFocusPolicy(Qt::NoFocus);  // keys always reach the window's own handler
        // Each button sends the key it stands for, so clicking it and pressing that key behave the
        // same: clear for Space, help for F1, close for Escape.
        QObject::connect(button, &QPushButton::clicked, this, [this, vk] { OnKey(vk); });
        return button;
    };
    cbCls_ = makeButton("cb_cls", 9, kVkSpace);
    cbMenu_ = makeButton("cb_Menu", 9.75, kVkF1);
    cbExit_ = makeButton("cb_Exit", 9.75, kVkEscape);
}

void MainWindow::ApplyLanguage() {
    // Captions come from the string table (ids 101, 118, 119) in the system language.
    cbMenu_->setText(LoadString(101, setup_.langId));
    cbCls_->setText(LoadString(118, setup_.langId));
    cbExit_->setText(LoadString(119, setup_.langId));
    if (setup_.langId == kLangJapanese) {
        QFont windowFont = font();
        windowFont.setFamily(QStringLiteral("MS UI Gothic"));
        setFont(windowFont);
        QFont bufferFont = surfaces_.BufferFont();
        bufferFont.setFamily(QStringLiteral("MS UI Gothic"));
        surfaces_.SetBufferFont(bufferFont);
        QFont controlFont(QStringLiteral("MS UI Gothic"));
        controlFont.setPointSize(9);
        controlFont.setBold(false);
        for (QPushButton* button : {cbCls_, cbMenu_, cbExit_}) button->setFont(controlFont);
    }
    // Runs last because the widths depend on both the captions and the fonts set above.
    FitButtons();
}

// The buttons share one width: 690 twips, or what the widest caption needs in the face found
// here, so that no caption is cut.
void MainWindow::FitButtons() {
    std::int32_t width = ui::TwipsToPixels(690, setup_.dotsPerInch);
    for (QPushButton* button : {cbCls_, cbMenu_, cbExit_}) {
        const QStyle* style = button->style();
        const int frames = 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
        const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        // For example, a caption advance of 70 with frames of 2 × 1 and a margin of 6 needs 78,
        // which beats the 46 of 690 twips at 96 dpi, so all three buttons become 78 wide.
        width = std::max(width,
                         button->fontMetrics().horizontalAdvance(button->text()) + frames + margin);
    }
    // Only the width changes; each button keeps its height.
    for (QPushButton* button : {cbCls_, cbMenu_, cbExit_}) button->resize(width, button->height());
}

void MainWindow::Start() {
    // The monitor table goes first, and the settings come before layout, because LayoutWindow
    // reads state_.Display to choose the monitor.
    monitors_.Fill(displays_);
    state_ = InitialDrawingState(setup_.settingsPath, setup_.extendedMode);
    LayoutWindow();
}

void MainWindow::LayoutWindow() {
    // These may fill an entry's missing size from the primary size; the sizes are in device
    // pixels, as the surfaces are.
    const std::int32_t w = monitors_.ScreenWid(state_.Display);
    const std::int32_t h = monitors_.ScreenHei(state_.Display);
    ui::CoverMonitor(
        *this, {monitors_.ScreenLeft(state_.Display), monitors_.ScreenTop(state_.Display), w, h});
    surfaces_.Resize(w, h);
    picBuff_->setGeometry(rect());
    picDisp_->setGeometry(rect());
    // The display goes in front so that it receives the pen and shows the buttons.
    picDisp_->raise();
    // The buttons are sized in the toolkit's pixels, as every other control.
    const std::int32_t left = width() - (cbCls_->width() + 12);
    // The buttons stack 12 pixels in from the right edge, starting 15 down; bottom() + 1 is the
    // first row below a button, so the gaps are 6 pixels.
    cbCls_->move(left, 15);
    cbMenu_->move(left, cbCls_->geometry().bottom() + 1 + 6);
    cbExit_->move(left, cbMenu_->geometry().bottom() + 1 + 6);
    // The covered area is taken from the buttons' geometry, so it must follow their moves.
    UpdateCovered();
    // Clears at the new size; Refresh then paints the result.
    surfaces_.ClearCanvas();
    Refresh();
}

// Repaints what the drawing changed, so a pen move costs the area it drew on and not the screen.
void MainWindow::Refresh() {
    const QRegion changed = surfaces_.TakeChanged();
    if (changed.isEmpty()) return;
    QRegion logical;
    // The changed areas are in device pixels, while update() expects each view's logical pixels.
    for (const QRect& r : changed) logical += ui::ToLogicalPixels(*picDisp_, r);
    picBuff_->update(logical);
    picDisp_->update(logical);
    // The readout for screen readers too.
    if (picDisp_->accessibleDescription() != surfaces_.Readout())
        picDisp_->setAccessibleDescription(surfaces_.Readout());
}

void MainWindow::SetButtonsVisible(bool visible) {
    for (QPushButton* button : {cbCls_, cbMenu_, cbExit_}) button->setVisible(visible);
    UpdateCovered();
}

void MainWindow::UpdateCovered() {
    QRect covered;
    for (QPushButton* button : {cbCls_, cbMenu_, cbExit_}) {
        // isHidden rather than isVisible, so the buttons count as covering even before the window
        // is shown.
        if (!button->isHidden()) covered |= ui::ToDevicePixels(*picDisp_, button->geometry());
    }
    surfaces_.SetCovered(covered);
}

void MainWindow::PenDown(std::uint16_t button, double x, double y) {
    // Each pen event is painted at once, limited to the area it changed.
    surfaces_.PenDown(button, x, y);
    Refresh();
}

void MainWindow::PenMove(std::uint16_t button, double x, double y) {
    surfaces_.PenMove(button, x, y);
    Refresh();
}

void MainWindow::DoubleClick() {
    // Uses where the cursor is now, mapped from global to the view's logical pixels and then to
    // device pixels.
    const QPointF at = picDisp_->mapFromGlobal(QCursor::pos().toPointF());
    const QPointF device = ui::ToDevicePixels(*picDisp_, at);
    PenDown(kButtonLeft, device.x(), device.y());
}

void MainWindow::OnKey(std::int32_t vk) {
    // Read before the switch, so the N and F12 cases see the style as it was before the key.
    const bool fill = state_.Style == kStyleFill;
    switch (vk) {
        case kVkEscape:
            // Runs closeEvent, which saves the settings; nothing is refreshed.
            close();
            return;
        case kVkSpace:
        case kVkDelete:
            surfaces_.ClearCanvas();
            break;
        case kVkF1:
            // Returns after the modal help closes, without a Refresh.
            ShowHelp();
            return;
        case kVkF4:
            state_.ViewExplain = !state_.ViewExplain;
            // Explanation and coordinates switch together; ViewXY follows ViewExplain.
            state_.ViewXY = state_.ViewExplain;
            surfaces_.Recompose();
            break;
        case kVkF5:
            // Wraps over the recorded entries, and LayoutWindow then moves, resizes and clears the
            // canvas.
            state_.Display = monitors_.NextDisplay(state_.Display);
            LayoutWindow();
            break;
        case kVkF6:
            state_.AreaLine = !state_.AreaLine;
            surfaces_.Recompose();
            break;
        case kVkN:
            if (state_.ExtendedMode) {
                // Alternates between 0 and 1; any other value, for example 2, becomes (2 + 1) % 2
                // = 1.
                state_.Style = (state_.Style + 1) % 2;
                surfaces_.ClearCanvas();
            } else {
                state_.Style = kStyleFreeCurve;
            }
            break;
        case kVkF12:
            // The visibility is decided from the old style: leaving target shows the buttons and
            // sets free curve, while entering target hides them.
            SetButtonsVisible(state_.Style == kStyleTarget);
            state_.Style = state_.Style == kStyleTarget ? kStyleFreeCurve : kStyleTarget;
            scheduler_.DoEvents();
            surfaces_.ClearCanvas();
            break;
        case kVkUp:
        case kVkDown: {
            const std::int32_t step = vk == kVkUp ? 1 : -1;
            std::int32_t& size = fill ? state_.GridSize : state_.DotSize;
            // In fill style GridSize ranges over 4 to 8, otherwise DotSize over 1 to 8. For
            // example, Down at DotSize 1 hits its limit of 1 and changes nothing.
            const std::int32_t limit = vk == kVkUp ? 8 : (fill ? 4 : 1);
            if (step > 0 ? size >= limit : size <= limit) break;
            size += step;
            if (fill) {
                surfaces_.ClearCanvas();
            } else {
                surfaces_.Recompose();
            }
            break;
        }
        case kVkLeft:
        case kVkRight: {
            const bool grow = vk == kVkRight;
            // Area changes only outside fill style with AreaLine on, and stays between 3 and 12;
            // at 12, Right does nothing.
            if (fill || !state_.AreaLine || (grow ? state_.Area >= 12 : state_.Area <= 3)) break;
            state_.Area += grow ? 1 : -1;
            surfaces_.Recompose();
            break;
        }
        case kVkF:
            CycleDrawingColor(state_);
            if (fill) surfaces_.ClearCanvas();
            break;
        case kVkG:
            // G acts only in fill style.
            if (!fill) break;
            CycleLineColor(state_);
            surfaces_.Repaint(true);
            break;
        case kVkB:
            CycleBackColor(state_);
            surfaces_.Repaint(fill);
            break;
        default:
            // Keys without a command return without repainting.
            return;
    }
    Refresh();
}

void MainWindow::ShowHelp() {
    // Extended mode shows fixed English texts, and normal mode shows texts in the system language.
    const HelpLayout layout =
        state_.ExtendedMode ? OptionLayout() : OutOption2Layout(setup_.langId);
    HelpWindow help(layout, scheduler_, state_.TargetColor, state_.BackColor, setup_.dotsPerInch,
                    this);
    if (layout.positionTwips) {
        // The offset is in twips from the monitor's top-left corner. It is turned into pixels and
        // then into device pixels, because the monitor origin is in device pixels.
        const QPointF offset = ui::ToDevicePixels(
            help, QPointF(help.Px(layout.positionTwips->x()), help.Px(layout.positionTwips->y())));
        ui::MoveToDevice(help, QPoint(monitors_.ScreenLeft(state_.Display),
                                      monitors_.ScreenTop(state_.Display)) +
                                   offset.toPoint());
    } else {
        // With no fixed position, the help window is centred on this window.
        help.move(geometry().center() - help.rect().center());
    }
    // Blocks until the help window closes; help is a local object and is destroyed right after.
    scheduler_.RunModal(help);
    if (!state_.ExtendedMode) picDisp_->update();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    const std::int32_t vk = VirtualKeyFromQt(event->key());
    // Keys without a virtual key code are ignored and not passed on.
    if (vk != 0) OnKey(vk);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Saves before onClosed, which main sets to quit the application.
    SaveSettings(setup_.settingsPath, state_);
    event->accept();
    if (onClosed) onClosed();
}

void MainWindow::changeEvent(QEvent* event) {
    // On regaining activation the drawing is presented again and painted; the event always goes on
    // to the base class.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        surfaces_.Present();
        Refresh();
    }
    QWidget::changeEvent(event);
}

}  // namespace nvc::drawtest
