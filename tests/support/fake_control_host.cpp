/*
 * Implements a fake control host that serves the control socket in a temporary folder. Messages
 * from the programs under test arrive in OnMessage and are handled under one mutex. Creates are
 * counted, control codes are recorded and answered by the script, and reads are either completed
 * from the frame queue or held, one for the whole host. The test thread feeds frames with
 * QueueFrame or FlushReads and waits on the condition variable for a held read or a control count.
 * Replies are sent after the mutex is released.
 */
#include "tests/support/fake_control_host.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "common/registry_names.h"

namespace nvc::testing {

using channel::Kind;
using channel::MakeCompletion;

FakeControlHost::FakeControlHost() {
    // mkdtemp replaces the X's in place, so the array must be writable and then holds the folder's
    // name.
    char pattern[] = "/tmp/nvc-fakehost-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    ::setenv(kDeviceDirEnv, dir_.c_str(), 1);
    std::string error;
    server_ = channel::Server::Listen(dir_ + "/" + std::string(kControlDeviceBaseName), -1, *this,
                                      nullptr, &error);
    // A failed listen leaves the fixture unusable, so construction fails with the server's
    // message.
    if (!server_) throw std::runtime_error(error);
}

FakeControlHost::~FakeControlHost() {
    // Stops the server before removing the folder that holds its socket.
    Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void FakeControlHost::Stop() {
    if (server_) server_->Stop();
}

void FakeControlHost::SetScript(ControlScript script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
}

void FakeControlHost::SetSilentCode(std::optional<std::uint32_t> code) {
    std::lock_guard lock(mutex_);
    silentCode_ = code;
}

void FakeControlHost::SetCancelIgnored(bool ignored) {
    std::lock_guard lock(mutex_);
    cancelIgnored_ = ignored;
}

void FakeControlHost::Complete(const Held& held, std::vector<std::uint8_t> frame, NTSTATUS status) {
    // A frame longer than the read's buffer is cut to the length the read asked for.
    if (frame.size() > held.length) frame.resize(held.length);
    held.connection->Send(MakeCompletion(held.id, status, std::move(frame)));
}

void FakeControlHost::QueueFrame(std::vector<std::uint8_t> frame) {
    std::optional<Held> held;
    {
        std::lock_guard lock(mutex_);
        held.swap(held_);
        if (!held) frames_.push_back(std::move(frame));
    }
    if (held) Complete(*held, std::move(frame), STATUS_SUCCESS);
}

void FakeControlHost::FlushReads(NTSTATUS status) {
    std::optional<Held> held;
    {
        std::lock_guard lock(mutex_);
        held.swap(held_);
        // A flush also drops queued frames, so no later read gets data from before the flush.
        frames_.clear();
    }
    if (held) Complete(*held, {}, status);
}

bool FakeControlHost::WaitForHeldRead(int timeoutMs) {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups. The wait returns false when no read was held
    // before the timeout.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return held_.has_value(); });
}

bool FakeControlHost::ReadHeld() {
    std::lock_guard lock(mutex_);
    return held_.has_value();
}

bool FakeControlHost::WaitForControls(std::size_t n, int timeoutMs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return controls_.size() >= n; });
}

std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> FakeControlHost::Controls() {
    std::lock_guard lock(mutex_);
    return controls_;
}

int FakeControlHost::OpenConnections() {
    std::lock_guard lock(mutex_);
    return connections_;
}

int FakeControlHost::BusyReads() {
    std::lock_guard lock(mutex_);
    return busyReads_;
}

void FakeControlHost::OnMessage(const channel::ConnectionPtr& c, channel::Message m) {
    std::unique_lock lock(mutex_);
    switch (m.kind) {
        case Kind::Create:
            ++connections_;
            // The lock is released before Send, so a reply never goes out while the mutex is held.
            lock.unlock();
            c->Send(MakeCompletion(m.id, STATUS_SUCCESS));
            return;
        case Kind::Read: {
            // Only one read may be held for the whole host, whichever connection sent it. A second
            // read is answered busy at once and counted.
            if (held_) {
                ++busyReads_;
                lock.unlock();
                c->Send(MakeCompletion(m.id, STATUS_DEVICE_BUSY));
                return;
            }
            Held read{c, m.id, m.length};
            // A queued frame completes the read at once, in first-in order.
            if (!frames_.empty()) {
                auto frame = std::move(frames_.front());
                frames_.pop_front();
                lock.unlock();
                Complete(read, std::move(frame), STATUS_SUCCESS);
                return;
            }
            held_ = read;
            // Wakes WaitForHeldRead.
            changed_.notify_all();
            return;
        }
        case Kind::DeviceControl: {
            // A request is recorded and signalled before the silent check, so WaitForControls sees
            // silent codes as well.
            controls_.emplace_back(m.code, m.data);
            changed_.notify_all();
            if (silentCode_ == m.code) return;
            // The script is copied so it can run without the lock while SetScript replaces it from
            // another thread.
            auto script = script_;
            lock.unlock();
            // With no script set, the reply is success with no output.
            ControlReply reply = script ? script(m.code, m.data) : ControlReply{};
            auto out = std::move(reply.output);
            if (out.size() > m.length) out.resize(m.length);
            c->Send(MakeCompletion(m.id, reply.status, std::move(out)));
            return;
        }
        case Kind::Cancel: {
            std::optional<Held> held;
            // A cancel releases the held read only when it belongs to the same connection and
            // cancels are not ignored. The cancel itself is always answered with success.
            if (held_ && held_->connection == c && !cancelIgnored_) held.swap(held_);
            lock.unlock();
            if (held) Complete(*held, {}, STATUS_CANCELLED);
            c->Send(MakeCompletion(m.id, STATUS_SUCCESS));
            return;
        }
        default:
            lock.unlock();
            c->Send(MakeCompletion(m.id, STATUS_INVALID_DEVICE_REQUEST));
            return;
    }
}

void FakeControlHost::OnClosed(const channel::ConnectionPtr& c) {
    std::lock_guard lock(mutex_);
    // A closed connection's held read is dropped without a completion, since nobody could receive
    // it.
    if (held_ && held_->connection == c) held_.reset();
    --connections_;
}

}  // namespace nvc::testing
