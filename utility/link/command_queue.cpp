// The command queue, the sender and the receive dispatch.
#include <array>
#include <exception>

#include "common/control_codes.h"
#include "common/setting_values.h"
#include "common/status.h"
#include "utility/link/device_link.h"
#include "utility/link/link_texts.h"

namespace nvc::link {

using namespace nvc::user;

namespace {

// Marks a send as under way for as long as it runs.
class SendingScope {
  public:
    explicit SendingScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~SendingScope() { flag_ = false; }
    SendingScope(const SendingScope&) = delete;
    SendingScope& operator=(const SendingScope&) = delete;

  private:
    bool& flag_;
};

}  // namespace

void DeviceLink::SendComData(std::int32_t iotype, std::int32_t ioctl, std::int32_t delay,
                             std::int32_t size, std::optional<std::span<const std::int32_t>> buff,
                             bool waitRecv, bool waitRecvDrv) {
    cSendData record;
    record.iotype = iotype;
    record.ioctl = ioctl;
    record.SendDelay = delay;
    record.WaitRecv = waitRecv;
    record.WaitRecvDrv = waitRecvDrv;
    if (size > 0 && buff) record.SetBuffer(*buff, size);
    sendQueue_.push_back(std::move(record));
    tmSendProc_.Resume();
}

bool DeviceLink::WaitForSendLock() {
    // A queued command waiting for its reply holds the lock until the reply or its time-out;
    // a direct send waits for that instead of closing the link under it.
    for (std::int32_t waited = 0; mSendLock; waited += kSendLockPollMs) {
        if (waited >= kSendLockWaitMs) return false;
        host_.Pause(kSendLockPollMs);
    }
    return true;
}

std::int32_t DeviceLink::SendToDevice(std::int32_t iotype, std::int32_t ioctl,
                                      const std::optional<std::vector<std::uint8_t>>& data,
                                      bool waitRecv, bool presetFF) {
    if (iotype != 2) return 0;
    // The waits below, the one for the lock among them, let window messages run; a send they
    // start would overtake this one or act on its link.
    if (sending_) return -1;
    SendingScope scope(sending_);
    if (!WaitForSendLock()) return -1;
    mSendLock = true;

    const bool listen = waitRecv || (appMode_ == kAppModeCalibration && ioctl == kFnCalibStart);
    if (listen) {
        if (!OpenDevice(kDeviceName, kReadHandle)) return SendFailed();
        if (StartListen() == 1) host_.Pause(1000);
    }
    if (!OpenDevice(kDeviceName, kWriteHandle)) {
        if (listen) CloseDevice(kBothHandles);
        return SendFailed();
    }
    if (waitRecv) StartFormTimer(kRecvCheckTimer, kRecvCheckMs, "");

    std::vector<std::uint8_t> input = data.value_or(std::vector<std::uint8_t>{});
    std::array<std::uint8_t, 256> output{};
    if (presetFF) output[0] = 0xFF;
    DWORD returned = 0;
    const BOOL ok =
        DeviceIoControl(gDeviceWriteHandle, TouchControlCode(static_cast<std::uint32_t>(ioctl)),
                        input.empty() ? nullptr : input.data(), static_cast<DWORD>(input.size()),
                        output.data(), static_cast<DWORD>(output.size()), &returned, nullptr);
    if (ok) {
        std::int32_t result = 0;
        if (!waitRecv) {
            if (appMode_ != kAppModeCalibration) {
                // The driver answers a touch gate request with the state it now has.
                if ((ioctl == kFnTouchDisable || ioctl == kFnTouchEnable) && returned > 0 &&
                    output[0] != ioctl - kFnTouchDisable)
                    result = -1;
                CloseAfterCommand();
            } else if (ioctl == kFnCalibEnd) {
                CloseDevice(kBothHandles);
            }
            mSendLock = false;
        }
        return result;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_DEVICE_NOT_CONNECTED || error == ERROR_OPERATION_ABORTED)
        SurpriseRemoveDevice();
    else if (!waitRecv)
        CloseDeviceHandle(kWriteHandle);
    return SendFailed();
}

std::int32_t DeviceLink::SendFailed() {
    StartFormTimer(kSearchTimer, 10, "");
    mSendLock = false;
    return -1;
}

void DeviceLink::CloseAfterCommand() {
    // While the right button is selected the reader stays: the driver forgets a report that
    // comes while no handle is open, and a right click may end at any moment.
    if (host_.BtnSel() == button_select::kRight && ReaderRunning()) {
        CloseDeviceHandle(kWriteHandle);
        mSendLock = false;
        host_.UnloadCalibrationScreen();
        return;
    }
    CloseDevice(kBothHandles);
    if (host_.BtnSel() == button_select::kRight && OpenDevice(kDeviceName, kReadHandle))
        StartListen();
}

ui::Timer& DeviceLink::FormTimer(std::int32_t kind) {
    if (kind == kRecvCheckTimer) return tmRecvChk_;
    if (kind == kSendTimer) return tmSendProc_;
    return host_.SearchTimer();
}

void DeviceLink::StartFormTimer(std::int32_t kind, std::int32_t interval, const std::string& tag) {
    if (kind == kRecvCheckTimer) host_.SetStatusText("");
    ui::Timer& timer = FormTimer(kind);
    if (timer.Enabled()) timer.SetEnabled(false);
    if (kind == kRecvCheckTimer || kind == kSendTimer) timer.Tag = tag;
    timer.SetInterval(interval);
    timer.SetEnabled(true);
}

void DeviceLink::KillTimer(std::int32_t kind) {
    ui::Timer& timer = FormTimer(kind);
    timer.SetEnabled(false);
    timer.SetInterval(0);
}

void DeviceLink::ResetSendTimerProc() {
    appMode_ = 1;
    StartFormTimer(kSendTimer, 50, "");
}

void DeviceLink::Tm_SendProc() {
    tmSendProc_.SetEnabled(false);
    try {
        if (!mSendLock && !sending_ && !sendQueue_.empty()) {
            const cSendData record = std::move(sendQueue_.front());
            sendQueue_.pop_front();
            host_.DoEvents();
            host_.SearchTimer().SetInterval(2000);
            SendToDevice(record.iotype, record.ioctl, record.GetBuffer(), record.WaitRecv, false);
        }
    } catch (const std::exception& e) {
        // A failed step must not stall every later command: say so and keep sending. A send
        // it broke off is not waiting for a reply (no receive check runs), so nothing else
        // would release its lock and link.
        host_.SetStatusText(e.what());
        if (mSendLock && !tmRecvChk_.Running()) CloseDevice(kBothHandles);
    }
    tmSendProc_.SetEnabled(true);
    if (sendQueue_.empty()) tmSendProc_.Suspend();
}

void DeviceLink::Tm_RecvChk() {
    KillTimer(kRecvCheckTimer);
    host_.SetStatusText(NoResponseText(host_.TextLanguage()));
    CloseAfterCommand();
    appMode_ = 1;
    StartFormTimer(kSearchTimer, 10, "");
}

void DeviceLink::Tm_RecvProc() {
    if (receiveQueue_.empty()) return;
    const std::vector<std::uint8_t> frame = std::move(receiveQueue_.front());
    receiveQueue_.pop_front();
    if (receiveQueue_.empty()) tmRecvProc_.Suspend();
    if (frame.empty()) return;
    const std::uint8_t first = frame.front();
    if (first == kInformationFrameByte) {
        CloseAfterCommand();
        Get_InformationFrame(frame);
    } else if (IsTouchStatus(first)) {
        if (appMode_ == kAppModeCalibration) host_.UpdateTouchData(frame);
    } else if (first == kRightClickReportByte) {
        if (host_.BtnSel() == button_select::kRight)
            host_.MouseBtnSelect(button_select::kLeft, false);
    }
}

void DeviceLink::Command7_Click() {
    Set_GetInformationFrame(0);
}

void DeviceLink::Command3_Click() {
    // The send closes the link when it is done.
    SendToDevice(2, kFnCalibEnd, std::nullopt, false, false);
}

void DeviceLink::Command6_Click(std::int16_t selectedIndex) {
    Set_DeviceSelectFrame(selectedIndex);
}

}  // namespace nvc::link
