// The touch driver's side of the USB bus: configuring the panel, the reader thread that keeps
// one 8-byte interrupt transfer going and feeds every transfer to the frame assembler, vendor
// requests carrying controller commands, and the pipe reset. Every USB step is a request block
// sent down the stack with IOCTL_INTERNAL_USB_SUBMIT_URB.
//
// Only the reader thread starts interrupt transfers, so nobody restarts a transfer into the
// receive buffer while the reader is still assembling it. The read path and IOCTL_START_INT
// wake it. A failed transfer is retried after a growing back-off; a transfer cancelled on
// purpose (IOCTL_STOP_INT, power save, stop) is not, and reading rests until woken.
#pragma once

#include <cstdint>

#include "driver/pipeline/touch_device_context.h"

namespace nvc {

// Longest a synchronous request block may take before it is cancelled.
inline constexpr kernel::LONGLONG kUrbTimeoutMs = 5000;
// Size of the first configuration-descriptor read.
inline constexpr std::uint32_t kFirstConfigurationRead = 521;
// The vendor request's data stage buffer.
inline constexpr std::uint32_t kVendorScratchBytes = 24;
// Back-off after a failed transfer: doubles from the first to the last value.
inline constexpr kernel::LONGLONG kRetryFirstMs = 10;
inline constexpr kernel::LONGLONG kRetryLastMs = 1000;

// Sends `urb` down the stack and waits for it (at most kUrbTimeoutMs; then the request is
// cancelled and STATUS_IO_TIMEOUT returned).
NTSTATUS SubmitUrbSync(TouchDeviceContext& d, URB* urb);

// Reads and keeps the 18-byte device descriptor.
NTSTATUS ReadDeviceDescriptor(TouchDeviceContext& d);
// Reads the configuration descriptor and selects the configuration; keeps the configuration
// handle and the interrupt IN pipe (pipe 0).
NTSTATUS ConfigureDevice(TouchDeviceContext& d);
void FreeConfiguration(TouchDeviceContext& d);

// The interrupt request and its transfer block, made once per device.
NTSTATUS AllocateInterruptRequest(TouchDeviceContext& d);
void FreeInterruptRequest(TouchDeviceContext& d);

// Starts the transfer; STATUS_DEVICE_BUSY while one is in flight, STATUS_INVALID_DEVICE_STATE
// while reading rests after a purposeful cancel. Called by the reader thread.
NTSTATUS StartInterruptRead(TouchDeviceContext& d);
// Cancels the transfer in flight, if any, on purpose: reading rests until WakeReader.
void CancelInterruptRead(TouchDeviceContext& d);
// Turns reading on and wakes the reader thread (read requests, IOCTL_START_INT, power up).
void WakeReader(TouchDeviceContext& d);

NTSTATUS StartReaderThread(TouchDeviceContext& d);
// Sets the stop event, waits for the thread to end and releases it. Harmless when none runs.
void StopReaderThread(TouchDeviceContext& d);

// Sends a controller command of 1..kVendorScratchBytes bytes as a vendor request;
// STATUS_INVALID_PARAMETER for a longer one.
NTSTATUS SendVendorCommand(TouchDeviceContext& d, Bytes command);
NTSTATUS ResetInterruptPipe(TouchDeviceContext& d);

// Power steps of the generic library: saving for a state above D0 cancels a transfer in flight
// and ends when it has completed; restoring to D0 wakes the reader.
void SaveDeviceContext(kernel::PDEVICE_OBJECT device, kernel::DEVICE_POWER_STATE target,
                       kernel::DEVICE_POWER_STATE current, kernel::PVOID context);
void RestoreDeviceContext(kernel::PDEVICE_OBJECT device, kernel::DEVICE_POWER_STATE previous,
                          kernel::DEVICE_POWER_STATE state, kernel::PVOID context);

}  // namespace nvc
