// The notification-area icon, the tray menu MFILE with its handlers and check marks, the
// tray's sound switch and the autostart entry that follows the Run value.
#include <QLabel>

#include "utility/core/command_line.h"
#include "utility/core/main_window.h"
#include "utility/tray/autostart_entry.h"
#include "utility/tray/skip_taskbar.h"
#include "utility/tray/sound_rule.h"

namespace nvc::core {
namespace {

constexpr const char* kNoTrayText =
    "No notification area: closing the window minimizes it; starting the program again shows it.";

}  // namespace

void MainWindow::AddTrayIcon() {
    if (!trayIcon_) {
        const auto* picture = findChild<QLabel*>(QStringLiteral("pic_rs"));
        trayIcon_ = std::make_unique<tray::TrayIcon>(*mfile_, QIcon(picture->pixmap()));
        trayIcon_->WatchAvailability([this] { FollowTray(); });
    }
    if (!trayAvailable || !trayAvailable()) return;
    trayIcon_->Add();
    windowFlags_ |= kTrayIconAdded;
    KeepOffTaskBar();
}

void MainWindow::DeleteTrayIcon() {
    if (trayIcon_) trayIcon_->Delete();
    windowFlags_ &= ~kTrayIconAdded;
}

void MainWindow::FollowTray() {
    if (ended_) return;
    const bool available = trayAvailable && trayAvailable();
    if (available == ((windowFlags_ & kTrayIconAdded) != 0)) return;
    if (available) {
        // A tray that came later: the icon is the way back, and a window the program hid
        // leaves the task bar.
        AddTrayIcon();
        if (hiddenByProgram_) hide();
        if (laStatus_->text() == QString::fromLatin1(kNoTrayText)) SetStatusText("");
        noTrayReported_ = false;
        return;
    }
    // The tray has gone, and the icon with it: the window is reachable without it again.
    windowFlags_ &= ~kTrayIconAdded;
    tray::SetSkipTaskbar(*this, false);
    if (hiddenByProgram_) MinimizeWithoutTray();
}

void MainWindow::KeepOffTaskBar() {
    // While the icon is there it is the way back to the window.
    if (windowFlags_ & kTrayIconAdded) tray::SetSkipTaskbar(*this, true);
}

void MainWindow::MinimizeWithoutTray() {
    // An icon that is not there cannot bring a hidden window back: the window stays on the
    // task bar, and a second start of the program shows it again.
    showMinimized();
    if (noTrayReported_) return;
    noTrayReported_ = true;
    SetStatusText(kNoTrayText);
}

void MainWindow::WireTrayMenu() {
    connect(mfileSub_[0], &QAction::triggered, this, [this] { ShowMainWindow(); });
    connect(mfileSub_[2], &QAction::triggered, this, [this] { TraySetSound(true); });
    connect(mfileSub_[3], &QAction::triggered, this, [this] { TraySetSound(false); });
    // A click on a checkable entry flips its mark at once: each handler sets the marks again
    // from what it did.
    connect(mfileSub_[5], &QAction::triggered, this,
            [this] { ShowButtonWindow(!buttonWindowOpen_); });
    connect(mfileSub_[6], &QAction::triggered, this,
            [this] { MouseBtnSelect(button_select::kLeft, true); });
    connect(mfileSub_[7], &QAction::triggered, this,
            [this] { MouseBtnSelect(button_select::kRight, true); });
    connect(mfileSub_[10], &QAction::triggered, this, [this] { CloseByMsg(); });
}

void MainWindow::UpdateTrayMenuChecks() {
    UpdateSoundMenuChecks();
    mfileSub_[5]->setChecked(buttonWindowOpen_);
    mfileSub_[6]->setChecked(btnSel_ == button_select::kLeft);
    mfileSub_[7]->setChecked(btnSel_ == button_select::kRight);
}

void MainWindow::TraySetSound(bool on) {
    CommonSettings& saved = store_.SavedCommon;
    const tray::SoundValues values =
        on ? tray::SoundOnValues(saved.SoundFrequency, saved.SoundDuration) : tray::SoundValues{};
    // Off stores three zeros, which the driver takes as silence; the saved frequency and
    // duration stay for the next "Sound On".
    const std::int32_t sound = on ? sound::kOnPress : sound::kOff;
    if (store_.Reg_SetSound(sound, values.frequency, values.duration)) {
        saved.Sound = sound;
        if (on) {
            saved.SoundFrequency = values.frequency;
            saved.SoundDuration = values.duration;
        }
    }
    UpdateSoundMenuChecks();
    // The driver reads its settings again whether or not the write went through.
    link_.StopCalib();
    // The sound page follows through its own change handling, which enables Apply.
    SelectSoundOption(on ? 1 : 0);
    if (on) {
        LoadSlider(CommonSlider::Frequency, values.frequency);
        LoadSlider(CommonSlider::Duration, values.duration);
    }
}

void MainWindow::MirrorAutoStart(std::int32_t flags) {
    // Like the Run value's, a failure here is not reported.
    tray::MirrorAutostartEntry(setup_.programPath, AutoStartOptions(flags));
}

}  // namespace nvc::core
