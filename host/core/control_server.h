// The control device "\\.\Nelvacorde001" on the host's socket: each connection is one open
// file object of the driver's control device, and each request becomes an IRP on it (create,
// read, device control, cancel; cleanup when the connection ends, close once the driver has
// completed the file's last request). Completions go back to the program whenever the driver
// completes them. "sim" requests are answered by the host itself, and so are "record" requests:
// "start N" starts recording panel N for this connection and answers with the recording's
// header; each "next" answers with the lines recorded since, and with STATUS_NO_MORE_ENTRIES
// once the panel has gone and nothing is left. The recording ends with the connection. A
// "status" request answers with the host's state as text lines, then "gate open" or "gate
// closed" and a "holder UID PID" line for the peer of each connection that holds the logon
// gate.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/core/transfer_tap.h"
#include "platform/channel/server.h"
#include "platform/kernel/kernel.h"

namespace nvc::host {

class ControlServer : public channel::Server::Handler {
  public:
    struct SimAnswer {
        NTSTATUS status;
        std::string text;
    };
    using SimHandler = std::function<SimAnswer(const std::string& command)>;
    struct RecordStart {
        std::shared_ptr<Recorder> recorder;  // null: refused, `text` says why
        std::string text;                    // the header
    };
    using RecordHandler = std::function<RecordStart(std::size_t panel)>;

    using StatusHandler = std::function<std::string()>;
    // The files that hold the logon gate now (the driver's TouchGateHolders).
    using GateHolders = std::function<std::vector<kernel::PFILE_OBJECT>()>;

    explicit ControlServer(SimHandler sim, RecordHandler record = {}, StatusHandler status = {},
                           GateHolders gateHolders = {});
    ~ControlServer() override;

    void OnMessage(const channel::ConnectionPtr& c, channel::Message m) override;
    void OnClosed(const channel::ConnectionPtr& c) override;

  private:
    struct FileState;
    struct Closing;
    std::shared_ptr<FileState> StateOf(const channel::ConnectionPtr& c);
    void Create(FileState& f, const channel::Message& m);
    void Submit(FileState& f, const channel::Message& m);
    void Record(FileState& f, const channel::Message& m);
    std::string GateLines();
    void Closer();
    static void Close(FileState& f);

    SimHandler sim_;
    RecordHandler record_;
    StatusHandler status_;
    GateHolders gateHolders_;
    std::mutex mutex_;
    std::map<const channel::Connection*, std::shared_ptr<FileState>> files_;
    const std::shared_ptr<Closing> closing_;
    std::thread closer_;  // closes the files of ended programs whose requests completed late
};

}  // namespace nvc::host
