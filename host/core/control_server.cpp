#include "host/core/control_server.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "common/registry_names.h"
#include "host/core/sync_irp.h"

namespace nvc::host {

using namespace kernel;
using channel::Kind;
using channel::MakeCompletion;
using channel::Message;

// Files whose programs have ended while the driver still held some of their requests. Each is
// closed on the closer thread once the driver has completed the last of them, as a file
// object is closed only when nothing refers to it any more.
struct ControlServer::Closing {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<FileState*, std::shared_ptr<FileState>> waiting;
    std::deque<std::shared_ptr<FileState>> ready;
    bool stopped = false;

    void Wait(std::shared_ptr<FileState> f) {
        std::lock_guard lock(mutex);
        waiting.emplace(f.get(), std::move(f));
    }
    void Ready(FileState* f) {
        std::lock_guard lock(mutex);
        auto it = waiting.find(f);
        ready.push_back(std::move(it->second));
        waiting.erase(it);
        changed.notify_all();
    }
};

struct ControlServer::FileState {
    struct Request {
        FileState* file;
        std::uint32_t id;
        PIRP irp;
        std::vector<std::uint8_t> buffer;  // the system buffer
        std::uint32_t outputLength;
        bool done = false;
    };

    std::shared_ptr<Closing> closing;
    channel::ConnectionPtr connection;
    FILE_OBJECT file{};
    bool open = false;
    std::mutex mutex;
    std::vector<std::unique_ptr<Request>> requests;
    bool ended = false;  // the program has gone: the file closes when its last request is done
    std::shared_ptr<Recorder> recorder;  // used on the server's thread only

    // The driver completed a request: its answer goes back to the program.
    static void Completed(PIRP irp, PVOID context) {
        auto* r = static_cast<Request*>(context);
        FileState& f = *r->file;
        std::vector<std::uint8_t> output;
        if (NT_SUCCESS(irp->IoStatus.Status)) {
            const std::size_t n = std::min<std::size_t>(
                {irp->IoStatus.Information, r->outputLength, r->buffer.size()});
            output.assign(r->buffer.begin(), r->buffer.begin() + static_cast<std::ptrdiff_t>(n));
        }
        // Only queued: the driver may complete from a DPC or holding its locks.
        f.connection->Send(MakeCompletion(r->id, irp->IoStatus.Status, std::move(output)));
        bool last;
        {
            std::lock_guard lock(f.mutex);
            r->done = true;
            last = f.ended && f.AllDoneLocked();
        }
        if (last) {
            auto closing = f.closing;  // the file itself may be gone once it is handed over
            closing->Ready(&f);
        }
    }

    bool AllDoneLocked() const {
        return std::all_of(requests.begin(), requests.end(), [](const auto& r) { return r->done; });
    }

    // Frees the IRPs of requests the driver has completed.
    void Reap() {
        std::lock_guard lock(mutex);
        std::erase_if(requests, [](const std::unique_ptr<Request>& r) {
            if (r->done) IoFreeIrp(r->irp);
            return r->done;
        });
    }

    // On the server's thread, the only one that frees the requests of a file still in use, so
    // the IRPs stay valid while they are cancelled; a cancel routine may complete its request
    // on this very thread, so the lock is not held.
    void CancelAll() {
        std::vector<PIRP> pending;
        {
            std::lock_guard lock(mutex);
            for (auto& r : requests)
                if (!r->done) pending.push_back(r->irp);
        }
        for (PIRP irp : pending) IoCancelIrp(irp);
    }
};

ControlServer::ControlServer(SimHandler sim, RecordHandler record, StatusHandler status,
                             GateHolders gateHolders)
    : sim_(std::move(sim)),
      record_(std::move(record)),
      status_(std::move(status)),
      gateHolders_(std::move(gateHolders)),
      closing_(std::make_shared<Closing>()),
      closer_([this] { Closer(); }) {}

ControlServer::~ControlServer() {
    {
        std::lock_guard lock(closing_->mutex);
        closing_->stopped = true;
        closing_->changed.notify_all();
    }
    closer_.join();
    std::lock_guard lock(closing_->mutex);
    // The driver will still write into these files' buffers when it completes their requests,
    // so they are left allocated.
    if (!closing_->waiting.empty())
        ReportViolation("CONTROL_REQUEST_NOT_COMPLETED",
                        std::to_string(closing_->waiting.size()) +
                            " closed control-device file(s) still had requests with the driver "
                            "when the control device's front went away");
}

void ControlServer::Closer() {
    std::unique_lock lock(closing_->mutex);
    for (;;) {
        closing_->changed.wait(lock, [&] { return closing_->stopped || !closing_->ready.empty(); });
        if (closing_->ready.empty()) return;
        auto f = std::move(closing_->ready.front());
        closing_->ready.pop_front();
        lock.unlock();
        Close(*f);
        f.reset();
        lock.lock();
    }
}

void ControlServer::Close(FileState& f) {
    if (f.open) CallDriverSync(f.file.DeviceObject, IRP_MJ_CLOSE, 0, &f.file);
    f.Reap();
}

std::shared_ptr<ControlServer::FileState> ControlServer::StateOf(const channel::ConnectionPtr& c) {
    std::lock_guard lock(mutex_);
    auto& state = files_[c.get()];
    if (!state) {
        state = std::make_shared<FileState>();
        state->closing = closing_;
        state->connection = c;
    }
    return state;
}

void ControlServer::OnMessage(const channel::ConnectionPtr& c, Message m) {
    auto f = StateOf(c);
    f->Reap();
    switch (m.kind) {
        case Kind::Create:
            Create(*f, m);
            break;
        case Kind::Read:
        case Kind::DeviceControl:
            if (!f->open) {
                c->Send(MakeCompletion(m.id, STATUS_INVALID_DEVICE_REQUEST));
                break;
            }
            Submit(*f, m);
            break;
        case Kind::Cancel:
            f->CancelAll();
            c->Send(MakeCompletion(m.id, STATUS_SUCCESS));
            break;
        case Kind::Sim: {
            SimAnswer answer = sim_ ? sim_(std::string(m.data.begin(), m.data.end()))
                                    : SimAnswer{STATUS_NOT_SUPPORTED, "no simulated panels"};
            // An answer may quote the command, which can be as long as a whole message: cut to
            // what a program may receive, or the completion would not fit in one message.
            if (answer.text.size() > channel::kMaxTransfer)
                answer.text.resize(channel::kMaxTransfer);
            c->Send(MakeCompletion(m.id, answer.status, {answer.text.begin(), answer.text.end()}));
            break;
        }
        case Kind::Record:
            Record(*f, m);
            break;
        case Kind::Status: {
            std::string text = status_ ? status_() : std::string();
            if (gateHolders_) text += GateLines();
            if (text.size() > channel::kMaxTransfer) text.resize(channel::kMaxTransfer);
            c->Send(MakeCompletion(m.id, status_ ? STATUS_SUCCESS : STATUS_NOT_SUPPORTED,
                                   {text.begin(), text.end()}));
            break;
        }
        case Kind::Completion:
            c->Send(MakeCompletion(m.id, STATUS_INVALID_PARAMETER));
            break;
    }
}

void ControlServer::Create(FileState& f, const Message& m) {
    if (f.open) {
        f.connection->Send(MakeCompletion(m.id, STATUS_INVALID_DEVICE_REQUEST));
        return;
    }
    // The control device exists only while the driver has panels.
    PDEVICE_OBJECT device = IoLookupDevice(Widen(kControlDeviceLink));
    if (device == nullptr) {
        f.connection->Send(MakeCompletion(m.id, STATUS_OBJECT_NAME_NOT_FOUND));
        return;
    }
    f.file = FILE_OBJECT{device, nullptr, nullptr};
    const NTSTATUS status = CallDriverSync(device, IRP_MJ_CREATE, 0, &f.file).status;
    f.open = NT_SUCCESS(status);
    f.connection->Send(MakeCompletion(m.id, status));
}

void ControlServer::Submit(FileState& f, const Message& m) {
    PDEVICE_OBJECT device = f.file.DeviceObject;
    PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
    if (irp == nullptr) {
        f.connection->Send(MakeCompletion(m.id, STATUS_INSUFFICIENT_RESOURCES));
        return;
    }
    auto request = std::make_unique<FileState::Request>();
    FileState::Request* r = request.get();
    r->id = m.id;
    r->irp = irp;
    r->outputLength = m.length;
    IO_STACK_LOCATION* s = IoGetNextIrpStackLocation(irp);
    s->FileObject = &f.file;
    if (m.kind == Kind::Read) {
        r->buffer.resize(m.length);
        s->MajorFunction = IRP_MJ_READ;
        s->Parameters.Read.Length = m.length;
    } else {
        // METHOD_BUFFERED: one system buffer holds the input and receives the output.
        r->buffer.resize(std::max<std::size_t>(m.data.size(), m.length));
        std::copy(m.data.begin(), m.data.end(), r->buffer.begin());
        s->MajorFunction = IRP_MJ_DEVICE_CONTROL;
        s->Parameters.DeviceIoControl.IoControlCode = m.code;
        s->Parameters.DeviceIoControl.InputBufferLength = static_cast<ULONG>(m.data.size());
        s->Parameters.DeviceIoControl.OutputBufferLength = m.length;
    }
    irp->AssociatedIrp.SystemBuffer = r->buffer.empty() ? nullptr : r->buffer.data();
    irp->Tail.Overlay.OriginalFileObject = &f.file;
    r->file = &f;
    irp->OwnerCompletion = &FileState::Completed;
    irp->OwnerContext = r;
    {
        std::lock_guard lock(f.mutex);
        f.requests.push_back(std::move(request));
    }
    IoCallDriver(device, irp);
}

void ControlServer::Record(FileState& f, const Message& m) {
    const std::string command(m.data.begin(), m.data.end());
    auto answer = [&](NTSTATUS status, const std::string& text) {
        f.connection->Send(MakeCompletion(m.id, status, {text.begin(), text.end()}));
    };
    if (command == "next") {
        if (!f.recorder) return answer(STATUS_INVALID_DEVICE_REQUEST, "not recording");
        Recorder::Taken taken = f.recorder->Take(channel::kMaxTransfer);
        if (taken.overflowed)
            return answer(STATUS_DATA_ERROR,
                          "the recording fell behind the panel and is incomplete");
        return answer(taken.finished ? STATUS_NO_MORE_ENTRIES : STATUS_SUCCESS, taken.lines);
    }
    std::size_t panel = 0;
    if (command.rfind("start ", 0) != 0 || std::sscanf(command.c_str() + 6, "%zu", &panel) != 1 ||
        command.find_first_not_of("0123456789", 6) != std::string::npos)
        return answer(STATUS_INVALID_PARAMETER, "record takes \"start N\" or \"next\"");
    if (f.recorder) return answer(STATUS_INVALID_DEVICE_REQUEST, "already recording");
    if (!record_) return answer(STATUS_NOT_SUPPORTED, "this host records no panels");
    RecordStart start = record_(panel);
    if (start.text.size() > channel::kMaxTransfer) {
        start.recorder.reset();
        start.text = "the panel's descriptors are too long to record";
    }
    f.recorder = std::move(start.recorder);
    answer(f.recorder ? STATUS_SUCCESS : STATUS_NO_SUCH_DEVICE, start.text);
}

std::string ControlServer::GateLines() {
    // Under the lock no file of the list can close, so a holder's file is not mistaken for a
    // newer connection's. A holder whose program has just ended (its file waits for the driver
    // to finish a request) keeps the gate open but has no peer to name any more.
    std::lock_guard lock(mutex_);
    const std::vector<PFILE_OBJECT> holders = gateHolders_();
    std::string text = holders.empty() ? "gate closed\n" : "gate open\n";
    for (PFILE_OBJECT holder : holders)
        for (const auto& [connection, f] : files_)
            if (&f->file == holder)
                text += "holder " + std::to_string(f->connection->Peer().uid) + " " +
                        std::to_string(f->connection->Peer().pid) + "\n";
    return text;
}

void ControlServer::OnClosed(const channel::ConnectionPtr& c) {
    std::shared_ptr<FileState> f;
    {
        std::lock_guard lock(mutex_);
        auto it = files_.find(c.get());
        if (it == files_.end()) return;
        f = it->second;
        files_.erase(it);
    }
    // As when a process ends: its outstanding requests are cancelled and the handle cleaned
    // up; the file is closed once the driver has completed every request, which a driver
    // that has handed a request on may do only later.
    f->CancelAll();
    if (f->open) CallDriverSync(f->file.DeviceObject, IRP_MJ_CLEANUP, 0, &f->file);
    {
        std::lock_guard lock(f->mutex);
        if (!f->AllDoneLocked()) {
            f->ended = true;
            closing_->Wait(f);
            return;
        }
    }
    Close(*f);
}

}  // namespace nvc::host
