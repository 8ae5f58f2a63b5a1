// Time from exec to a program's window being mapped on the X server of $DISPLAY, for several
// programs side by side with the last one as the yardstick. Each round starts every program in
// turn, waits for the map of its top-level window with the given title (seen as an X client
// sees it: a MapNotify on the root window), then ends it with SIGTERM and waits for it to go.
// Prints each round, the medians and the median of the per-round ratios to the yardstick.
// Usage: startup_bench LABEL TITLE PROGRAM [ARG...] [-- LABEL TITLE PROGRAM [ARG...]]...
//        ROUNDS (11) in the environment.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench/side_by_side.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kMapLimit = std::chrono::seconds(30);

struct Program {
    std::string label;
    std::string title;
    std::vector<std::string> argv;
    std::vector<double> ms;
};

int IgnoreXErrors(Display*, XErrorEvent*) {
    return 0;  // a window may be gone before its title is read
}

std::string Title(Display* display, Window window) {
    const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, name, 0, 256, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 8)
        title.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    return title;
}

pid_t Start(const std::vector<std::string>& arguments) {
    std::fflush(stdout);  // or the child would print what is buffered again
    const pid_t pid = fork();
    if (pid != 0) return pid;
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    execv(argv[0], argv.data());
    _exit(127);
}

// Milliseconds from exec to the map of a top-level window titled `title`; nothing when none
// came within the limit or the program ended first.
std::optional<double> TimeToMap(Display* display, const Program& program) {
    while (XPending(display)) {  // what earlier programs left
        XEvent e;
        XNextEvent(display, &e);
    }
    const auto start = Clock::now();
    const pid_t pid = Start(program.argv);
    std::optional<double> ms;
    while (!ms && Clock::now() - start < kMapLimit) {
        if (!XPending(display)) {
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, 100);
            if (waitpid(pid, nullptr, WNOHANG) == pid) return std::nullopt;
            continue;
        }
        XEvent e;
        XNextEvent(display, &e);
        if (e.type == MapNotify && Title(display, e.xmap.window) == program.title)
            ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Program> programs;
    for (int i = 1; i < argc;) {
        if (argc - i < 3) {
            std::fprintf(stderr, "usage: startup_bench LABEL TITLE PROGRAM [ARG...] [-- ...]\n");
            return 2;
        }
        Program p{argv[i], argv[i + 1], {}, {}};
        for (i += 2; i < argc && std::string(argv[i]) != "--"; ++i) p.argv.push_back(argv[i]);
        ++i;
        programs.push_back(std::move(p));
    }
    if (programs.empty()) return 2;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "startup_bench: no X display\n");
        return 1;
    }
    XSetErrorHandler(IgnoreXErrors);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XFlush(display);

    const int rounds = nvc::bench::EnvInt("ROUNDS", 11);
    for (int round = 1; round <= rounds; ++round) {
        std::printf("round %2d:", round);
        for (Program& p : programs) {
            const auto ms = TimeToMap(display, p);
            if (!ms) {
                std::printf("\nstartup_bench: %s showed no window titled \"%s\"\n", p.label.c_str(),
                            p.title.c_str());
                return 1;
            }
            p.ms.push_back(*ms);
            std::printf("  %s %.0f ms", p.label.c_str(), *ms);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    const Program& base = programs.back();
    std::printf("median exec -> window mapped over %d rounds:\n", rounds);
    for (const Program& p : programs) {
        std::printf("  %-22s %7.1f ms", p.label.c_str(), nvc::bench::Median(p.ms));
        if (&p != &base)
            std::printf("   %.2f x %s (median of per-round ratios)",
                        nvc::bench::MedianRatio(p.ms, base.ms), base.label.c_str());
        std::printf("\n");
    }
    XCloseDisplay(display);
    return 0;
}
