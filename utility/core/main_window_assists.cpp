// The main window's pointer assists: the button selection and its window.
#include <QPainter>
#include <array>
#include <iostream>

#include "common/registry_names.h"
#include "common/setting_values.h"
#include "platform/ui/controls.h"
#include "utility/assists/button_window.h"
#include "utility/assists/cursor_scheme.h"
#include "utility/assists/double_click_dialog.h"
#include "utility/core/main_window.h"
#include "utility/texts/text_table.h"

namespace nvc::core {
namespace {

constexpr std::array<std::int32_t, 1> kLeftPayload{button_select::kLeft};

}  // namespace

void MainWindow::WireAssists() {
    buttonWindow = [this](bool on) { return OpenButtonWindow(on); };
    connect(cbButtonWindow_, &QPushButton::clicked, this, [this] {
        ShowButtonWindow(!buttonWindowOpen_);
        cbButtonWindow_->setFocus();
    });
    connect(cbDblClick_, &QPushButton::clicked, this, [this] { DblClickClicked(); });
    for (int i = 0; i < 2; ++i)
        connect(cbCursor_[static_cast<std::size_t>(i)], &QPushButton::clicked, this,
                [this, i] { CursorClicked(i); });
}

bool MainWindow::OpenButtonWindow(bool on) {
    if (!on) {
        if (btnWindow_) btnWindow_->close();
        return false;
    }
    if (btnWindow_ && btnWindow_->isVisible()) return true;
    btnWindow_ = std::make_unique<assists::ButtonWindow>(scheduler_, setup_.displays,
                                                         store_.Record.DisplayDevice);
    btnWindow_->onToggle = [this] {
        MouseBtnSelect(
            btnSel_ == button_select::kRight ? button_select::kLeft : button_select::kRight, true);
    };
    btnWindow_->onClosed = [this] {
        buttonWindowOpen_ = false;
        ButtonWindowStateChanged();
    };
    btnWindow_->show();
    // A window just opened always starts with the left button, whatever the driver was told.
    MouseBtnSelect(button_select::kLeft, true);
    return true;
}

void MainWindow::ButtonWindowStateChanged() {
    mfileSub_[5]->setChecked(buttonWindowOpen_);
    cbButtonWindow_->setText(QString::fromStdString(
        buttonWindowOpen_ ? texts::ChooseText(setup_.language, 115, "숨기기")
                          : texts::ChooseText(setup_.language, 114, "보이기")));
}

void MainWindow::MouseBtnSelect(std::int16_t btnsel, bool isSend) {
    if (isSend && btnsel == button_select::kRight) {
        if (!SelectRightButton()) btnsel = button_select::kLeft;
    } else if (isSend) {
        link_.SendComData(2, link::kFnSetRightButton, 0, 1, kLeftPayload, false, false);
    } else if (btnsel == button_select::kLeft) {
        link_.StopListen();
        link_.CloseDeviceHandle(link::kReadHandle);
    }
    if (btnWindow_ && btnWindow_->isVisible()) btnWindow_->ChangeBtnSetting(btnsel);
    mfileSub_[6]->setChecked(btnsel == button_select::kLeft);
    mfileSub_[7]->setChecked(btnsel == button_select::kRight);
    btnSel_ = btnsel;
}

bool MainWindow::SelectRightButton() {
    // The driver queues its report only while a reader is attached to the control device, and
    // forgets it once the last handle closes: the reader listens before the driver is told, and
    // stays through the send (the link keeps it while the right button is selected).
    if (!link_.OpenDevice(link::kDeviceName, link::kReadHandle)) {
        std::cerr << "Nelvacorde2: no read handle for the right button; staying with the left\n";
        return false;
    }
    // Selected from here on, so that a command finishing meanwhile leaves the reader alone.
    btnSel_ = button_select::kRight;
    if (link_.StartListen() == 1) Pause(100);  // the reader's first read reaches the driver
    const std::array<std::uint8_t, 1> payload{button_select::kRight};
    if (link_.SendToDevice(2, link::kFnSetRightButton,
                           std::vector<std::uint8_t>(payload.begin(), payload.end()), false,
                           false) == 0)
        return true;
    btnSel_ = button_select::kLeft;
    link_.StopListen();
    link_.CloseDeviceHandle(link::kReadHandle);
    return false;
}

void MainWindow::ReleaseRightButtonAtExit() {
    // The driver's one-shot outlives the program: a right button still armed would make the
    // user's next touch a right click with nobody left to return to the left one.
    if (btnSel_ != button_select::kRight) return;
    btnSel_ = button_select::kLeft;
    link_.SendToDevice(2, link::kFnSetRightButton, std::vector<std::uint8_t>{button_select::kLeft},
                       false, false);
}

// --- Double-click ---

assists::DoubleClickValues MainWindow::DblClickOpeningValues() const {
    const assists::DoubleClickValues system = assists::SystemDoubleClick();
    const CommonSettings& c = store_.SavedCommon;
    const std::int32_t d = store_.Record.DisplayDevice;
    const auto orSystem = [](std::int32_t value, std::int32_t fallback) {
        return value == 0 ? fallback : value;
    };
    return {orSystem(c.DblTime, system.time),
            orSystem(UnitToPixelX(setup_.displays, d, c.DblWidth), system.width),
            orSystem(UnitToPixelY(setup_.displays, d, c.DblHeight), system.height)};
}

void MainWindow::DblClickClicked() {
    const std::int32_t d = store_.Record.DisplayDevice;
    assists::DoubleClickDialog dialog(scheduler_, setup_.language, DblClickOpeningValues(),
                                      setup_.displays.DisplayResX[DisplayIndex(setup_.displays, d)],
                                      this);
    dialog.messageBox = messageBox;
    dialog.onApply = [this](const assists::DoubleClickValues& v) { return ApplyDblClick(v); };
    scheduler_.RunModal(dialog);
    UpdateDblState();
}

bool MainWindow::ApplyDblClick(const assists::DoubleClickValues& v) {
    const std::int32_t d = store_.Record.DisplayDevice;
    const std::int32_t width = PixelToUnitX(setup_.displays, d, v.width);
    const std::int32_t height = PixelToUnitY(setup_.displays, d, v.height);
    // The driver's values and the desktop's are one setting: both stores take it or neither
    // does, so the driver never double-clicks by values the dialog says it could not apply.
    const user::LONG error = user::RegTransaction(user::HKEY_LOCAL_MACHINE, [&]() -> user::LONG {
        user::HKEY key = nullptr;
        if (const user::LONG e = store_.Reg_OpenServiceKey(kDefaultSubkey, user::KEY_WRITE, key))
            return e;
        user::LONG e = 0;
        for (const auto& [name, value] :
             {std::pair{"DblTime", v.time}, std::pair{"DblWidth", width},
              std::pair{"DblHeight", height}}) {
            const auto data = static_cast<std::uint32_t>(value);
            e = registry_.SetValue(key, name, user::REG_DWORD,
                                   reinterpret_cast<const user::BYTE*>(&data), sizeof data);
            if (e) break;
        }
        registry_.Close(key);
        if (e) return e;
        return assists::StoreDoubleClick(v, [this](std::string_view path, std::string_view text) {
            return registry_.ShellWrite(path, text);
        });
    });
    if (error != 0) return false;
    // The main window's copies follow, or its next Apply would write the old values back.
    for (CommonSettings* c : {&store_.SavedCommon, &store_.EditedCommon}) {
        c->DblTime = v.time;
        c->DblWidth = width;
        c->DblHeight = height;
    }
    link_.StopCalib();
    assists::UseDoubleClick(v);
    return true;
}

void MainWindow::UpdateDblState() {
    const assists::DoubleClickValues system = assists::SystemDoubleClick();
    const bool off = system.time < 2 || system.width < 2 || system.height < 2;
    laDblstate_->setText(off ? QStringLiteral("State: Off") : QStringLiteral("State: On"));
}

// --- Pointer visibility ---

void MainWindow::CursorClicked(int index) {
    if (!ui::Tag(*cbCursor_[0]).isEmpty()) return;
    if (index == 1)
        assists::HideCursorScheme();
    else
        assists::ShowCursorScheme();
    FollowCursorScheme();
}

void MainWindow::FollowCursorScheme() {
    pointer_.SetHidden(assists::CursorSchemeHidden());
    auto* preview = findChild<QLabel*>(QStringLiteral("pic_CurrentCursor"));
    if (!preview) return;
    QPixmap picture(preview->size());
    picture.fill(preview->palette().color(QPalette::Window));
    const QImage pointer = pointer_.CurrentImage();
    if (!pointer.isNull()) QPainter(&picture).drawImage(0, 0, pointer);
    preview->setPixmap(picture);
}

}  // namespace nvc::core
