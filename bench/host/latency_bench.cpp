// Latency of the host from a panel's transfer to the pointer: runs nvchost with one simulated
// panel reporting 1000 times a second, plays drags over the whole duration and reads the
// stamped JSON records (--json --stamps). Prints p50, p99 and the largest time from the
// completion of a record's transfer to its delivery, and how many of the reports the panel
// sent came out as no record.
//
// With --xtest the host moves the X pointer of $DISPLAY (bench/host/x_pointer_latency runs it
// under Xvfb) and the bench is also an X client watching the root window's pointer motion: it
// prints the time from a transfer's completion to its move seen by that client, and how many
// moves no motion event showed. The drags are fast enough to move the pointer to a new pixel
// with nearly every report, and a motion event is matched to its record by that pixel, in
// order; the host's stamps and the client's clock are both the system's monotonic clock.
//
//   latency_bench [--xtest] [SECONDS]   (default 60; nvchost is taken from this program's folder)
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "common/frames.h"
#include "host/output/screen_mapping.h"
#include "sim/gesture_script.h"
#include "sim/panel.h"

namespace {

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC, the clock of the host's stamps

constexpr std::uint32_t kReportsPerSecond = 1000;
constexpr std::uint32_t kDragMs = 1000;
// The host attaches the panel and starts reading before the first drag.
constexpr std::uint32_t kLeadMs = 500;
// How long the records may trail the script's end before the rest count as lost.
constexpr std::uint32_t kTrailMs = 3000;
// How long the host may take to deliver its first record.
constexpr int kStartLimitS = 30;
// With --xtest, how long the X server may stay quiet after the last record before the moves
// not seen yet count as lost.
constexpr auto kMotionTrail = std::chrono::milliseconds(500);

// Drags back and forth across the screen, one a second. For the X pointer the drags are
// quicker: a report a millisecond then moves the pointer some 2.5 pixels, more than the
// panel's resolution of about 1.3 pixels, so nearly every report lands on a pixel of its own.
std::string Script(std::uint32_t seconds, bool xtest) {
    std::string text = "screen 1024 768\nwait " + std::to_string(kLeadMs) + "\n";
    for (std::uint32_t i = 0; i < seconds; ++i) {
        if (xtest) {
            text += "drag 12 12 1012 756 400\nwait 100\ndrag 1012 12 12 756 400\nwait 100\n";
        } else {
            text += i % 2 ? "drag 900 650 100 120 " + std::to_string(kDragMs) + "\n"
                          : "drag 100 120 900 650 " + std::to_string(kDragMs) + "\n";
        }
    }
    return text;
}

// The touch reports the simulated panel sends for the script: its model run on a clock of its
// own, one tick per millisecond, every packet taken.
std::uint64_t ReportsSent(const std::string& text) {
    const auto parsed = nvc::sim::ParseGestureScript(text);
    if (const auto* error = std::get_if<nvc::sim::ScriptError>(&parsed)) {
        std::fprintf(stderr, "latency_bench: %s\n", error->Text().c_str());
        std::exit(1);
    }
    const auto& script = std::get<nvc::sim::GestureScript>(parsed);
    nvc::sim::PanelConfig config;
    config.reportsPerSecond = kReportsPerSecond;
    nvc::sim::SimulatedPanel panel(config);
    panel.Play(script, 0);
    std::uint64_t bytes = 0;
    for (std::uint64_t ms = 0; panel.Playing(ms) || panel.PendingBytes() != 0; ++ms) {
        panel.Tick(ms);
        std::uint8_t packet[8];
        while (const auto r = panel.ReadInterrupt(packet)) bytes += r->length;
    }
    return bytes / nvc::kTouchReportLength;
}

// The number after "key": in a JSON line, or -1.
long long Field(const std::string& line, const char* key) {
    const std::string pattern = std::string("\"") + key + "\":";
    const std::size_t at = line.find(pattern);
    if (at == std::string::npos) return -1;
    return std::strtoll(line.c_str() + at + pattern.size(), nullptr, 10);
}

long long NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

double Percentile(const std::vector<long long>& sorted, double p) {
    if (sorted.empty()) return 0;
    const auto k = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return static_cast<double>(sorted[k]);
}

void PrintLatencies(const char* what, std::vector<long long> ns, const char* counted) {
    std::sort(ns.begin(), ns.end());
    std::printf("  %s (us): p50 %.1f  p99 %.1f  max %.1f  (%zu %s)\n", what,
                Percentile(ns, 0.50) / 1000, Percentile(ns, 0.99) / 1000,
                ns.empty() ? 0.0 : static_cast<double>(ns.back()) / 1000, ns.size(), counted);
}

struct Record {
    std::int32_t x = 0, y = 0;
    long long completed = -1;  // ns, -1 for a record no transfer caused
    long long delivered = -1;
};

struct Motion {
    int x = 0, y = 0;
    long long seen = 0;  // ns, when the client read it
};

// The X client of --xtest: the root window's pointer motion, and where the host's absolute
// units land on its screen.
class PointerWatch {
  public:
    bool Open() {
        display_ = XOpenDisplay(nullptr);
        if (!display_) return false;
        const Window root = DefaultRootWindow(display_);
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, root, &attributes);
        screen_ = {0, 0, attributes.width, attributes.height};
        Window rootOfPointer = 0, child = 0;
        int winX = 0, winY = 0;
        unsigned int mask = 0;
        XQueryPointer(display_, root, &rootOfPointer, &child, &start_.x, &start_.y, &winX, &winY,
                      &mask);
        XSelectInput(display_, root, PointerMotionMask);
        XSync(display_, False);
        return true;
    }
    ~PointerWatch() {
        if (display_) XCloseDisplay(display_);
    }
    int Fd() const { return ConnectionNumber(display_); }

    // Reads what the server sent; every event read now is seen now.
    void Read(std::vector<Motion>& motions) {
        const long long now = NowNs();
        for (int n = XEventsQueued(display_, QueuedAfterReading); n > 0; --n) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == MotionNotify)
                motions.push_back({event.xmotion.x_root, event.xmotion.y_root, now});
        }
    }

    nvc::output::Pixel PixelOf(const Record& r) const {
        return nvc::output::MapToDesktop({&screen_, 1}, 0, r.x, r.y);
    }
    // Where the pointer was before the host moved it.
    nvc::output::Pixel Start() const { return start_; }

  private:
    Display* display_ = nullptr;
    nvc::output::MonitorRect screen_{};
    nvc::output::Pixel start_{};
};

// Matches every record that moves the pointer to a new pixel with the next motion event at that
// pixel; a record whose pixel is the pointer's already moves nothing and shows no event.
void ReportMotion(const PointerWatch& watch, const std::vector<Record>& records,
                  const std::vector<Motion>& motions) {
    // A motion event the matching skips belongs to no record of its own: the server showed a
    // move twice, or something else moved the pointer. Only a few are looked past.
    constexpr std::size_t kLookAhead = 8;
    std::vector<long long> latencies;
    std::size_t moves = 0, unseen = 0, next = 0;
    nvc::output::Pixel at = watch.Start();
    for (const Record& r : records) {
        const nvc::output::Pixel p = watch.PixelOf(r);
        if (p.x == at.x && p.y == at.y) continue;
        at = p;
        ++moves;
        std::size_t k = next;
        while (k < motions.size() && k < next + kLookAhead &&
               (motions[k].x != p.x || motions[k].y != p.y))
            ++k;
        if (k >= motions.size() || k >= next + kLookAhead) {
            ++unseen;
            continue;
        }
        if (r.completed >= 0) latencies.push_back(motions[k].seen - r.completed);
        next = k + 1;
    }
    std::printf("  pointer moves         %zu (records to a new pixel)\n", moves);
    std::printf("  motion events seen    %zu\n", motions.size());
    std::printf("  moves lost            %zu (no motion event at their pixel)\n", unseen);
    PrintLatencies("completion -> X motion seen", std::move(latencies), "stamped");
}

}  // namespace

int main(int argc, char** argv) {
    const bool xtest = argc > 1 && std::strcmp(argv[1], "--xtest") == 0;
    const int secondsArg = xtest ? 2 : 1;
    const long seconds = argc > secondsArg ? std::strtol(argv[secondsArg], nullptr, 10) : 60;
    if (seconds < 1 || seconds > 3600 || argc > secondsArg + 1) {
        std::fprintf(stderr, "usage: latency_bench [--xtest] [SECONDS]  (1..3600, default 60)\n");
        return 2;
    }
    PointerWatch watch;
    if (xtest && !watch.Open()) {
        std::fprintf(stderr, "latency_bench: --xtest needs an X display (DISPLAY)\n");
        return 1;
    }
    const auto nvchost = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "nvchost";
    const auto dir =
        std::filesystem::temp_directory_path() / ("nvc-latency-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string script = Script(static_cast<std::uint32_t>(seconds), xtest);
    std::ofstream(dir / "drags.txt") << script;
    const std::uint64_t sent = ReportsSent(script);

    int out[2];
    if (pipe(out) != 0) return 1;
    const pid_t host = fork();
    if (host == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        setenv("NVC_REGISTRY", (dir / "registry.db").c_str(), 1);
        setenv("NVC_DEVICE_DIR", dir.c_str(), 1);
        const std::string rate = std::to_string(kReportsPerSecond);
        const std::string scriptPath = (dir / "drags.txt").string();
        std::freopen((dir / "host.txt").c_str(), "w", stderr);
        execl(nvchost.c_str(), "nvchost", "--sim", "1", "--sim-rate", rate.c_str(), "--json",
              "--stamps", "--output", xtest ? "xtest" : "log", "--speaker", "none", "--script",
              scriptPath.c_str(), static_cast<char*>(nullptr));
        std::perror("latency_bench: nvchost");
        _exit(127);
    }
    close(out[1]);

    std::vector<Record> records;
    std::vector<Motion> motions;
    std::vector<long long> delivery;
    // The script starts once the host has attached its panel, which a busy machine delays:
    // the records have until the script's length and kTrailMs after the first one.
    auto deadline = Clock::now() + std::chrono::seconds(kStartLimitS);
    auto lastRecord = Clock::now();
    std::string pending;
    bool hostOpen = true;
    while (Clock::now() < deadline) {
        if (records.size() >= sent && (!xtest || Clock::now() - lastRecord >= kMotionTrail)) break;
        pollfd fds[2] = {{out[0], static_cast<short>(hostOpen ? POLLIN : 0), 0},
                         {xtest ? watch.Fd() : -1, POLLIN, 0}};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 100))) < 0) break;
        if (xtest) watch.Read(motions);
        if ((fds[0].revents & (POLLIN | POLLHUP)) == 0) continue;
        char buffer[65536];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
            hostOpen = false;
            if (!xtest) break;
            continue;
        }
        if (records.empty())
            deadline = Clock::now() + std::chrono::milliseconds(seconds * 1000 + kTrailMs);
        lastRecord = Clock::now();
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos;
             start = end + 1) {
            const std::string line = pending.substr(start, end - start);
            Record r{static_cast<std::int32_t>(Field(line, "x")),
                     static_cast<std::int32_t>(Field(line, "y")), Field(line, "completed_ns"),
                     Field(line, "delivered_ns")};
            if (r.completed >= 0 && r.delivered >= 0) delivery.push_back(r.delivered - r.completed);
            records.push_back(r);
        }
        pending.erase(0, start);
    }
    kill(host, SIGTERM);
    close(out[0]);
    int status = 0;
    waitpid(host, &status, 0);
    std::filesystem::remove_all(dir);

    std::printf("nvchost, one simulated panel at %u reports/s, %ld s of drags, %s output\n",
                kReportsPerSecond, seconds, xtest ? "XTest" : "log");
    std::printf("  reports sent          %llu\n", static_cast<unsigned long long>(sent));
    std::printf("  records delivered     %zu\n", records.size());
    std::printf("  records lost          %lld\n",
                static_cast<long long>(sent) - static_cast<long long>(records.size()));
    PrintLatencies(xtest ? "completion -> XTest requests sent" : "completion -> delivery",
                   std::move(delivery), "stamped");
    if (xtest) ReportMotion(watch, records, motions);
    return 0;
}
