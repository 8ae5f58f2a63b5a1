// The configuration utility's end of the touch driver's control device: the read and write
// handles with their events and the reader thread, the command queue and its sender, the
// receive dispatch, and the controller frames the utility builds and parses.
//
// Everything here runs on the main window's thread (timers, sends, hand-offs); only the reader
// thread runs elsewhere. The main window is reached through LinkHost.
//
// The main window, at load: CreateEvents, RegisterLinkMessage(its message port), then
// StartFormTimer(kSendTimer, 50, "") for the send timer. At unload: StopListen, CloseEvents,
// UnregisterLinkMessage, CloseDeviceHandle(kBothHandles). The message port must outlive the link.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/control_codes.h"
#include "common/registry_names.h"
#include "platform/ui/message_port.h"
#include "platform/ui/scheduler.h"
#include "platform/ui/timer.h"
#include "platform/user/device_io.h"
#include "utility/link/gate_hold.h"
#include "utility/link/link_host.h"
#include "utility/link/reader_thread.h"
#include "utility/link/send_data.h"

namespace nvc::link {

inline constexpr std::string_view kDeviceName = kControlDeviceBaseName;

// Control-code function numbers the utility uses.
constexpr std::int32_t FunctionOf(std::uint32_t code) {
    return static_cast<std::int32_t>(ControlFunction(code));
}
inline constexpr std::int32_t kFnVendorRequest = FunctionOf(IOCTL_VENDOR_REQUEST);
inline constexpr std::int32_t kFnCalibStart = FunctionOf(IOCTL_CALIB_START);
inline constexpr std::int32_t kFnCalibEnd = FunctionOf(IOCTL_CALIB_END);
inline constexpr std::int32_t kFnTouchDisable = FunctionOf(IOCTL_TOUCH_DISABLE);
inline constexpr std::int32_t kFnTouchEnable = FunctionOf(IOCTL_TOUCH_ENABLE);
inline constexpr std::int32_t kFnSetRightButton = FunctionOf(IOCTL_SET_RIGHT_BUTTON);
inline constexpr std::int32_t kFnSelectDevice = FunctionOf(IOCTL_SELECT_DEVICE);

inline constexpr std::int16_t kAppModeCalibration = 5;

// The handles OpenDevice, CloseDeviceHandle and CloseDevice act on, as bits.
inline constexpr std::int32_t kWriteHandle = 1;
inline constexpr std::int32_t kReadHandle = 2;
inline constexpr std::int32_t kBothHandles = kWriteHandle | kReadHandle;

// The timers StartFormTimer and KillTimer act on.
inline constexpr std::int32_t kRecvCheckTimer = 0;
inline constexpr std::int32_t kSendTimer = 1;
inline constexpr std::int32_t kSearchTimer = 2;  // any other number names it too

// The key IOCTL_SELECT_DEVICE carries for an instance path "USB\Vid_vvvv&Pid_pppp\instance":
// "USB#" + instance, as UTF-16LE without terminator. Nothing for any other form of path.
std::optional<std::vector<std::uint8_t>> DeviceSelectKey(std::string_view hwInputString);

class DeviceLink {
  public:
    // Receive dispatch timer; the reply wait; how long a direct send waits for a queued
    // command's reply before it gives up.
    static constexpr std::int32_t kRecvProcIntervalMs = 1;
    static constexpr std::int32_t kRecvCheckMs = 2000;
    static constexpr std::int32_t kSendLockWaitMs = 3000;
    static constexpr std::int32_t kSendLockPollMs = 10;

    DeviceLink(LinkHost& host, ui::Scheduler& scheduler);
    ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // --- Handles, events and the reader ---
    // `mode` of kReadHandle and kWriteHandle. A write handle already open answers true only to
    // kWriteHandle alone.
    bool OpenDevice(std::string_view name, std::int32_t mode);
    // `flags` of kWriteHandle and kReadHandle.
    void CloseDeviceHandle(std::int32_t flags);
    void CreateEvents();
    void CloseEvents();
    // Hooks the main window's message port and registers the frame message; undone by
    // UnregisterLinkMessage.
    void RegisterLinkMessage(ui::MessagePort& mainWindow);
    void UnregisterLinkMessage();
    // 1 when it started a new reader thread, 0 when one was running.
    std::int32_t StartListen();
    void StopListen();
    void CloseDevice(std::int32_t flags);
    void SurpriseRemoveDevice();
    // Ends the program: a calibration run still in progress is ended in the driver first.
    void AllTerminate();
    void GetRecvedData(std::uintptr_t wParam, std::intptr_t lParam);
    void Thread_Lock();
    void Thread_UnLock();

    // --- Command queue and sender ---
    void SendComData(std::int32_t iotype, std::int32_t ioctl, std::int32_t delay, std::int32_t size,
                     std::optional<std::span<const std::int32_t>> buff, bool waitRecv,
                     bool waitRecvDrv);
    // 0 on success, -1 on failure.
    std::int32_t SendToDevice(std::int32_t iotype, std::int32_t ioctl,
                              const std::optional<std::vector<std::uint8_t>>& data, bool waitRecv,
                              bool presetFF);
    // `kind`: kRecvCheckTimer, kSendTimer or kSearchTimer.
    void StartFormTimer(std::int32_t kind, std::int32_t interval, const std::string& tag);
    void KillTimer(std::int32_t kind);
    void ResetSendTimerProc();
    std::int16_t GetAppMode() const { return appMode_; }
    void SetAppMode(std::int16_t mode) { appMode_ = mode; }

    void Tm_SendProc();
    void Tm_RecvChk();
    void Tm_RecvProc();

    // Hidden debug buttons of the main window: "Get Info", "Refresh", "SelectDev".
    void Command7_Click();
    void Command3_Click();
    void Command6_Click(std::int16_t selectedIndex);

    // --- Controller frames ---
    void Set_GetInformationFrame(std::int32_t delay);
    void Get_InformationFrame(const std::vector<std::uint8_t>& frame);
    // 0, 1 or 2; an empty name stands for the active panel's model (0 with none).
    std::int32_t ModelKind(std::string_view modelName) const;
    std::int32_t Set_DeviceSelectFrame(std::int16_t index);
    // Enable takes this session's hold on the logon gate, kept until the disable or the
    // program's end; disable gives it up.
    bool Set_TouchEnableFrame(std::int16_t enable, bool showMessage, bool modal);
    // Takes this session's hold on the gate again when the host that had it has gone.
    void RenewTouchGate() { gate_.Renew(); }
    void StartCalib();
    void StopCalib();

    // --- State the windows and tests look at ---
    user::HANDLE ReadHandle() const { return gDeviceReadHandle; }
    user::HANDLE WriteHandle() const { return gDeviceWriteHandle; }
    bool SendLock() const { return mSendLock; }
    bool ReaderRunning() const;
    std::size_t SendQueueLength() const { return sendQueue_.size(); }
    std::size_t ReceiveQueueLength() const { return receiveQueue_.size(); }
    ui::Timer& SendTimer() { return tmSendProc_; }
    ui::Timer& RecvCheckTimer() { return tmRecvChk_; }
    ui::Timer& RecvProcTimer() { return tmRecvProc_; }

  private:
    // Closes the link after a command has finished; while the right button is selected the
    // button window's reader is kept (or started again), so its report is not lost.
    void CloseAfterCommand();
    // The hand-off of a frame from the reader (GetRecvedData with a byte count).
    void TakeFrame();
    bool WaitForSendLock();
    std::int32_t SendFailed();
    void ReapReaders(bool wait);
    ui::Timer& FormTimer(std::int32_t kind);

    LinkHost& host_;
    user::HANDLE gDeviceReadHandle = nullptr;
    user::HANDLE gDeviceWriteHandle = nullptr;
    user::HANDLE handOffEvent_ = nullptr;
    ui::MessagePort* mainWindow_ = nullptr;
    ui::MessagePort::Handler previousProcedure_;
    std::uint32_t linkMessage_ = 0;

    std::unique_ptr<ReaderThread> reader_;
    // Readers stopped while one of their hand-offs was being taken: they end as soon as it
    // returns, and are joined then.
    std::vector<std::unique_ptr<ReaderThread>> stoppedReaders_;
    int handOffsInProgress_ = 0;

    std::deque<cSendData> sendQueue_;
    std::deque<std::vector<std::uint8_t>> receiveQueue_;
    bool mSendLock = false;
    bool sending_ = false;  // a send is under way further down the stack
    std::int16_t appMode_ = 0;

    GateHold gate_{kDeviceName};

    ui::Timer tmSendProc_;
    ui::Timer tmRecvChk_;
    ui::Timer tmRecvProc_;
};

}  // namespace nvc::link
