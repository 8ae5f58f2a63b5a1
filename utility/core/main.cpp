// Nelvacorde2, the configuration utility of the touch panel.
// Usage: Nelvacorde2 [/mon] [/mouse] [/logon]
//
// One instance runs per user. A second start hands its wish to the running instance (F5: show
// the window, F6: the button select window, F7: started at logon) and ends; with none running
// it ends silently, and when the running one does not take the keys within a few seconds it
// says so and ends with status 1.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/scheduler.h"
#include "platform/user/instance_channel.h"
#include "platform/user/instance_lock.h"
#include "platform/user/language.h"
#include "platform/user/registry.h"
#include "utility/assists/double_click.h"
#include "utility/core/command_line.h"
#include "utility/core/display_table.h"
#include "utility/core/main_window.h"
#include "utility/core/qt_displays.h"
#include "utility/texts/text_table.h"
#include "utility/tray/autostart_entry.h"

namespace {

constexpr const char* kInstanceName = "Nelvacorde2";
constexpr std::chrono::milliseconds kStoreBusyLimit{500};

int signalPipe[2] = {-1, -1};

void OnEndSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &byte, 1);
}

// Before the window has ended, a quit request comes from the session manager: the session is
// ending. The window's own end quits the program afterwards.
class SessionEndWatch final : public QObject {
  public:
    explicit SessionEndWatch(nvc::core::MainWindow& window) : window_(window) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Quit && !window_.Ended())
            window_.Port().Send(nvc::core::WM_QUERYENDSESSION, 0, 0);
        return QObject::eventFilter(watched, event);
    }

  private:
    nvc::core::MainWindow& window_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::cout << "Usage: Nelvacorde2 [/mon] [/mouse] [/logon]\n"
                     "Configuration utility of the touch panel. \"/mon\" starts it hidden,\n"
                     "\"/mouse\" with the button select window, \"/logon\" as the agent started\n"
                     "at logon. A second start passes its options to the running one.\n";
        return 0;
    }
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const std::string commandLine = nvc::core::CommandLineFromArguments(arguments);

    const auto instance = nvc::InstanceLock::Acquire(kInstanceName);
    if (std::holds_alternative<nvc::InstanceLockHeld>(instance)) {
        std::vector<std::uint8_t> keys;
        for (const std::int32_t key : nvc::core::SecondInstanceKeys(commandLine))
            keys.push_back(static_cast<std::uint8_t>(key));
        if (keys.empty()) return 0;
        switch (nvc::ForwardKeys(kInstanceName, keys)) {
            case nvc::ForwardResult::kHandedOver:
            case nvc::ForwardResult::kNoInstance:
                return 0;
            case nvc::ForwardResult::kNoAnswer:
                std::cerr << "Nelvacorde2: the running instance did not take this start's "
                             "request within "
                          << nvc::kHandOverTime.count() << " s; it is busy or hangs\n";
                return 1;
            case nvc::ForwardResult::kFailed:
                std::cerr << "Nelvacorde2: this start's request could not be handed to the "
                             "running instance\n";
                return 1;
        }
        return 1;
    }
    // A lock that cannot be tried must not keep the settings out of reach: start all the same.
    if (const auto* error = std::get_if<nvc::InstanceLockError>(&instance))
        std::cerr << "Nelvacorde2: starting without the single-instance check: " << error->reason
                  << "\n";
    // SIGTERM and SIGHUP end the program as the session's end does; one that comes while the
    // program is still starting is taken as soon as the window can unload.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction action {};
        action.sa_handler = OnEndSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGHUP, &action, nullptr);
    }
    // Listening before anything else, so a second start made meanwhile is not lost.
    auto forwarded = nvc::InstanceServer::Listen(kInstanceName);

    // Every store call runs on the window's thread: while another program holds a long write
    // (a large import), a write gives up soon and fails as any other, rather than freezing the
    // window for the store's usual ten seconds. Reads never wait for a writer.
    nvc::user::RegSetBusyLimit(kStoreBusyLimit);

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    nvc::assists::ApplyStoredDoubleClickToQt();

    nvc::core::MainWindowSetup setup;
    setup.commandLine = commandLine;
    setup.language = nvc::texts::CurrentLanguage();
    // The real program file, whatever link started it: the Run value and the autostart entry
    // start this file.
    setup.programPath = nvc::tray::RunningProgramPath();
    if (setup.programPath.empty())
        setup.programPath = QCoreApplication::applicationFilePath().toStdString();
    auto displays = std::make_shared<nvc::core::QtDisplayProvider>();
    setup.displays = nvc::core::MakeDisplayTable(displays->Monitors());
    setup.displayProvider = displays;

    nvc::ui::QtScheduler scheduler;
    nvc::core::RegistryAccess registry;
    nvc::core::MainWindow window(scheduler, registry, setup);
    window.onEnded = [] { QCoreApplication::quit(); };

    QSocketNotifier endSignal(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&endSignal, &QSocketNotifier::activated, &window, [&window] {
        char drain[16];
        while (::read(signalPipe[0], drain, sizeof drain) > 0) {
        }
        window.LogOff();
    });
    // The session manager asks the program to save its data (commitDataRequest) for a
    // checkpoint and for a logout that may still be cancelled; the program keeps no data of its
    // own, so only the manager's word that the session ends, which Qt delivers as a quit
    // request, ends it.
    SessionEndWatch sessionEnd(window);
    app.installEventFilter(&sessionEnd);

    // Second starts are read as their keys arrive, never waited for: each has a bounded time,
    // and the timer ends the exchange of one that stalls.
    std::unique_ptr<QSocketNotifier> startNotifier;
    QTimer startDeadline;
    startDeadline.setSingleShot(true);
    const auto takeStarts = [&window, &forwarded, &startDeadline] {
        const auto keys = forwarded->TakeKeys();
        if (const auto next = forwarded->NextDeadline()) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
                *next - nvc::InstanceServer::Clock::now());
            startDeadline.start(std::max(wait, std::chrono::milliseconds(0)));
        } else {
            startDeadline.stop();
        }
        for (const std::uint8_t key : keys) {
            if (key >= nvc::core::kVkF5 && key <= nvc::core::kVkF7) window.OnKey(key, 0);
        }
    };
    if (forwarded) {
        startNotifier = std::make_unique<QSocketNotifier>(forwarded->Fd(), QSocketNotifier::Read);
        QObject::connect(startNotifier.get(), &QSocketNotifier::activated, &window, takeStarts);
        QObject::connect(&startDeadline, &QTimer::timeout, &window, takeStarts);
    }

    // Every burst of screen changes is one display-change message.
    nvc::core::DisplayChangeWatcher displayChanges(
        [&window] { window.Port().Send(nvc::core::WM_DISPLAYCHANGE, 0, 0); });

    window.Load();
    window.FirstActivation();
    return app.exec();
}
