// The main window over a private registry store on the manual clock, with no driver host
// (every device request fails at once), message boxes recorded instead of shown.
#pragma once

#include <QAbstractButton>
#include <QSlider>
#include <memory>
#include <string>
#include <vector>

#include "tests/utility/core/store_fixture.h"
#include "utility/core/display_table.h"
#include "utility/core/main_window.h"

namespace nvc::core::testing {

inline constexpr const char* kPanelPath = "USB\\Vid_1a2b&Pid_0c0d\\6&2b3c&0&1";
inline constexpr const char* kPanelKey = "USB#6&2b3c&0&1";

class MainWindowFixture : public RegistryFixture {
  protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        ::setenv(kDeviceDirEnv, (dir_ / "no-host").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);  // the autostart entry
    }
    void TearDown() override {
        window.reset();
        RegistryFixture::TearDown();
    }

    MainWindow& Start(std::string commandLine = {}) {
        MainWindowSetup setup;
        setup.commandLine = std::move(commandLine);
        setup.programPath = programPath;
        setup.language = language;
        if (displayProvider) {
            setup.displays = MakeDisplayTable(displayProvider->Monitors());
            setup.displayProvider = displayProvider;
        } else {
            setup.displays.DisplayCount = 1;
            setup.displays.RegulatedRect[0] = {0, 0, 65535, 65535};
        }
        window = std::make_unique<MainWindow>(scheduler, registry, setup);
        window->messageBox = [this](const std::string& text, const std::string& title) {
            boxes.push_back(title + "|" + text);
        };
        window->onEnded = [this] { ++ended; };
        window->trayAvailable = [this] { return trayAvailable; };
        window->Load();
        return *window;
    }

    // A panel listed from the store and made active.
    void AddActivePanel() {
        cDeviceInfo panel;
        panel.HwInputString = kPanelPath;
        window->Panels().items.push_back(panel);
        window->Store().Reg_GetDeviceInfo(0);
        window->ActivatePanel(0);
    }

    template <class T = QWidget>
    T* Find(const char* name) const {
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QAbstractButton* Button(const char* name) const { return Find<QAbstractButton>(name); }
    bool ApplyEnabled() const { return Button("cb_Ok(1)")->isEnabled(); }

    std::filesystem::path programPath = "/opt/nvc/bin/Nelvacorde2";
    // The desktop's notification area, which Qt's offscreen platform lacks.
    bool trayAvailable = true;
    texts::Language language;  // system and user: English (US)
    // The desktop's displays; none: one display with only its regulated rectangle.
    std::shared_ptr<DisplayProvider> displayProvider;
    ui::ManualScheduler scheduler;
    FailingRegistry registry;
    std::unique_ptr<MainWindow> window;
    std::vector<std::string> boxes;
    int ended = 0;
};

}  // namespace nvc::core::testing
