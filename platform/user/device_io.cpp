/*
 * Imitates part of the Win32 file and event API on top of a channel client connected to the driver
 * host. Every open file and every event lives in one process-wide HandleTable keyed by a growing
 * integer, and each call first looks its handle up there. Synchronous requests go through
 * File::Call, which bounds the wait by DeviceRequestTimeoutMs and cancels on the host when the
 * wait expires. Overlapped reads are submitted with a callback. Under the file's shared mutex,
 * that callback writes the status and byte count into the caller's OVERLAPPED, then signals its
 * event. Errors travel through a per-thread last-error value that Fail sets.
 */
#include "platform/user/device_io.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "common/registry_names.h"
#include "common/status.h"
#include "platform/channel/client.h"
#include "platform/channel/endpoint.h"

namespace nvc::user {
namespace {

using channel::Kind;
using channel::Message;

// Per thread, like Win32's last error. The file calls and CreateEventA reset it on success.
// SetEvent, ResetEvent, CancelIo, CloseHandle and a successful wait leave it as it was.
thread_local DWORD tLastError = ERROR_SUCCESS;
// Atomic because the override can be set on one thread while other threads read it in Call.
std::atomic<DWORD> gRequestTimeoutMs{kDeviceRequestTimeoutMs};

// Returns FALSE so BOOL calls can end with return Fail(code). HANDLE-returning calls invoke it and
// then return their own failure value.
BOOL Fail(DWORD error) {
    tLastError = error;
    return FALSE;
}

// A common base lets one table hold files and events. The virtual destructor makes the type
// polymorphic, which Find's dynamic_pointer_cast needs.
struct Object {
    virtual ~Object() = default;
};

// A manual-reset event stays signalled for every waiter until Reset. An auto-reset event is
// consumed by the one Wait that returns true.
class Event final : public Object {
  public:
    Event(bool manualReset, bool signalled) : manualReset_(manualReset), signalled_(signalled) {}

    void Set() {
        {
            std::lock_guard lock(mutex_);
            signalled_ = true;
        }
        // Notifies after the lock is released. Manual reset wakes all waiters because all may
        // pass; auto reset wakes one because only one can take the flag.
        if (manualReset_)
            changed_.notify_all();
        else
            changed_.notify_one();
    }
    void Reset() {
        std::lock_guard lock(mutex_);
        signalled_ = false;
    }
    bool Wait(DWORD ms) {
        std::unique_lock lock(mutex_);
        auto ready = [&] { return signalled_; };
        // INFINITE is tested first so it never turns into a finite timed wait. The predicate form
        // absorbs spurious wakeups.
        if (ms == INFINITE)
            changed_.wait(lock, ready);
        else if (!changed_.wait_for(lock, std::chrono::milliseconds(ms), ready))
            return false;
        // Cleared while the lock is still held, so one auto-reset signal satisfies exactly one
        // waiter.
        if (!manualReset_) signalled_ = false;
        return true;
    }

  private:
    const bool manualReset_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_;
};

// What a file's pending reads share with their completions: once the handle is closed, a
// late completion no longer touches the caller's buffer and OVERLAPPED.
struct FileState {
    // Guards closed and the pending read's OVERLAPPED fields, both in the completion callback and
    // in GetOverlappedResult.
    std::mutex mutex;
    // Set once by CloseHandle. A completion that finds it set returns without writing the buffer
    // or signalling the event.
    bool closed = false;
};

// One open control-device file: one connection to the host, the overlapped mode fixed at open, and
// the shared FileState.
class File final : public Object {
  public:
    File(std::unique_ptr<channel::Client> client, bool overlapped)
        : client(std::move(client)), overlapped(overlapped) {}

    // Sends a request and waits for its completion at most DeviceRequestTimeoutMs(); without an
    // answer by then the request is cancelled on the host and nothing is returned.
    std::optional<Message> Call(Message request) {
        // The bound covers handing the request to the host as well as its answer.
        auto done = client->CallUntil(
            std::move(request),
            std::chrono::steady_clock::now() + std::chrono::milliseconds(DeviceRequestTimeoutMs()));
        // The host may still hold the timed-out request. The Cancel goes out without waiting for
        // its reply, so a silent host cannot block this path a second time.
        if (!done) CancelAll();
        return done;
    }

    void CancelAll() {
        // The empty callback drops the cancel's own reply. Callers see the effect in the
        // completions of the requests it cancels.
        client->Submit(channel::MakeRequest(Kind::Cancel), [](const Message&) {});
    }

    const std::unique_ptr<channel::Client> client;
    const bool overlapped;
    // Shared so that read callbacks capture it by value and can still lock it after the File and
    // its handle are gone.
    const std::shared_ptr<FileState> state = std::make_shared<FileState>();
};

// Handles are never reused, so a stale handle fails with ERROR_INVALID_HANDLE instead of
// reaching a newer object.
class HandleTable {
  public:
    HANDLE Add(std::shared_ptr<Object> object) {
        std::lock_guard lock(mutex_);
        // Steps by 4 from 0, so the first handle is 4, no handle is ever null, and none is reused.
        // Every handle is a multiple of 4 while INVALID_HANDLE_VALUE is all ones, so the two never
        // coincide.
        next_ += 4;
        objects_.emplace(next_, std::move(object));
        return reinterpret_cast<HANDLE>(next_);
    }
    template <class T>
    std::shared_ptr<T> Find(HANDLE h) {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(reinterpret_cast<std::uintptr_t>(h));
        // A handle of the wrong kind yields null just like an unknown one. E.g. an event handle
        // passed to ReadFile fails with ERROR_INVALID_HANDLE.
        return it == objects_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
    }
    std::shared_ptr<Object> Remove(HANDLE h) {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(reinterpret_cast<std::uintptr_t>(h));
        if (it == objects_.end()) return nullptr;
        // Moved out before the erase, so the caller holds the last table reference and the object
        // dies outside the table lock.
        auto object = std::move(it->second);
        objects_.erase(it);
        return object;
    }

  private:
    std::mutex mutex_;
    std::uintptr_t next_ = 0;
    std::unordered_map<std::uintptr_t, std::shared_ptr<Object>> objects_;
};

HandleTable& Handles() {
    static HandleTable table;
    return table;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        // ASCII-only folding: 'A'..'Z' become lowercase by adding 32, and other bytes compare as
        // they are. ranges::equal also requires equal lengths, so any trailing character after the
        // name fails.
        auto low = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        return low(x) == low(y);
    });
}

// Copies a completion's output into the caller's buffer; the count copied.
DWORD CopyOut(const Message& completion, void* buffer, DWORD capacity) {
    // Bounded three ways: the count the driver reports, the bytes actually carried, and the
    // caller's capacity. E.g. information 64, 40 data bytes and capacity 32 copy 32.
    const std::size_t n =
        std::min<std::size_t>({completion.information, completion.data.size(), capacity});
    if (n > 0) std::memcpy(buffer, completion.data.data(), n);
    return static_cast<DWORD>(n);
}

ULONG_PTR StatusField(NTSTATUS status) {
    // Goes through uint32_t so a negative status is stored zero-extended in the pointer-sized
    // field. StatusOf truncates it back to the same value.
    return static_cast<ULONG_PTR>(static_cast<std::uint32_t>(status));
}

NTSTATUS StatusOf(ULONG_PTR field) {
    return static_cast<NTSTATUS>(static_cast<std::uint32_t>(field));
}

// Errors (severity 3) transfer nothing; warnings (severity 2) still return their data.
bool IsError(NTSTATUS status) {
    // The top two bits of an NTSTATUS are its severity. E.g. a code beginning with hex C has bits
    // 11 and is an error; one beginning with 8 has 10 and is a warning.
    return (static_cast<std::uint32_t>(status) >> 30) == 3;
}

}  // namespace

DWORD DeviceRequestTimeoutMs() {
    return gRequestTimeoutMs;
}

void SetDeviceRequestTimeoutOverride(std::optional<DWORD> ms) {
    // Passing nullopt restores kDeviceRequestTimeoutMs.
    gRequestTimeoutMs = ms.value_or(kDeviceRequestTimeoutMs);
}

DWORD GetLastError() {
    return tLastError;
}

void SetLastError(DWORD error) {
    tLastError = error;
}

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   const void* lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    (void)dwDesiredAccess;
    (void)dwShareMode;
    (void)lpSecurityAttributes;
    (void)hTemplateFile;
    constexpr std::string_view kDevicePrefix = "\\\\.\\";
    // A null name becomes empty, which fails the prefix test and gives ERROR_FILE_NOT_FOUND.
    const std::string_view name = lpFileName ? lpFileName : "";
    if (dwCreationDisposition != OPEN_EXISTING) {
        Fail(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Only the control device exists in the device namespace; the name never reaches a path.
    if (!name.starts_with(kDevicePrefix) ||
        !SameNameIgnoringCase(name.substr(kDevicePrefix.size()), kControlDeviceBaseName)) {
        Fail(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::uint32_t error = ERROR_SUCCESS;
    // Connect reports its own failure code through error, and that code becomes the last error.
    auto client = channel::Client::Connect(channel::ClientSocketPath(), &error);
    if (!client) {
        Fail(error);
        return INVALID_HANDLE_VALUE;
    }
    auto file = std::make_shared<File>(std::move(client),
                                       (dwFlagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0);
    // Only a successful Create puts a handle in the table. On failure the File and its client are
    // destroyed when this function returns.
    const auto created = file->Call(channel::MakeRequest(Kind::Create));
    if (!created || !NT_SUCCESS(created->status)) {
        // No answer at all becomes ERROR_SEM_TIMEOUT; a refusal becomes the Win32 translation of
        // the host's status.
        Fail(created ? Win32ErrorFromStatus(created->status) : ERROR_SEM_TIMEOUT);
        return INVALID_HANDLE_VALUE;
    }
    tLastError = ERROR_SUCCESS;
    return Handles().Add(std::move(file));
}

BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                     LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                     LPOVERLAPPED lpOverlapped) {
    auto file = Handles().Find<File>(hDevice);
    if (!file) return Fail(ERROR_INVALID_HANDLE);
    if (lpOverlapped) return Fail(ERROR_NOT_SUPPORTED);
    // A nonzero size with a null buffer, or any size above the channel's transfer limit, is
    // refused before anything is sent.
    if ((nInBufferSize > 0 && !lpInBuffer) || (nOutBufferSize > 0 && !lpOutBuffer) ||
        nInBufferSize > channel::kMaxTransfer || nOutBufferSize > channel::kMaxTransfer)
        return Fail(ERROR_INVALID_PARAMETER);
    // Zeroed up front, so a timeout or an error completion reports zero bytes.
    if (lpBytesReturned) *lpBytesReturned = 0;

    const auto* in = static_cast<const std::uint8_t*>(lpInBuffer);
    Message request = channel::MakeRequest(Kind::DeviceControl, {in, in + nInBufferSize});
    request.code = dwIoControlCode;
    // Carries the caller's output capacity to the host with the request.
    request.length = nOutBufferSize;
    const auto done = file->Call(std::move(request));
    if (!done) return Fail(ERROR_SEM_TIMEOUT);
    // A warning copies its data and sets the count, then still returns FALSE below with its
    // translated code.
    if (!IsError(done->status)) {
        const DWORD n = CopyOut(*done, lpOutBuffer, nOutBufferSize);
        if (lpBytesReturned) *lpBytesReturned = n;
    }
    if (!NT_SUCCESS(done->status)) return Fail(Win32ErrorFromStatus(done->status));
    tLastError = ERROR_SUCCESS;
    return TRUE;
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
    auto file = Handles().Find<File>(hFile);
    if (!file) return Fail(ERROR_INVALID_HANDLE);
    if ((nNumberOfBytesToRead > 0 && !lpBuffer) || nNumberOfBytesToRead > channel::kMaxTransfer ||
        (file->overlapped && !lpOverlapped))
        return Fail(ERROR_INVALID_PARAMETER);
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
    Message request = channel::MakeRequest(Kind::Read);
    request.length = nNumberOfBytesToRead;

    if (!file->overlapped) {
        // A synchronous read waits, as on Win32.
        const Message done = *file->client->CallUntil(std::move(request),
                                                      std::chrono::steady_clock::time_point::max());
        // Errors copy nothing; warnings copy, as in DeviceIoControl.
        const DWORD n = IsError(done.status) ? 0 : CopyOut(done, lpBuffer, nNumberOfBytesToRead);
        if (lpNumberOfBytesRead) *lpNumberOfBytesRead = n;
        if (!NT_SUCCESS(done.status)) return Fail(Win32ErrorFromStatus(done.status));
        tLastError = ERROR_SUCCESS;
        return TRUE;
    }

    auto event = Handles().Find<Event>(lpOverlapped->hEvent);
    // Reset before the read is submitted, so a signal left from an earlier read cannot pass for
    // this one. An hEvent not in the table just means no signal.
    if (event) event->Reset();
    {
        std::lock_guard lock(file->state->mutex);
        // Marked pending under the mutex before submission, so GetOverlappedResult never reads a
        // status left by an earlier read.
        lpOverlapped->Internal = StatusField(STATUS_PENDING);
        lpOverlapped->InternalHigh = 0;
    }
    file->client->Submit(
        std::move(request), [state = file->state, event, lpBuffer, nNumberOfBytesToRead,
                             lpOverlapped](const Message& done) {
            {
                std::lock_guard lock(state->mutex);
                // After a close, the caller's buffer and OVERLAPPED may no longer exist, so the
                // callback touches neither.
                if (state->closed) return;
                lpOverlapped->InternalHigh =
                    IsError(done.status) ? 0 : CopyOut(done, lpBuffer, nNumberOfBytesToRead);
                lpOverlapped->Internal = StatusField(done.status);
            }
            // Signalled outside the file mutex. Waiters re-read Internal under that mutex, so the
            // order of the two is harmless.
            if (event) event->Set();
        });
    // Always FALSE with ERROR_IO_PENDING, even when the callback has already run. The outcome is
    // read from the OVERLAPPED through GetOverlappedResult.
    return Fail(ERROR_IO_PENDING);
}

BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped,
                         LPDWORD lpNumberOfBytesTransferred, BOOL bWait) {
    auto file = Handles().Find<File>(hFile);
    if (!file) return Fail(ERROR_INVALID_HANDLE);
    if (!lpOverlapped) return Fail(ERROR_INVALID_PARAMETER);
    auto read = [&] {
        std::lock_guard lock(file->state->mutex);
        // Status and count are read together under the file mutex, so both always come from the
        // same completion.
        return std::pair{StatusOf(lpOverlapped->Internal),
                         static_cast<DWORD>(lpOverlapped->InternalHigh)};
    };
    auto [status, bytes] = read();
    // Any status other than pending is final, including one written before this call.
    if (status == STATUS_PENDING) {
        if (!bWait) return Fail(ERROR_IO_INCOMPLETE);
        auto event = Handles().Find<Event>(lpOverlapped->hEvent);
        // Waiting needs the event; without one in the table the call fails instead of polling.
        if (!event) return Fail(ERROR_INVALID_HANDLE);
        // Completion is certain: the driver completes the read, or the host's end of the
        // connection goes and takes every pending request with it.
        while (status == STATUS_PENDING) {
            // The status decides, not the wake-up. The event can also be set by SetEvent or by
            // another read sharing it, so Internal is re-read after each wait.
            event->Wait(INFINITE);
            std::tie(status, bytes) = read();
        }
    }
    // Reported on failure too; an error completion has stored 0.
    if (lpNumberOfBytesTransferred) *lpNumberOfBytesTransferred = bytes;
    if (!NT_SUCCESS(status)) return Fail(Win32ErrorFromStatus(status));
    tLastError = ERROR_SUCCESS;
    return TRUE;
}

BOOL DeviceStillConnected(HANDLE hDevice) {
    auto file = Handles().Find<File>(hDevice);
    if (!file) return Fail(ERROR_INVALID_HANDLE);
    // Asks the client's own state without a round trip, so this reflects only what the connection
    // already knows.
    if (file->client->Ended()) return Fail(ERROR_DEVICE_NOT_CONNECTED);
    tLastError = ERROR_SUCCESS;
    return TRUE;
}

BOOL CancelIo(HANDLE hFile) {
    auto file = Handles().Find<File>(hFile);
    if (!file) return Fail(ERROR_INVALID_HANDLE);
    // Neither waits nor touches any OVERLAPPED; cancelled reads still finish through their
    // callbacks.
    file->CancelAll();
    return TRUE;
}

HANDLE CreateEventA(const void* lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                    LPCSTR lpName) {
    (void)lpEventAttributes;
    if (lpName) {
        Fail(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    tLastError = ERROR_SUCCESS;
    // Any nonzero BOOL counts as true.
    return Handles().Add(std::make_shared<Event>(bManualReset != FALSE, bInitialState != FALSE));
}

BOOL SetEvent(HANDLE hEvent) {
    auto event = Handles().Find<Event>(hEvent);
    if (!event) return Fail(ERROR_INVALID_HANDLE);
    event->Set();
    return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
    auto event = Handles().Find<Event>(hEvent);
    if (!event) return Fail(ERROR_INVALID_HANDLE);
    event->Reset();
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    // Only events are waitable; a file handle gives WAIT_FAILED, the same as an unknown handle.
    auto event = Handles().Find<Event>(hHandle);
    if (!event) {
        tLastError = ERROR_INVALID_HANDLE;
        return WAIT_FAILED;
    }
    return event->Wait(dwMilliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL CloseHandle(HANDLE hObject) {
    // Removal invalidates the handle for every later call at once. Calls already inside keep the
    // File alive through their own references.
    auto object = Handles().Remove(hObject);
    if (!object) return Fail(ERROR_INVALID_HANDLE);
    if (auto file = std::dynamic_pointer_cast<File>(object)) {
        {
            std::lock_guard lock(file->state->mutex);
            // Set before the cancel goes out, so the completions the cancel provokes find it set.
            file->state->closed = true;
        }
        file->CancelAll();
    }
    return TRUE;
}

void Sleep(DWORD dwMilliseconds) {
    // Zero yields the time slice instead of sleeping.
    if (dwMilliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

}  // namespace nvc::user
