// The touch driver's entry point and device lifecycle: the control device that the
// configuration utility opens, one touch device object of mouse type per panel (added,
// started, stopped, removed through the generic device library), and the open and close
// handling on both kinds of device object.
#pragma once

#include <string>
#include <vector>

#include "driver/pipeline/touch_device_context.h"

namespace nvc {

// The driver's entry point, as the system loads it.
NTSTATUS DriverEntry(kernel::PDRIVER_OBJECT driver, kernel::PUNICODE_STRING registryPath);

// The service key path given at entry (valid while the driver is loaded).
const kernel::UNICODE_STRING& ServiceKeyPath();

// The control device, or null while the driver has none.
kernel::PDEVICE_OBJECT ControlDevice();

// The device's name from its interface link: the characters from index 25 up to the first
// "{" after it, without that "{" and the character before it. Empty when the link is not of
// that form or the name does not fit its field.
std::u16string DeviceNameFromLink(std::u16string_view link);

// Waits about 1 ms: a kernel delay below DISPATCH_LEVEL, busy-waits at or above it.
void Wait1ms();

// A control handle is about to switch raw mode on or read on `d`, the selected panel, whose
// remove lock the caller holds: the handle's close counts against `d` from now on as well, so
// that the last close ends what it switched on any panel.
void BindHandleToPanel(kernel::PFILE_OBJECT file, TouchDeviceContext& d);
// The logon gate for the handle of `irp`: holding it opens the gate, and the gate closes when
// no open handle holds it any more (a holder's close gives its hold up). A holder no longer
// counts as an open of any panel until it reads or switches raw mode again.
// STATUS_INVALID_HANDLE for a request on no open handle.
kernel::NTSTATUS HoldTouchGate(kernel::PIRP irp, bool hold);
// The files of the handles that hold the logon gate now, oldest first: the gate is open exactly
// while there is one.
std::vector<kernel::PFILE_OBJECT> TouchGateHolders();
// Selects the panel whose "USB" + name equals `wanted` exactly (case-sensitive), newest panel
// first. A panel without a name, or whose removal has begun, is never chosen.
// STATUS_NO_SUCH_DEVICE, with the selection unchanged, when none matches.
NTSTATUS SelectDeviceByName(std::u16string_view wanted);

}  // namespace nvc
