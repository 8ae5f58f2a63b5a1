// Penlab20, the drawing test: a full-screen window that draws what the pointer does.
// Usage: Penlab20 [/i]   ("/i" alone selects the extended mode with the fill style)
#include <unistd.h>
#include <QApplication>
#include <QScreen>
#include <cstring>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "drawtest/main_window.h"
#include "drawtest/qt_displays.h"
#include "drawtest/settings.h"
#include "platform/ui/scheduler.h"
#include "platform/user/instance_lock.h"
#include "platform/user/language.h"
#include "platform/user/thread_priority.h"
#include "utility/assists/double_click.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::cout << "Usage: Penlab20 [/i]\n"
                     "Full-screen drawing test for the touch pointer. \"/i\" alone starts the\n"
                     "extended mode with the fill style. Settings are kept in penlab.ini beside\n"
                     "the program, or in ~/.config/nvc/ when its folder is not writable; F1 in\n"
                     "the window lists the keys.\n";
        return 0;
    }
    // A second start ends silently; the lock lasts as long as this process. When the lock
    // cannot be tried at all, running twice is the lesser harm than never running.
    const auto instance = nvc::InstanceLock::Acquire("Penlab20");
    if (std::holds_alternative<nvc::InstanceLockHeld>(instance)) return 0;
    if (const auto* error = std::get_if<nvc::InstanceLockError>(&instance)) {
        std::cerr << "Penlab20: starting without the single-instance check: " << error->reason
                  << "\n";
    }

    QApplication app(argc, argv);
    // The double-click time the user chose in the configuration utility.
    nvc::assists::ApplyStoredDoubleClickToQt();
    std::vector<std::string> arguments;
    for (const QString& a : QCoreApplication::arguments().mid(1))
        arguments.push_back(a.toStdString());

    nvc::drawtest::MainWindowSetup setup;
    setup.extendedMode = nvc::drawtest::IsExtendedModeCommandLine(arguments);
    const std::string programFolder = QCoreApplication::applicationDirPath().toStdString();
    setup.settingsPath =
        nvc::drawtest::SettingsPath(programFolder, ::access(programFolder.c_str(), W_OK) == 0);
    setup.langId = nvc::GetSystemDefaultLangID();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        setup.dotsPerInch = screen->logicalDotsPerInchY();
    }

    nvc::drawtest::InstallFontSubstitutes();
    nvc::ui::QtScheduler scheduler;
    nvc::drawtest::QtDisplayProvider displays;
    nvc::drawtest::MainWindow window(scheduler, displays, setup);
    window.ApplyLanguage();
    nvc::RaiseCurrentThreadPriority();  // without the right to, the thread keeps its priority
    window.Start();
    window.onClosed = [] { QCoreApplication::quit(); };
    window.show();
    window.activateWindow();
    window.setFocus();
    return app.exec();
}
