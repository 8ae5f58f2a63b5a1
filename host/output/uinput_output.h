// The kernel pointer backend: an absolute pointer device made through uinput (ABS_X and
// ABS_Y over 0..65535, the range of the mouse records, BTN_LEFT and BTN_RIGHT, no input
// properties), which udev and libinput take for an absolute mouse under X11 and Wayland alike.
//
//   WriteUinputRecord(fd, record)  the events of one record, on any descriptor
//   OpenUinputPointerOutput(path)  creates the device; it goes away with the output
#pragma once

#include <memory>
#include <string>

#include "host/output/pointer_output.h"

namespace nvc::output {

inline constexpr const char* kUinputPath = "/dev/uinput";
// The name the desktop shows for the device (xinput, libinput list-devices, settings panels).
inline constexpr const char* kUinputDeviceName = "Nvcrsusb touch panel";

// ABS_X and ABS_Y (absolute records only, clamped to 0..65535), then for each button
// transition its BTN_LEFT/BTN_RIGHT event followed by SYN_REPORT, so that a press and a
// release in one record reach readers as two reports; a move alone ends with one SYN_REPORT.
// A record with nothing to report writes nothing. False, with errno set, on a failed write.
bool WriteUinputRecord(int fd, const PointerRecord& record);

std::unique_ptr<PointerOutput> OpenUinputPointerOutput(const std::string& path, std::string* error);

}  // namespace nvc::output
