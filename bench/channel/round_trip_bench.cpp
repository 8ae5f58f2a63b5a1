// Round trip of one control request on one connection, side by side with a plain Unix-socket
// echo between two threads: the client calls, the server's handler completes the request on
// the server's thread, or hands it to another thread that completes it (as the driver does
// from its own threads). The variants run in turn within each round; each figure is the median
// over the rounds of µs per round trip, each ratio the median of the per-round ratios to the
// echo, with client and host pinned to one core and to two. NVC_BENCH_ROUNDS and NVC_BENCH_CALLS
// change the rounds and the calls per timing.
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/side_by_side.h"
#include "platform/channel/client.h"
#include "platform/channel/server.h"

using namespace nvc::channel;
using nvc::STATUS_SUCCESS;
using nvc::bench::EnvInt;
using nvc::bench::Median;
using nvc::bench::MedianRatio;

namespace {

// Completes each device control with its input, on the server's thread or, when `worker`
// is set, on a thread of its own.
class Completer : public Server::Handler {
  public:
    explicit Completer(bool worker) {
        if (worker) thread_ = std::thread([this] { Work(); });
    }
    ~Completer() override {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    void OnMessage(const ConnectionPtr& c, Message m) override {
        if (!thread_.joinable()) {
            c->Send(MakeCompletion(m.id, STATUS_SUCCESS, m.data));
            return;
        }
        {
            std::lock_guard lock(mutex_);
            work_.push_back([c, m] { c->Send(MakeCompletion(m.id, STATUS_SUCCESS, m.data)); });
        }
        wake_.notify_one();
    }
    void OnClosed(const ConnectionPtr&) override {}

  private:
    void Work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || !work_.empty(); });
            if (stop_) return;
            auto job = std::move(work_.front());
            work_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> work_;
    bool stop_ = false;
    std::thread thread_;
};

// A plain echo over a Unix socket pair: a thread that sends back what it reads.
class Echo {
  public:
    Echo() {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0) std::abort();
        thread_ = std::thread([this] {
            char buf[256];
            for (ssize_t n; (n = ::recv(fds_[1], buf, sizeof buf, 0)) > 0;)
                if (::send(fds_[1], buf, std::size_t(n), MSG_NOSIGNAL) != n) break;
        });
    }
    ~Echo() {
        ::shutdown(fds_[0], SHUT_RDWR);
        thread_.join();
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    void RoundTrip(const std::vector<std::uint8_t>& bytes) {
        if (::send(fds_[0], bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size()))
            std::abort();
        std::uint8_t buf[256];
        for (std::size_t got = 0; got < bytes.size();) {
            const ssize_t n = ::recv(fds_[0], buf, sizeof buf, 0);
            if (n <= 0) std::abort();
            got += std::size_t(n);
        }
    }

  private:
    int fds_[2];
    std::thread thread_;
};

struct Variant {
    std::string name;
    std::function<void()> call;
    std::vector<double> us{};
};

// Where the threads run. Two threads that answer each other cost very differently on one core
// and on two (a wake-up across cores is an interrupt, and a slow one in a virtual machine),
// and the scheduler may pick either from run to run: every variant runs in both placements,
// pinned, so that each ratio compares like with like.
struct Placement {
    const char* name;
    int clientCpu, serverCpu;
};

// Runs this thread, and the threads it starts from now on, on `cpu` only.
void PinTo(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (pthread_setaffinity_np(pthread_self(), sizeof set, &set) != 0) std::abort();
}

void Measure(const Placement& placement, const std::filesystem::path& dir, int rounds, int calls) {
    const Message request = MakeRequest(Kind::DeviceControl, {0x55, 1, 2, 3});
    const auto requestBytes = Encode(request);

    // The serving threads start on the server's CPU, the calling ones on the client's.
    PinTo(placement.serverCpu);
    Echo echo;
    Completer inlineCompleter(false), workerCompleter(true);
    std::vector<std::unique_ptr<Server>> servers;
    const std::pair<const char*, Completer*> serving[] = {
        {"request, completed inline", &inlineCompleter},
        {"request, completed on a worker", &workerCompleter}};
    std::vector<std::string> paths;
    for (const auto& [name, handler] : serving) {
        paths.push_back((dir / ("s" + std::to_string(servers.size()))).string());
        std::string error;
        servers.push_back(Server::Listen(paths.back(), -1, *handler, nullptr, &error));
        if (!servers.back()) {
            std::fprintf(stderr, "round_trip_bench: %s\n", error.c_str());
            std::exit(1);
        }
    }

    PinTo(placement.clientCpu);
    std::vector<Variant> variants;
    variants.push_back({"unix-socket echo", [&] { echo.RoundTrip(requestBytes); }});
    std::vector<std::unique_ptr<Client>> clients;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::uint32_t code = 0;
        clients.push_back(Client::Connect(paths[i], &code));
        if (!clients.back()) {
            std::fprintf(stderr, "round_trip_bench: connect failed (%u)\n", code);
            std::exit(1);
        }
        variants.push_back({serving[i].first, [&client = *clients.back(), &request] {
                                if (client.Call(request, 2000).status != STATUS_SUCCESS)
                                    std::abort();
                            }});
    }

    for (Variant& v : variants)
        for (int i = 0; i < 100; ++i) v.call();  // warm-up
    for (int round = 0; round < rounds; ++round)
        for (Variant& v : variants) {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < calls; ++i) v.call();
            const std::chrono::duration<double, std::micro> took =
                std::chrono::steady_clock::now() - start;
            v.us.push_back(took.count() / calls);
        }

    std::printf("%-34s %12s %8s\n", placement.name, "µs (median)", "x echo");
    for (const Variant& v : variants)
        std::printf("  %-32s %12.1f %8.2f\n", v.name.c_str(), Median(v.us),
                    MedianRatio(v.us, variants[0].us));
}

}  // namespace

int main() {
    const int rounds = EnvInt("NVC_BENCH_ROUNDS", 15);
    const int calls = EnvInt("NVC_BENCH_CALLS", 2000);
    const auto dir = std::filesystem::temp_directory_path() /
                     ("nvc-round-trip-bench-" + std::to_string(::getpid()));
    std::vector<Placement> placements{{"client and host on one core", 0, 0}};
    if (std::thread::hardware_concurrency() > 1)
        placements.push_back({"client and host on two cores", 0, 1});
    for (const Placement& placement : placements) Measure(placement, dir, rounds, calls);
    std::printf("(%d rounds of %d calls in each placement)\n", rounds, calls);
    std::filesystem::remove_all(dir);
    return 0;
}
