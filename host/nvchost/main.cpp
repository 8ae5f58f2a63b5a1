// nvchost: runs the touch driver on Linux. It loads the driver, attaches panels (simulated, or
// real ones through libusb, also those plugged in later), connects the mouse class and sends
// its pointer records to X11, uinput or a log, and serves the driver's control device on a Unix
// socket until SIGINT or SIGTERM; then it removes the panels and unloads the driver in order.
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "common/registry_names.h"
#include "driver/device/touch_driver.h"
#include "host/core/control_server.h"
#include "host/core/enum_list.h"
#include "host/core/mouse_class.h"
#include "host/core/pnp_manager.h"
#include "host/nvchost/desktop_watch.h"
#include "host/nvchost/panel_list_owner.h"
#include "host/nvchost/sim_panels.h"
#include "host/nvchost/speaker_bridge.h"
#include "host/nvchost/stamped_log.h"
#include "host/nvchost/usb_panels.h"
#include "host/nvchost/work_queue.h"
#include "host/output/output_factory.h"
#include "host/output/speaker_output.h"
#include "host/output/uinput_output.h"
#include "platform/channel/endpoint.h"
#include "platform/channel/server.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/hive_stores.h"
#include "platform/usb/libusb_backend.h"
#include "sim/gesture_script.h"

namespace nvc::host {
namespace {

constexpr const char* kUsage =
    "usage: nvchost [options]\n"
    "\n"
    "Runs the touch driver with its panels until SIGINT or SIGTERM.\n"
    "\n"
    "  --sim N            attach N simulated panels (default 1; 0 for none)\n"
    "  --usb VVVV:PPPP[,VVVV:PPPP...]\n"
    "                     attach every real panel with one of these vendor and product ids\n"
    "                     (libusb), present at start or plugged in later; may be repeated\n"
    "  --output NAME      where pointer records go: uinput, xtest or log; by default uinput\n"
    "                     in a Wayland session (WAYLAND_DISPLAY set, or XDG_SESSION_TYPE\n"
    "                     wayland) or when /dev/uinput is writable, else log (the choice is\n"
    "                     logged)\n"
    "  --json             log output: one JSON object per record\n"
    "  --stamps           each record's JSON line also carries \"completed_ns\", when the USB\n"
    "                     transfer it came from completed (not for records of the driver's\n"
    "                     timers), and \"delivered_ns\", when it was written; nanoseconds of\n"
    "                     the system's monotonic clock (CLOCK_MONOTONIC). Needs --json with\n"
    "                     the log output; with --output xtest or uinput the records go there\n"
    "                     and their lines to standard output, \"delivered_ns\" being when that\n"
    "                     output took the record\n"
    "  --display NAME     xtest output: the X display (default $DISPLAY)\n"
    "  --speaker NAME     click tone: log (default), pcspkr, or none\n"
    "  --screen WxH       screen size in pixels for simulated gestures (default 1024x768)\n"
    "  --script FILE      play this gesture script on the newest simulated panel at start\n"
    "  --help             show this text\n"
    "\n"
    "Environment:\n"
    "  NVC_REGISTRY          one registry store file for both hives (tests, demos); else the\n"
    "                        driver's settings are in the system store, whose panel list\n"
    "                        only a host of the user who owns the store's folder writes\n"
    "  NVC_SYSTEM_STORE_DIR  folder of the system store registry.db (default /var/lib/nvc)\n"
    "  NVC_DEVICE_DIR        folder of the control socket (default /run/nvc for root, else\n"
    "                        $XDG_RUNTIME_DIR/nvc)\n"
    "  NVC_DEVICE_GROUP      group allowed on the control device besides root (a service: nvc)\n"
    "\n"
    "Status lines go to standard error; pointer records of the log output to standard output.\n";

struct Options {
    int sim = 1;
    std::vector<usb::UsbId> usb;
    std::string output;  // empty: DefaultPointerOutputName()
    bool json = false;
    bool stamps = false;
    std::string display;
    std::string speaker = "log";
    std::uint32_t width = 1024, height = 768;
    std::string script;
    SimModelOptions simModel;
    ReplayOptions replay;
};

// Parses the command line; a message for the first bad argument.
std::optional<std::string> Parse(int argc, char** argv, Options& o) {
    const std::vector<std::string> args(argv, argv + argc);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        std::string bad;
        if (std::size_t at = i; TakeSimModelOption(args, at, o.simModel, bad)) {
            if (!bad.empty()) return bad;
            i = static_cast<int>(at);
            continue;
        }
        if (std::size_t at = i; TakeReplayOption(args, at, o.replay, bad)) {
            if (!bad.empty()) return bad;
            i = static_cast<int>(at);
            continue;
        }
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (a == "--json" || a == "--stamps") {
            (a == "--json" ? o.json : o.stamps) = true;
            continue;
        }
        if (a != "--sim" && a != "--usb" && a != "--output" && a != "--display" &&
            a != "--speaker" && a != "--screen" && a != "--script")
            return "unknown option " + a;
        auto v = value();
        if (!v) return a + " needs a value";
        if (a == "--sim") {
            char* end = nullptr;
            long n = std::strtol(v->c_str(), &end, 10);
            if (*end != '\0' || n < 0 || n > 16) return "--sim takes a number from 0 to 16";
            o.sim = static_cast<int>(n);
        } else if (a == "--usb") {
            auto ids = usb::ParseUsbIdList(*v);
            if (!ids)
                return "--usb takes VVVV:PPPP in hexadecimal, or several separated by commas, "
                       "e.g. 2e5a:7701,2e5a:7702";
            o.usb.insert(o.usb.end(), ids->begin(), ids->end());
        } else if (a == "--output") {
            o.output = *v;
        } else if (a == "--display") {
            o.display = *v;
        } else if (a == "--speaker") {
            if (*v != "log" && *v != "pcspkr" && *v != "none")
                return "--speaker takes log, pcspkr or none";
            o.speaker = *v;
        } else if (a == "--screen") {
            unsigned w = 0, h = 0;
            char extra = 0;
            if (std::sscanf(v->c_str(), "%ux%u%c", &w, &h, &extra) != 2 || w == 0 || h == 0 ||
                w > 32767 || h > 32767)
                return "--screen takes WIDTHxHEIGHT, e.g. 1024x768";
            o.width = w;
            o.height = h;
        } else {
            o.script = *v;
        }
    }
    if (o.stamps && !o.json && (o.output.empty() || o.output == "log"))
        return "--stamps needs --json with the log output";
    return std::nullopt;
}

void Log(const std::string& line) {
    std::cerr << "nvchost: " << line << std::endl;
}

// Plays the start-up script, then runs the plug-and-play work until SIGINT or SIGTERM.
void Serve(const Options& o, WorkQueue& work, SimPanels& sims, const std::string& socketPath) {
    Log("control device at " + socketPath);
    if (!o.script.empty()) {
        std::string error;
        auto text = sim::ReadGestureScriptFile(o.script);
        if (auto* bad = std::get_if<sim::ScriptError>(&text)) {
            Log(bad->Text());
        } else if (!sims.Play(std::get<std::string>(text), &error)) {
            Log(o.script + ": " + error);
        }
    }
    // SIGINT and SIGTERM are blocked in every thread; this one waits for them.
    std::thread signals([&] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        int signal = 0;
        sigwait(&set, &signal);
        work.Stop();
    });
    Log("running");
    work.Loop();
    Log("stopping");
    signals.join();
}

// What the driver's records, tones and settings go to, open before the driver loads.
struct Outputs {
    std::unique_ptr<registry::Store> store;
    std::optional<SpeakerBridge> speaker;
};

// Opens the registry store (with the driver's service key) and the speaker; nothing when one
// that is needed cannot be opened (the reason is logged).
std::unique_ptr<Outputs> OpenOutputs(const Options& o) {
    auto out = std::make_unique<Outputs>();
    registry::Error regError = 0;
    std::string regMessage;
    // The driver reads and writes only HKEY_LOCAL_MACHINE: the system store.
    out->store = registry::OpenHiveStore(registry::Hive::LocalMachine, regError, regMessage);
    if (!out->store) {
        Log("cannot open the registry store: " + regMessage);
        return nullptr;
    }
    // Programs give a control request 5 s; one that writes the store (a plug writes the panel
    // list) must be answered within them even while another process writes for long.
    out->store->SetBusyLimit(std::chrono::seconds(1));
    // The driver's installation creates its service key.
    registry::Key serviceKey;
    if (out->store->CreateKey(out->store->Root(registry::Hive::LocalMachine), kServiceKeyPath,
                              serviceKey) != ERROR_SUCCESS) {
        Log("cannot write the registry store " + out->store->File() + ": " +
            out->store->ErrorText());
        return nullptr;
    }

    std::string error;
    std::unique_ptr<output::SpeakerOutput> speakerOut;
    if (o.speaker == "pcspkr") {
        speakerOut = output::OpenPcSpeakerOutput(output::kInputDeviceDir, &error);
        if (!speakerOut) Log(error + "; click tones go to the log");
    }
    if (o.speaker != "none") {
        if (!speakerOut) speakerOut = std::make_unique<output::LogSpeakerOutput>(std::cerr);
        out->speaker.emplace(std::move(speakerOut));
    }
    return out;
}

// Where pointer records go: the name of the output.
std::string PointerOutputName(const Options& o) {
    if (o.stamps && o.output.empty()) return "log";
    return o.output.empty() ? std::string(output::DefaultPointerOutputName(
                                  output::kUinputPath, output::InWaylandSession()))
                            : o.output;
}

// Why the pointer output is the one it is, for the status line that names it.
std::string OutputReason(const Options& o, const std::string& outputName) {
    const bool wayland = output::InWaylandSession();
    if (!o.output.empty())
        return wayland && outputName == "xtest"
                   ? " (a Wayland session: XTest moves only the pointer of X programs under "
                     "Xwayland, not the desktop's; --output uinput moves it)"
                   : "";
    if (outputName == "log")
        return std::string(" (") + output::kUinputPath +
               " is not writable; --output chooses another)";
    return wayland ? " (a Wayland session: only a kernel input device moves its pointer)"
                   : std::string(" (") + output::kUinputPath + " is writable)";
}

// Opens the pointer output; nothing when it cannot be opened (the reason is logged). Only a
// host whose control socket is its own opens it: an output takes over its desktop (the XTest
// output lets go of the buttons a killed host left held), which must not happen under a host
// that is still serving.
std::unique_ptr<output::PointerOutput> OpenPointerOutput(const Options& o,
                                                         const std::string& outputName) {
    output::PointerOutputOptions pointerOptions{o.json, &std::cout, o.display};
    std::string error;
    std::unique_ptr<output::PointerOutput> pointer;
    // With stamps the log is the stamped one, which another output named passes its records to.
    if (!o.stamps || outputName != "log") {
        Log("pointer output: " + outputName + OutputReason(o, outputName));
        pointer = output::MakePointerOutput(outputName, pointerOptions, &error);
        if (!pointer) {
            Log(error);
            return nullptr;
        }
    }
    if (o.stamps) {
        // The interrupt time counts from the host's start; the stamps are on the system's clock.
        const std::int64_t epochNs =
            std::chrono::nanoseconds(std::chrono::steady_clock::now().time_since_epoch()).count() -
            static_cast<std::int64_t>(kernel::KeQueryInterruptTime()) * 100;
        pointer = std::make_unique<StampedJsonLog>(std::cout, kernel::KeQueryInterruptTime, epochNs,
                                                   std::move(pointer));
    }
    return pointer;
}

// The panel list's retry, run on the work loop with plug and play.
class WorkRetryTimer final : public EnumList::RetryTimer {
  public:
    explicit WorkRetryTimer(WorkQueue& work) : work_(work) {}
    void Start(std::chrono::milliseconds delay, std::function<void()> retry) override {
        id_ = work_.PostAfter(delay, std::move(retry));
    }
    void Cancel() override { work_.Cancel(id_); }

  private:
    WorkQueue& work_;
    WorkQueue::DelayedId id_ = 0;
};

// Plugs the simulated panels and starts watching for real ones; false when libusb cannot start.
bool AttachPanels(const Options& o, SimPanels& sims, UsbPanels& usbPanels, PnpManager& pnp,
                  std::shared_ptr<const sim::Recording> replay) {
    std::string error;
    for (int i = 0; i < o.sim; ++i) {
        if (!sims.Plug(&error)) Log(error);
    }
    if (replay && !sims.PlugReplay(std::move(replay), o.replay.speed, &error)) Log(error);
    for (const std::string& path : pnp.InstancePaths()) Log("panel attached: " + path);
    if (o.usb.empty()) return true;
    if (!usbPanels.Start(o.usb, &error)) {
        Log(error);
        return false;
    }
    return true;
}

int Run(const Options& o) {
    std::shared_ptr<const sim::Recording> replay;
    if (!o.replay.file.empty()) {
        auto read = sim::ReadRecordingFile(o.replay.file);
        if (auto* bad = std::get_if<sim::RecordingError>(&read)) {
            Log(bad->Text());
            return 1;
        }
        replay = std::make_shared<const sim::Recording>(std::get<sim::Recording>(std::move(read)));
    }
    const std::unique_ptr<Outputs> outputs = OpenOutputs(o);
    if (!outputs) return 1;
    std::string groupError;
    auto group = channel::ConfiguredGroup(&groupError);
    if (!group) {
        Log(groupError);
        return 1;
    }
    kernel::SetRegistryStore(outputs->store.get());

    kernel::PDRIVER_OBJECT driver = nullptr;
    NTSTATUS status = kernel::IoLoadDriver(u"\\Driver\\Nvcrsusb", DriverEntry,
                                           kernel::Widen(kServiceRegistryPath),
                                           kernel::MakePoolTag(kDriverPoolTag), &driver);
    if (!NT_SUCCESS(status)) {
        Log("the touch driver did not load: " + StatusHex(status));
        kernel::SetRegistryStore(nullptr);
        return 1;
    }

    int exitCode = 0;
    const std::string pointerName = PointerOutputName(o);
    WorkQueue work;
    {
        SimPanels* sims = nullptr;     // set before the work loop runs, the only reader
        PnpManager* panels = nullptr;  // likewise
        UsbPanels* usb = nullptr;      // likewise
        auto status = [&] {
            return work.Run<std::string>(
                [&] {
                    std::string text = "output " + pointerName + "\n";
                    for (const std::string& path : panels->InstancePaths())
                        text += "panel " + path + "\n";
                    for (const std::string& refused : usb->Refused())
                        text += "refused " + refused + "\n";
                    for (const std::string& id : usb->Watched()) text += "watch " + id + "\n";
                    return text;
                },
                "stopping\n");
        };
        auto record = [&](std::size_t panel) {
            return work.Run<ControlServer::RecordStart>(
                [&] {
                    ControlServer::RecordStart start;
                    start.recorder = panels->Record(panel, &start.text, &start.text);
                    return start;
                },
                {nullptr, "the driver host is stopping"});
        };
        ControlServer control(
            [&](const std::string& command) {
                return work.Run<ControlServer::SimAnswer>(
                    [&] {
                        std::string answer;
                        const bool ok = sims->Command(command, &answer);
                        return ControlServer::SimAnswer{
                            ok ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER, answer};
                    },
                    {STATUS_CANCELLED, "the driver host is stopping"});
            },
            record, status, TouchGateHolders);
        // The socket first: a host that finds another one serving must leave that host's
        // panel list alone, so it attaches nothing until the socket is its own.
        std::string error;
        const std::string socketPath = channel::ControlSocketPath();
        auto server = channel::Server::Listen(socketPath, *group, control, Log, &error);
        const auto pointer = server ? OpenPointerOutput(o, pointerName) : nullptr;
        if (!server) Log(error);
        if (!pointer) {
            exitCode = 1;
        } else {
            const DesktopWatch desktop(
                *outputs->store,
                [&](const std::vector<UnitRect>& displays) {
                    std::string error;
                    if (!pointer->FollowDesktop(displays, &error)) Log(error);
                },
                Log);
            MouseClass mouse(*pointer);
            WorkRetryTimer listRetry(work);
            std::optional<EnumList> list;
            PnpManager::PanelsChanged listChanged;
            if (const auto refusal = PanelListRefusal()) {
                Log(*refusal);
            } else {
                list.emplace(*outputs->store, listRetry, Log);
                listChanged = [&](const std::vector<std::string>& paths) { list->Write(paths); };
            }
            PnpManager pnp(driver, mouse, listChanged);
            SimPanels simPanels(pnp, o.width, o.height, o.simModel,
                                [&work](std::function<void()> f) { work.Post(std::move(f)); });
            sims = &simPanels;
            panels = &pnp;
            UsbPanels usbPanels(pnp, work, Log);
            usb = &usbPanels;
            if (!AttachPanels(o, simPanels, usbPanels, pnp, replay)) exitCode = 1;
            if (exitCode == 0) Serve(o, work, simPanels, socketPath);
            work.Stop();  // a request still waiting for the work loop is answered now
            server->Stop();
        }
    }
    kernel::IoUnloadDriver(driver);
    kernel::SetRegistryStore(nullptr);
    return exitCode;
}

}  // namespace
}  // namespace nvc::host

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << nvc::host::kUsage << "\n"
                      << nvc::host::kSimModelUsage << "\n"
                      << nvc::host::kReplayUsage;
            return 0;
        }
    }
    nvc::host::Options options;
    if (auto problem = nvc::host::Parse(argc, argv, options)) {
        std::cerr << "nvchost: " << *problem << " (nvchost --help)\n";
        return 2;
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return nvc::host::Run(options);
}
