// The kernel pointer backend: an absolute pointer device made through uinput (ABS_X and
// ABS_Y, BTN_LEFT and BTN_RIGHT, no input properties), which udev and libinput take for an
// absolute mouse under X11 and Wayland alike. The desktop maps such a device's axes across
// all its displays, so the axes span the whole desktop in absolute units: 0..65535 then falls
// on the primary display and every other display's part on that display. Until the session
// tells the host its layout they span the primary alone; at every new layout the device is
// made again with the new ranges (a device's ranges are fixed once it exists).
//
//   DesktopSpan(displays)                 the axes' ranges for a desktop of these displays
//   UinputAxes(span)                      what the device's axes are created with
//   WriteUinputRecord(fd, record, span)   the events of one record, on any descriptor
//   OpenUinputPointerOutput(path)         creates the device; it goes away with the output
#pragma once

#include <linux/uinput.h>

#include <array>
#include <memory>
#include <span>
#include <string>

#include "host/output/pointer_output.h"

namespace nvc::output {

inline constexpr const char* kUinputPath = "/dev/uinput";
// The name the desktop shows for the device (xinput, libinput list-devices, settings panels).
inline constexpr const char* kUinputDeviceName = "Nvcrsusb touch panel";

// The smallest part of the absolute space that holds the primary display (0..65535) and
// every one of `displays`.
UnitRect DesktopSpan(std::span<const UnitRect> displays);

// ABS_X over span.left..span.right and ABS_Y over span.top..span.bottom.
std::array<uinput_abs_setup, 2> UinputAxes(const UnitRect& span);

// ABS_X and ABS_Y (absolute records only, clamped to `span`), then for each button
// transition its BTN_LEFT/BTN_RIGHT event followed by SYN_REPORT, so that a press and a
// release in one record reach readers as two reports; a move alone ends with one SYN_REPORT.
// A record with nothing to report writes nothing. False, with errno set, on a failed write.
bool WriteUinputRecord(int fd, const PointerRecord& record, const UnitRect& span);

std::unique_ptr<PointerOutput> OpenUinputPointerOutput(const std::string& path, std::string* error);

}  // namespace nvc::output
