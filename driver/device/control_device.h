// The control device's read and device-control requests. Every request acts on the selected
// panel: reads and IOCTL_WAITINT return the frames queued for the utility; the control codes
// send controller commands, switch raw (calibration) reporting, reload settings, start and
// stop reading, set the button mode, open and close the logon gate and choose the panel.
#pragma once

#include "platform/kernel/io.h"

namespace nvc {

kernel::NTSTATUS ControlDeviceRead(kernel::PIRP irp);
kernel::NTSTATUS ControlDeviceControl(kernel::PIRP irp);

// IOCTL_SELECT_DEVICE's input: at most this many bytes of UTF-16LE text.
inline constexpr kernel::ULONG kSelectInputMaxBytes = 510;

}  // namespace nvc
