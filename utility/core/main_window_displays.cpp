// The display page: the miniature of the desktop, the display list, the panel's display and
// the regulated rectangles the panels are given when the desktop changes.
#include <QFontMetrics>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "common/rounding.h"
#include "platform/ui/controls.h"
#include "utility/core/display_table.h"
#include "utility/core/main_window.h"
#include "utility/core/monitor_form.h"

namespace nvc::core {
namespace {

// Height of the desktop miniature in twips, converted with the window's logical DPI. kGap is the
// pixel gap put between boxes of adjacent displays; kBorder is the pixels added to the miniature's
// width and height.
constexpr std::int32_t kVirtualHeightTwips = 1320;
constexpr int kGap = 5;
constexpr int kBorder = 23;
// The chosen display's box differs only by a thicker cyan border.
constexpr const char* kBoxStyle = "background: rgb(58, 110, 165); border: 2px solid white;";
constexpr const char* kChosenBoxStyle = "background: rgb(58, 110, 165); border: 3px solid cyan;";

// The label's font size fitted to its box: d is the room the box leaves around the label.
int FittedFontSize(int boxHeight, int labelHeight) {
    // The more free height d, the larger the size. With a box of 100 and a label of 40, d is 60,
    // which is above 50, giving 34. With a label of 90, d is 10, not above 20, giving 28. A label
    // taller than its box gets 18.
    const int d = boxHeight - labelHeight;
    if (d < 0) return 18;
    if (d > boxHeight / 2) return 34;
    if (d > boxHeight / 3) return 32;
    if (d > boxHeight / 4) return 26;
    if (d > boxHeight / 5) return 24;
    return 28;
}

// Display indexes in the order of `coordinate`, equal ones in index order.
std::vector<std::size_t> OrderBy(std::size_t count,
                                 const std::function<std::int32_t(std::size_t)>& coordinate) {
    // stable_sort keeps displays with equal coordinates in index order, so the spreading below
    // comes out the same on every call.
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return coordinate(a) < coordinate(b); });
    return order;
}

// The number label takes its text's size, centred in its box, so the box around it can be
// pressed on its own.
void CentreInBox(QLabel& label, const QWidget& box) {
    // The label's size is taken before the move, because the centring offset is computed from it.
    label.adjustSize();
    label.move((box.width() - label.width()) / 2, (box.height() - label.height()) / 2);
}

}  // namespace

void MainWindow::Init_DisplayDevice() {
    const DisplayTable& t = setup_.displays;
    {
        // Signals are blocked so that clearing the combo box does not report a change of choice.
        const QSignalBlocker quiet(cboDispDev_);
        cboDispDev_->clear();
    }
    const double dpi = logicalDpiX();
    picVirtual_->resize(picVirtual_->width(), ui::TwipsToPixels(kVirtualHeightTwips, dpi));
    // A negative DisplayCount counts as none. Boxes past the count are hidden, and with no
    // displays the combo box stays empty.
    const auto count = static_cast<std::size_t>(std::max<std::int16_t>(t.DisplayCount, 0));
    for (std::size_t i = 0; i < picDispDev_.size(); ++i) picDispDev_[i]->setVisible(i < count);
    if (count == 0) return;

    QFont labelFont = laDispName_[0]->font();
    labelFont.setPointSize(28);
    // With one display nothing is scaled, and the number keeps the plain 28-point font.
    if (count == 1) {
        QLabel* box = picDispDev_[0];
        // The box keeps its design size; the virtual screen holds it whole, frame included.
        picVirtual_->resize(std::max(picVirtual_->width(), box->width()),
                            std::max(picVirtual_->height(), box->height()));
        box->move((picVirtual_->width() - box->width()) / 2,
                  (picVirtual_->height() - box->height()) / 2);
        laDispName_[0]->setFont(labelFont);
        laDispName_[0]->setText(QString::number(t.DisplayNumber[0] + 1));
        CentreInBox(*laDispName_[0], *box);
    } else {
        // The virtual screen: the smallest rectangle around every display.
        std::int32_t vx = 0, vy = 0, vr = 0, vb = 0;
        // The rectangle starts at 0,0, so the origin lies inside it even when every display lies
        // to one side.
        for (std::size_t i = 0; i < count; ++i) {
            vx = std::min(vx, t.MonitorRect[i].left);
            vy = std::min(vy, t.MonitorRect[i].top);
            vr = std::max(vr, t.MonitorRect[i].right);
            vb = std::max(vb, t.MonitorRect[i].bottom);
        }
        // The scale from desktop to miniature is set by height. Displays spanning 0 to 1080 with a
        // miniature 144 pixels high give f = 144/1080, so a 3840-wide desktop is drawn 512 wide.
        // An empty height gives f = 0.
        const double f = vb > vy ? static_cast<double>(picVirtual_->height()) / (vb - vy) : 0;
        int width = static_cast<int>(std::lround((vr - vx) * f));
        std::vector<double> left(count), top(count), w(count), h(count);
        for (std::size_t i = 0; i < count; ++i) {
            w[i] = t.DisplayResX[i] * f;
            h[i] = t.DisplayResY[i] * f;
            left[i] = t.MonitorRect[i].left * f;
            top[i] = t.MonitorRect[i].top * f;
        }
        // Displays side by side are drawn a few pixels apart, so each box shows on its own.
        const auto spread = [&](std::vector<double>& pos, const std::vector<double>& size,
                                const std::vector<std::size_t>& order, int& before, int& after) {
            for (std::size_t n = 0; n < order.size(); ++n) {
                const std::size_t i = order[n];
                // The primary display stays in place. A display at a negative position moves
                // further out only when the next one in order starts at or after its end. A
                // display at a positive position moves further out only when it starts at or after
                // the previous one's end. Each move widens that side's running gap by kGap.
                if (i == static_cast<std::size_t>(t.PrimaryDisplay)) continue;
                if (pos[i] < 0 && n + 1 < order.size() && pos[order[n + 1]] >= pos[i] + size[i]) {
                    before += kGap;
                    pos[i] -= before;
                } else if (pos[i] > 0 && n > 0 &&
                           pos[i] >= pos[order[n - 1]] + size[order[n - 1]]) {
                    after += kGap;
                    pos[i] += after;
                }
            }
        };
        int l = 0, j = 0, hGap = 0, k = 0;
        spread(left, w, OrderBy(count, [&](std::size_t i) { return t.MonitorRect[i].left; }), l, j);
        spread(top, h, OrderBy(count, [&](std::size_t i) { return t.MonitorRect[i].top; }), hGap,
               k);
        // The miniature grows by every gap taken on both sides, plus the border.
        width += l + j + kBorder;
        picVirtual_->resize(width, picVirtual_->height() + hGap + k + kBorder);
        // Shifts all boxes so that displays at negative desktop coordinates land inside the
        // miniature, past the gaps and a kGap margin.
        const int dx = rnd(l + j + kGap + std::abs(vx) * f);
        const int dy = rnd(hGap + k + kGap + std::abs(vy) * f);
        for (std::size_t i = 0; i < count; ++i) {
            QLabel* box = picDispDev_[i];
            box->setGeometry(static_cast<int>(left[i]) + dx, static_cast<int>(top[i]) + dy,
                             static_cast<int>(w[i]), static_cast<int>(h[i]));
            QLabel* label = laDispName_[i];
            label->setText(QString::number(t.DisplayNumber[i] + 1));
            label->setFont(labelFont);
            QFont fitted = labelFont;
            // The fitted size is measured against the height of the 28-point font, whatever the
            // label held before.
            fitted.setPointSize(FittedFontSize(box->height(), QFontMetrics(labelFont).height()));
            label->setFont(fitted);
            CentreInBox(*label, *box);
        }
    }
    // The miniature is centred in the background frame.
    picVirtual_->move((picDispBack_->width() - picVirtual_->width()) / 2,
                      (picDispBack_->height() - picVirtual_->height()) / 2);
    {
        const QSignalBlocker quiet(cboDispDev_);
        for (std::size_t i = 0; i < count; ++i)
            cboDispDev_->addItem(QStringLiteral("%1. %2")
                                     .arg(t.DisplayNumber[i] + 1)
                                     .arg(QString::fromStdString(t.DisplayString[i])));
        // No display is chosen here. The record's display is chosen next, but only when its index
        // is in range and a panel is active.
        cboDispDev_->setCurrentIndex(-1);
    }
    const std::int32_t d = store_.Record.DisplayDevice;
    if (d >= 0 && static_cast<std::size_t>(d) < count && panels_.IsActiveDeviceValid())
        cboDispDev_->setCurrentIndex(d);
}

// Marks the chosen box and shows its resolution and colour depth. The tag reads "1" only from the
// second call on, so only then is the page's Apply enabled.
void MainWindow::DispDevClicked() {
    const int index = cboDispDev_->currentIndex();
    if (cboDispDev_->count() == 0 || index < 0) return;
    const DisplayTable& t = setup_.displays;
    const auto i = static_cast<std::size_t>(index);
    for (std::size_t b = 0; b < picDispDev_.size(); ++b)
        picDispDev_[b]->setStyleSheet(QString::fromLatin1(b == i ? kChosenBoxStyle : kBoxStyle));
    laScreenRes_->setText(QStringLiteral("%1 x %2").arg(t.DisplayResX[i]).arg(t.DisplayResY[i]));
    laScreenColor_->setText(QString::fromStdString(ScreenColorText(t.DisplayBpp[i])));
    // The first choice after start is the program's, not the user's.
    cbDispDevApply_->setEnabled(ui::Tag(*cboDispDev_) == QStringLiteral("1"));
    ui::SetTag(*cboDispDev_, QStringLiteral("1"));
}

void MainWindow::CentreDisplayNumbers() {
    for (std::size_t i = 0; i < picDispDev_.size(); ++i)
        CentreInBox(*laDispName_[i], *picDispDev_[i]);
}

// Returns true for any press on a box or on its number, whether or not the choice changed, and
// false for any other object.
bool MainWindow::DisplayBoxPressed(const QObject* pressed) {
    for (std::size_t i = 0; i < picDispDev_.size(); ++i) {
        const bool onNumber = pressed == laDispName_[i];
        if (!onNumber && pressed != picDispDev_[i]) continue;
        // The number picks its display at any time, the box only for an active panel.
        if ((onNumber || panels_.IsActiveDeviceValid()) &&
            static_cast<int>(i) < cboDispDev_->count())
            cboDispDev_->setCurrentIndex(static_cast<int>(i));
        return true;
    }
    return false;
}

// The page's Apply turns off until the next choice. The record takes the display index, and
// EnableApply is called.
void MainWindow::DispDevApplyClicked() {
    const int index = cboDispDev_->currentIndex();
    if (index < 0 || index >= setup_.displays.DisplayCount) return;
    cbDispDevApply_->setEnabled(false);
    store_.Record.DisplayDevice = index;
    EnableApply();
}

// Compares each panel's stored offsets and maxima with the regulated rectangle of its display, and
// rewrites only the panels that differ. A panel whose select fails is skipped; a panel whose store
// fails gets no reload sent. With a single panel no select is sent.
void MainWindow::SetScreenRegulatingByRes() {
    const DisplayTable& t = setup_.displays;
    for (std::size_t k = 0; k < panels_.items.size(); ++k) {
        const Rect& r = t.RegulatedRect[DisplayIndex(t, panels_.items[k].DispDevice)];
        const cDeviceInfo& stored = panels_.items[k];
        if (stored.OffsetX == r.left && stored.OffsetY == r.top &&
            stored.ScrMaxResX_Mickey == r.right && stored.ScrMaxResY_Mickey == r.bottom)
            continue;
        const auto index = static_cast<std::int16_t>(k);
        // The select and the reload go out together, so the driver reloads this panel.
        if (panels_.items.size() > 1) {
            if (link_.Set_DeviceSelectFrame(index) != 0) continue;
            panels_.mCurIoDevice = index;
        }
        if (k >= panels_.items.size()) break;  // window messages ran during the request
        cDeviceInfo& panel = panels_.items[k];
        panel.OffsetX = r.left;
        panel.OffsetY = r.top;
        panel.ScrMaxResX_Mickey = r.right;
        panel.ScrMaxResY_Mickey = r.bottom;
        if (!store_.Reg_SetDeviceInfo(&panel)) continue;
        // The record mirrors the active panel, so it takes the same values.
        if (index == panels_.mActiveDevice) {
            store_.Record.OffsetX = r.left;
            store_.Record.OffsetY = r.top;
            store_.Record.ScrMaxResX = r.right;
            store_.Record.ScrMaxResY = r.bottom;
        }
        link_.SendToDevice(2, link::kFnCalibEnd, std::nullopt, false, false);
    }
    // The selects moved the driver's current panel, so it is pointed back at the active one.
    ReselectActive();
}

// Rebuilds the table from the provider, passing the old table in, then refreshes the page and
// stores the display rectangles. Panels are regulated only when the number of displays changed or
// there is more than one display.
void MainWindow::DisplaysChanged() {
    if (!setup_.displayProvider) return;
    const std::vector<MonitorInfo> monitors = setup_.displayProvider->Monitors();
    if (MonitorsWithoutGeometry(monitors) > 0 && messageBox)
        messageBox("Failed to get Monitor info!", "Monitor Info");
    const std::int16_t before = setup_.displays.DisplayCount;
    setup_.displays = MakeDisplayTable(monitors, setup_.displays);
    Init_DisplayDevice();
    store_.Reg_SetDisplayRects();
    if (setup_.displays.DisplayCount != before || setup_.displays.DisplayCount > 1) {
        // The rewrite has the driver reload its settings, which takes it out of raw reporting:
        // under a calibration run it waits for the run's end.
        if (calibScreen_)
            regulationDeferred_ = true;
        else
            SetScreenRegulatingByRes();
    }
    EndRunOffItsDisplay();
}

void MainWindow::IdentifyDisplays() {
    // One form per display, each given the whole table and its own index.
    for (std::int16_t i = 0; i < setup_.displays.DisplayCount; ++i) {
        auto* form = new MonitorForm(scheduler_);
        form->ShowForm(setup_.displays, i);
    }
}

}  // namespace nvc::core
