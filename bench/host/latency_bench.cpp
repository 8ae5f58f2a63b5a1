// Latency of the host from a panel's transfer to the pointer record: runs nvchost with one
// simulated panel reporting 1000 times a second, plays drags over the whole duration and reads
// the stamped JSON records (--json --stamps). Prints p50, p99 and the largest time from the
// completion of a record's transfer to its delivery, and how many of the reports the panel
// sent came out as no record.
//
//   latency_bench [SECONDS]   (default 60; nvchost is taken from this program's folder)
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "common/frames.h"
#include "sim/gesture_script.h"
#include "sim/panel.h"

namespace {

constexpr std::uint32_t kReportsPerSecond = 1000;
constexpr std::uint32_t kDragMs = 1000;
// The host attaches the panel and starts reading before the first drag.
constexpr std::uint32_t kLeadMs = 500;
// How long the records may trail the script's end before the rest count as lost.
constexpr std::uint32_t kTrailMs = 3000;
// How long the host may take to deliver its first record.
constexpr int kStartLimitS = 30;

// Drags back and forth across the screen, one a second.
std::string Script(std::uint32_t seconds) {
    std::string text = "screen 1024 768\nwait " + std::to_string(kLeadMs) + "\n";
    for (std::uint32_t i = 0; i < seconds; ++i)
        text += i % 2 ? "drag 900 650 100 120 " + std::to_string(kDragMs) + "\n"
                      : "drag 100 120 900 650 " + std::to_string(kDragMs) + "\n";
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

double Percentile(const std::vector<long long>& sorted, double p) {
    if (sorted.empty()) return 0;
    const auto k = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return static_cast<double>(sorted[k]);
}

}  // namespace

int main(int argc, char** argv) {
    const long seconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 60;
    if (seconds < 1 || seconds > 3600) {
        std::fprintf(stderr, "usage: latency_bench [SECONDS]  (1..3600, default 60)\n");
        return 2;
    }
    const auto nvchost = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "nvchost";
    const auto dir =
        std::filesystem::temp_directory_path() / ("nvc-latency-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string script = Script(static_cast<std::uint32_t>(seconds));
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
              "--stamps", "--speaker", "none", "--script", scriptPath.c_str(),
              static_cast<char*>(nullptr));
        std::perror("latency_bench: nvchost");
        _exit(127);
    }
    close(out[1]);

    std::vector<long long> latencies;
    std::uint64_t records = 0;
    // The script starts once the host has attached its panel, which a busy machine delays:
    // the records have until the script's length and kTrailMs after the first one.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStartLimitS);
    std::string pending;
    while (records < sent) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd p{out[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buffer[65536];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        if (records == 0)
            deadline = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(seconds * 1000 + kTrailMs);
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos;
             start = end + 1) {
            const std::string line = pending.substr(start, end - start);
            ++records;
            const long long completed = Field(line, "completed_ns");
            const long long delivered = Field(line, "delivered_ns");
            if (completed >= 0 && delivered >= 0) latencies.push_back(delivered - completed);
        }
        pending.erase(0, start);
    }
    kill(host, SIGTERM);
    close(out[0]);
    int status = 0;
    waitpid(host, &status, 0);
    std::filesystem::remove_all(dir);

    std::sort(latencies.begin(), latencies.end());
    std::printf("nvchost, one simulated panel at %u reports/s, %ld s of drags\n", kReportsPerSecond,
                seconds);
    std::printf("  reports sent          %llu\n", static_cast<unsigned long long>(sent));
    std::printf("  records delivered     %llu\n", static_cast<unsigned long long>(records));
    std::printf("  records lost          %lld\n",
                static_cast<long long>(sent) - static_cast<long long>(records));
    std::printf("  completion -> delivery (us): p50 %.1f  p99 %.1f  max %.1f  (%zu stamped)\n",
                Percentile(latencies, 0.50) / 1000, Percentile(latencies, 0.99) / 1000,
                latencies.empty() ? 0.0 : static_cast<double>(latencies.back()) / 1000,
                latencies.size());
    return 0;
}
