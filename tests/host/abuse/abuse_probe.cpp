// nvc_abuse_probe: the socket-level probes of the host's reliability suite. Each probe talks to
// a running nvchost (socket from NVC_DEVICE_DIR), prints its figures and exits 0 when the host
// behaved, 1 when it found a fault (each fault on a line beginning with "FAULT"), 2 on bad
// usage. Random inputs come from a seed given on the command line, so a failing run repeats.
//
//   malformed SEED COUNT   malformed, truncated and oversized messages, each on a connection
//                          of its own, then COUNT seeded random byte strings
//   connections COUNT      COUNT idle, half-open and half-header connections at once
//   stall REQUESTS         a client that never reads while others keep working
//   random SEED COUNT PID  COUNT random device controls; PID's memory before and after
//   cycles COUNT           unplug/plug cycles with a reader and touches flowing
//   inflight               requests of every kind kept in flight until the host goes away
//   swap FILE TARGET SECS  (not a socket probe) what a member of the system store's group can
//                          do in its folder: for SECS seconds, remove FILE and its -wal and
//                          -shm files and put links to TARGET in their place, over and over
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/control_codes.h"
#include "common/frames.h"
#include "common/status.h"
#include "platform/channel/client.h"
#include "platform/channel/endpoint.h"
#include "platform/channel/wire.h"

namespace nvc::probe {
namespace {

using channel::Client;
using channel::Kind;
using channel::Message;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// The bound within which the host answers a request that the driver completes at once, and
// within which it closes a connection that sent something that is no message.
constexpr int kAnswerBoundMs = 2000;

std::atomic<int> gFaults{0};

void Fault(const std::string& what) {
    ++gFaults;
    std::printf("FAULT %s\n", what.c_str());
    std::fflush(stdout);
}

long MsSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// VmRSS of a process in KiB, or -1.
long RssKib(long pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

void PutU32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Message Control(std::uint32_t code, Bytes input, std::uint32_t outputLength) {
    Message m = channel::MakeRequest(Kind::DeviceControl, std::move(input));
    m.code = code;
    m.length = outputLength;
    return m;
}

Message Sim(const std::string& line) {
    return channel::MakeRequest(Kind::Sim, Bytes(line.begin(), line.end()));
}

std::unique_ptr<Client> Connect() {
    std::uint32_t error = 0;
    auto c = Client::Connect(channel::ControlSocketPath(), &error);
    if (!c) Fault("cannot connect to the host (Win32 error " + std::to_string(error) + ")");
    return c;
}

// A normal program's round trip: connect, open the control device, one device control. The
// host is serving when this succeeds within the bound; returns the time it took.
long ServeCheck(const char* when) {
    const auto start = Clock::now();
    auto c = Connect();
    if (!c) return -1;
    Message created = c->Call(channel::MakeRequest(Kind::Create), kAnswerBoundMs);
    Message done = c->Call(Control(IOCTL_MOUS_EEVENT, {}, 0), kAnswerBoundMs);
    const long ms = MsSince(start);
    if (created.status != STATUS_SUCCESS || done.status != STATUS_SUCCESS)
        Fault(std::string("a normal client was not served ") + when + ": create " +
              StatusHex(created.status) + ", control " + StatusHex(done.status));
    return ms;
}

// A connection that writes raw bytes, for what the client library would never send.
class Raw {
  public:
    Raw() : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = channel::ControlSocketPath();
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        ok_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~Raw() {
        if (fd_ >= 0) ::close(fd_);
    }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;

    bool Ok() const { return ok_; }
    int Fd() const { return fd_; }

    // Sends all of `bytes`, waiting at most kAnswerBoundMs; false when the host closed or
    // stopped taking them.
    bool Send(const Bytes& bytes) {
        std::size_t sent = 0;
        const auto start = Clock::now();
        while (sent < bytes.size()) {
            const ssize_t n =
                ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
            if (MsSince(start) > kAnswerBoundMs) return false;
            pollfd room{fd_, POLLOUT, 0};
            ::poll(&room, 1, 50);
        }
        return true;
    }

    // Reads until the host closes the connection or `ms` pass; true when it closed. Whatever
    // arrives first is decoded into `answers`.
    bool ClosedWithin(int ms, std::vector<Message>* answers = nullptr) {
        channel::Decoder decoder;
        const auto start = Clock::now();
        for (;;) {
            const long left = ms - MsSince(start);
            if (left <= 0) return false;
            pollfd in{fd_, POLLIN, 0};
            if (::poll(&in, 1, static_cast<int>(left)) <= 0) continue;
            std::uint8_t buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
            if (n < 0) continue;
            decoder.Feed(buf, static_cast<std::size_t>(n));
            while (auto m = decoder.Next())
                if (answers) answers->push_back(*m);
        }
    }

  private:
    int fd_;
    bool ok_ = false;
};

Bytes Frame(std::uint32_t bodyLength, Bytes body) {
    Bytes out;
    PutU32(out, bodyLength);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes Body(std::uint8_t kind, std::uint32_t id, Bytes payload = {}) {
    Bytes body{kind};
    PutU32(body, id);
    body.insert(body.end(), payload.begin(), payload.end());
    return body;
}

Bytes WithLength(std::uint8_t kind, std::uint32_t a, std::uint32_t b, bool twoWords) {
    Bytes payload;
    PutU32(payload, a);
    if (twoWords) PutU32(payload, b);
    return Frame(static_cast<std::uint32_t>(5 + payload.size()), Body(kind, 7, payload));
}

// ---- malformed ---------------------------------------------------------------------------

int Malformed(std::uint32_t seed, int count) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool closes;          // the host must close the connection
        NTSTATUS answer = 0;  // else: the status it must answer with
    };
    const Bytes huge(channel::kMaxBody - 5, 'x');
    Bytes sim = Body(static_cast<std::uint8_t>(Kind::Sim), 9, huge);
    Bytes control;
    PutU32(control, IOCTL_MOUS_EEVENT);
    PutU32(control, channel::kMaxTransfer);
    control.insert(control.end(), channel::kMaxBody - 13, 0xA5);
    const std::vector<Case> cases = {
        {"body length 0", Frame(0, {}), true},
        {"body length 4", Frame(4, {1, 0, 0, 0}), true},
        {"body length one past the limit", Frame(channel::kMaxBody + 1, {1, 0, 0, 0, 0}), true},
        {"body length 0xFFFFFFFF", Frame(0xFFFFFFFF, {1}), true},
        {"unknown kind 0", Frame(5, Body(0, 1)), true},
        {"unknown kind 8", Frame(5, Body(8, 1)), true},
        {"unknown kind 255", Frame(5, Body(255, 1)), true},
        {"read without its length", Frame(5, Body(2, 1)), true},
        {"device control without its lengths", Frame(9, Body(3, 1, {0, 0, 0, 0})), true},
        {"read longer than the transfer limit", WithLength(2, channel::kMaxTransfer + 1, 0, false),
         true},
        {"device control output longer than the limit",
         WithLength(3, IOCTL_MOUS_EEVENT, 0xFFFFFFFF, true), true},
        {"a completion sent to the host", WithLength(128, 0, 0, true), false,
         STATUS_INVALID_PARAMETER},
        {"a read before create", WithLength(2, 16, 0, false), false, STATUS_INVALID_DEVICE_REQUEST},
        {"a largest sim command", Frame(static_cast<std::uint32_t>(sim.size()), sim), false,
         STATUS_INVALID_PARAMETER},
        {"a largest device control before create",
         Frame(static_cast<std::uint32_t>(5 + control.size()), Body(3, 9, control)), false,
         STATUS_INVALID_DEVICE_REQUEST},
    };
    int closed = 0, answered = 0;
    for (const Case& c : cases) {
        Raw raw;
        if (!raw.Ok()) {
            Fault(std::string(c.name) + ": cannot connect");
            continue;
        }
        raw.Send(c.bytes);
        std::vector<Message> answers;
        if (c.closes) {
            if (raw.ClosedWithin(kAnswerBoundMs, &answers)) {
                ++closed;
            } else {
                Fault(std::string(c.name) + ": the host kept the connection open");
            }
        } else {
            raw.ClosedWithin(300, &answers);
            if (answers.size() != 1 || answers[0].status != c.answer) {
                Fault(std::string(c.name) + ": expected one answer " + StatusHex(c.answer) +
                      ", got " + std::to_string(answers.size()) +
                      (answers.empty() ? "" : " first " + StatusHex(answers[0].status)));
            } else {
                ++answered;
            }
        }
    }
    // Truncated: a message cut short and the connection closed.
    int truncated = 0;
    for (std::size_t cut : {1u, 3u, 4u, 8u, 12u}) {
        Raw raw;
        Bytes whole = WithLength(3, IOCTL_MOUS_EEVENT, 4, true);
        whole.resize(cut);
        raw.Send(whole);
        ++truncated;
    }
    ServeCheck("after the fixed cases");

    std::mt19937 rng(seed);
    int randomClosed = 0;
    for (int i = 0; i < count; ++i) {
        Raw raw;
        Bytes bytes(std::uniform_int_distribution<int>(1, 300)(rng));
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
        // Half of them with a plausible length word, so the kind and payload are what is odd.
        if (i % 2 == 0 && bytes.size() >= 9) {
            const auto body = static_cast<std::uint32_t>(bytes.size() - 4);
            for (int k = 0; k < 4; ++k) bytes[k] = static_cast<std::uint8_t>(body >> (8 * k));
        }
        raw.Send(bytes);
        randomClosed += raw.ClosedWithin(20);
        if (i % 100 == 99) ServeCheck("during random bytes");
    }
    const long ms = ServeCheck("after random bytes");
    std::printf(
        "malformed: seed %u, %zu fixed cases (%d closed, %d answered), %d truncated, %d random "
        "byte strings (%d closed at once); a normal client was served afterwards in %ld ms\n",
        seed, cases.size(), closed, answered, truncated, count, randomClosed, ms);
    return gFaults ? 1 : 0;
}

// ---- connections -------------------------------------------------------------------------

int Connections(int count) {
    std::vector<std::unique_ptr<Raw>> open;
    int idle = 0, halfOpen = 0, halfHeader = 0;
    for (int i = 0; i < count; ++i) {
        auto raw = std::make_unique<Raw>();
        if (!raw->Ok()) {
            Fault("connection " + std::to_string(i) + " of " + std::to_string(count) +
                  " was not accepted");
            break;
        }
        switch (i % 3) {
            case 0:
                ++idle;
                break;
            case 1: {  // a header announcing a body that never comes
                Bytes header;
                PutU32(header, 5 + 4 + 4 + 1000);
                header.push_back(static_cast<std::uint8_t>(Kind::DeviceControl));
                raw->Send(header);
                ++halfOpen;
                break;
            }
            default:  // half of the length word
                raw->Send({0x20, 0x00});
                ++halfHeader;
                break;
        }
        open.push_back(std::move(raw));
    }
    long worst = 0;
    for (int i = 0; i < 20; ++i) worst = std::max(worst, ServeCheck("with the connections open"));
    open.clear();
    const long after = ServeCheck("after the connections closed");
    std::printf(
        "connections: %d open at once (%d idle, %d half-open with a header and no body, %d with "
        "half a header); a normal client was served 20 times meanwhile, slowest %ld ms, and "
        "afterwards in %ld ms\n",
        count, idle, halfOpen, halfHeader, worst, after);
    return gFaults ? 1 : 0;
}

// ---- stall -------------------------------------------------------------------------------

// Sends `n` device controls on `raw` without reading a byte; false when the host closed it.
bool SendUnread(Raw& raw, int n, std::uint32_t& id) {
    Bytes batch;
    for (int i = 0; i < n; ++i) {
        Message m = Control(IOCTL_MOUS_EEVENT, {}, 0);
        m.id = ++id;
        const Bytes one = channel::Encode(m);
        batch.insert(batch.end(), one.begin(), one.end());
    }
    return raw.Send(batch);
}

int Stall(int requests) {
    Raw stalled;
    std::uint32_t id = 0;
    Message create = channel::MakeRequest(Kind::Create);
    create.id = ++id;
    if (!stalled.Ok() || !stalled.Send(channel::Encode(create))) {
        Fault("the stalled client could not connect");
        return 1;
    }
    // Enough unread completions to fill the socket and part of the host's queue for it.
    const std::size_t completionBytes = channel::Encode(channel::MakeCompletion(0, 0)).size();
    if (!SendUnread(stalled, requests, id)) Fault("the host closed the stalled client too early");

    // Meanwhile: other clients, each a stream of requests that must all complete in time.
    constexpr int kWorkers = 4, kEach = 250;
    std::atomic<int> completed{0}, late{0};
    std::atomic<long> slowest{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&] {
            auto c = Connect();
            if (!c) return;
            c->Call(channel::MakeRequest(Kind::Create), kAnswerBoundMs);
            for (int i = 0; i < kEach; ++i) {
                const auto start = Clock::now();
                Message done = c->Call(Control(IOCTL_MOUS_EEVENT, {}, 0), kAnswerBoundMs);
                const long ms = MsSince(start);
                long seen = slowest;
                while (ms > seen && !slowest.compare_exchange_weak(seen, ms)) {
                }
                if (done.status == STATUS_SUCCESS)
                    ++completed;
                else
                    ++late;
            }
        });
    }
    for (auto& t : workers) t.join();
    // Still connected: the stalled client has not sent anything the host refuses.
    pollfd hup{stalled.Fd(), POLLRDHUP, 0};
    const bool stillConnected = ::poll(&hup, 1, 0) == 0;
    if (!stillConnected) Fault("the stalled client was disconnected while its queue had room");
    if (completed != kWorkers * kEach)
        Fault(std::to_string(late.load()) + " requests of other clients did not complete within " +
              std::to_string(kAnswerBoundMs) + " ms while one client stalled");

    // Then it keeps asking and never reads, until the host gives up on it.
    int more = 0;
    const auto start = Clock::now();
    while (MsSince(start) < 30000 && SendUnread(stalled, 1000, id)) more += 1000;
    const bool dropped = MsSince(start) < 30000;
    if (!dropped) Fault("the host kept a client that never reads past its queue limit");
    const long after = ServeCheck("after the stalled client was dropped");
    std::printf(
        "stall: a client sent %d requests (%zu bytes of completions) and read none; meanwhile %d "
        "clients completed %d of %d requests, slowest %ld ms (bound %d ms), the stalled client "
        "still connected; it was %s after %d more requests; a normal client was then served in "
        "%ld ms\n",
        requests, requests * completionBytes, kWorkers, completed.load(), kWorkers * kEach,
        slowest.load(), kAnswerBoundMs, dropped ? "dropped" : "NOT dropped", more, after);
    return gFaults ? 1 : 0;
}

// ---- random ------------------------------------------------------------------------------

int Random(std::uint32_t seed, int count, long pid) {
    auto c = Connect();
    if (!c) return 1;
    if (c->Call(channel::MakeRequest(Kind::Create), kAnswerBoundMs).status != STATUS_SUCCESS) {
        Fault("cannot open the control device");
        return 1;
    }
    std::mt19937 rng(seed);
    auto below = [&](std::uint32_t n) {
        return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng);
    };
    // A request may wait in the driver for a frame (a held read-like control); the rest
    // complete at once. At most this many are outstanding.
    constexpr int kWindow = 16;
    std::mutex mutex;
    std::condition_variable changed;
    int outstanding = 0, done = 0, succeeded = 0, cancels = 0;
    const int warmUp = count / 10;
    long rssWarm = -1;
    const long rssStart = RssKib(pid);
    for (int i = 0; i < count; ++i) {
        if (i == warmUp) {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, std::chrono::seconds(5), [&] { return outstanding == 0; });
            rssWarm = RssKib(pid);
        }
        std::uint32_t code;
        switch (below(4)) {
            case 0:  // one of the driver's own codes
                code = kControlCodes[below(std::size(kControlCodes))].code;
                break;
            case 1:  // any function in the utility's form
                code = TouchControlCode(below(0x1000));
                break;
            case 2:  // another method or access
                code = CTL_CODE(FILE_DEVICE_MOUSE, 0x800 + below(0x40), below(4), below(4));
                break;
            default:
                code = static_cast<std::uint32_t>(rng());
        }
        // Raw mode, the logon gate and a stopped interrupt read would change what later probes
        // see; they are played too, and undone at the end.
        const std::uint32_t sizes[] = {0, 1, 2, 4, 16, 511, 512, 513, 4096, channel::kMaxTransfer};
        Bytes input(below(3) == 0 ? below(channel::kMaxTransfer + 1)
                                  : sizes[below(std::size(sizes))]);
        for (auto& b : input) b = static_cast<std::uint8_t>(rng());
        const std::uint32_t output =
            below(3) == 0 ? below(channel::kMaxTransfer + 1) : sizes[below(std::size(sizes))];
        {
            std::unique_lock lock(mutex);
            if (!changed.wait_for(lock, std::chrono::milliseconds(kAnswerBoundMs),
                                  [&] { return outstanding < kWindow; })) {
                lock.unlock();
                // Everything outstanding waits in the driver: let it go.
                ++cancels;
                c->Call(channel::MakeRequest(Kind::Cancel), kAnswerBoundMs);
                lock.lock();
                if (!changed.wait_for(lock, std::chrono::milliseconds(kAnswerBoundMs),
                                      [&] { return outstanding < kWindow; })) {
                    Fault("requests stay outstanding after a cancel (request " + std::to_string(i) +
                          ")");
                    break;
                }
            }
            ++outstanding;
        }
        c->Submit(Control(code, std::move(input), output), [&](const Message& m) {
            std::lock_guard lock(mutex);
            --outstanding;
            ++done;
            if (m.status == STATUS_SUCCESS) ++succeeded;
            if (m.status == STATUS_DEVICE_NOT_CONNECTED) Fault("the host closed the connection");
            if (m.data.size() > channel::kMaxTransfer || m.information != m.data.size())
                Fault("a completion carries " + std::to_string(m.data.size()) + " bytes");
            changed.notify_all();
        });
    }
    c->Call(channel::MakeRequest(Kind::Cancel), kAnswerBoundMs);
    {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, std::chrono::milliseconds(kAnswerBoundMs),
                              [&] { return outstanding == 0; }))
            Fault(std::to_string(outstanding) + " requests never completed");
    }
    for (const Message& undo :
         {Control(IOCTL_CALIB_END, {}, 0), Control(IOCTL_TOUCH_ENABLE, {0}, 1),
          Control(IOCTL_SET_RIGHT_BUTTON, {0}, 0), Control(IOCTL_START_INT, {}, 0)})
        c->Call(undo, kAnswerBoundMs);
    c.reset();
    const long ms = ServeCheck("after the random requests");
    const long rssEnd = RssKib(pid);
    std::printf(
        "random: seed %u, %d device controls sent, %d completed (%d with success, %d cancels "
        "for requests the driver held); host VmRSS "
        "%ld KiB at start, %ld KiB after %d warm-up requests, %ld KiB at the end; a normal client "
        "was then served in %ld ms\n",
        seed, count, done, succeeded, cancels, rssStart, rssWarm, warmUp, rssEnd, ms);
    // The figures for the script's memory verdict.
    std::printf("rss-warm %ld\nrss-end %ld\n", rssWarm, rssEnd);
    return gFaults ? 1 : 0;
}

// ---- cycles ------------------------------------------------------------------------------

// A program that keeps one read pending on the control device, opening it again whenever the
// panel goes and comes back.
class Reader {
  public:
    Reader() : thread_([this] { Run(); }) {}
    ~Reader() {
        stop_ = true;
        thread_.join();
    }
    int Frames() const { return frames_; }
    int Cancelled() const { return cancelled_; }
    int Opens() const { return opens_; }

  private:
    void Run() {
        while (!stop_) {
            auto c = Connect();
            if (!c) return;
            if (c->Call(channel::MakeRequest(Kind::Create), kAnswerBoundMs).status !=
                STATUS_SUCCESS) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            ++opens_;
            // The panel answers with its information frame: something for the read to take.
            c->Call(Control(IOCTL_VENDOR_REQUEST, {kInformationFrameByte}, 0), kAnswerBoundMs);
            while (!stop_) {
                Message read = channel::MakeRequest(Kind::Read);
                read.length = 1024;
                Message done = c->Call(read, 200);
                if (done.status == STATUS_SUCCESS) {
                    ++frames_;
                    continue;
                }
                if (done.status == STATUS_IO_TIMEOUT) {
                    c->Call(channel::MakeRequest(Kind::Cancel), kAnswerBoundMs);
                    if (stop_) return;
                    continue;
                }
                ++cancelled_;
                break;  // the panel went: open again
            }
            if (stop_) return;
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<int> frames_{0}, cancelled_{0}, opens_{0};
    std::thread thread_;
};

int Cycles(int count) {
    auto c = Connect();
    if (!c) return 1;
    Reader reader;
    std::mt19937 rng(static_cast<std::uint32_t>(count));
    int touches = 0;
    auto call = [&](const std::string& line) {
        Message done = c->Call(Sim(line), kAnswerBoundMs);
        if (done.status != STATUS_SUCCESS)
            Fault("sim " + line + ": " + StatusHex(done.status) + " " +
                  std::string(done.data.begin(), done.data.end()));
    };
    for (int i = 0; i < count; ++i) {
        // A touch that the unplug cuts short, most of the time in the middle.
        call("hold " + std::to_string(100 + i % 800) + " " + std::to_string(100 + i % 500) + " 60");
        ++touches;
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 40)(rng)));
        call("unplug");
        call("plug");
        call("tap 300 300");
        ++touches;
        // The tap's 50 ms, so that the next touch does not replace it before it is felt.
        std::this_thread::sleep_for(std::chrono::milliseconds(70));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long ms = ServeCheck("after the cycles");
    std::printf(
        "cycles: %d unplug/plug cycles, %d touches played; the reader opened the device %d times, "
        "read %d frames, saw %d reads end with the panel; a normal client was then served in %ld "
        "ms\n",
        count, touches, reader.Opens(), reader.Frames(), reader.Cancelled(), ms);
    return gFaults ? 1 : 0;
}

// ---- inflight ----------------------------------------------------------------------------

// Keeps requests of every kind in flight from several clients until the host goes away. Prints
// "ready" once each client has had an answer, and at the end how each client's last request
// ended; a request without any answer after the host has gone is a fault.
int Inflight() {
    struct Stream {
        const char* what;
        std::function<Message()> next;
        bool needsOpen;
    };
    const std::vector<Stream> streams = {
        {"held read",
         [] {
             Message m = channel::MakeRequest(Kind::Read);
             m.length = 1024;
             return m;
         },
         true},
        {"wait for a frame", [] { return Control(IOCTL_WAITINT, {}, 0); }, true},
        {"sim command", [] { return Sim("hold 200 200 30"); }, false},
        {"sim command", [] { return Sim("list"); }, false},
        {"device control", [] { return Control(IOCTL_VENDOR_REQUEST, {kInformationFrameByte}, 0); },
         true},
        {"device control", [] { return Control(IOCTL_MOUS_EEVENT, {}, 0); }, true},
    };
    std::atomic<int> ready{0}, sent{0}, answered{0};
    std::vector<std::thread> threads;
    for (const Stream& s : streams) {
        threads.emplace_back([&, s] {
            auto c = Connect();
            if (!c) return;
            if (s.needsOpen) c->Call(channel::MakeRequest(Kind::Create), kAnswerBoundMs);
            bool first = true;
            for (;;) {
                ++sent;
                // No bound here: the host's stop must end every request.
                Message done = c->Call(s.next(), 60000);
                ++answered;
                if (first) {
                    first = false;
                    ++ready;
                }
                if (done.status == STATUS_IO_TIMEOUT) {
                    Fault(std::string("a ") + s.what + " had no answer in 60 s");
                    return;
                }
                if (done.status == STATUS_DEVICE_NOT_CONNECTED || !c->Connected()) return;
            }
        });
    }
    // The reads are held: they count as ready once sent.
    const auto start = Clock::now();
    while (ready < static_cast<int>(streams.size()) - 2 && MsSince(start) < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::printf("ready\n");
    std::fflush(stdout);
    for (auto& t : threads) t.join();
    std::printf(
        "inflight: %zu clients sent %d requests, %d answered before or by the host's stop\n",
        streams.size(), sent.load(), answered.load());
    if (sent != answered) Fault("requests were left without an answer");
    return gFaults ? 1 : 0;
}

int Swap(const std::string& file, const std::string& target, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    long rounds = 0;
    while (std::chrono::steady_clock::now() < end) {
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const std::string name = file + suffix;
            ::unlink(name.c_str());
            (void)::symlink(target.c_str(), name.c_str());
        }
        ++rounds;
    }
    std::printf("swap: %ld rounds of removing the store's files and linking them to %s\n", rounds,
                target.c_str());
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: nvc_abuse_probe malformed SEED COUNT | connections COUNT | stall "
                 "REQUESTS | random SEED COUNT PID | cycles COUNT | inflight | swap FILE TARGET "
                 "SECONDS\n");
    return 2;
}

}  // namespace
}  // namespace nvc::probe

int main(int argc, char** argv) {
    using namespace nvc::probe;
    if (argc < 2) return Usage();
    const std::string what = argv[1];
    auto number = [&](int i) { return i < argc ? std::strtol(argv[i], nullptr, 0) : -1; };
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (what == "malformed" && argc == 4)
        return Malformed(static_cast<std::uint32_t>(number(2)), static_cast<int>(number(3)));
    if (what == "connections" && argc == 3) return Connections(static_cast<int>(number(2)));
    if (what == "stall" && argc == 3) return Stall(static_cast<int>(number(2)));
    if (what == "random" && argc == 5)
        return Random(static_cast<std::uint32_t>(number(2)), static_cast<int>(number(3)),
                      number(4));
    if (what == "cycles" && argc == 3) return Cycles(static_cast<int>(number(2)));
    if (what == "inflight" && argc == 2) return Inflight();
    if (what == "swap" && argc == 5) return Swap(argv[2], argv[3], static_cast<int>(number(4)));
    return Usage();
}
