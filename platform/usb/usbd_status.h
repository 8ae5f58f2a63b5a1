// USBD status codes: the outcome of one USB request block as the bus reports it in the block's
// header, and the I/O status the bus completes the carrying request with.
#pragma once

#include <cstdint>

#include "common/status.h"

namespace nvc {

using USBD_STATUS = std::int32_t;

constexpr USBD_STATUS UsbdStatus(std::uint32_t value) {
    return static_cast<USBD_STATUS>(value);
}

inline constexpr USBD_STATUS USBD_STATUS_SUCCESS = 0x00000000;
inline constexpr USBD_STATUS USBD_STATUS_PENDING = 0x40000000;
inline constexpr USBD_STATUS USBD_STATUS_STALL_PID = UsbdStatus(0xC0000004);
inline constexpr USBD_STATUS USBD_STATUS_DEV_NOT_RESPONDING = UsbdStatus(0xC0000005);
inline constexpr USBD_STATUS USBD_STATUS_BUFFER_OVERRUN = UsbdStatus(0xC000000C);
inline constexpr USBD_STATUS USBD_STATUS_ENDPOINT_HALTED = UsbdStatus(0xC0000030);
inline constexpr USBD_STATUS USBD_STATUS_BUFFER_TOO_SMALL = UsbdStatus(0xC0003000);
inline constexpr USBD_STATUS USBD_STATUS_DEVICE_GONE = UsbdStatus(0xC0007000);
inline constexpr USBD_STATUS USBD_STATUS_CANCELED = UsbdStatus(0xC0010000);
inline constexpr USBD_STATUS USBD_STATUS_INVALID_URB_FUNCTION = UsbdStatus(0x80000200);
inline constexpr USBD_STATUS USBD_STATUS_INVALID_PARAMETER = UsbdStatus(0x80000300);
inline constexpr USBD_STATUS USBD_STATUS_ERROR_BUSY = UsbdStatus(0x80000400);
inline constexpr USBD_STATUS USBD_STATUS_INVALID_PIPE_HANDLE = UsbdStatus(0x80000600);
inline constexpr USBD_STATUS USBD_STATUS_REQUEST_FAILED = UsbdStatus(0x80000500);

constexpr bool USBD_SUCCESS(USBD_STATUS status) {
    return status >= 0;
}

// The I/O status of the request that carried a block: the touch driver tells "device not
// responding" from other failures by STATUS_UNSUCCESSFUL plus the block's own status, so
// every device-side error is STATUS_UNSUCCESSFUL; only cancellation, a vanished device and a
// malformed block get their own codes.
constexpr NTSTATUS NtStatusFromUsbd(USBD_STATUS status) {
    if (USBD_SUCCESS(status)) return STATUS_SUCCESS;
    switch (status) {
        case USBD_STATUS_CANCELED:
            return STATUS_CANCELLED;
        case USBD_STATUS_DEVICE_GONE:
            return STATUS_DEVICE_NOT_CONNECTED;
        case USBD_STATUS_INVALID_URB_FUNCTION:
        case USBD_STATUS_INVALID_PARAMETER:
        case USBD_STATUS_INVALID_PIPE_HANDLE:
            return STATUS_INVALID_PARAMETER;
        case USBD_STATUS_ERROR_BUSY:
            return STATUS_DEVICE_BUSY;
        default:
            return STATUS_UNSUCCESSFUL;
    }
}

}  // namespace nvc
