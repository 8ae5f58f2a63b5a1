#include "driver/device/control_device.h"

#include <cstring>
#include <string>

#include "common/control_codes.h"
#include "common/setting_values.h"
#include "driver/device/device_parameters.h"
#include "driver/device/touch_driver.h"
#include "driver/device/usb_transport.h"
#include "driver/pipeline/complete_request.h"
#include "driver/pipeline/mouse_delivery.h"
#include "driver/pipeline/pointer_events.h"
#include "driver/pipeline/spin_lock_guard.h"
#include "driver/pipeline/utility_requests.h"

namespace nvc {

using namespace kernel;

namespace {

constexpr std::int32_t kResetBeepHz = 100;
constexpr std::int32_t kResetBeepMs = 1000;

NTSTATUS Read(TouchDeviceContext& d, PIRP irp) {
    BindHandleToPanel(IoGetCurrentIrpStackLocation(irp)->FileObject, d);
    NTSTATUS status;
    {
        SpinLockGuard lock(d.RequestLock);
        if (RequestIsHeld(d)) {
            status = STATUS_DEVICE_BUSY;
        } else {
            SetReaderAttached(d.FrameQueue, 1);
            if (TakeFrame(d, irp)) return STATUS_SUCCESS;  // completed with the oldest frame
            status = HoldRequestForFrame(d, irp);
        }
    }
    if (status == STATUS_PENDING) {
        WakeReader(d);  // the reader thread starts the transfer
        return STATUS_PENDING;
    }
    return CompleteRequest(irp, status);
}

NTSTATUS WaitForFrame(TouchDeviceContext& d, PIRP irp) {
    NTSTATUS status;
    {
        SpinLockGuard lock(d.RequestLock);
        // A request already held: this one returns at once, empty.
        if (RequestIsHeld(d)) return CompleteRequest(irp, STATUS_SUCCESS);
        status = HoldRequestForFrame(d, irp);
    }
    return status == STATUS_PENDING ? STATUS_PENDING : CompleteRequest(irp, status);
}

NTSTATUS SelectByName(PIRP irp, ULONG inputLength) {
    if (inputLength > kSelectInputMaxBytes || inputLength % 2 != 0)
        return CompleteRequest(irp, STATUS_INVALID_PARAMETER);
    const auto* bytes = static_cast<const std::uint8_t*>(irp->AssociatedIrp.SystemBuffer);
    std::u16string wanted;
    for (ULONG i = 0; i + 1 < inputLength; i += 2)
        wanted.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    // The copy is terminated at its first zero, as a zeroed 512-byte buffer would be.
    wanted = wanted.substr(0, wanted.find(u'\0'));

    return CompleteRequest(irp, SelectDeviceByName(wanted));
}

// The gate is shared by every session: each handle holds it or not, and the answer is this
// handle's new state, whatever other sessions hold.
NTSTATUS SetTouchEnabled(PIRP irp, ULONG outputLength, bool enabled) {
    if (outputLength < 1) return CompleteRequest(irp, STATUS_BUFFER_TOO_SMALL);
    const NTSTATUS status = HoldTouchGate(irp, enabled);
    if (!NT_SUCCESS(status)) return CompleteRequest(irp, status);
    *static_cast<std::uint8_t*>(irp->AssociatedIrp.SystemBuffer) = enabled ? 1 : 0;
    return CompleteRequest(irp, STATUS_SUCCESS, 1);
}

NTSTATUS Control(TouchDeviceContext& d, PIRP irp) {
    const auto& p = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl;
    const auto* input = static_cast<const std::uint8_t*>(irp->AssociatedIrp.SystemBuffer);
    switch (p.IoControlCode) {
        case IOCTL_MOUS_EEVENT:
            return CompleteRequest(irp, STATUS_SUCCESS);
        case IOCTL_VENDOR_REQUEST:
            if (p.InputBufferLength == 0) return CompleteRequest(irp, STATUS_SUCCESS);
            return CompleteRequest(irp, SendVendorCommand(d, Bytes(input, p.InputBufferLength)));
        case IOCTL_RESET_PIPE:
            ResetInterruptPipe(d);  // its status is not reported
            Beep(d, kResetBeepHz, kResetBeepMs);
            return CompleteRequest(irp, STATUS_SUCCESS);
        case IOCTL_WAITINT:
            return WaitForFrame(d, irp);
        case IOCTL_CALIB_START: {
            BindHandleToPanel(IoGetCurrentIrpStackLocation(irp)->FileObject, d);
            SpinLockGuard lock(d.TransferLock);
            SetRawMode(d, true);
        }
            return CompleteRequest(irp, STATUS_SUCCESS);
        case IOCTL_CALIB_END: {
            // The utility is released first; the next touch after raw mode ends already uses
            // the settings read here.
            CompleteRequest(irp, STATUS_SUCCESS);
            ReadDeviceSettings(d, ServiceKeyPath());
            SpinLockGuard lock(d.TransferLock);
            SetRawMode(d, false);
            return STATUS_SUCCESS;
        }
        case IOCTL_START_INT:
            WakeReader(d);
            return CompleteRequest(irp, STATUS_SUCCESS);
        case IOCTL_STOP_INT:
            CancelInterruptRead(d);
            return CompleteRequest(irp, STATUS_SUCCESS);
        case IOCTL_TOUCH_DISABLE:
            return SetTouchEnabled(irp, p.OutputBufferLength, false);
        case IOCTL_TOUCH_ENABLE:
            return SetTouchEnabled(irp, p.OutputBufferLength, true);
        case IOCTL_SET_RIGHT_BUTTON:
            if (p.InputBufferLength < 1) return CompleteRequest(irp, STATUS_INVALID_PARAMETER);
            InterlockedExchange(&TouchDriver().ButtonMode, (input[0] & button_select::kRight)
                                                               ? kButtonModeRightOnce
                                                               : kButtonModeLeft);
            return CompleteRequest(irp, STATUS_SUCCESS);
        case IOCTL_SELECT_DEVICE:
            return SelectByName(irp, p.InputBufferLength);
        default:
            return CompleteRequest(irp, STATUS_INVALID_DEVICE_REQUEST);
    }
}

// The prelude every read and device control shares: a selected panel that is not gone, held
// by its remove lock while the request is handled.
template <typename Handler>
NTSTATUS OnSelectedDevice(PIRP irp, Handler handle) {
    TouchDeviceContext* d = nullptr;
    const NTSTATUS locked = AcquireSelectedDevice(irp, &d);
    if (!NT_SUCCESS(locked)) return CompleteRequest(irp, locked);
    const NTSTATUS status = handle(*d, irp);
    genlib::GenericReleaseRemoveLock(&d->RemoveLock, irp);
    return status;
}

}  // namespace

NTSTATUS ControlDeviceRead(PIRP irp) {
    return OnSelectedDevice(irp, Read);
}

NTSTATUS ControlDeviceControl(PIRP irp) {
    return OnSelectedDevice(irp, Control);
}

}  // namespace nvc
