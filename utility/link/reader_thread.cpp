#include "utility/link/reader_thread.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>

#include "common/status.h"

namespace nvc::link {

using namespace nvc::user;

ReaderThread::ReaderThread(const Config& config)
    : config_(config), readEvent_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {
    thread_ = std::thread([this] { Run(); });
    id_ = thread_.get_id();
}

ReaderThread::~ReaderThread() {
    Stop();
    Join();
    if (readEvent_) CloseHandle(readEvent_);
}

void ReaderThread::Stop() {
    listening_ = false;
    if (config_.readHandle) CancelIo(config_.readHandle);
    if (config_.port) config_.port->Refuse(id_);
    // The wait for the read sleeps until something ends it: this is one.
    SetEvent(readEvent_);
}

void ReaderThread::Join() {
    if (!thread_.joinable()) return;
    thread_.join();
    if (config_.port) config_.port->Accept(id_);
}

std::optional<std::vector<std::uint8_t>> ReaderThread::TakeFrameLocked() {
    if (!frameWaiting_) return std::nullopt;
    frameWaiting_ = false;
    const auto n = std::min(sharedCount_, sharedBuffer_.size());
    return std::vector<std::uint8_t>(sharedBuffer_.begin(), sharedBuffer_.begin() + n);
}

void ReaderThread::Run() {
    pthread_setname_np(pthread_self(), kThreadName);
    OVERLAPPED ov{};
    ov.hEvent = readEvent_;
    int errorsInRow = 0;
    DWORD ended = ERROR_SUCCESS;  // why the device link ended, if it did
    while (listening_ && config_.readHandle && readEvent_) {
        Sleep(0);
        DWORD count = 0;
        DWORD error = ERROR_SUCCESS;
        if (!ReadFile(config_.readHandle, own_.data(), kReadLength, nullptr, &ov) &&
            GetLastError() != ERROR_IO_PENDING) {
            error = GetLastError();
        } else if (!WaitForRead(ov, count, error)) {
            break;
        }
        if (count > 0) {
            errorsInRow = 0;
            HandOver(count);
            continue;
        }
        if (!listening_) break;
        // The driver cancelled the read (the panel went) or the host has gone: the link is over.
        if (error == ERROR_OPERATION_ABORTED || error == ERROR_DEVICE_NOT_CONNECTED) {
            ended = error;
            break;
        }
        if (error == ERROR_SUCCESS) continue;
        // Another reader holds the device's read; ours gets it once that one lets go.
        if (error == ERROR_BUSY) {
            Sleep(kErrorBackoffMs);
            continue;
        }
        PostStatus(error);
        if (++errorsInRow >= kMaxErrorsInRow) {
            ended = error;
            break;
        }
        Sleep(kErrorBackoffMs);
    }
    // The main thread closes the handles; a stop it asked for is not reported back.
    if (ended != ERROR_SUCCESS && listening_) PostStatus(ended);
    {
        std::lock_guard lock(endMutex_);
        finished_ = true;
    }
    ended_.notify_all();
}

bool ReaderThread::WaitFinished(DWORD ms) {
    std::unique_lock lock(endMutex_);
    return ended_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return finished_.load(); });
}

bool ReaderThread::WaitForRead(OVERLAPPED& ov, DWORD& count, DWORD& error) {
    // The read may wait for a touch all day, so the wait has no steps: the read's completion
    // or Stop ends it. A Stop that came before this read was issued is seen here, since the
    // read reset the event Stop set.
    for (;;) {
        if (!listening_ || WaitForSingleObject(readEvent_, INFINITE) == WAIT_FAILED) {
            FinishCancelledRead(ov);
            return false;
        }
        error = GetOverlappedResult(config_.readHandle, &ov, &count, FALSE) ? ERROR_SUCCESS
                                                                            : GetLastError();
        // Signalled with the read still running: it is waited for, never followed by another
        // read into the same OVERLAPPED while it can still complete into it.
        if (error != ERROR_IO_INCOMPLETE) return true;
    }
}

void ReaderThread::FinishCancelledRead(OVERLAPPED& ov) {
    CancelIo(config_.readHandle);
    DWORD count = 0;
    // The cancelled read completes promptly (or with the host's end of the connection). For a
    // host that never completes it, the main thread closes the handle: that detaches the read
    // and ends this wait (the handle is then invalid).
    while (!GetOverlappedResult(config_.readHandle, &ov, &count, FALSE) &&
           GetLastError() == ERROR_IO_INCOMPLETE)
        Sleep(10);
}

void ReaderThread::HandOver(DWORD count) {
    {
        std::lock_guard lock(shared_);
        std::copy_n(own_.begin(), std::min<std::size_t>(count, kReadLength), sharedBuffer_.begin());
        sharedCount_ = count;
        frameWaiting_ = true;
    }
    if (!config_.port || config_.message == 0) return;
    if (!config_.port->Send(config_.message, count, 0)) return;  // refused: the link stops
    for (DWORD waited = 0; waited < kHandOffWaitMs && listening_; waited += kHandOffWaitStepMs)
        if (WaitForSingleObject(config_.handOffEvent, kHandOffWaitStepMs) != WAIT_TIMEOUT) break;
}

void ReaderThread::PostStatus(DWORD status) {
    if (config_.port && config_.message != 0)
        config_.port->Post(config_.message, 0, static_cast<std::intptr_t>(status));
}

}  // namespace nvc::link
