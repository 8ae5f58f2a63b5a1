/*
 * The settings window of the utility: the constructor builds the pages, connects every control's
 * change handling, sends the message port's messages to WindowProc and installs the default dialog
 * hooks that tests replace. Load runs the start sequence once, and FirstActivation then acts on
 * the program's arguments. Control edits go into the store's EditedCommon and Record copies and
 * enable Apply; Apply writes them, reads them back and compares. Every close path goes through
 * RequestUnload, where QueryUnload decides between hiding the window and Unload, which tears down
 * the link, tray and timers and ends the program once through EndProcess.
 */
#include "utility/core/main_window.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProcess>
#include <QSignalBlocker>
#include <algorithm>

#include "common/registry_names.h"
#include "platform/ui/controls.h"
#include "utility/core/command_line.h"
#include "utility/core/core_texts.h"

namespace nvc::core {
namespace {

// Interval of the search timer's first tick after Load; the constructor leaves the timer disabled
// at 1000 ms.
constexpr std::int32_t kSearchFirstMs = 100;
// Period of the link's send timer, started in Load.
constexpr std::int32_t kSendTimerMs = 50;
// File name of the drawing test, looked up in the folder of the program file by StartDrawing.
constexpr const char* kDrawingProgram = "Penlab20";

// The virtual key code of the function keys the window handles; 0 for any other key.
std::int32_t FunctionKeyCode(int qtKey) {
    // eventFilter takes 0 to mean the key is not handled and passes it on.
    switch (qtKey) {
        case Qt::Key_F5:
            return kVkF5;
        case Qt::Key_F6:
            return kVkF6;
        case Qt::Key_F7:
            return kVkF7;
        default:
            return 0;
    }
}

// Bits as OnKey expects them: Shift 1, Ctrl 2, Alt 4. For example, Ctrl+Alt gives 2|4 = 6, which
// OnKey ignores.
std::int32_t ShiftState(Qt::KeyboardModifiers modifiers) {
    return (modifiers & Qt::ShiftModifier ? 1 : 0) | (modifiers & Qt::ControlModifier ? 2 : 0) |
           (modifiers & Qt::AltModifier ? 4 : 0);
}

// A tag of "1" marks a change made by the program; the change handlers that check it return
// without recording anything.
bool TagIsSet(const QObject& control) {
    return ui::Tag(control) == QStringLiteral("1");
}

// Sets a check box or option by program without running its click handling.
template <class Control>
void SetQuietly(Control& control, bool checked) {
    // The tag must be set before setChecked, because the toggled handlers are connected directly
    // and run inside setChecked. It is cleared afterwards so that later user clicks are handled.
    // If the state does not change, no toggled signal is sent.
    ui::SetTag(control, QStringLiteral("1"));
    control.setChecked(checked);
    ui::SetTag(control, QString());
}

}  // namespace

// Member order matters: setup_ and panels_ are declared before store_, so the store gets fully
// built references to the moved-in displays, the language and the panel collection.
MainWindow::MainWindow(ui::Scheduler& scheduler, RegistryAccess& registry, MainWindowSetup setup)
    : QWidget(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      scheduler_(scheduler),
      registry_(registry),
      setup_(std::move(setup)),
      store_(*this, registry, panels_, setup_.displays, setup_.language),
      link_(*this, scheduler),
      tmSearch_(scheduler) {
    // The control pointers start as null and BuildPages sets them, so it must run before any of
    // the Wire steps, which dereference them.
    BuildPages();
    WireChangeHandling();
    WireAssists();
    WireCalibration();
    // The search timer stays off until Load sets its first interval and enables it.
    tmSearch_.SetEnabled(false);
    tmSearch_.SetInterval(1000);
    tmSearch_.OnTick([this] { SearchTick(); });
    // closeEvent sends WM_CLOSE through this port, so every close request ends up in WindowProc.
    port_.SetHandler([this](std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
        return WindowProc(message, wParam, lParam);
    });
    // The filter covers the window and every child that exists now. Controls created later, such
    // as the message form's, get the filter in MessageForm.
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
    // The default hooks open real dialogs and processes; all of them are plain members that tests
    // replace.
    startProgram = [](const std::filesystem::path& program) {
        return QProcess::startDetached(QString::fromStdString(program.string()), {});
    };
    messageBox = [this](const std::string& text, const std::string& title) {
        QMessageBox::information(this, QString::fromStdString(title), QString::fromStdString(text));
    };
    questionBox = [this](const std::string& text, const std::string& title) {
        return QMessageBox::question(this, QString::fromStdString(title),
                                     QString::fromStdString(text),
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    inputBox = [this](const std::string& prompt, const std::string& title,
                      const std::string& answer) -> std::optional<std::string> {
        bool ok = false;
        const QString text = QInputDialog::getText(
            this, QString::fromStdString(title), QString::fromStdString(prompt), QLineEdit::Normal,
            QString::fromStdString(answer), &ok);
        // Cancel gives nothing. An accepted text is returned even when it is empty.
        if (!ok) return std::nullopt;
        return text.toStdString();
    };
    // In Qt's pattern, MM is the month, mm the minute and hh the hour, which gives 14 digits with
    // no separators.
    timeText = [] {
        return QDateTime::currentDateTime()
            .toString(QStringLiteral("yyyyMMddhhmmss"))
            .toStdString();
    };
}

MainWindow::~MainWindow() = default;

MsgForm& MainWindow::MessageForm() {
    if (msgForm_) return *msgForm_;
    // Its pictures come from the icon theme, a lookup that cost a noticeable part of the
    // window's start.
    msgForm_ = std::make_unique<MsgForm>(scheduler_, this);
    // The form's controls take the window's keys and face as those built with the window do.
    QList<QWidget*> controls = msgForm_->findChildren<QWidget*>();
    // The form itself is added as well, so that keys pressed on it and its face are handled like
    // those of its children.
    controls.prepend(msgForm_.get());
    for (QWidget* control : controls) control->installEventFilter(this);
    if (setup_.language.JapaneseSystem()) SetJapaneseFace(controls);
    return *msgForm_;
}

// --- Start ---

void MainWindow::Load() {
    // The arguments are copied here because FirstActivation acts on them and then clears them. The
    // logon option is matched without regard to case.
    startupCommand_ = setup_.commandLine;
    startedAtLogon_ = ContainsNoCase(startupCommand_, kOptionLogon);
    setWindowTitle(QString::fromLatin1(kMainCaption));
    SetDeviceListColumns();
    tabMenu_->setCurrentIndex(0);
    Init_DisplayDevice();
    store_.Reg_SetDisplayRects();
    // Discovery's first tick comes 100 ms after Load, instead of after the constructor's 1000 ms.
    tmSearch_.SetInterval(kSearchFirstMs);
    tmSearch_.SetEnabled(true);
    store_.Reg_GetCommonInfo();
    tabMenu_->setCurrentIndex(0);
    // Discovery starts with no active or current panel and with both device handles closed.
    panels_.mActiveDevice = -1;
    panels_.mCurIoDevice = -1;
    link_.CloseDeviceHandle(link::kBothHandles);
    SetLanguageCaptions();
    link_.SetAppMode(0);
    // The auto-start flags come from the Run value and overwrite the AutoStartFlags value that
    // Reg_GetCommonInfo read.
    Reg_GetBtnAutoStart();
    SetQuietly(*chkRightClick_, store_.SavedCommon.LongP_RClick != 0);
    FollowRightClickBox();
    // This runs after the flags and the right-click box are loaded, so the editing copy starts
    // from exactly the stored values.
    SyncEditedWithControls();
    link_.CreateEvents();
    cbCalib_->setEnabled(false);
    link_.RegisterLinkMessage(port_);
    link_.SetAppMode(0);
    link_.StartFormTimer(link::kSendTimer, kSendTimerMs, "");
    // The per-panel controls stay off until ActivatePanel turns them on.
    ControlOnOff(false);
    AddTrayIcon();
    UpdateTrayMenuChecks();
    UpdateDblState();
    FollowCursorScheme();
    // DisableApply comes last because loading values may already have enabled Apply: for example,
    // LoadSlider calls SliderChanged, which calls EnableApply.
    DisableApply();
}

void MainWindow::FirstActivation() {
    // The command is cleared after this, so StartupCommand() reads empty afterwards.
    const StartupActions actions = FirstActivationActions(startupCommand_);
    if (actions.showMainWindow) ShowMainWindow();
    if (actions.showButtonWindow) ShowButtonWindow(true);
    if (actions.hideMainWindow) HideMainWindow();
    startupCommand_.clear();
}

void MainWindow::ShowMainWindow() {
    // The minimized bit is cleared first so that a minimized window comes back at its normal size.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    KeepOffTaskBar();
    show();
    raise();
    activateWindow();
    // HideMainWindow clears this bit again; shownOnce_ is never reset.
    windowFlags_ |= kShownByUser;
    shownOnce_ = true;
    hiddenByProgram_ = false;
}

void MainWindow::HideMainWindow() {
    hiddenByProgram_ = true;
    // With a tray icon the window can be hidden completely. Without one, it is minimized so that
    // its task-bar button keeps it reachable.
    if (windowFlags_ & kTrayIconAdded)
        hide();
    else
        MinimizeWithoutTray();
    windowFlags_ &= ~kShownByUser;
}

void MainWindow::ShowButtonWindow(bool on) {
    // When no buttonWindow hook is set, the window counts as closed. The tray check and the
    // button's caption follow either way.
    buttonWindowOpen_ = buttonWindow ? buttonWindow(on) : false;
    ButtonWindowStateChanged();
}

// --- Keys ---

void MainWindow::OnKey(std::int32_t vk, std::int32_t shift) {
    // Only the exact state 6 is ignored: Ctrl+Alt+Shift gives 7 and is handled.
    if (shift == 6) return;  // Ctrl+Alt
    switch (vk) {
        case kVkF5:
            // F5 does nothing when the window is already shown and not minimized.
            if (!isVisible() || isMinimized()) ShowMainWindow();
            break;
        case kVkF6:
            ShowButtonWindow(true);
            break;
        case kVkF7:
            // Logon mode 1 makes LogonGateInUse true whenever a logon security setting is stored.
            // It also stops QueryUnload from requesting exit when auto start is off.
            logonMode_ = 1;
            // Every start at logon asks again; what the driver answers is what is shown.
            logonGateAsked_ = false;
            OpenLogonGate();
            break;
        default:
            break;
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The window sees keys before its controls do.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Auto-repeat is skipped so that a held key acts once. Handled keys are consumed, so no
        // control sees F5 to F7.
        if (const std::int32_t vk = FunctionKeyCode(key->key()); vk != 0 && !key->isAutoRepeat()) {
            OnKey(vk, ShiftState(key->modifiers()));
            return true;
        }
    }
    // A press on a display's box or its number is consumed after DisplayBoxPressed handles it.
    if (event->type() == QEvent::MouseButtonPress && DisplayBoxPressed(watched)) return true;
    return QWidget::eventFilter(watched, event);
}

// --- Closing ---

void MainWindow::closeEvent(QCloseEvent* event) {
    // The close box and a close request of another program are the close message.
    event->ignore();
    // The window stays open here; Unload hides it. Once the program has ended, closing does
    // nothing.
    if (!ended_) port_.Send(WM_CLOSE, 0, 0);
}

// Every message, handled or not, returns 0.
std::intptr_t MainWindow::WindowProc(std::uint32_t message, std::uintptr_t, std::intptr_t) {
    switch (message) {
        case WM_CLOSE:
        case WM_DESTROY:
            CloseByMsg();
            break;
        case WM_QUERYENDSESSION:
            LogOff();
            break;
        case WM_DISPLAYCHANGE:
            DisplaysChanged();
            break;
        default:
            break;
    }
    return 0;
}

void MainWindow::CloseByMsg() {
    // The button window is closed first because QueryUnload ends the program only while that
    // window is not open.
    ShowButtonWindow(false);
    windowFlags_ |= kExitRequested;
    RequestUnload(kUnloadFormCode);
}

// Session end always proceeds: QueryUnload lets mode 2 through without conditions.
void MainWindow::LogOff() {
    RequestUnload(kUnloadAppWindows);
}

// A nested request, for example from events dispatched during QueryUnload, returns false while
// unloading is running and true once the program has ended. Neither case starts a second unload.
bool MainWindow::RequestUnload(std::int32_t mode) {
    if (unloading_ || ended_) return ended_;
    unloading_ = true;
    const bool proceed = QueryUnload(mode);
    if (proceed) Unload();
    unloading_ = false;
    return proceed;
}

bool MainWindow::QueryUnload(std::int32_t mode) {
    // The session-end and task-manager modes always end the program after the touch gate is
    // released.
    if (mode == kUnloadAppWindows || mode == kUnloadTaskManager) {
        DisableTouchGateAtExit();
        return true;
    }
    // For example, the Close button with AutoStartFlags 0 and logon mode 0 ends the program. With
    // flags 1 and no exit request set, the window only hides and the call gives false.
    if (store_.SavedCommon.AutoStartFlags == 0 && logonMode_ != 1) windowFlags_ |= kExitRequested;
    if ((windowFlags_ & kExitRequested) && !buttonWindowOpen_) {
        DisableTouchGateAtExit();
        return true;
    }
    HideMainWindow();
    return false;
}

bool MainWindow::LogonGateInUse() const {
    // The driver holds pointer input back for any logon security setting, until a session's
    // agent started at logon opens the gate.
    return store_.SavedCommon.LogonSecurity != 0 && (logonMode_ == 1 || startedAtLogon_);
}

void MainWindow::OpenLogonGate() {
    // The driver takes the request only with a panel: the agent asks as soon as one is known.
    if (!LogonGateInUse() || DeviceCount() == 0) return;
    // The request is only sent when a logon security setting applies and at least one panel is
    // known.
    if (logonGateAsked_) {
        // A restarted host holds nothing for any session: the hold this agent had, if any, is
        // taken again, without a message, as the session's touch was never meant to stop.
        link_.RenewTouchGate();
        return;
    }
    logonGateAsked_ = true;
    link_.Set_TouchEnableFrame(1, true, false);
}

void MainWindow::DisableTouchGateAtExit() {
    // The agent gives its session's hold up when it ends, whichever way it ends; the gate stays
    // open while another session holds it.
    if (LogonGateInUse() && DeviceCount() >= 1) link_.Set_TouchEnableFrame(0, true, true);
}

void MainWindow::Unload() {
    // Discovery's timer stops first, so no search tick runs during the teardown steps that follow.
    tmSearch_.SetEnabled(false);
    ReleaseRightButtonAtExit();
    link_.StopListen();
    link_.CloseEvents();
    link_.UnregisterLinkMessage();
    DeleteTrayIcon();
    link_.CloseDeviceHandle(link::kBothHandles);
    // The window's timers end with it.
    link_.KillTimer(link::kRecvCheckTimer);
    link_.KillTimer(link::kSendTimer);
    if (msgForm_) msgForm_->close();
    hide();
    EndProcess();
}

void MainWindow::EndProcess() {
    // Later calls return at once, so onEnded runs at most one time.
    if (ended_) return;
    ended_ = true;
    if (onEnded) onEnded();
}

// --- Pages ---

void MainWindow::WireChangeHandling() {
    for (std::size_t i = 0; i < optTouchMode_.size(); ++i) {
        // Only the option that turns on records a value. For example, option 2 stores kPressOnly +
        // 2 in the panel's Record, not in EditedCommon.
        connect(optTouchMode_[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (!on) return;
            // The options stand in the order of the modes' numbers.
            store_.Record.TouchMode = static_cast<std::int32_t>(i) + touch_mode::kPressOnly;
            EnableApply();
        });
    }
    connect(chkRightClick_, &QCheckBox::toggled, this, [this](bool on) {
        // Quiet settings from SetQuietly are skipped, so loading the stored value does not enable
        // Apply.
        if (TagIsSet(*chkRightClick_)) return;
        store_.EditedCommon.LongP_RClick = on ? 1 : 0;
        FollowRightClickBox();
        EnableApply();
    });
    // Each slider's value change goes to SliderChanged, which updates EditedCommon and enables
    // Apply.
    for (const CommonSlider s : {CommonSlider::Frequency, CommonSlider::Duration,
                                 CommonSlider::LongTouchTime, CommonSlider::LongTouchArea}) {
        connect(Slider(s), &QSlider::valueChanged, this,
                [this, s](int value) { SliderChanged(s, value); });
    }
    connect(cbLongtouchDefault_, &QPushButton::clicked, this, [this] {
        // EnableApply runs first because setValue sends no signal when a slider is already at 1500
        // or 10.
        EnableApply();
        hscLongtouchDur_->setValue(1500);
        hscLongtouchArea_->setValue(10);
    });
    for (std::size_t i = 0; i < optSound_.size(); ++i) {
        connect(optSound_[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (!on) return;
            // The option's index is stored as the Sound value, with no offset.
            store_.EditedCommon.Sound = static_cast<std::int32_t>(i);
            EnableApply();
        });
    }
    connect(cbSoundDefault_, &QPushButton::clicked, this, [this] {
        // Enabled first for the same reason as the long-touch defaults: the sliders may already
        // show 336 Hz and 50 ms.
        EnableApply();
        hscFre_->setValue(336);
        hscDuration_->setValue(50);
    });
    for (QRadioButton* option : optCalibMode_) {
        connect(option, &QRadioButton::toggled, this, [this, option](bool on) {
            if (!on) return;
            // ActivatePanel sets the tag just before checking the option. The handler clears it
            // itself, so only a user's choice enables Apply.
            if (TagIsSet(*option)) {
                ui::SetTag(*option, QString());
                return;
            }
            EnableApply();
        });
    }
    connect(chkShowTray_, &QCheckBox::toggled, this, [this](bool on) {
        if (TagIsSet(*chkShowTray_)) return;
        // Unchecking the tray box also unchecks auto start, whose handler runs nested and clears
        // bit 2 first. For example, flags 3 become 1 inside the nested call, then (1 & 2) | 0 = 0
        // here.
        if (!on) chkBtnAutoStart_->setChecked(false);
        store_.EditedCommon.AutoStartFlags =
            (store_.EditedCommon.AutoStartFlags & 2) | (chkShowTray_->isChecked() ? 1 : 0);
        EnableApply();
    });
    connect(chkBtnAutoStart_, &QCheckBox::toggled, this, [this](bool on) {
        if (TagIsSet(*chkBtnAutoStart_)) return;
        // Checking auto start also checks the tray box, whose nested handler sets bit 1. For
        // example, flags 0 become (0 & 2) | 1 = 1, then (1 & ~2) | 2 = 3.
        if (on) chkShowTray_->setChecked(true);
        store_.EditedCommon.AutoStartFlags =
            (store_.EditedCommon.AutoStartFlags & ~2) | (chkBtnAutoStart_->isChecked() ? 2 : 0);
        EnableApply();
    });
    connect(cboDispDev_, &QComboBox::currentIndexChanged, this, [this] { DispDevClicked(); });
    connect(cbDispDevApply_, &QPushButton::clicked, this, [this] { DispDevApplyClicked(); });
    connect(cbMonExam_, &QPushButton::clicked, this, [this] { IdentifyDisplays(); });
    connect(cbChange_, &QPushButton::clicked, this, [this] { ChangeClicked(); });
    // A double-click on a row does the same as the Change button.
    connect(lvDeviceList_, &QTreeWidget::itemDoubleClicked, this, [this] { ChangeClicked(); });
    connect(cbSetid_, &QPushButton::clicked, this, [this] { SetIdClicked(); });
    // Index 1 is Apply and index 2 is Close, as the header gives them.
    connect(cbOk_[1], &QPushButton::clicked, this, [this] { Apply(); });
    connect(cbOk_[2], &QPushButton::clicked, this, [this] { CloseClicked(); });
    connect(cbDrawing_, &QPushButton::clicked, this, [this] { StartDrawing(); });
    WireTrayMenu();
    // These buttons are looked up by object name and are connected only when such a button exists.
    if (auto* b = findChild<QPushButton*>(QStringLiteral("Command7")))
        connect(b, &QPushButton::clicked, this, [this] { link_.Command7_Click(); });
    if (auto* b = findChild<QPushButton*>(QStringLiteral("Command3")))
        connect(b, &QPushButton::clicked, this, [this] { link_.Command3_Click(); });
    if (auto* b = findChild<QPushButton*>(QStringLiteral("Command6")))
        connect(b, &QPushButton::clicked, this, [this] {
            // indexOfTopLevelItem gives -1 when no row is current, and that value is passed on as
            // it is.
            const int row = lvDeviceList_->indexOfTopLevelItem(lvDeviceList_->currentItem());
            link_.Command6_Click(static_cast<std::int16_t>(row));
        });
}

QSlider* MainWindow::Slider(CommonSlider slider) const {
    switch (slider) {
        case CommonSlider::Frequency:
            return hscFre_;
        case CommonSlider::Duration:
            return hscDuration_;
        case CommonSlider::LongTouchTime:
            return hscLongtouchDur_;
        case CommonSlider::LongTouchArea:
            return hscLongtouchArea_;
    }
    // Reached only for a value outside the four named sliders.
    return hscFre_;
}

void MainWindow::SliderChanged(CommonSlider slider, std::int32_t value) {
    CommonSettings& e = store_.EditedCommon;
    switch (slider) {
        case CommonSlider::Frequency:
            // Only frequency and duration have a label that shows the value; the long-touch values
            // are stored without one.
            laFre_->setText(QStringLiteral("%1(Hz)").arg(value));
            e.SoundFrequency = value;
            break;
        case CommonSlider::Duration:
            laDuration_->setText(QStringLiteral("%1(ms)").arg(value));
            e.SoundDuration = value;
            break;
        case CommonSlider::LongTouchTime:
            e.LongP_Time = value;
            break;
        case CommonSlider::LongTouchArea:
            e.LongP_Area = value;
            break;
    }
    EnableApply();
}

std::int32_t MainWindow::LoadSlider(CommonSlider which, std::int32_t value) {
    QSlider* slider = Slider(which);
    {
        // Signals are blocked, so neither setValue reaches SliderChanged. The value is clamped to
        // the slider's range: with a range of 100 to 2000, a value of 5000 shows as 2000.
        const QSignalBlocker quiet(slider);
        slider->setValue(slider->maximum());
        slider->setValue(std::clamp(value, slider->minimum(), slider->maximum()));
    }
    // The change handling runs whether or not the value moved.
    SliderChanged(which, slider->value());
    return slider->value();
}

void MainWindow::SelectSoundOption(std::int32_t index) {
    // An index outside the options leaves the current choice unchanged.
    if (index >= 0 && static_cast<std::size_t>(index) < optSound_.size())
        optSound_[static_cast<std::size_t>(index)]->setChecked(true);
}

void MainWindow::SyncEditedWithControls() {
    store_.EditedCommon = store_.SavedCommon;
    // The long-touch values are taken from the sliders because LoadSlider may have clamped the
    // stored ones.
    store_.EditedCommon.LongP_Time = hscLongtouchDur_->value();
    store_.EditedCommon.LongP_Area = hscLongtouchArea_->value();
}

void MainWindow::EnableApply() {
    cbOk_[1]->setEnabled(true);
}

void MainWindow::DisableApply() {
    cbOk_[1]->setEnabled(false);
}

void MainWindow::ControlOnOff(bool isOn) {
    QWidget* const controls[] = {
        cbCalib_,          optTouchMode_[2], optTouchMode_[3], optTouchMode_[5],
        cbButtonWindow_,   cboDispDev_,      cbDispDevApply_,  cbDrawing_,
        chkShowTray_,      chkBtnAutoStart_, chkRightClick_,   hscLongtouchDur_,
        hscLongtouchArea_, hscFre_,          hscDuration_,     cbSoundDefault_};
    // Of the touch-mode options, only 2, 3 and 5 are switched here; the others keep their state.
    for (QWidget* w : controls) w->setEnabled(isOn);
    // The long-touch sliders among them stay off while their box is unchecked.
    controlsOn_ = isOn;
    FollowRightClickBox();
    for (QWidget* w : cbOffset_) w->setEnabled(isOn);
    for (QWidget* w : optCalibMode_) w->setEnabled(isOn);
    for (QWidget* w : optSound_) w->setEnabled(isOn);
    for (QWidget* w : picDispDev_) w->setEnabled(isOn);
    // The rotation options stay disabled whatever isOn is.
    for (QWidget* w : optRotation_) w->setEnabled(false);
    // Menu items 5 to 7 of the tray menu follow the pages' controls.
    for (int i : {5, 6, 7}) mfileSub_[static_cast<std::size_t>(i)]->setEnabled(isOn);
    if (!isOn && buttonWindowOpen_) ShowButtonWindow(false);
}

void MainWindow::FollowRightClickBox() {
    const bool on = chkRightClick_->isChecked();
    // The default button follows the box alone, even when no panel is active.
    cbLongtouchDefault_->setEnabled(on);
    // The sliders change settings of the panel's driver: they also need an active panel.
    hscLongtouchDur_->setEnabled(on && controlsOn_);
    hscLongtouchArea_->setEnabled(on && controlsOn_);
}

void MainWindow::RefreshDeviceControls() {
    const std::int32_t t = store_.Record.TouchMode;
    std::size_t option = 0;
    // A mode outside the range shows option 0. A mode inside the range that is not offered shows
    // press-release-move. If the chosen option was not checked yet, its toggled handler records
    // that mode in Record.TouchMode and enables Apply.
    if (t >= touch_mode::kPressOnly && t <= touch_mode::kClick) {
        const std::int32_t shown = IsOfferedTouchMode(t) ? t : touch_mode::kPressReleaseMove;
        option = static_cast<std::size_t>(shown - touch_mode::kPressOnly);
    }
    optTouchMode_[option]->setChecked(true);
    // An index outside the display list leaves the list as it is.
    if (store_.Record.DisplayDevice >= 0 && store_.Record.DisplayDevice < cboDispDev_->count()) {
        // Choosing the same entry again is still a choice: the page follows it.
        if (cboDispDev_->currentIndex() == store_.Record.DisplayDevice)
            DispDevClicked();
        else
            cboDispDev_->setCurrentIndex(store_.Record.DisplayDevice);
    }
}

void MainWindow::ActivatePanel(std::int16_t index) {
    // An index of -1, or any index outside the collection, leaves no panel active, with the
    // controls off.
    if (index < 0 || static_cast<std::size_t>(index) >= panels_.items.size()) {
        ControlOnOff(false);
        laActiveDevice_->setText(QStringLiteral("..."));
        // What the status line said was about the panel that left.
        SetStatusText("");
        panels_.mActiveDevice = -1;
        panels_.mCurIoDevice = -1;
        return;
    }
    panels_.mActiveDevice = index;
    panels_.mCurIoDevice = index;
    const cDeviceInfo& panel = panels_.items[static_cast<std::size_t>(index)];
    const std::int32_t mode = panel.CalibMode;
    // Calibration modes none and nine points show option 0, four points shows option 2, and any
    // other mode shows option 1.
    const std::size_t calibOption = mode == calib_mode::kNone || mode == calib_mode::kNinePoints ? 0
                                    : mode == calib_mode::kFourPoints                            ? 2
                                                                      : 1;
    // The tag is set only when the check will change. Otherwise no toggled signal would clear it
    // and the next user choice would be skipped.
    if (!optCalibMode_[calibOption]->isChecked()) {
        ui::SetTag(*optCalibMode_[calibOption], QStringLiteral("1"));
        optCalibMode_[calibOption]->setChecked(true);
    }
    ControlOnOff(true);
    store_.LoadDeviceInfo();
    RefreshDeviceControls();
}

void MainWindow::UpdateSoundMenuChecks() {
    // Menu items 2 and 3 show the saved sound setting as on and off.
    mfileSub_[2]->setChecked(store_.SavedCommon.Sound != sound::kOff);
    mfileSub_[3]->setChecked(store_.SavedCommon.Sound == sound::kOff);
}

void MainWindow::ShowSaveFailed() {
    // Nothing is shown when the message hook is not set.
    if (messageBox) messageBox(SaveFailedText(setup_.language), SaveFailedTitle(setup_.language));
}

// --- Auto start ---

void MainWindow::Reg_GetBtnAutoStart() {
    const std::int32_t flags =
        AutoStartFlagsFromRunText(store_.Reg_QueryString(kRunRoot, kRunKeyPath, kRunValueName));
    store_.SavedCommon.AutoStartFlags = flags;
    ShowAutoStartFlags();
}

void MainWindow::ShowAutoStartFlags() {
    const std::int32_t flags = store_.SavedCommon.AutoStartFlags;
    SetQuietly(*chkBtnAutoStart_, (flags & 2) != 0);
    SetQuietly(*chkShowTray_, (flags & 1) != 0);
}

std::string MainWindow::RunValueData(std::int32_t flags) const {
    std::string path = setup_.programPath.string();
    // A path with a space is quoted before the options are appended: "/opt/my tools/app" becomes
    // "\"/opt/my tools/app\"" followed by " " and each option.
    if (path.find(' ') != std::string::npos) path = "\"" + path + "\"";
    for (const std::string& option : AutoStartOptions(flags)) path += " " + option;
    return path;
}

void MainWindow::Reg_SetBtnAutoStart() {
    const std::int32_t flags = store_.EditedCommon.AutoStartFlags;
    // Flags of 0 delete the Run value instead of writing it.
    if (flags != 0)
        store_.SetReg_Start(kRunValueName, RunValueData(flags));
    else
        store_.DelReg_StartPath(kRunValueName);
    // What the Run value now says, not what was asked for: a failed write changes nothing.
    store_.SavedCommon.AutoStartFlags =
        AutoStartFlagsFromRunText(store_.Reg_QueryString(kRunRoot, kRunKeyPath, kRunValueName));
    MirrorAutoStart(store_.SavedCommon.AutoStartFlags);
    // When the read-back flags equal the requested ones, the edits already match and nothing else
    // follows.
    if (store_.SavedCommon.AutoStartFlags == flags) return;
    // The boxes show what the next logon will do, and closing the window follows the same.
    store_.EditedCommon.AutoStartFlags = store_.SavedCommon.AutoStartFlags;
    ShowAutoStartFlags();
}

// --- Apply and Close ---

void MainWindow::Apply() {
    // A nested call, for example from events processed while a message box is open, does nothing.
    // Running clears the flag on every return path.
    if (applying_) return;
    struct Running {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(applying_);

    Reg_SetBtnAutoStart();
    // The copy is taken after Reg_SetBtnAutoStart, which may already have replaced the auto-start
    // flags with the read-back ones, so those flags match when the values are compared.
    const CommonSettings written = store_.EditedCommon;
    // The write is read straight back into SavedCommon, and the comparison below uses that reread
    // copy.
    store_.Reg_SetCommonInfo();
    store_.Reg_GetCommonInfo();
    UpdateSoundMenuChecks();
    // Every value written must read back as written.
    if (!SameStoredValues(written, store_.SavedCommon)) {
        // The edits are dropped: the boxes show what is stored again, like the sliders.
        SetQuietly(*chkRightClick_, store_.SavedCommon.LongP_RClick != 0);
        FollowRightClickBox();
        ShowAutoStartFlags();
        SyncEditedWithControls();
        ShowSaveFailed();
        return;
    }
    // The common settings are saved even without an active panel. The early return leaves Apply
    // enabled.
    if (!panels_.IsActiveDeviceValid()) return;
    store_.Reg_SetDeviceInfo(nullptr);
    // A negative result from the settings check counts as a failed device save.
    if (store_.Reg_SetDeviceInfo_Valid(kCheckSettings) < 0) {
        ShowSaveFailed();
        // The key may hold part of the new settings: put the panel's stored ones back before
        // anything makes the driver read it again.
        if (panels_.IsActiveDeviceValid()) {  // the panel may have gone meanwhile
            store_.LoadDeviceInfo();
            store_.Reg_SetDeviceInfo(
                &panels_.items[static_cast<std::size_t>(panels_.mActiveDevice)]);
            RefreshDeviceControls();
        }
    } else {
        // Only after a valid save are the panel's settings kept and any calibration stopped.
        store_.SaveDeviceInfo();
        link_.StopCalib();
    }
    // Apply is disabled after any attempt to save the device settings, whether it failed or
    // succeeded.
    DisableApply();
}

void MainWindow::CloseClicked() {
    // No exit request is set here, so with auto start on, the Close button only hides the window.
    RequestUnload(kUnloadFormCode);
}

void MainWindow::StartDrawing() {
    // Started directly with no arguments, never through a shell.
    if (startProgram) startProgram(setup_.programPath.parent_path() / kDrawingProgram);
}

// --- LinkHost ---

void MainWindow::DoEvents() {
    // Queued port messages, such as a WM_CLOSE sent by closeEvent, are also handled during the
    // link's long operations.
    scheduler_.DoEvents();
    port_.Dispatch();
}

void MainWindow::Pause(std::int32_t ms) {
    // The wait also ends by dispatching the port's messages, as DoEvents does.
    scheduler_.Wait(ms);
    port_.Dispatch();
}

void MainWindow::SetStatusText(const std::string& text) {
    // While the settings store cannot be read the line keeps saying so: no panel, answer or
    // calibration can be known without it.
    const std::string& problem = store_.StoreProblemText();
    // The store's problem text takes the place of any text given to this method.
    laStatus_->setText(QString::fromStdString(problem.empty() ? text : problem));
    // A text longer than the line, such as a path, can still be read whole.
    laStatus_->setToolTip(laStatus_->text());
}

void MainWindow::SetActiveDeviceLabel(const std::string& text) {
    laActiveDevice_->setText(QString::fromStdString(text));
}

void MainWindow::ShowMessageBox(const std::string& text) {
    // Every message from the link has the same fixed title.
    if (messageBox) messageBox(text, "Nelvacorde");
}

std::int32_t MainWindow::ShowMsgForm(const std::string& text, std::int16_t buttons,
                                     std::int32_t delayMs, bool modal) {
    // The form is built the first time a message is shown.
    return MessageForm().ShowMsgForm(text, buttons, delayMs, modal);
}

std::optional<std::string> MainWindow::HwInputString(std::int16_t index) const {
    // These lookups give nothing for an index outside the collection, including -1.
    if (index < 0 || static_cast<std::size_t>(index) >= panels_.items.size()) return std::nullopt;
    return panels_.items[static_cast<std::size_t>(index)].HwInputString;
}

std::optional<std::string> MainWindow::ModelName(std::int16_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= panels_.items.size()) return std::nullopt;
    return panels_.items[static_cast<std::size_t>(index)].ModelName;
}

std::optional<std::string> MainWindow::DeviceKey(std::int16_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= panels_.items.size()) return std::nullopt;
    return panels_.items[static_cast<std::size_t>(index)].DeviceKey;
}

bool MainWindow::StoreInformation(std::int16_t index, const InformationFrame& info) {
    // An unknown index changes nothing and gives false. A known one takes the model, version and
    // checksum, and its row is listed again.
    if (index < 0 || static_cast<std::size_t>(index) >= panels_.items.size()) return false;
    cDeviceInfo& panel = panels_.items[static_cast<std::size_t>(index)];
    panel.ModelName = info.modelName;
    panel.Version = info.version;
    panel.CheckSum = info.checksum;
    AddDeviceList(index);
    return true;
}

void MainWindow::SetRetryCount(std::int16_t index, std::int16_t count) {
    // An index outside the collection is ignored.
    if (index >= 0 && static_cast<std::size_t>(index) < panels_.items.size())
        panels_.items[static_cast<std::size_t>(index)].RetryCount = count;
}

std::size_t MainWindow::ListRowCount() const {
    return static_cast<std::size_t>(lvDeviceList_->topLevelItemCount());
}

std::string MainWindow::ListRowKey(std::size_t row) const {
    const QTreeWidgetItem* item = lvDeviceList_->topLevelItem(static_cast<int>(row));
    // The panel's key is kept in column 0 under Qt::UserRole. A missing row gives an empty string.
    return item ? item->data(0, Qt::UserRole).toString().toStdString() : std::string();
}

void MainWindow::SetListRowStatus(std::size_t row, const std::string& text) {
    // Column 5 holds the row's status. A missing row is ignored.
    if (QTreeWidgetItem* item = lvDeviceList_->topLevelItem(static_cast<int>(row)))
        item->setText(5, QString::fromStdString(text));
}

}  // namespace nvc::core
