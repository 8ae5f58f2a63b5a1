// Handles, events, the reader thread and the hand-off of frames.
#include "utility/link/device_link.h"

#include <exception>

#include "common/control_codes.h"
#include "common/registry_names.h"
#include "common/status.h"

namespace nvc::link {

using namespace nvc::user;

DeviceLink::DeviceLink(LinkHost& host, ui::Scheduler& scheduler)
    : host_(host), tmSendProc_(scheduler), tmRecvChk_(scheduler), tmRecvProc_(scheduler) {
    tmSendProc_.OnTick([this] { Tm_SendProc(); });
    tmRecvChk_.OnTick([this] { Tm_RecvChk(); });
    tmRecvProc_.OnTick([this] { Tm_RecvProc(); });
    tmRecvProc_.SetInterval(kRecvProcIntervalMs);
    // Each timer that polls a queue sleeps while its queue is empty: what fills the queue
    // resumes it. The idle agent runs all day and must not wake for nothing.
    tmRecvProc_.Suspend();
    // As the window is designed: the receive check fires once right after startup.
    tmRecvChk_.SetInterval(10);
}

DeviceLink::~DeviceLink() {
    StopListen();
    ReapReaders(true);
    CloseDeviceHandle(kBothHandles);
    CloseEvents();
    UnregisterLinkMessage();
}

bool DeviceLink::OpenDevice(std::string_view name, std::int32_t mode) {
    const std::string path = "\\\\.\\" + std::string(name);
    constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE;
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
    if ((mode & kReadHandle) && !gDeviceReadHandle) {
        HANDLE h = CreateFileA(path.c_str(), kAccess, kShare, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        gDeviceReadHandle = h;
    }
    if (!(mode & kWriteHandle)) return true;
    if (gDeviceWriteHandle) return mode == kWriteHandle;
    HANDLE h = CreateFileA(path.c_str(), kAccess, kShare, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    gDeviceWriteHandle = h;
    return true;
}

void DeviceLink::CloseDeviceHandle(std::int32_t flags) {
    if ((flags & kWriteHandle) && gDeviceWriteHandle) {
        CloseHandle(gDeviceWriteHandle);
        gDeviceWriteHandle = nullptr;
    }
    if ((flags & kReadHandle) && gDeviceReadHandle) {
        CloseHandle(gDeviceReadHandle);
        gDeviceReadHandle = nullptr;
    }
}

// Each reader makes its own read event: one shared by readers lets a signal meant for an
// earlier reader's read wake the next one.
void DeviceLink::CreateEvents() {
    if (!handOffEvent_) handOffEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

void DeviceLink::CloseEvents() {
    if (handOffEvent_) CloseHandle(handOffEvent_);
    handOffEvent_ = nullptr;
}

void DeviceLink::RegisterLinkMessage(ui::MessagePort& mainWindow) {
    UnregisterLinkMessage();
    mainWindow_ = &mainWindow;
    linkMessage_ = ui::RegisterWindowMessageA(std::string(kLinkMessageName).c_str());
    previousProcedure_ = mainWindow.SetHandler(
        [this](std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
            const std::intptr_t result =
                previousProcedure_ ? previousProcedure_(message, wParam, lParam) : 0;
            if (message == linkMessage_) GetRecvedData(wParam, lParam);
            return result;
        });
}

void DeviceLink::UnregisterLinkMessage() {
    if (!mainWindow_) return;
    mainWindow_->SetHandler(std::move(previousProcedure_));
    previousProcedure_ = nullptr;
    mainWindow_ = nullptr;
    linkMessage_ = 0;
}

bool DeviceLink::ReaderRunning() const {
    return reader_ && !reader_->Finished();
}

std::int32_t DeviceLink::StartListen() {
    ReapReaders(false);
    if (ReaderRunning()) return 0;
    reader_.reset();  // one that ended by itself has nothing left to wait for
    reader_ = std::make_unique<ReaderThread>(
        ReaderThread::Config{gDeviceReadHandle, handOffEvent_, mainWindow_, linkMessage_});
    return 1;
}

void DeviceLink::StopListen() {
    ReapReaders(false);
    if (!reader_) return;
    reader_->Stop();
    // A reader whose frame is being taken further down this stack waits in its hand-off
    // until that returns: it is joined later, not here.
    if (handOffsInProgress_ > 0) {
        stoppedReaders_.push_back(std::move(reader_));
        return;
    }
    // The host completes the cancelled read at once. One that has not within the bound of a
    // device request loses the read handle: closing it detaches the read, and the reader ends.
    if (!reader_->WaitFinished(DeviceRequestTimeoutMs())) CloseDeviceHandle(kReadHandle);
    reader_.reset();
}

void DeviceLink::ReapReaders(bool wait) {
    std::erase_if(stoppedReaders_, [&](const auto& reader) {
        if (!wait && !reader->Finished()) return false;
        reader->Join();
        return true;
    });
}

void DeviceLink::Thread_Lock() {
    if (reader_) reader_->Lock();
}

void DeviceLink::Thread_UnLock() {
    if (reader_) reader_->Unlock();
}

void DeviceLink::GetRecvedData(std::uintptr_t wParam, std::intptr_t lParam) {
    // Runs from the window's message loop, which an error must not leave (the program would
    // end): it is reported as the send timer reports its errors.
    try {
        if (wParam > 0)
            TakeFrame();
        else if (lParam == static_cast<std::intptr_t>(ERROR_OPERATION_ABORTED) ||
                 lParam == static_cast<std::intptr_t>(ERROR_DEVICE_NOT_CONNECTED))
            SurpriseRemoveDevice();
    } catch (const std::exception& e) {
        host_.SetStatusText(e.what());
    }
}

void DeviceLink::TakeFrame() {
    if (!reader_) return;
    Thread_Lock();
    auto frame = reader_->TakeFrameLocked();
    Thread_UnLock();
    if (!frame) return;  // not a hand-off of the reader's
    KillTimer(kRecvCheckTimer);
    std::exception_ptr failure;
    try {
        struct InProgress {
            int& depth;
            explicit InProgress(int& d) : depth(++d) {}
            ~InProgress() { --depth; }
        } inProgress(handOffsInProgress_);
        host_.Pause(10);
    } catch (...) {
        // The reader goes on and the frame is kept all the same: with the receive check
        // stopped, only the frame can finish the command that waits for it.
        failure = std::current_exception();
    }
    SetEvent(handOffEvent_);
    receiveQueue_.push_back(std::move(*frame));
    tmRecvProc_.Resume();
    if (failure) std::rethrow_exception(failure);
}

void DeviceLink::CloseDevice(std::int32_t flags) {
    StopListen();
    CloseDeviceHandle(flags);
    mSendLock = false;
    host_.UnloadCalibrationScreen();
}

void DeviceLink::SurpriseRemoveDevice() {
    CloseDevice(kBothHandles);
    KillTimer(kSendTimer);
    KillTimer(kRecvCheckTimer);
    sendQueue_.clear();
    receiveQueue_.clear();
    tmRecvProc_.Suspend();
    ResetSendTimerProc();
}

void DeviceLink::AllTerminate() {
    if (appMode_ == kAppModeCalibration && OpenDevice(kDeviceName, kWriteHandle)) {
        // Leave the panel in normal reporting: the driver ends raw mode on this request.
        DWORD returned = 0;
        DeviceIoControl(gDeviceWriteHandle, IOCTL_CALIB_END, nullptr, 0, nullptr, 0, &returned,
                        nullptr);
    }
    StopListen();
    ReapReaders(true);
    CloseDeviceHandle(kBothHandles);
    host_.EndProcess();
}

}  // namespace nvc::link
