// Calibration runs and the fine offset: cb_Calib starts a run on the active panel's display
// and stores its grid, the arrows of the fine offset move the pointer by whole pixels.
//
// Every run ends with the driver back in normal reporting and discovery running again, and a
// run that does not end with a stored grid leaves the panel's stored settings and the record
// as they were.
#include <QRegularExpression>
#include <exception>
#include <utility>

#include "utility/core/core_texts.h"
#include "utility/core/main_window.h"

namespace nvc::core {
namespace {

constexpr std::int32_t kMaxDisplayIndex = 3;

// The number a caption holds from its fourth character on: leading blanks, a sign and digits;
// 0 when there is none.
std::int32_t CaptionNumber(const QString& caption) {
    static const QRegularExpression number(QStringLiteral("^\\s*([+-]?\\d+)"));
    const auto match = number.match(caption.mid(3));
    if (!match.hasMatch()) return 0;
    bool ok = false;
    const int value = match.captured(1).toInt(&ok);
    return ok ? value : 0;
}

// The monitor of display `d` in the desktop's pixels: what a run on it covers.
QRect RunMonitor(const DisplayTable& table, std::size_t d) {
    const Rect& monitor = table.MonitorRect[d];
    return {monitor.left + table.OriginX, monitor.top + table.OriginY, table.DisplayResX[d],
            table.DisplayResY[d]};
}

}  // namespace

void MainWindow::WireCalibration() {
    connect(cbCalib_, &QPushButton::clicked, this, [this] { CalibClicked(); });
    for (std::size_t i = 0; i < cbOffset_.size(); ++i)
        connect(cbOffset_[i], &QPushButton::clicked, this, [this, i] { OffsetClicked(i); });
}

void MainWindow::CalibClicked() {
    if (!panels_.IsActiveDeviceValid() || calibScreen_) return;
    DeviceRecord& record = store_.Record;
    const DisplayTable& table = setup_.displays;
    const std::int32_t display = record.DisplayDevice;
    // Without a display of its own the run could not lay out its targets: it would switch the
    // driver to raw reporting behind a screen that never ends. Nothing starts.
    if (display < 0 || display > kMaxDisplayIndex || display >= table.DisplayCount) {
        if (messageBox) messageBox(texts::TableText(168, setup_.language.user), "Nelvacorde ");
        return;
    }
    const auto d = static_cast<std::size_t>(display);
    const Rect& regulated = table.RegulatedRect[d];
    record.OffsetX = regulated.left;
    record.OffsetY = regulated.top;
    record.ScrMaxResX = regulated.right;
    record.ScrMaxResY = regulated.bottom;
    const DeviceRecord before = record;

    calibMode_ = optCalibMode_[1]->isChecked()   ? calib_mode::kTwentyFivePoints
                 : optCalibMode_[2]->isChecked() ? calib_mode::kFourPoints
                                                 : calib_mode::kNinePoints;
    calibration::ScreenSetup screen;
    screen.calibMode = calibMode_;
    screen.monitor = RunMonitor(table, d);
    screen.rangeX = record.ScrMaxResX - record.OffsetX;
    screen.rangeY = record.ScrMaxResY - record.OffsetY;
    screen.grid = {record.CalibX, record.CalibY, record.Rotation};
    screen.language = setup_.language;
    calibration::ScreenHooks hooks;
    hooks.startCalib = [this] { link_.StartCalib(); };
    hooks.setAppMode = [this](std::int16_t mode) { link_.SetAppMode(mode); };
    hooks.beep = calibBeep;
    calibScreen_ = std::make_unique<calibration::CalibScreen>(scheduler_, screen, std::move(hooks));

    try {
        link_.SetAppMode(link::kAppModeCalibration);
        scheduler_.RunModal(*calibScreen_);
        calibScreen_->close();  // a modal run that gave up leaves it open
        DoEvents();
        DoEvents();
        FinishCalibration(before);
    } catch (const std::exception& e) {
        // The driver must not stay in raw reporting, whatever broke.
        link_.StopCalib();
        ShowMessageBox(texts::TableText(183, setup_.language.user) + ": " + e.what());
    }
    link_.SetAppMode(0);
    calibScreen_.reset();
    if (std::exchange(regulationDeferred_, false)) SetScreenRegulatingByRes();
}

void MainWindow::EndRunOffItsDisplay() {
    if (!calibScreen_ || !calibScreen_->isVisible()) return;
    const DisplayTable& table = setup_.displays;
    const std::int32_t d = store_.Record.DisplayDevice;
    // The targets stay where the old layout put them: touched now, they would give readings of
    // other places than the computation takes them for. The run ends as failed instead.
    if (d < 0 || d > kMaxDisplayIndex || d >= table.DisplayCount ||
        RunMonitor(table, static_cast<std::size_t>(d)) != calibScreen_->Monitor())
        calibScreen_->close();
}

void MainWindow::FinishCalibration(const DeviceRecord& before) {
    DeviceRecord& record = store_.Record;
    const std::string title = SaveFailedTitle(setup_.language);
    if (!calibScreen_->Succeeded()) {
        record = before;
        link_.StopCalib();
        if (messageBox) messageBox(texts::ChooseText(setup_.language, 145, "교정실패"), title);
        return;
    }
    const calibration::Grid& grid = calibScreen_->ResultGrid();
    record.CalibX = grid.x;
    record.CalibY = grid.y;
    record.Rotation = grid.rotation;
    record.CalibMode = calibMode_;
    if (store_.Reg_SetDeviceInfo(nullptr) &&
        store_.Reg_SetDeviceInfo_Valid(kCheckCalibration) >= 0) {
        store_.SaveDeviceInfo();
        link_.StopCalib();
        SetStatusText(record.CalibMode != calib_mode::kNone && record.CalibX[1] != 0
                          ? std::string()
                          : CalibrationNeededText(setup_.language));
        return;
    }
    // The key may hold part of the new grid: the panel's stored settings go back before the
    // driver is told to read them again.
    record = before;
    if (panels_.IsActiveDeviceValid())
        store_.Reg_SetDeviceInfo(&panels_.items[static_cast<std::size_t>(panels_.mActiveDevice)]);
    link_.StopCalib();
    if (messageBox)
        messageBox(texts::ChooseText(setup_.language, 194, "교정데이타 저장실패"), title);
}

void MainWindow::UnloadCalibrationScreen() {
    if (calibScreen_ && calibScreen_->isVisible()) calibScreen_->close();
}

void MainWindow::UpdateTouchData(const std::vector<std::uint8_t>& frame) {
    if (calibScreen_) calibScreen_->UpdateTouchData(frame);
}

void MainWindow::OffsetClicked(std::size_t index) {
    if (!panels_.IsActiveDeviceValid() || index >= cbOffset_.size()) return;
    const QString captionX = laOffset_[0]->text();
    const QString captionY = laOffset_[1]->text();
    std::int32_t x = CaptionNumber(captionX);
    std::int32_t y = CaptionNumber(captionY);
    switch (index) {
        case 0:
            --x;
            break;
        case 1:
            ++x;
            break;
        case 2:
            --y;
            break;
        default:
            ++y;
            break;
    }
    laOffset_[0]->setText(QStringLiteral("X : %1").arg(x));
    laOffset_[1]->setText(QStringLiteral("Y : %1").arg(y));
    DeviceRecord& record = store_.Record;
    const std::int32_t beforeX = record.uOffsetX;
    const std::int32_t beforeY = record.uOffsetY;
    record.uOffsetX = PixelToUnitX(setup_.displays, record.DisplayDevice, x);
    record.uOffsetY = PixelToUnitY(setup_.displays, record.DisplayDevice, y);
    if (store_.Reg_SetDeviceInfo(nullptr) && store_.Reg_SetDeviceInfo_Valid(kCheckSettings) >= 0) {
        store_.SaveDeviceInfo();
        link_.StopCalib();
        return;
    }
    // Nothing moved: the labels, the record and the panel's key keep the offset the driver has.
    record.uOffsetX = beforeX;
    record.uOffsetY = beforeY;
    laOffset_[0]->setText(captionX);
    laOffset_[1]->setText(captionY);
    if (panels_.IsActiveDeviceValid())
        store_.Reg_SetDeviceInfo(&panels_.items[static_cast<std::size_t>(panels_.mActiveDevice)]);
    ShowSaveFailed();
}

}  // namespace nvc::core
