// f_main, the utility's main window: five pages of settings in the tab control Tab_Menu, Apply
// and Close below them and the status line. It owns the settings store and the device link,
// runs the start-up sequence, the key handling, and decides on closing whether the program
// hides in the notification area or ends.
//
// Every control carries its form name as objectName ("cb_Ok(1)", "hsc_fre",
// "Opt_TouchMode(5)"); Tag is a dynamic property. Controls of the pages' areas that other
// components fill in (discovery, displays, calibration, assists, tray) are present and inert.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWidget>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/message_port.h"
#include "platform/ui/scheduler.h"
#include "platform/ui/timer.h"
#include "utility/assists/button_window.h"
#include "utility/assists/double_click.h"
#include "utility/assists/pointer_visibility.h"
#include "utility/calibration/calib_screen.h"
#include "utility/core/display_table.h"
#include "utility/core/msg_form.h"
#include "utility/core/settings_store.h"
#include "utility/link/device_link.h"
#include "utility/tray/tray_icon.h"

namespace nvc::core {

// Unload modes as the window reports them.
enum UnloadMode : std::int32_t {
    kUnloadControlMenu = 0,
    kUnloadFormCode = 1,
    kUnloadAppWindows = 2,  // the desktop session ends, SIGTERM, SIGHUP
    kUnloadTaskManager = 3,
};

// Window messages the main window's hook handles.
inline constexpr std::uint32_t WM_DESTROY = 0x0002;
inline constexpr std::uint32_t WM_CLOSE = 0x0010;
inline constexpr std::uint32_t WM_QUERYENDSESSION = 0x0011;
inline constexpr std::uint32_t WM_DISPLAYCHANGE = 0x007E;

// WindowFlags bits.
inline constexpr std::int32_t kShownByUser = 1;
inline constexpr std::int32_t kTrayIconAdded = 2;
inline constexpr std::int32_t kExitRequested = 4;

inline constexpr const char* kMainCaption = "Kivra USB(RS) Configuration";

struct MainWindowSetup {
    std::string commandLine;  // the program's arguments (not its path)
    texts::Language language;
    // The program file, for the Run value; its folder holds the drawing test.
    std::filesystem::path programPath;
    DisplayTable displays;
    // Where the display table comes from again after a display change; none keeps it.
    std::shared_ptr<const DisplayProvider> displayProvider;
};

class MainWindow final : public QWidget, public link::LinkHost, public StoreHost {
  public:
    MainWindow(ui::Scheduler& scheduler, RegistryAccess& registry, MainWindowSetup setup);
    ~MainWindow() override;

    // --- Start, keys, closing ---
    void Load();
    void FirstActivation();
    // Shift state: 1 Shift, 2 Ctrl, 4 Alt.
    void OnKey(std::int32_t vk, std::int32_t shift);
    // The window is asked to unload; true when it did (the program has ended).
    bool RequestUnload(std::int32_t mode);
    void CloseByMsg();
    void LogOff();
    void ShowMainWindow();
    void ShowButtonWindow(bool on);
    // The window procedure behind the hook: the close, session-end and display messages.
    ui::MessagePort& Port() { return port_; }

    // --- Settings pages ---
    void EnableApply();
    void DisableApply();
    void ControlOnOff(bool isOn);
    void RefreshDeviceControls();
    void Apply();
    void CloseClicked();
    void StartDrawing();
    // The core's part of a panel becoming active: the pages follow its stored settings.
    void ActivatePanel(std::int16_t index);

    // --- Discovery and the active panel ---
    // One tick of Tm_Search.
    void SearchTick();
    std::int16_t SearchMode() const { return searchMode_; }
    std::int16_t LastEnumCount() const { return lastEnumCount_; }
    // Appends a panel for `path` under a new key.
    void AddDeviceColl(const std::string& path);
    // Lists panel `index` (0-based): a new row, or its own row refreshed; its stored settings
    // are read.
    void AddDeviceList(std::int16_t index);
    // Removes panel `position` (1-based) and its row; beyond the collection, only row
    // `position`.
    void RemoveDeviceList2(std::int32_t position);
    // Makes panel `index` active (-1: none); false when it could not be selected.
    bool SelectDevice(std::int16_t index);
    void ChangeClicked();
    void SetIdClicked();
    QTreeWidget& DeviceList() { return *lvDeviceList_; }

    // --- Displays ---
    const DisplayTable& Displays() const { return setup_.displays; }
    // The display page from the table: the miniature and the display list.
    void Init_DisplayDevice();
    // The display list's choice changed.
    void DispDevClicked();
    void DispDevApplyClicked();
    // Each display's number sized to its text and centred in its box again, after a new face.
    void CentreDisplayNumbers();
    // A mouse press on a display's box or its number; false for any other control.
    bool DisplayBoxPressed(const QObject* pressed);
    // Rewrites every panel's regulated rectangle that differs from its display's.
    void SetScreenRegulatingByRes();
    // The desktop changed: the table is made again and the page and the panels follow.
    void DisplaysChanged();
    // Shows each display's number on it.
    void IdentifyDisplays();

    // --- Languages ---
    // The captions of the window and its tray menu in the setup's language, and on a Japanese
    // system the Japanese face for every control.
    void SetLanguageCaptions();
    // --- Calibration and fine offset ---
    // cb_Calib: a run on the active panel's display, then its grid stored, or the panel's
    // settings left as they were.
    void CalibClicked();
    // cb_Offset(index): moves the fine offset one pixel left, right, up or down.
    void OffsetClicked(std::size_t index);
    // f_CalibT while a run is on.
    calibration::CalibScreen* CalibrationScreen() const { return calibScreen_.get(); }
    // The run screen's beep; the X bell when not set (tests replace it).
    std::function<void(std::int32_t hz, std::int32_t ms)> calibBeep;

    // --- State ---
    SettingsStore& Store() { return store_; }
    link::DeviceLink& Link() { return link_; }
    PanelCollection& Panels() { return panels_; }
    // Built when first needed: most starts show no message.
    MsgForm& MessageForm();
    std::int16_t GetAppMode() const { return link_.GetAppMode(); }
    std::int32_t WindowFlags() const { return windowFlags_; }
    std::int16_t LogonMode() const { return logonMode_; }
    const std::string& StartupCommand() const { return startupCommand_; }
    bool ButtonWindowOpen() const { return buttonWindowOpen_; }
    QMenu& TrayMenu() { return *mfile_; }
    bool Ended() const { return ended_; }

    // Called once the program has ended (unload done).
    std::function<void()> onEnded;
    // Starts a program file with no arguments, detached; false when it could not start.
    std::function<bool(const std::filesystem::path&)> startProgram;
    // Opens (true) or closes the button select window; gives whether it is open.
    std::function<bool(bool on)> buttonWindow;
    // A message box with the information icon (tests replace it).
    std::function<void(const std::string& text, const std::string& title)> messageBox;
    // A question box with Yes and No; true for Yes (tests replace it).
    std::function<bool(const std::string& text, const std::string& title)> questionBox;
    // An input box; nothing on Cancel (tests replace it).
    std::function<std::optional<std::string>(const std::string& prompt, const std::string& title,
                                             const std::string& answer)>
        inputBox;
    // The local time as "yyyymmddhhMMss" for new panels' keys.
    std::function<std::string()> timeText;

    // --- Pointer assists: the button selection and its window, the double-click dialog ---
    void WireAssists();
    // The default of `buttonWindow`.
    bool OpenButtonWindow(bool on);
    // The tray check and cb_ButtonWindow's caption follow every opening and closing.
    void ButtonWindowStateChanged();
    // The reader listens, then the driver is told; false (and no reader) when either failed.
    bool SelectRightButton();
    void ReleaseRightButtonAtExit();
    // The double-click dialog: its opening values (0 stands for the system's), its Apply, and
    // la_dblstate from the system's values.
    void DblClickClicked();
    assists::DoubleClickValues DblClickOpeningValues() const;
    bool ApplyDblClick(const assists::DoubleClickValues& values);
    void UpdateDblState();
    // "&Show" (0) and "&Hide" (1): the cursor scheme, then the pointer and the preview follow it.
    void CursorClicked(int index);
    // The X pointer hidden while the transparent scheme is active; the preview repainted.
    void FollowCursorScheme();
    bool PointerHidden() const { return pointer_.Hidden(); }

    // --- LinkHost ---
    void DoEvents() override;
    void Pause(std::int32_t ms) override;
    texts::Language TextLanguage() const override { return setup_.language; }
    void SetStatusText(const std::string& text) override;
    void SetActiveDeviceLabel(const std::string& text) override;
    void ShowMessageBox(const std::string& text) override;
    std::int32_t ShowMsgForm(const std::string& text, std::int16_t buttons, std::int32_t delayMs,
                             bool modal) override;
    ui::Timer& SearchTimer() override { return tmSearch_; }
    void SetSearchMode(std::int16_t mode) override { searchMode_ = mode; }
    std::int16_t ActiveDevice() const override { return panels_.mActiveDevice; }
    std::int16_t CurIoDevice() const override { return panels_.mCurIoDevice; }
    std::size_t DeviceCount() const override { return panels_.items.size(); }
    std::optional<std::string> HwInputString(std::int16_t index) const override;
    std::optional<std::string> ModelName(std::int16_t index) const override;
    std::optional<std::string> DeviceKey(std::int16_t index) const override;
    bool StoreInformation(std::int16_t index, const InformationFrame& info) override;
    void SetRetryCount(std::int16_t index, std::int16_t count) override;
    std::size_t ListRowCount() const override;
    std::string ListRowKey(std::size_t row) const override;
    void SetListRowStatus(std::size_t row, const std::string& text) override;
    void UnloadCalibrationScreen() override;
    void UpdateTouchData(const std::vector<std::uint8_t>& frame) override;
    std::int16_t BtnSel() const override { return btnSel_; }
    void MouseBtnSelect(std::int16_t btnsel, bool isSend) override;
    void EndProcess() override;

    // --- Tray icon, tray menu and auto start ---
    // The icon exists from Load to unload; without a notification area the window keeps its
    // task-bar button and closing it minimizes it instead of hiding it.
    void AddTrayIcon();
    void DeleteTrayIcon();
    tray::TrayIcon* TrayIcon() { return trayIcon_.get(); }
    void UpdateTrayMenuChecks();
    // "Sound On" (true) and "Sound Off" of the tray menu.
    void TraySetSound(bool on);
    // Whether the desktop has a notification area (tests replace it).
    std::function<bool()> trayAvailable = tray::TrayAvailable;

    // --- StoreHost ---
    void SelectSoundOption(std::int32_t index) override;
    std::int32_t LoadSlider(CommonSlider slider, std::int32_t value) override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildPages();
    void BuildInfoPage(QWidget* page);
    void BuildSettingPage(QWidget* page);
    void BuildCursorPage(QWidget* page);
    void BuildSoundPage(QWidget* page);
    void BuildDisplayPage(QWidget* page);
    void WireChangeHandling();
    void SetDeviceListColumns();
    void SetJapaneseFonts();
    // The Japanese face for each of `controls` that has a control name.
    static void SetJapaneseFace(const QList<QWidget*>& controls);
    void Place(QWidget* w, std::int32_t left, std::int32_t top, std::int32_t width,
               std::int32_t height) const;
    QSlider* Slider(CommonSlider slider) const;
    void SliderChanged(CommonSlider slider, std::int32_t value);
    // EditedCommon = SavedCommon, with the long-touch values the sliders show.
    void SyncEditedWithControls();
    // The long-touch controls are usable only while "Right button click" is checked.
    void FollowRightClickBox();
    void Reg_GetBtnAutoStart();
    void Reg_SetBtnAutoStart();
    // The tray and auto-start boxes show SavedCommon's AutoStartFlags.
    void ShowAutoStartFlags();
    std::string RunValueData(std::int32_t flags) const;
    void UpdateSoundMenuChecks();
    // Tray: the menu's handlers, and the autostart entry that follows the Run value.
    void WireTrayMenu();
    void MirrorAutoStart(std::int32_t flags);
    // The icon, the task bar and a hidden window follow a tray that comes or goes.
    void FollowTray();
    void KeepOffTaskBar();
    void MinimizeWithoutTray();
    void ShowSaveFailed();
    bool QueryUnload(std::int32_t mode);
    void Unload();
    bool LogonGateInUse() const;
    // An agent started at logon opens the logon gate for its session once a panel is known.
    void OpenLogonGate();
    void DisableTouchGateAtExit();
    void HideMainWindow();
    std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
    // Discovery's states; each gives the interval the tick ends with.
    std::int32_t SearchDefault();
    void SearchGetDeviceConfig();
    // Panels and rows by key: the row of a key, the panel of a row (-1 for none).
    int RowOfKey(const std::string& key) const;
    std::int16_t PanelOfRow(int row) const;
    // Takes panel `index` out of the collection; the active and current indexes follow it.
    void ErasePanel(std::size_t index);
    void RenumberRows();
    void MarkActiveRow();
    // Points the driver at the active panel again when the last select went elsewhere.
    void ReselectActive();
    // Calibration: the buttons' wiring, and a finished run's result stored or undone.
    void WireCalibration();
    void FinishCalibration(const DeviceRecord& before);
    // A run whose display has moved, changed its size or gone is ended.
    void EndRunOffItsDisplay();

    std::unique_ptr<assists::ButtonWindow> btnWindow_;
    assists::PointerVisibility pointer_;

    ui::Scheduler& scheduler_;
    RegistryAccess& registry_;  // the store's, and the double-click values' way to the registry
    MainWindowSetup setup_;
    PanelCollection panels_;
    SettingsStore store_;
    ui::MessagePort port_;
    link::DeviceLink link_;
    std::unique_ptr<MsgForm> msgForm_;
    ui::Timer tmSearch_;

    std::string startupCommand_;
    std::int32_t windowFlags_ = 0;
    std::int16_t logonMode_ = 0;
    // A first start with "/logon" is a start at logon: the gate is closed again at its end.
    bool startedAtLogon_ = false;
    bool logonGateAsked_ = false;
    std::int16_t searchMode_ = link::SEARCH_DEFAULT;
    std::int16_t lastEnumCount_ = 0;
    std::int32_t idleTicks_ = 0;
    // Paths of panels given up after failed requests: not taken up again while listed.
    std::vector<std::string> givenUp_;
    bool shownOnce_ = false;
    // Hidden as an agent (options, closing): without a tray such a window is minimized.
    bool hiddenByProgram_ = false;
    std::int16_t btnSel_ = button_select::kLeft;
    bool buttonWindowOpen_ = false;
    bool applying_ = false;
    bool controlsOn_ = false;  // ControlOnOff's last state
    bool unloading_ = false;
    bool ended_ = false;
    // Calibration: the run screen while it is open and gCalibMode.
    std::unique_ptr<calibration::CalibScreen> calibScreen_;
    std::int16_t calibMode_ = calib_mode::kNinePoints;
    // The desktop changed during a run: the panels' rectangles are rewritten when it ends.
    bool regulationDeferred_ = false;

    QTabWidget* tabMenu_ = nullptr;
    // Page 0
    QLabel* laActiveDevice_ = nullptr;
    QTreeWidget* lvDeviceList_ = nullptr;
    QPushButton* cbChange_ = nullptr;
    QPushButton* cbSetid_ = nullptr;
    // Page 1
    std::array<QRadioButton*, 6> optTouchMode_{};
    QCheckBox* chkRightClick_ = nullptr;
    QSlider* hscLongtouchDur_ = nullptr;
    QSlider* hscLongtouchArea_ = nullptr;
    QPushButton* cbLongtouchDefault_ = nullptr;
    std::array<QPushButton*, 4> cbOffset_{};
    std::array<QLabel*, 2> laOffset_{};
    QPushButton* cbButtonWindow_ = nullptr;
    QCheckBox* chkBtnAutoStart_ = nullptr;
    std::array<QRadioButton*, 3> optCalibMode_{};
    QPushButton* cbCalib_ = nullptr;
    QPushButton* cbDblClick_ = nullptr;
    QLabel* laDblstate_ = nullptr;
    QCheckBox* chkShowTray_ = nullptr;
    // Page 2
    std::array<QPushButton*, 2> cbCursor_{};
    QGroupBox* fraRotation_ = nullptr;
    std::array<QRadioButton*, 4> optRotation_{};
    // Page 3
    std::array<QRadioButton*, 3> optSound_{};
    QSlider* hscFre_ = nullptr;
    QLabel* laFre_ = nullptr;
    QSlider* hscDuration_ = nullptr;
    QLabel* laDuration_ = nullptr;
    QPushButton* cbSoundDefault_ = nullptr;
    QPushButton* cbDrawing_ = nullptr;
    // Page 4
    QComboBox* cboDispDev_ = nullptr;
    QFrame* picDispBack_ = nullptr;
    QFrame* picVirtual_ = nullptr;
    std::array<QLabel*, 4> picDispDev_{};
    std::array<QLabel*, 4> laDispName_{};
    QLabel* laScreenRes_ = nullptr;
    QLabel* laScreenColor_ = nullptr;
    QPushButton* cbDispDevApply_ = nullptr;
    QPushButton* cbMonExam_ = nullptr;
    // Below the pages
    std::array<QPushButton*, 3> cbOk_{};  // 1 Apply, 2 Close
    QLabel* laStatus_ = nullptr;
    QMenu* mfile_ = nullptr;
    std::array<QAction*, 11> mfileSub_{};
    std::unique_ptr<tray::TrayIcon> trayIcon_;
    bool noTrayReported_ = false;
};

}  // namespace nvc::core
