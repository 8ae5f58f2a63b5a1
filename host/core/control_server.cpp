#include "host/core/control_server.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "common/registry_names.h"
#include "host/core/sync_irp.h"

namespace nvc::host {

using namespace kernel;
using channel::Kind;
using channel::MakeCompletion;
using channel::Message;

struct ControlServer::FileState {
    struct Request {
        FileState* file;
        std::uint32_t id;
        PIRP irp;
        std::vector<std::uint8_t> buffer;  // the system buffer
        std::uint32_t outputLength;
        bool done = false;
    };

    channel::ConnectionPtr connection;
    FILE_OBJECT file{};
    bool open = false;
    // Recursive: cancelling a request can complete it on this very thread.
    std::recursive_mutex mutex;
    std::vector<std::unique_ptr<Request>> requests;

    // The driver completed a request: its answer goes back to the program.
    static void Completed(PIRP irp, PVOID context) {
        auto* r = static_cast<Request*>(context);
        std::vector<std::uint8_t> output;
        if (NT_SUCCESS(irp->IoStatus.Status)) {
            const std::size_t n = std::min<std::size_t>(
                {irp->IoStatus.Information, r->outputLength, r->buffer.size()});
            output.assign(r->buffer.begin(), r->buffer.begin() + static_cast<std::ptrdiff_t>(n));
        }
        r->file->connection->Send(MakeCompletion(r->id, irp->IoStatus.Status, std::move(output)));
        std::lock_guard lock(r->file->mutex);
        r->done = true;
    }

    // Frees the IRPs of requests the driver has completed.
    void Reap() {
        std::lock_guard lock(mutex);
        std::erase_if(requests, [](const std::unique_ptr<Request>& r) {
            if (r->done) IoFreeIrp(r->irp);
            return r->done;
        });
    }

    bool AllDone() {
        std::lock_guard lock(mutex);
        return std::all_of(requests.begin(), requests.end(), [](const auto& r) { return r->done; });
    }

    void CancelAll() {
        std::lock_guard lock(mutex);
        for (auto& r : requests)
            if (!r->done) IoCancelIrp(r->irp);
    }
};

ControlServer::ControlServer(SimHandler sim) : sim_(std::move(sim)) {}

ControlServer::~ControlServer() = default;

std::shared_ptr<ControlServer::FileState> ControlServer::StateOf(const channel::ConnectionPtr& c) {
    std::lock_guard lock(mutex_);
    auto& state = files_[c.get()];
    if (!state) {
        state = std::make_shared<FileState>();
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
            c->Send(MakeCompletion(m.id, answer.status, {answer.text.begin(), answer.text.end()}));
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

void ControlServer::OnClosed(const channel::ConnectionPtr& c) {
    std::shared_ptr<FileState> f;
    {
        std::lock_guard lock(mutex_);
        auto it = files_.find(c.get());
        if (it == files_.end()) return;
        f = it->second;
        files_.erase(it);
    }
    // As when a process ends: its outstanding requests are cancelled, then the handle is
    // cleaned up and closed once nothing is outstanding.
    f->CancelAll();
    if (f->open) CallDriverSync(f->file.DeviceObject, IRP_MJ_CLEANUP, 0, &f->file);
    for (int i = 0; i < 200 && !f->AllDone(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!f->AllDone()) {
        // The driver still holds a request: its buffers and file object must outlive it, so
        // this file's state is kept for good rather than freed under the driver.
        ReportViolation("CONTROL_REQUEST_NOT_COMPLETED",
                        "a control-device request was neither completed nor cancelled after close");
        new std::shared_ptr<FileState>(f);
        return;
    }
    if (f->open) CallDriverSync(f->file.DeviceObject, IRP_MJ_CLOSE, 0, &f->file);
    f->Reap();
}

}  // namespace nvc::host
