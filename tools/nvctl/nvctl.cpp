/*
 * Runs one nvctl command: Run finds the first word in kCommands, checks the word count, and calls
 * its handler, turning UsageError into exit 2 and other exceptions into exit 1. Handlers that talk
 * to the control device use Device, which connects to the driver host, opens the device with a
 * Create request and sends DeviceControl requests, while a pending Read feeds completed frames
 * into a queue that NextFrame drains. list reads the registry store directly, and sim and record
 * send text requests over a plain connection. SIGINT and SIGTERM only set gInterrupted, which the
 * long-running loops poll.
 */
#include "tools/nvctl/nvctl.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iomanip>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <variant>

#include "common/control_codes.h"
#include "common/frames.h"
#include "common/registry_names.h"
#include "platform/channel/client.h"
#include "platform/channel/endpoint.h"
#include "platform/registry/hive_stores.h"
#include "sim/gesture_script.h"
#include "sim/recording.h"
#include "sim/text_file.h"
#include "tools/nvctl/doctor.h"
#include "tools/nvctl/json_text.h"

namespace nvc::nvctl {
namespace {

using channel::Client;
using channel::Kind;
using channel::Message;

// Requests the driver completes at once get this long to answer.
constexpr int kCallTimeoutMs = 5000;

// Set by OnSignal and polled by NextFrame, Watch, Record and TouchGate; a signal handler may only
// store into it, not wake a waiting thread.
std::atomic<bool> gInterrupted{false};

extern "C" void OnSignal(int) {
    gInterrupted = true;
}

// Runtime failures; Run reports them with exit code 1.
class Failure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Bad arguments; Run reports them with exit code 2 and must catch this type before std::exception.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Upper-case, two-digit, space-separated bytes: {0x0A, 0xFF} gives "0A FF"; no bytes give "".
std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::ostringstream s;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        s << (i ? " " : "") << std::hex << std::uppercase << std::setw(2) << std::setfill('0')
          << int(bytes[i]);
    return s.str();
}

std::string StatusText(NTSTATUS status) {
    return "status " + StatusHex(status) + " (Win32 error " +
           std::to_string(Win32ErrorFromStatus(status)) + ")";
}

// A connection to the driver host, or a Failure that says why there is none.
std::unique_ptr<Client> ConnectOrFail() {
    std::uint32_t error = 0;
    const std::string path = channel::ClientSocketPath();
    // Connect reports why it failed in error; each known code gets its own message and any other
    // failure is taken as no host serving the path.
    auto client = Client::Connect(path, &error);
    if (!client && error == ERROR_ACCESS_DENIED)
        throw Failure("not allowed to use the control device at " + path +
                      " (only root, the host's user and its device group may: nvc for the "
                      "system service)");
    if (!client && error == ERROR_INVALID_OWNER)
        throw Failure("refusing " + path + ": it is served by a user other than root or you");
    if (!client) throw Failure("no driver host serves " + path + " (is nvchost running?)");
    return client;
}

// One open handle of the control device, with a queue of completed reads.
class Device {
  public:
    // The connection is made first, then a Create request opens the control device; each of the
    // constructor's failures throws Failure.
    Device() : client_(ConnectOrFail()) {
        Message created = client_->Call(channel::MakeRequest(Kind::Create), kCallTimeoutMs);
        // The control device refuses opens while no panel is selected, and is gone entirely
        // once the last panel has left.
        if (created.status == STATUS_CANCELLED || created.status == STATUS_OBJECT_NAME_NOT_FOUND)
            throw Failure("no panel is attached (" + StatusText(created.status) + ")");
        if (!NT_SUCCESS(created.status))
            throw Failure("cannot open the control device: " + StatusText(created.status));
    }

    // outputLength is how many bytes the driver may return; the call waits at most kCallTimeoutMs.
    Message Control(std::uint32_t code, std::vector<std::uint8_t> input = {},
                    std::uint32_t outputLength = 0) {
        Message request = channel::MakeRequest(Kind::DeviceControl, std::move(input));
        request.code = code;
        request.length = outputLength;
        return client_->Call(std::move(request), kCallTimeoutMs);
    }

    // For requests whose output is not used: only the status is checked.
    void ControlOrFail(std::uint32_t code, std::vector<std::uint8_t> input = {}) {
        Message done = Control(code, std::move(input));
        if (!NT_SUCCESS(done.status))
            throw Failure("the driver refused: " + StatusText(done.status));
    }

    // Keeps one read pending; completed reads queue up for NextFrame.
    void StartReading() {
        // 1024 bytes per read. The callback runs on the client's receiver thread, hence the lock;
        // NextFrame starts the next read only after taking a successful one, so at most one read
        // is pending.
        Message request = channel::MakeRequest(Kind::Read);
        request.length = 1024;
        client_->Submit(std::move(request), [this](const Message& done) {
            std::lock_guard lock(mutex_);
            reads_.push_back(done);
            cv_.notify_all();
        });
    }

    // The next frame within `timeoutMs` (negative: until interrupted). A read that ends in
    // failure ends the wait with that failure.
    std::optional<std::vector<std::uint8_t>> NextFrame(int timeoutMs) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::unique_lock lock(mutex_);
        while (reads_.empty()) {
            if (gInterrupted) return std::nullopt;
            if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            // Waits in 100 ms slices because a signal handler cannot notify the condition
            // variable; an interrupt is noticed within about 100 ms. A negative timeout skips the
            // deadline test.
            cv_.wait_for(lock, std::chrono::milliseconds(100));
        }
        Message done = reads_.front();
        reads_.pop_front();
        lock.unlock();
        // The lock is released before these checks; after a failed read none is restarted, so the
        // device stops reading.
        if (done.status == STATUS_CANCELLED)
            throw Failure("the driver cancelled the read (panel removed or frames flushed)");
        if (done.status == STATUS_DEVICE_BUSY)
            throw Failure("another program is already reading this panel's frames");
        if (done.status == STATUS_DEVICE_NOT_CONNECTED) throw Failure("the driver host went away");
        if (!NT_SUCCESS(done.status)) throw Failure("read failed: " + StatusText(done.status));
        StartReading();
        return done.data;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Message> reads_;
    // Last, so that its receiver thread has ended before the queue above goes away.
    std::unique_ptr<Client> client_;
};

// Tries the decoders in order (touch, right click, information); a frame none of them accepts is
// printed as hex bytes.
std::string DescribeFrame(const std::vector<std::uint8_t>& f, bool json) {
    std::ostringstream s;
    if (auto touch = DecodeTouchReport(f)) {
        const char* what = touch->status == kTouchPress     ? "press"
                           : touch->status == kTouchRelease ? "release"
                                                            : "move";
        if (json)
            s << "{\"frame\":\"" << what << "\",\"x\":" << touch->x << ",\"y\":" << touch->y << "}";
        else
            s << what << " x=" << touch->x << " y=" << touch->y;
    } else if (auto rc = DecodeRightClickReport(f)) {
        if (json)
            s << "{\"frame\":\"right-click\",\"x\":" << rc->x << ",\"y\":" << rc->y << "}";
        else
            s << "right-click x=" << rc->x << " y=" << rc->y;
    } else if (auto info = DecodeInformationFrame(f)) {
        if (json)
            s << "{\"frame\":\"information\",\"model\":" << JsonString(info->modelName)
              << ",\"version\":" << int(info->version) << ",\"checksum\":" << info->checksum << "}";
        else
            s << "information model=" << info->modelName << " version=" << int(info->version);
    } else {
        if (json)
            s << "{\"frame\":\"bytes\",\"bytes\":\"" << Hex(f) << "\"}";
        else
            s << "frame " << Hex(f);
    }
    return s.str();
}

struct Options {
    bool json = false;
    std::vector<std::string> words;
};

// "--json" is taken out wherever it appears; every other word stays in order, so words[0] is the
// command name.
Options Parse(const std::vector<std::string>& args) {
    Options o;
    for (const auto& a : args) {
        if (a == "--json")
            o.json = true;
        else
            o.words.push_back(a);
    }
    return o;
}

// Base 0 accepts decimal, "0x" hex and leading-zero octal: "0x80F" is 2063, "12ab" fails because
// not all of it was used, and anything above 32 bits is rejected. stoul's invalid_argument and
// out_of_range are both logic_errors, so each becomes a UsageError.
std::uint32_t ParseNumber(const std::string& text, const char* what) {
    try {
        std::size_t used = 0;
        const unsigned long v = std::stoul(text, &used, 0);
        if (used != text.size() || v > 0xFFFFFFFFul) throw std::out_of_range(what);
        return static_cast<std::uint32_t>(v);
    } catch (const std::logic_error&) {
        throw UsageError(std::string("not a number for ") + what + ": " + text);
    }
}

// Each word is read as hex through the "0x" prefix: "ff" is 255; "100" fails the range test and
// "0ff" the two-digit test.
std::vector<std::uint8_t> ParseHexBytes(const std::vector<std::string>& words, std::size_t from) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = from; i < words.size(); ++i) {
        const std::uint32_t v = ParseNumber("0x" + words[i], "a byte");
        if (v > 0xFF || words[i].size() > 2) throw UsageError("not a hex byte: " + words[i]);
        bytes.push_back(static_cast<std::uint8_t>(v));
    }
    return bytes;
}

int List(const Options& o, std::ostream& out) {
    registry::Error error = 0;
    std::string message;
    // list reads the registry store only and does not contact the host.
    auto store = registry::OpenHiveStore(registry::Hive::LocalMachine, error, message);
    if (!store) throw Failure(message);
    registry::Key key;
    std::vector<std::string> instances;
    if (store->OpenKey(store->Root(registry::Hive::LocalMachine),
                       std::string(kServiceKeyPath) + std::string(kEnumSubkey),
                       key) == ERROR_SUCCESS) {
        registry::Value count;
        std::uint32_t n = 0;
        // The ENUM key's count is a little-endian number; a missing or short value leaves 0
        // panels.
        if (store->QueryValue(key, kEnumCountValue, count) == ERROR_SUCCESS &&
            count.data.size() >= 4)
            n = count.data[0] | (count.data[1] << 8) | (count.data[2] << 16) |
                (std::uint32_t(count.data[3]) << 24);
        // Entries are values named "0" to "n-1", at most 256; a missing entry is skipped, so
        // indexes shown are positions in the list, not value names.
        for (std::uint32_t i = 0; i < n && i < 256; ++i) {
            registry::Value v;
            if (store->QueryValue(key, std::to_string(i), v) != ERROR_SUCCESS) continue;
            std::string text(v.data.begin(), v.data.end());
            // The stored string is cut at its first NUL, which drops the terminator and anything
            // after it.
            text = text.substr(0, text.find('\0'));
            instances.push_back(text);
        }
    }
    // The panel's key is "USB#" followed by the instance path from its 23rd character.
    auto keyOf = [](const std::string& instance) {
        // An instance of 22 characters or fewer has no key and shows an empty one.
        return instance.size() > 22 ? std::string(kDeviceSubkeyPrefix) + instance.substr(22)
                                    : std::string();
    };
    if (o.json) {
        out << "[";
        for (std::size_t i = 0; i < instances.size(); ++i)
            out << (i ? "," : "") << "{\"index\":" << i
                << ",\"instance\":" << JsonString(instances[i])
                << ",\"key\":" << JsonString(keyOf(instances[i])) << "}";
        out << "]\n";
    } else {
        if (instances.empty()) out << "no panels attached\n";
        for (std::size_t i = 0; i < instances.size(); ++i)
            out << i << "  " << instances[i] << "  " << keyOf(instances[i]) << "\n";
    }
    return 0;
}

int Info(const Options& o, std::ostream& out) {
    Device device;
    // The read is started before the request so the panel's answer is not missed.
    device.StartReading();  // frames reach the queue only once a reader is attached
    device.ControlOrFail(IOCTL_VENDOR_REQUEST, {kInformationFrameByte});
    for (;;) {
        // Each wait is 3 s; frames that are not the information answer (such as touches) are
        // skipped and the wait restarts.
        auto frame = device.NextFrame(3000);
        if (!frame) throw Failure("the panel did not answer the information request");
        if (frame->empty() || (*frame)[0] != kInformationFrameByte) continue;
        auto info = DecodeInformationFrame(*frame);
        // A frame that starts with the information byte but does not decode is reported with its
        // length.
        if (!info) throw Failure("Length is wrong..(" + std::to_string(frame->size()) + ")");
        const int kind = ModelKindOf(info->modelName);
        if (o.json) {
            out << "{\"model\":" << JsonString(info->modelName)
                << ",\"version\":" << int(info->version) << ",\"checksum\":" << info->checksum
                << ",\"kind\":" << kind << "}\n";
        } else {
            out << "model     " << info->modelName << "\n"
                << "version   " << int(info->version) << "\n"
                << "checksum  0x" << std::hex << std::uppercase << std::setw(4) << std::setfill('0')
                << info->checksum << std::dec << "\n"
                << "kind      " << kind << (kind == 2 ? " (resistive)" : "") << "\n";
        }
        return 0;
    }
}

// Prints frames until interrupted, or until `count` frames when count > 0.
int Watch(const Options& o, std::ostream& out, bool raw) {
    std::size_t count = 0;
    // COUNT 0 or no COUNT means no limit.
    if (o.words.size() > 1) count = ParseNumber(o.words[1], "COUNT");
    Device device;
    // The handlers are installed only after the device opened, so ^C during the connect still ends
    // the process at once.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // Raw mode turns calibration reporting on before reading; the catch below turns it off again
    // on any failure without checking that status, then rethrows.
    if (raw) device.ControlOrFail(IOCTL_CALIB_START);
    device.StartReading();
    std::size_t seen = 0;
    try {
        while (!gInterrupted && (count == 0 || seen < count)) {
            auto frame = device.NextFrame(-1);
            // nullopt here means an interrupt, since the wait has no timeout.
            if (!frame) break;
            // In raw mode only touch frames are printed; everything else is dropped without
            // counting.
            if (raw && (frame->empty() || !IsTouchStatus((*frame)[0]))) continue;
            out << DescribeFrame(*frame, o.json) << std::endl;
            ++seen;
        }
    } catch (...) {
        if (raw) device.Control(IOCTL_CALIB_END);
        throw;
    }
    if (raw) device.ControlOrFail(IOCTL_CALIB_END);
    return 0;
}

int Select(const Options& o, std::ostream& out) {
    const std::string& key = o.words.at(1);
    // The key is sent as UTF-16LE by following each byte with a zero byte ("USB#" becomes 55 00 53
    // 00 42 00 23 00), with no terminating pair.
    std::vector<std::uint8_t> wide;
    for (unsigned char c : key) {
        wide.push_back(c);
        wide.push_back(0);
    }
    Device device;
    Message done = device.Control(IOCTL_SELECT_DEVICE, wide);
    if (done.status == STATUS_NO_SUCH_DEVICE) throw Failure("no panel has the key " + key);
    if (!NT_SUCCESS(done.status)) throw Failure("select failed: " + StatusText(done.status));
    out << "selected " << key << "\n";
    return 0;
}

// With one code for both states the new state travels as a flag byte; with two codes the driver
// gets one input byte, returns one byte, and must echo the new state (1 on, 0 off).
int OnOff(const Options& o, std::ostream& out, const char* on, const char* off,
          std::uint32_t onCode, std::uint32_t offCode) {
    const std::string& word = o.words.at(1);
    if (word != on && word != off) throw UsageError(std::string("expected ") + on + " or " + off);
    const bool enable = word == on;
    Device device;
    if (onCode == offCode) {  // one code with a flag byte
        device.ControlOrFail(onCode, {static_cast<std::uint8_t>(enable ? 1 : 0)});
    } else {
        const std::uint32_t code = enable ? onCode : offCode;
        Message done = device.Control(code, {0}, 1);
        if (!NT_SUCCESS(done.status))
            throw Failure("the driver refused: " + StatusText(done.status));
        if (done.data.size() != 1 || done.data[0] != (enable ? 1 : 0))
            throw Failure("the driver answered " + Hex(done.data) + " instead of the new state");
    }
    out << o.words[0] << " " << word << "\n";
    return 0;
}

// The driver keeps the logon gate open only while a connection that opened it stays open: the
// command keeps its connection until it is interrupted.
int TouchGate(const Options& o, std::ostream& out) {
    // Only "enable" holds a connection open; every other word goes through OnOff, which also
    // rejects words that are not enable or disable.
    if (o.words.at(1) != "enable")
        return OnOff(o, out, "enable", "disable", IOCTL_TOUCH_ENABLE, IOCTL_TOUCH_DISABLE);
    sigset_t ending, before;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    // SIGINT and SIGTERM are blocked before connecting, so a signal arriving between the
    // gInterrupted test and sigsuspend stays pending instead of being lost; sigsuspend restores
    // the old mask and waits in one step.
    sigprocmask(SIG_BLOCK, &ending, &before);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    Device device;
    Message done = device.Control(IOCTL_TOUCH_ENABLE, {0}, 1);
    if (!NT_SUCCESS(done.status)) throw Failure("the driver refused: " + StatusText(done.status));
    if (done.data.size() != 1 || done.data[0] != 1)
        throw Failure("the driver answered " + Hex(done.data) + " instead of the new state");
    out << "touch enable: held until this command ends" << std::endl;
    while (!gInterrupted) sigsuspend(&before);
    return 0;
}

int Ioctl(const Options& o, std::ostream& out) {
    // FUNCTION is limited to 12 bits and turned into a full control code by TouchControlCode.
    std::uint32_t function = ParseNumber(o.words.at(1), "FUNCTION");
    if (function > 0xFFF) throw UsageError("FUNCTION must be at most 0xFFF");
    std::uint32_t outLength = 16;
    std::vector<std::string> words = o.words;
    // The first "--out" after the function word is removed with its value, so the remaining words
    // from index 2 are all input bytes; the default output length is 16.
    for (std::size_t i = 2; i < words.size(); ++i) {
        if (words[i] != "--out") continue;
        if (i + 1 == words.size()) throw UsageError("--out needs a value");
        outLength = ParseNumber(words[i + 1], "--out");
        if (outLength > channel::kMaxTransfer)
            throw UsageError("--out is at most " + std::to_string(channel::kMaxTransfer) +
                             " bytes, the control device's limit");
        words.erase(words.begin() + static_cast<std::ptrdiff_t>(i),
                    words.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        break;
    }
    Device device;
    // The driver's output is printed even on failure, and the exit code is 1 when the status
    // failed.
    Message done = device.Control(TouchControlCode(function), ParseHexBytes(words, 2), outLength);
    // The JSON status is the raw NTSTATUS as an unsigned number.
    if (o.json)
        out << "{\"status\":" << static_cast<std::uint32_t>(done.status) << ",\"bytes\":\""
            << Hex(done.data) << "\"}\n";
    else
        out << StatusText(done.status) << (done.data.empty() ? "" : ", output " + Hex(done.data))
            << "\n";
    return NT_SUCCESS(done.status) ? 0 : 1;
}

// "sim plug --replay FILE [--replay-speed X]": the recording travels as text, as a script does.
std::string ReplayCommand(const std::vector<std::string>& words) {
    // Words from index 2 must be flag/value pairs; a lone or unknown word is a usage error, a
    // repeated flag keeps its last value, and the speed defaults to "1".
    std::string file, speed = "1";
    for (std::size_t i = 2; i < words.size(); ++i) {
        if (i + 1 == words.size() || (words[i] != "--replay" && words[i] != "--replay-speed"))
            throw UsageError("usage: nvctl sim plug --replay FILE [--replay-speed X]");
        (words[i] == "--replay" ? file : speed) = words[i + 1];
        ++i;
    }
    auto text = sim::ReadTextFile(file, sim::kLargestRecordingBytes, "panel recording");
    if (auto* bad = std::get_if<sim::TextFileError>(&text)) throw Failure(bad->message);
    // The recording is parsed here so its errors are reported against the file name before
    // anything reaches the host.
    if (auto parsed = sim::ParseRecording(std::get<std::string>(text));
        auto* bad = std::get_if<sim::RecordingError>(&parsed))
        throw Failure(file + ": " + bad->Text());
    std::string line = "replay " + speed + "\n" + std::get<std::string>(text);
    // The request body also carries the kind and id, so the text must fit in what is left of
    // kMaxBody.
    constexpr std::size_t kRoom = channel::kMaxBody - 5;  // kind and id come first
    if (line.size() > kRoom)
        throw Failure(file + ": too long to send to a running host (at most " +
                      std::to_string(kRoom - 16) + " bytes); nvchost --replay takes it");
    return line;
}

// words[1] exists because the sim command needs at least two words.
int Sim(const Options& o, std::ostream& out) {
    std::string line;
    const auto& w = o.words;
    if (w[1] == "plug" && std::find(w.begin(), w.end(), "--replay") != w.end()) {
        line = ReplayCommand(w);
    } else if (w[1] == "script") {
        // The host may not see the caller's files: the script travels as text after its verb.
        if (o.words.size() != 3) throw UsageError("usage: nvctl sim script FILE");
        auto text = sim::ReadGestureScriptFile(o.words[2]);
        if (auto* bad = std::get_if<sim::ScriptError>(&text)) throw Failure(bad->Text());
        line = "script\n" + std::get<std::string>(text);
        constexpr std::size_t kRoom = channel::kMaxBody - 5;  // kind and id come first
        if (line.size() > kRoom)
            throw Failure(o.words[2] + ": too long to send to the host (at most " +
                          std::to_string(kRoom - 7) + " bytes)");
    } else {
        // Any other subcommand is sent as its words joined by spaces: "sim tap 10 20" sends "tap
        // 10 20".
        for (std::size_t i = 1; i < o.words.size(); ++i) line += (i > 1 ? " " : "") + o.words[i];
    }
    auto client = ConnectOrFail();
    Message done =
        client->Call(channel::MakeRequest(Kind::Sim, {line.begin(), line.end()}), kCallTimeoutMs);
    const std::string text(done.data.begin(), done.data.end());
    // The host's reply text, when it sent one, is the error message; otherwise the status is
    // shown.
    if (!NT_SUCCESS(done.status)) throw Failure(text.empty() ? StatusText(done.status) : text);
    // A newline is added only when the reply lacks one.
    if (!text.empty()) out << text << (text.back() == '\n' ? "" : "\n");
    return 0;
}

// Records what a panel sends until the panel leaves, S seconds pass or ^C.
int Record(const Options& o, std::ostream& out) {
    std::size_t panel = 0;
    std::optional<std::uint32_t> seconds;  // none: until the panel leaves or ^C
    std::string file;
    // Options come as flag/value pairs from word 1; the command's limit of 7 words allows all
    // three once, and a repeated flag keeps its last value.
    for (std::size_t i = 1; i < o.words.size(); i += 2) {
        const std::string& a = o.words[i];
        if (i + 1 == o.words.size() || (a != "--panel" && a != "--seconds" && a != "-o"))
            throw UsageError("usage: nvctl record [--panel N] [--seconds S] [-o FILE]");
        const std::string& v = o.words[i + 1];
        if (a == "--panel") {
            panel = ParseNumber(v, "--panel");
        } else if (a == "--seconds") {
            seconds = ParseNumber(v, "--seconds");
        } else {
            file = v;
        }
    }
    auto client = ConnectOrFail();
    auto call = [&](const std::string& text) {
        return client->Call(channel::MakeRequest(Kind::Record, {text.begin(), text.end()}),
                            kCallTimeoutMs);
    };
    // The start reply carries the recording's header text, written before any transfers.
    Message started = call("start " + std::to_string(panel));
    const std::string header(started.data.begin(), started.data.end());
    if (!NT_SUCCESS(started.status))
        throw Failure(header.empty() ? StatusText(started.status) : header);
    std::ofstream saved;
    if (!file.empty()) {
        saved.open(file, std::ios::binary | std::ios::trunc);
        if (!saved) throw Failure(file + ": cannot write");
    }
    std::ostream& recording = file.empty() ? out : saved;
    recording << header;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // Without --seconds the deadline is unused, since last then depends only on an interrupt.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(seconds.value_or(0));
    std::size_t transfers = 0;
    for (;;) {
        // Once the time is up, what the host still holds is taken before the end.
        const bool last = gInterrupted || (seconds && std::chrono::steady_clock::now() >= deadline);
        Message next = call("next");
        const std::string lines(next.data.begin(), next.data.end());
        if (!NT_SUCCESS(next.status) && next.status != STATUS_NO_MORE_ENTRIES)
            throw Failure(lines.empty() ? StatusText(next.status) : lines);
        recording << lines;
        // Counts lines that begin with "transfer " for the end record: "transfer a\ntransfer b\n"
        // gives 2; a match inside a line does not count.
        for (std::size_t at = 0; (at = lines.find("transfer ", at)) != std::string::npos; ++at)
            if (at == 0 || lines[at - 1] == '\n') ++transfers;
        // STATUS_NO_MORE_ENTRIES means the panel left; after the deadline or ^C the loop ends at
        // the first empty reply.
        if (next.status == STATUS_NO_MORE_ENTRIES || (last && lines.empty())) break;
        // Polls every 50 ms; once last is set the calls repeat without pause until the host runs
        // dry.
        if (!last) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    recording << sim::FormatEnd(transfers) << std::flush;
    // A failed write at any point leaves the stream in a failed state, which this one check
    // catches.
    if (!recording) throw Failure((file.empty() ? "standard output" : file) + ": write failed");
    if (!file.empty())
        out << "recorded " << transfers << " transfers of panel " << panel << " to " << file
            << "\n";
    return 0;
}

// minWords and maxWords count the command name and its arguments once "--json" has been taken out.
struct Command {
    const char* name;
    const char* usage;
    const char* summary;
    std::size_t minWords;
    std::size_t maxWords;
    int (*run)(const Options&, std::ostream&);
};

// Help lists the commands in this order, and Run looks commands up here by name.
const Command kCommands[] = {
    {"doctor", "doctor [--json]",
     "check the chain from the panel to the pointer: each step OK, or what to do about it", 1, 1,
     [](const Options& o, std::ostream& out) { return ReportDiagnosis(Diagnose(), o.json, out); }},
    {"list", "list [--json]", "the attached panels, from the ENUM list of the service key", 1, 1,
     List},
    {"select", "select KEY", "make the panel with KEY (\"USB#\" + instance) the selected one", 2, 2,
     Select},
    {"info", "info [--json]", "ask the selected panel for its model, version and checksum", 1, 1,
     Info},
    {"monitor", "monitor [COUNT] [--json]",
     "print frames as they arrive (COUNT frames, or until ^C)", 1, 2,
     [](const Options& o, std::ostream& out) { return Watch(o, out, false); }},
    {"raw", "raw [COUNT] [--json]",
     "calibration reporting: print presses and held-still releases; ends it on exit", 1, 2,
     [](const Options& o, std::ostream& out) { return Watch(o, out, true); }},
    {"right-button", "right-button on|off", "make the next touch a right click, or not", 2, 2,
     [](const Options& o, std::ostream& out) {
         return OnOff(o, out, "on", "off", IOCTL_SET_RIGHT_BUTTON, IOCTL_SET_RIGHT_BUTTON);
     }},
    {"touch", "touch enable|disable",
     "hold the logon gate for pointer input open until interrupted (the gate closes when no "
     "session holds it), or give this connection's hold up",
     2, 2, TouchGate},
    {"reset-pipe", "reset-pipe", "reset the panel's interrupt pipe (beeps 1 s)", 1, 1,
     [](const Options&, std::ostream& out) {
         // A temporary Device opens a connection just for this one request.
         Device().ControlOrFail(IOCTL_RESET_PIPE);
         out << "pipe reset\n";
         return 0;
     }},
    {"ioctl", "ioctl FUNCTION [HEX...] [--out N] [--json]",
     "send control code FUNCTION (e.g. 0x80F) with input bytes; N output bytes (16)", 2, 64, Ioctl},
    {"sim", "sim COMMAND...",
     "drive the host's simulated panels: tap X Y, drag X1 Y1 X2 Y2 [MS], hold X Y MS, plug "
     "[--sim-... as nvchost --help], plug --replay FILE [--replay-speed X] (a panel that plays "
     "a recording), unplug [N], script FILE",
     2, 64, Sim},
    {"record", "record [--panel N] [--seconds S] [-o FILE]",
     "record what panel N (0) sends, each transfer with its time, until it leaves, S seconds "
     "pass or ^C; to FILE or standard output (nvchost --replay plays it)",
     1, 7, Record},
};

void Help(std::ostream& out) {
    out << "usage: nvctl COMMAND [ARGS...]\n\n"
           "Talks to the touch driver's control device served by nvchost (socket in\n"
           "$NVC_DEVICE_DIR; else in this user's runtime folder when a host of this user\n"
           "serves one there, else in /run/nvc) and reads the panel list from the system\n"
           "registry store ($NVC_SYSTEM_STORE_DIR/registry.db, default folder /var/lib/nvc),\n"
           "or from $NVC_REGISTRY when set.\n\n"
           "commands:\n";
    for (const Command& c : kCommands)
        out << "  " << std::left << std::setw(44) << c.usage << c.summary << "\n";
    out << "\nnvctl COMMAND --help shows one command. Exit code 0 on success, 1 on failure, 2 on "
           "bad usage.\n";
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        // No arguments is bad usage: help goes to err with exit 2; asking for help prints it to
        // out with exit 0.
        Help(args.empty() ? err : out);
        return args.empty() ? 2 : 0;
    }
    const Command* command = nullptr;
    for (const Command& c : kCommands)
        if (args[0] == c.name) command = &c;
    if (!command) {
        err << "nvctl: unknown command '" << args[0] << "' (nvctl --help lists them)\n";
        return 2;
    }
    // "--help" or "-h" anywhere after a known command name shows just that command's usage and
    // runs nothing.
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") {
            out << "usage: nvctl " << command->usage << "\n" << command->summary << "\n";
            return 0;
        }
    }
    const Options o = Parse(args);
    // Word counts are checked before running, so handlers may index words up to minWords - 1
    // without checking.
    if (o.words.size() < command->minWords || o.words.size() > command->maxWords) {
        err << "nvctl: usage: nvctl " << command->usage << "\n";
        return 2;
    }
    try {
        return command->run(o, out);
    } catch (const UsageError& e) {
        err << "nvctl " << command->name << ": " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        err << "nvctl " << command->name << ": " << e.what() << "\n";
        return 1;
    }
}

}  // namespace nvc::nvctl
