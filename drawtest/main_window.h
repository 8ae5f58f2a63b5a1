// f_main, the drawing window: borderless, covering one monitor, with the display pic_disp in
// front of the composition buffer pic_buff and the buttons cb_cls, cb_Menu and cb_Exit on the
// display. It turns pen events and keys into the drawing rules of Surfaces and the settings
// changes of the key commands, and saves the settings when it closes.
#pragma once

#include <QPushButton>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "drawtest/drawing_state.h"
#include "drawtest/monitors.h"
#include "drawtest/surfaces.h"
#include "platform/ui/scheduler.h"

namespace nvc::drawtest {

// Virtual key codes of the commands.
enum VirtualKey : std::int32_t {
    kVkEscape = 27,
    kVkSpace = 32,
    kVkLeft = 37,
    kVkUp = 38,
    kVkRight = 39,
    kVkDown = 40,
    kVkDelete = 46,
    kVkB = 66,
    kVkF = 70,
    kVkG = 71,
    kVkN = 78,
    kVkF1 = 112,
    kVkF4 = 115,
    kVkF5 = 116,
    kVkF6 = 117,
    kVkF12 = 123,
};

// Faces for the fonts the program asks for by name when they are not installed: one with the
// same metrics for Arial, a casual rounded face for the logo and a face with Japanese glyphs
// for the Japanese texts.
void InstallFontSubstitutes();

// The virtual key code for a Qt key (letters without regard to Shift); 0 for keys without one.
std::int32_t VirtualKeyFromQt(int qtKey);

struct MainWindowSetup {
    std::filesystem::path settingsPath;
    bool extendedMode = false;
    std::uint16_t langId = 0x0409;
    double dotsPerInch = 96.0;
};

class MainWindow final : public QWidget {
  public:
    MainWindow(ui::Scheduler& scheduler, const DisplayProvider& displays, MainWindowSetup setup);

    // Button captions and, on Japanese systems, fonts.
    void ApplyLanguage();
    // Monitor table, settings, layout on the chosen monitor; the window is then ready to show.
    void Start();

    void LayoutWindow();
    void OnKey(std::int32_t vk);
    // Positions in the display's device pixels.
    void PenDown(std::uint16_t button, double x, double y);
    void PenMove(std::uint16_t button, double x, double y);
    // The second press of a double click: a left press where the cursor is now.
    void DoubleClick();

    std::uint32_t mpLineColor() const { return state_.LineColor; }
    std::uint32_t mpTargetColor() const { return state_.TargetColor; }
    std::uint32_t mpBackColor() const { return state_.BackColor; }

    DrawingState& State() { return state_; }
    const Surfaces& Drawing() const { return surfaces_; }
    const MonitorTable& Monitors() const { return monitors_; }

    // Called after the window closed and saved its settings.
    std::function<void()> onClosed;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void ShowHelp();
    void FitButtons();
    void SetButtonsVisible(bool visible);
    // Keeps the drawing's texts out from under the visible buttons.
    void UpdateCovered();
    void Refresh();

    ui::Scheduler& scheduler_;
    const DisplayProvider& displays_;
    MainWindowSetup setup_;
    DrawingState state_;
    Surfaces surfaces_;
    MonitorTable monitors_;
    QWidget* picBuff_ = nullptr;
    QWidget* picDisp_ = nullptr;
    QPushButton* cbCls_ = nullptr;
    QPushButton* cbMenu_ = nullptr;
    QPushButton* cbExit_ = nullptr;
};

}  // namespace nvc::drawtest
