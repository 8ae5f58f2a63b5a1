// An in-process stand-in for the driver host's control device, for tests of the programs' device
// calls: it serves the control socket in a private folder (NVC_DEVICE_DIR), answers control
// codes through a scripted function and behaves like the driver's read path: one held read for
// the whole device, a second read fails busy, frames complete the held read or wait in a queue,
// a cancel or a flush completes the held read with STATUS_CANCELLED.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/channel/server.h"

namespace nvc::testing {

struct ControlReply {
    NTSTATUS status = STATUS_SUCCESS;
    std::vector<std::uint8_t> output;
};

class FakeControlHost final : public channel::Server::Handler {
  public:
    using ControlScript =
        std::function<ControlReply(std::uint32_t code, const std::vector<std::uint8_t>& input)>;

    FakeControlHost();
    ~FakeControlHost() override;

    // Control codes are answered by `script` (success with no output when none is set).
    void SetScript(ControlScript script);
    // Requests with this code get no answer at all.
    void SetSilentCode(std::optional<std::uint32_t> code);
    // Cancels are answered but leave the held read pending, as a host that never completes a
    // cancelled read.
    void SetCancelIgnored(bool ignored);

    // Completes the held read with the frame, or keeps it for the next read.
    void QueueFrame(std::vector<std::uint8_t> frame);
    // Completes the held read with `status` (the panel stopped or went away).
    void FlushReads(NTSTATUS status = STATUS_CANCELLED);
    // Waits (real time, bounded) until a read is held; false when none came.
    bool WaitForHeldRead(int timeoutMs = 2000);
    bool ReadHeld();
    // Waits until `n` control requests have arrived.
    bool WaitForControls(std::size_t n, int timeoutMs = 2000);

    // The host goes away: every connection closes.
    void Stop();

    // Codes and inputs of the control requests, in arrival order.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> Controls();
    int OpenConnections();
    int BusyReads();

    void OnMessage(const channel::ConnectionPtr& c, channel::Message m) override;
    void OnClosed(const channel::ConnectionPtr& c) override;

  private:
    struct Held {
        channel::ConnectionPtr connection;
        std::uint32_t id = 0;
        std::uint32_t length = 0;
    };
    void Complete(const Held& held, std::vector<std::uint8_t> frame, NTSTATUS status);

    std::string dir_;
    std::unique_ptr<channel::Server> server_;
    std::mutex mutex_;
    std::condition_variable changed_;
    ControlScript script_;
    std::optional<std::uint32_t> silentCode_;
    bool cancelIgnored_ = false;
    std::optional<Held> held_;
    std::deque<std::vector<std::uint8_t>> frames_;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> controls_;
    int connections_ = 0;
    int busyReads_ = 0;
};

}  // namespace nvc::testing
